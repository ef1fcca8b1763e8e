// The wave device \Device\Qvwave: created once per driver load, it keeps
// the system-wide rate values and hands board requests to the ring.
#include "kernel/qvdev.h"
#include "kernel/wavestream.h"

#include <cstring>

namespace {
// Passed as the device type to IoCreateDevice in CreateWaveDevice.
constexpr uint32_t QvDeviceObjectType = 0x83AE;
// A sample rate below this, whether read from the registry or not, is replaced by
// DefaultSampleRate; ChannelQuery repeats the same two numbers as literals.
constexpr uint32_t LowestSampleRate = 8000;
constexpr uint32_t DefaultSampleRate = 44100;
// Its low 16 bits are 25025, above the 1000 that the constructor's check demands, so the default
// itself passes that check.
constexpr uint32_t DefaultFrameWord = 25025;

// Logs the event with the given name as text, deletes the device object if one was made, and
// reports STATUS_UNSUCCESSFUL whatever the failing call returned.
NTSTATUS Fail(QvStartRecord* r, uint32_t event, const UNICODE_STRING* text, DEVICE_OBJECT* device) {
  KsLogEvent(device, event, STATUS_SUCCESS, text->Buffer, 0, nullptr);
  if (device) IoDeleteDevice(device);
  return STATUS_UNSUCCESSFUL;
}
}  // namespace

CWaveDevice::CWaveDevice(DEVICE_OBJECT* device, const UNICODE_STRING* parametersPath)
    : CKeDevice(device, nullptr, nullptr) {
  // Kept open for writing: the rates the boards report are written back.
  if (parametersPath && NT_SUCCESS(KsRegOpenAbsoluteWritable(parametersPath, &m_parameters))) {
    KsRegReadDword(m_parameters, u"SampleRate", &m_sampleRate);
    KsRegReadDword(m_parameters, u"VariSpeed", &m_variSpeed);
    KsRegReadDword(m_parameters, u"FrameRate", &m_frameWord);
  }
  // The checks run after the registry reads, so a missing or too small value falls back to the
  // defaults too.
  if (m_sampleRate < LowestSampleRate) m_sampleRate = DefaultSampleRate;
  // Only the low 16 bits are judged: 0x000203E8 gives 1000 and is replaced, while 0x000103E9 gives
  // 1001 and is kept.
  if ((m_frameWord & 0xFFFF) <= 1000) m_frameWord = DefaultFrameWord;
}

CWaveDevice::~CWaveDevice() { KsRegClose(m_parameters); }

// The members are updated under the device lock; the registry writes follow outside it, to the
// parameters key and to the shared key under the user software path.
void CWaveDevice::StoreRates(uint32_t sampleRate, uint32_t variSpeed, uint32_t frameWord) {
  // A frame word whose low 16 bits are 0 carries no frame rate.
  bool frame = (frameWord & 0xFFFF) != 0;
  Lock();
  m_sampleRate = sampleRate;
  m_variSpeed = variSpeed;
  if (frame) m_frameWord = frameWord;
  Unlock();
  HANDLE shared = nullptr;
  // A failed create leaves shared null, so the loop below skips it.
  if (!NT_SUCCESS(KsRegCreate(u"Software\\Quorvale\\MultiMedia", &shared))) shared = nullptr;
  for (HANDLE key : {m_parameters, shared}) {
    if (!key) continue;
    // Only the low 16 bits of VariSpeed and FrameRate go to the registry, while the members keep
    // the full words.
    KsRegWriteDword(key, u"VariSpeed", variSpeed & 0xFFFF);
    KsRegWriteDword(key, u"SampleRate", sampleRate);
    if (frame) KsRegWriteDword(key, u"FrameRate", frameWord & 0xFFFF);
  }
  KsRegClose(shared);
}

// The power manager is told of D0 only when the routine was found; m_power is set either way.
NTSTATUS CWaveDevice::Start(IRP*) {
  if (g_KsRoutines.PoSetPowerState) {
    POWER_STATE s;
    s.DeviceState = PowerDeviceD0;
    g_KsRoutines.PoSetPowerState(m_device, DevicePowerState, s);
  }
  m_power = PowerDeviceD0;
  return STATUS_SUCCESS;
}

void CWaveDevice::Stop() { m_power = PowerDeviceD3; }

// The first input byte picks a board of the ring. A missing board is reported before the output
// size is checked. The board's words are read under the lock.
NTSTATUS CWaveDevice::BoardIdentity(IRP* irp) {
  IO_STACK_LOCATION* s = IoGetCurrentIrpStackLocation(irp);
  if (s->Parameters.DeviceIoControl.InputBufferLength < 1) return STATUS_INVALID_PARAMETER;
  uint32_t out = s->Parameters.DeviceIoControl.OutputBufferLength;
  uint8_t n = *static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  uint32_t words[3];
  Lock();
  CBoardDevice* board = QvRingBoard(n);
  if (board) board->IdentityWords(words);
  Unlock();
  if (!board) return STATUS_NO_MORE_ENTRIES;
  if (out < 4) return STATUS_BUFFER_TOO_SMALL;
  // Whole words only, at most three: an 11-byte buffer gets 8 bytes, and 12 or more get all 12.
  uint32_t bytes = out < sizeof words ? out / 4 * 4 : sizeof words;
  std::memcpy(irp->AssociatedIrp.SystemBuffer, words, bytes);
  irp->IoStatus.Information = bytes;
  return STATUS_SUCCESS;
}

namespace {
// The frame limits are filled on every answer; the other fields start at zero.
qvChannelInfo LimitsOnly() {
  qvChannelInfo r{};
  r.minFrames = QvMinFrames;
  r.maxFrames = QvMaxFrames;
  r.stepFrames = QvFrameStep;
  return r;
}
// Channel counts are cut to this value so that they fit the byte fields of qvChannelInfo.
constexpr uint32_t SummaryLimit = 254;

// The part of a board's channels it offers, in each direction: the index
// (cut to the direction's channel count) moves the first channel up, the
// count (cut to the channels left after the index) limits the count.
struct Offered {
  uint32_t firstInput, firstOutput, inputs, outputs;
};
// With 8 channels, an index of 6 and a count of 4, the count is cut to 2 and the first channel
// moves up by 6. An index of 10 is cut to 8 and leaves 0 channels.
void Limit(uint32_t index, uint32_t count, uint32_t* first, uint32_t* channels) {
  if (index > *channels) index = *channels;
  if (count > *channels - index) count = *channels - index;
  *first += index;
  *channels = count;
}
Offered OfferedChannels(CBoardDevice* b) {
  uint32_t index, count;
  b->MediaLimits(&index, &count);
  Offered o{b->FirstInput(), b->FirstOutput(), b->Inputs(), b->Outputs()};
  Limit(index, count, &o.firstInput, &o.inputs);
  // The same index and count limit both directions.
  Limit(index, count, &o.firstOutput, &o.outputs);
  return o;
}
// Saturates at 0xFF, so a first channel of 300 reads as 255.
uint8_t Byte(uint32_t v) { return static_cast<uint8_t>(v > 0xFF ? 0xFF : v); }
}  // namespace

// The channels of one board of the ring (input 1 byte) or of all of them.
NTSTATUS CWaveDevice::ChannelQuery(IRP* irp, uint32_t in) {
  qvChannelInfo r = LimitsOnly();
  Lock();
  // With input, one board is described using the device's own rates. Without input, the counts are
  // summed over the ring and the rates come from the shared registry key.
  if (in >= 1) {
    CBoardDevice* b = QvRingBoard(*static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer));
    if (!b) {
      Unlock();
      return STATUS_NO_MORE_ENTRIES;
    }
    Offered o = OfferedChannels(b);
    r.firstInput = Byte(o.firstInput);
    r.firstOutput = Byte(o.firstOutput);
    r.inputs = static_cast<uint8_t>(o.inputs > SummaryLimit ? SummaryLimit : o.inputs);
    r.outputs = static_cast<uint8_t>(o.outputs > SummaryLimit ? SummaryLimit : o.outputs);
    r.sampleRate = m_sampleRate;
    r.variSpeed = m_variSpeed;
    r.boardId = b->BoardId();
  } else {
    uint32_t inputs = 0, outputs = 0;
    for (CBoardDevice* b = QvDriver().RingHead; b; b = b->RingNext()) {
      Offered o = OfferedChannels(b);
      // If either sum would pass the limit, both are set to it and the walk stops. For example,
      // boards with 200 and 100 inputs give 254 inputs and 254 outputs.
      if (inputs + o.inputs > SummaryLimit || outputs + o.outputs > SummaryLimit) {
        inputs = outputs = SummaryLimit;
        break;
      }
      inputs += o.inputs;
      outputs += o.outputs;
    }
    r.inputs = static_cast<uint8_t>(inputs);
    r.outputs = static_cast<uint8_t>(outputs);
    uint32_t rate = 0, vari = 0;
    HANDLE key;
    if (NT_SUCCESS(KsRegOpen(u"Software\\Quorvale\\MultiMedia", &key))) {
      KsRegReadDword(key, u"SampleRate", &rate);
      KsRegReadDword(key, u"VariSpeed", &vari);
      KsRegClose(key);
    }
    r.sampleRate = rate < 8000 ? 44100 : rate;
    r.variSpeed = vari;
  }
  Unlock();
  KsCopyOutput(irp, &r, sizeof r);
  return STATUS_SUCCESS;
}

// A query, or a stream opened from a map on the ring's boards and bound to
// the handle (an empty input only releases the handle's stream).
NTSTATUS CWaveDevice::StreamMap(IRP* irp) {
  IO_STACK_LOCATION* s = IoGetCurrentIrpStackLocation(irp);
  uint32_t in = s->Parameters.DeviceIoControl.InputBufferLength;
  uint32_t out = s->Parameters.DeviceIoControl.OutputBufferLength;
  // An output buffer with at most 4 input bytes is a query. An empty input on a handle with no
  // context does nothing.
  if (out && in <= 4) return ChannelQuery(irp, in);
  if (in == 0 && !(s->FileObject && s->FileObject->FsContext)) return STATUS_SUCCESS;
  CStreamHandle* handle = QvStreamHandleOf(s->FileObject);
  if (!handle) return STATUS_INVALID_PARAMETER;
  Lock();
  // Opened under the device lock, so that the open sees the ring and the rates as they were at one
  // moment.
  NTSTATUS status = handle->Open(irp, this, nullptr);
  Unlock();
  return status;
}

NTSTATUS CWaveDevice::DeviceControl(IRP* irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_QV_GET_ID:
    // Both codes answer with the board's identity words.
    case IOCTL_QV_GET_STATUS: return BoardIdentity(irp);
    case IOCTL_QV_ATTACH:
    case IOCTL_QV_DETACH: return STATUS_SUCCESS;
    case IOCTL_QV_GET_NAME: {
      UNICODE_STRING name = Name();
      return QvAnswerName(irp, &name);
    }
    case IOCTL_QV_WAVE_MAP: return StreamMap(irp);
    default: return STATUS_INVALID_DEVICE_REQUEST;
  }
}

NTSTATUS CreateWaveDevice(QvStartRecord* r) {
  // Only one wave device is made; a later call that finds one succeeds at once.
  if (QvDriver().Wave) return STATUS_SUCCESS;
  UNICODE_STRING name = KsStringOf(u"\\Device\\Qvwave");
  UNICODE_STRING link = KsStringOf(u"\\??\\Qvwave");
  DEVICE_OBJECT* device;
  if (!NT_SUCCESS(IoCreateDevice(r->driver, sizeof(CWaveDevice), &name, QvDeviceObjectType, 0, false, &device)))
    return Fail(r, QvEventNoDevice, &name, nullptr);
  if (!NT_SUCCESS(IoCreateSymbolicLink(&link, &name))) return Fail(r, QvEventNoLink, &link, device);
  // Built in place in the device extension, which IoCreateDevice sized to CWaveDevice.
  auto* wave = new (device->DeviceExtension) CWaveDevice(device, r->parametersPath);
  if (!NT_SUCCESS(wave->SetLinkName(&link))) {
    IoDeleteSymbolicLink(&link);
    wave->Destroy();
    return STATUS_UNSUCCESSFUL;
  }
  device->Flags |= DO_DIRECT_IO;
  // Cleared only after the object is built, since the I/O manager refuses opens while the flag is
  // set.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  wave->Start(nullptr);
  wave->SetState(KeStateStarted);
  // Recorded last, so a failure leaves Wave null and the next call tries again.
  QvDriver().Wave = wave;
  return STATUS_SUCCESS;
}

NTSTATUS QvEnsureWaveDevice(DRIVER_OBJECT* driver) {
  if (QvDriver().Wave || !QvDriver().RegistryPath) return STATUS_SUCCESS;
  QvStartRecord r{driver, nullptr, nullptr, nullptr, nullptr, nullptr};
  // The argument is the path's byte length plus 26, halved: a 100-byte path gives 63, which must
  // also hold the 11 characters of \Parameters.
  r.parametersPath = KsStringAlloc(static_cast<uint16_t>((QvDriver().RegistryPath->Length + 26) / 2));
  if (!r.parametersPath) return STATUS_INSUFFICIENT_RESOURCES;
  KsStringAppend(r.parametersPath, QvDriver().RegistryPath);
  KsStringAppendText(r.parametersPath, u"\\Parameters");
  NTSTATUS status = CreateWaveDevice(&r);
  // Freed on success and on failure alike; the constructor has already read the parameters path.
  QvFreeStartRecord(&r);
  return status;
}
