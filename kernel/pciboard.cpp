// PCI DSP boards: the board classes' request paths and ready checks, and
// the boards' device objects with their published interfaces.
#include "kernel/pciboard.h"
#include "kernel/boardmem.h"
#include "kernel/gsif.h"
#include "kernel/wdmiface.h"
#include "kernel/striface.h"

#include <cstring>
#include <new>

const GUID GUID_QvWdmInterface = {0xAD2EC378, 0x222B, 0x43A9, {0xA6, 0xB7, 0x1A, 0xE0, 0x16, 0xA2, 0x62, 0x3B}};
// The class of the mixer-device interface is the mixer device's COM class.
const GUID CLSID_QvMixerDevice = {0x5AC6EFF0, 0x4264, 0x11D2, {0xAC, 0x7F, 0x00, 0xA0, 0x24, 0xCF, 0xC2, 0x58}};
const GUID GUID_QvGsifInterface = {0x00B253E1, 0x099D, 0x11D5, {0x9A, 0x47, 0x00, 0xE0, 0x29, 0x09, 0x5C, 0x67}};

namespace {
IO_STACK_LOCATION* Stack(IRP* irp) { return IoGetCurrentIrpStackLocation(irp); }
// The range is inclusive at both ends, covering every pass-through code from IOCTL_QV_DSP through
// IOCTL_QV_DSP_LAST.
bool IsPassThroughCode(uint32_t code) { return code >= IOCTL_QV_DSP && code <= IOCTL_QV_DSP_LAST; }
}  // namespace

// ---- the board classes -------------------------------------------------------------

NTSTATUS CPciDsp::Request(IRP* irp) {
  // A request whose status is not STATUS_PENDING was not queued to the worker, so it goes straight
  // to the common ioctl path.
  if (irp->IoStatus.Status != STATUS_PENDING) return DspDeviceIoctl(irp);
  uint32_t code = Stack(irp)->Parameters.DeviceIoControl.IoControlCode;
  QvBoardCommand command;
  // Translates the control code into a board command for this board id and its DSP count.
  NTSTATUS status = QvBoardPassThrough(BoardId(), code, DspCount(), &command);
  if (NT_SUCCESS(status)) return PassThroughCommand(command, irp);
  // Only STATUS_INVALID_DEVICE_REQUEST means the code is not a pass-through for this board, and
  // only then is the family's own request path tried. Any other failure is returned to the caller
  // unchanged.
  if (status != STATUS_INVALID_DEVICE_REQUEST) return status;
  return BoardRequest(irp);
}

NTSTATUS CPciDsp::PassThroughCommand(const QvBoardCommand& command, IRP* irp) {
  return BufferCommand(command.command, irp);
}

NTSTATUS CPciDsp::BoardRequest(IRP* irp) {
  switch (Stack(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_QV_LOAD:
      // A program load under a stream of this handle would pull the program
      // from under it.
      if (m_stream && m_stream->Engine() && m_stream->Engine()->StreamBound(Stack(irp)->FileObject))
        return STATUS_DEVICE_BUSY;
      return Load(irp);
    case IOCTL_QV_DSP_MEMORY: return DspMemory(irp);
    case IOCTL_QV_PCI_CONFIG_GET:
    case IOCTL_QV_PCI_CONFIG_SET:
      // Without a board device object, neither PCI configuration request can be served, so both
      // fail with STATUS_DEVICE_NOT_READY.
      if (auto* board = static_cast<CBoardDevice*>(Device())) {
        return Stack(irp)->Parameters.DeviceIoControl.IoControlCode == IOCTL_QV_PCI_CONFIG_GET
                   ? PciBoardConfigGet(board, irp) : PciBoardConfigSet(board, irp);
      }
      return STATUS_DEVICE_NOT_READY;
    default: break;
  }
  // The stream interface is offered each code that is not handled above. It sets handled only for
  // codes it consumes, and every other code falls through to DspDeviceIoctl.
  if (m_stream) {
    bool handled = false;
    NTSTATUS status = m_stream->Ioctl(irp, &handled);
    if (handled) return status;
  }
  return DspDeviceIoctl(irp);
}

NTSTATUS CBoardMio::NotOwner(uint32_t code, bool otherOwner) const {
  // A pass-through code from a handle that does not own the board fails with
  // STATUS_SHARING_VIOLATION. Every other code gets the base class's answer.
  return IsPassThroughCode(code) ? STATUS_SHARING_VIOLATION : CPciDsp::NotOwner(code, otherOwner);
}

// ---- the device objects --------------------------------------------------------------

CPciBoardDevice::CPciBoardDevice(DEVICE_OBJECT* device, DEVICE_OBJECT* pdo, DEVICE_OBJECT* lower,
                                 const BoardRow* row, uint32_t number)
    : CDspBoardDevice(device, pdo, lower, row, number) {}

// The GSIF object is released before the link buffers are freed. A link whose registration failed
// was zeroed, so it has no buffer to free.
CPciBoardDevice::~CPciBoardDevice() {
  m_gsif.Set(nullptr);
  for (UNICODE_STRING* link : {&m_mixerLink, &m_wdmLink, &m_gsifLink})
    if (link->Buffer) ExFreePool(link->Buffer);
}

NTSTATUS CPciBoardDevice::StartHardware() {
  uint32_t length = 0;
  void* registers = MapRegisterWindow(0, &length);
  if (!registers) return STATUS_DEVICE_CONFIGURATION_ERROR;
  // Register window 0 is the only window passed to Start; the board registers are left empty.
  NTSTATUS status = Dsp()->Start(HwRegs{reinterpret_cast<uintptr_t>(registers), false}, HwRegs{});
  // The board's channels, known before it joins the ring that numbers them.
  if (NT_SUCCESS(status) && Dsp()->Stream()) SetChannels(Dsp()->Stream()->ChannelCount(), Dsp()->Stream()->ChannelCount());
  return status;
}

// The order matters. The base start must succeed first. Registering the interfaces creates the
// mixer link whose key holds the device mode. Only after that is the mode read, and then the DSP
// is told, under its own lock, that the mode key is ready.
NTSTATUS CPciBoardDevice::Start(IRP* irp) {
  NTSTATUS status = CDspBoardDevice::Start(irp);
  if (!NT_SUCCESS(status)) return status;
  RegisterInterfaces();
  // The device mode is read once the key of "DeviceMode" exists.
  if (CStrIface* s = Dsp()->Stream()) s->ReadDeviceMode();
  Dsp()->Lock();
  Dsp()->ModeKeyReady();
  Dsp()->Unlock();
  return status;
}

// GET_CHANNELS, the WAVE_MAP query and GET_INFO under 16 bytes are
// answered at once, under the board's lock.
NTSTATUS CPciBoardDevice::DispatchCode(IRP* irp, CDspDevice* dsp, bool* handled) {
  *handled = false;
  IO_STACK_LOCATION* s0 = Stack(irp);
  uint32_t code = s0->Parameters.DeviceIoControl.IoControlCode;
  // The Dunvell answers GET_INFO from its own statistics and registers.
  bool shortInfo = code == IOCTL_QV_GET_INFO && BoardId() != BoardIdDnv && s0->Parameters.DeviceIoControl.OutputBufferLength >= 4 &&
                   s0->Parameters.DeviceIoControl.OutputBufferLength < 16;
  // For any other code, handled stays false and the request continues on its normal path. For
  // example, GET_INFO with a 20-byte buffer is not answered here.
  if (code != IOCTL_QV_GET_CHANNELS && code != IOCTL_QV_WAVE_MAP && !shortInfo) return STATUS_SUCCESS;
  dsp->Lock();
  CStrIface* s = static_cast<CPciDsp*>(dsp)->Stream();
  NTSTATUS status = STATUS_SUCCESS;
  if (s) status = s->Ioctl(irp, handled);
  dsp->Unlock();
  return status;
}

// Requests are ended and the interfaces turned off before the DSP stops. This way, no request or
// published interface reaches a stopped DSP.
void CPciBoardDevice::Stop() {
  EndRequests();
  SetInterfaces(false);
  if (m_mixerLink.Buffer && g_KsRoutines.IoSetDeviceInterfaceState)
    g_KsRoutines.IoSetDeviceInterfaceState(&m_mixerLink, false);
  Dsp()->Stop();
  CDspBoardDevice::Stop();
}

// A board whose streams run is not given up.
NTSTATUS CPciBoardDevice::Pnp(IRP* irp) {
  CStrIface* stream = Dsp()->Stream();
  // Removal is refused, and the IRP completed here, while any stream still runs.
  if (Stack(irp)->MinorFunction == IRP_MN_QUERY_REMOVE_DEVICE && stream && stream->RunningStreams()) {
    irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_UNSUCCESSFUL;
  }
  // The WDM driver's and the GSIF hosts' queries for their interface records.
  if (Stack(irp)->MinorFunction == IRP_MN_QUERY_INTERFACE) {
    auto& q = Stack(irp)->Parameters.QueryInterface;
    NTSTATUS status = QvWdmQueryInterface(this, q.InterfaceType, q.Size, q.Version, q.Interface);
    // The WDM interface is asked first, and the GSIF interface only if WDM does not know the type.
    // If neither knows it, the IRP goes to the base Pnp handler.
    if (status == STATUS_NOT_SUPPORTED) status = GsifQueryInterface(this, q.InterfaceType, q.Size, q.Version, q.Interface);
    if (status != STATUS_NOT_SUPPORTED) {
      irp->IoStatus.Status = status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
  }
  return CDspBoardDevice::Pnp(irp);
}

// GET_STATUS: the identity words, and with 16 bytes or more on a running
// board the status words of command 7 from +12.
NTSTATUS CPciBoardDevice::Identity(IRP* irp, CDspDevice* dsp) {
  NTSTATUS status = CDspBoardDevice::Identity(irp, dsp);
  IO_STACK_LOCATION* s = Stack(irp);
  uint32_t out = s->Parameters.DeviceIoControl.OutputBufferLength;
  CStrIface* stream = static_cast<CPciDsp*>(dsp)->Stream();
  // The status words are appended only for a GET_STATUS request with at least 16 bytes of output,
  // a stream interface and a DSP that passes its ready check.
  if (!NT_SUCCESS(status) || s->Parameters.DeviceIoControl.IoControlCode != IOCTL_QV_GET_STATUS || out < 16 ||
      !stream || !NT_SUCCESS(dsp->Probe()))
    return status;
  uint32_t words[14] = {}, bytes = 0;
  // The word capacity is whatever fits after the 12 identity bytes. For example, a 24-byte buffer
  // allows (24 - 12) / 4 = 3 words, and the request then reports 12 plus the bytes actually
  // returned.
  status = stream->StatusWords(words, (out - 12) / 4, &bytes);
  if (!NT_SUCCESS(status)) return status;
  std::memcpy(static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer) + 12, words, bytes);
  irp->IoStatus.Information = 12 + bytes;
  return STATUS_SUCCESS;
}

void CPciBoardDevice::IdentityWords(uint32_t words[3]) const {
  words[0] = QvInterfaceVersion;
  words[1] = Dsp()->ProgramWord();
  words[2] = BoardId();
}

namespace {
// Writes the board's "FriendlyName" with a suffix into an interface's key.
void NameInterface(DEVICE_OBJECT* pdo, const UNICODE_STRING* link, const WCHAR* suffix) {
  WCHAR text[128] = {};
  uint32_t type = 0, got = 0;
  HANDLE key;
  if (!NT_SUCCESS(KsOpenDeviceKey(pdo, &key))) return;
  // The read is capped at 240 of the 256 bytes, which keeps eight characters free for the suffix.
  // MaximumLength below leaves the last character of the zeroed array as the terminator.
  NTSTATUS status = KsRegReadValue(key, u"FriendlyName", text, sizeof text - 2 * 8, &type, &got);
  KsRegClose(key);
  if (!NT_SUCCESS(status) || type != REG_SZ) return;
  UNICODE_STRING name{0, sizeof text - 2, text};
  KsStringFixLength(&name);
  KsStringAppendText(&name, suffix);
  if (NT_SUCCESS(KsOpenInterfaceKey(link, &key))) {
    KsRegWriteString(key, u"FriendlyName", text);
    KsRegClose(key);
  }
}
}  // namespace

// Interfaces whose link already has a buffer are skipped, so calling this again after a stop and
// restart registers only the ones missing. A failed registration leaves its link zeroed, and every
// later use checks Buffer before touching the link.
void CPciBoardDevice::RegisterInterfaces() {
  if (!m_pdo || !g_KsRoutines.IoRegisterDeviceInterface || !g_KsRoutines.IoSetDeviceInterfaceState) return;
  struct Interface {
    const GUID* cls;
    UNICODE_STRING* link;
    const WCHAR* suffix;
  };
  const Interface interfaces[] = {{&GUID_QvWdmInterface, &m_wdmLink, u" WDM"},
                                  {&GUID_QvGsifInterface, &m_gsifLink, u" GSIF"},
                                  {&CLSID_QvMixerDevice, &m_mixerLink, nullptr}};
  for (const Interface& i : interfaces) {
    if (i.link->Buffer) continue;
    if (!NT_SUCCESS(g_KsRoutines.IoRegisterDeviceInterface(m_pdo, i.cls, nullptr, i.link))) {
      *i.link = {};
      continue;
    }
    if (i.suffix) NameInterface(m_pdo, i.link, i.suffix);
  }
  // Only the mixer interface is enabled here; the WDM and GSIF interfaces are switched in
  // SetInterfaces.
  if (m_mixerLink.Buffer) g_KsRoutines.IoSetDeviceInterfaceState(&m_mixerLink, true);
}

NTSTATUS CPciBoardDevice::SetInterfaces(bool on) {
  Lock();
  // GSIF is considered only when the interfaces are being turned on and the board has inputs.
  bool gsif = on && Inputs();
  if (gsif) {
    uint32_t enable = 1;
    HANDLE key;
    if (NT_SUCCESS(KsOpenDeviceKey(m_pdo, &key))) {
      KsRegReadOrCreateDword(key, u"EnableGsif", &enable);
      KsRegClose(key);
    }
    // A channel count of 0 in the interface's key keeps it off as well.
    uint32_t channels = 0xFFFFFFFF;
    if (m_gsifLink.Buffer && NT_SUCCESS(KsOpenInterfaceKey(&m_gsifLink, &key))) {
      KsRegReadOrCreateDword(key, u"ChannelCount", &channels);
      KsRegClose(key);
    }
    gsif = enable && channels;
  }
  // SetGsif runs only when the wanted state differs from the current one, so the registry is
  // rewritten only on a change.
  if (gsif != m_gsifOn) SetGsif(gsif);
  NTSTATUS status = CDspBoardDevice::SetInterfaces(on);
  if (m_wdmLink.Buffer && g_KsRoutines.IoSetDeviceInterfaceState)
    g_KsRoutines.IoSetDeviceInterfaceState(&m_wdmLink, WdmOn());
  Unlock();
  return status;
}

NTSTATUS CPciBoardDevice::WdmKey(HANDLE* key) const {
  if (!m_wdmLink.Buffer) return STATUS_OBJECT_NAME_NOT_FOUND;
  return KsOpenInterfaceKey(&m_wdmLink, key);
}

NTSTATUS CPciBoardDevice::GsifKey(HANDLE* key) const {
  if (!m_gsifLink.Buffer) return STATUS_OBJECT_NAME_NOT_FOUND;
  return KsOpenInterfaceKey(&m_gsifLink, key);
}

CKeGsif* CPciBoardDevice::Gsif() {
  if (!m_gsif.Get()) {
    CKeGsif* g = CKeGsif::Create(this);
    if (!g) return nullptr;
    m_gsif.Set(g);
    // Create returns a reference and the holder takes its own, so releasing the creator's
    // reference leaves the holder's as the only one.
    g->Release();  // the holder keeps the one reference
  }
  return static_cast<CKeGsif*>(m_gsif.Get());
}

// The interface key names the entry routine and this board while the
// interface is on, and 0 for both while it is off. The words hold the low
// 32 bits of each address (the whole address on the 32-bit system).
void CPciBoardDevice::SetGsif(bool wanted) {
  m_gsifOn = wanted;
  HANDLE key;
  if (m_gsifLink.Buffer && NT_SUCCESS(KsOpenInterfaceKey(&m_gsifLink, &key))) {
    KsRegWriteDword(key, u"GetInterfaceCallback", wanted ? uint32_t(reinterpret_cast<uintptr_t>(&GsifEntry)) : 0);
    KsRegWriteDword(key, u"DeviceExtension", wanted ? uint32_t(reinterpret_cast<uintptr_t>(this)) : 0);
    KsRegClose(key);
  }
  if (m_gsifLink.Buffer && g_KsRoutines.IoSetDeviceInterfaceState)
    g_KsRoutines.IoSetDeviceInterfaceState(&m_gsifLink, wanted);
  // Turning the interface off also drops the GSIF object, and the next call to Gsif() creates a
  // new one.
  if (!wanted) m_gsif.Set(nullptr);
}

// The defaults are index 0 and count 0xFFFFFFFF. They are replaced only by values read from the
// WDM key while the WDM interface is on.
void CPciBoardDevice::MediaLimits(uint32_t* index, uint32_t* count) {
  *index = 0;
  *count = 0xFFFFFFFF;
  Lock();
  HANDLE key;
  if (WdmOn() && m_wdmLink.Buffer && NT_SUCCESS(KsOpenInterfaceKey(&m_wdmLink, &key))) {
    KsRegReadDword(key, u"MediaIndex", index);
    KsRegReadDword(key, u"MediaCount", count);
    KsRegClose(key);
  }
  Unlock();
}

// ---- the factory ------------------------------------------------------------------------

uint32_t PciBoardSize(uint32_t boardId) {
  // Must list the same board ids as NewPciBoard, because the extension this size reserves is where
  // that function constructs the object. An unknown id gives 0.
  switch (boardId) {
    case BoardIdTvr: return sizeof(CTvrDevice);
    case BoardIdTv2: return sizeof(CTv2Device);
    case BoardIdCbl: return sizeof(CCblDevice);
    case BoardIdMio: return sizeof(CMioDevice);
    case BoardIdDnv: return sizeof(CDnvDevice);
    default: return 0;
  }
}

// Constructs the family's device class in place in the device extension. An unknown board id gives
// null and constructs nothing.
CBoardDevice* NewPciBoard(void* extension, DEVICE_OBJECT* device, DEVICE_OBJECT* pdo, DEVICE_OBJECT* lower,
                          const BoardRow* row, uint32_t number) {
  switch (row->boardId) {
    case BoardIdTvr: return new (extension) CTvrDevice(device, pdo, lower, row, number);
    case BoardIdTv2: return new (extension) CTv2Device(device, pdo, lower, row, number);
    case BoardIdCbl: return new (extension) CCblDevice(device, pdo, lower, row, number);
    case BoardIdMio: return new (extension) CMioDevice(device, pdo, lower, row, number);
    case BoardIdDnv: return new (extension) CDnvDevice(device, pdo, lower, row, number);
    default: return nullptr;
  }
}
