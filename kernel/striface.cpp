// The stream interface of the PCI host-interface boards.
#include "kernel/striface.h"

#include "kernel/hostif.h"
#include "kernel/pciboard.h"
#include "kernel/protocol.h"
#include "kernel/qvdev.h"
#include "kernel/wavestream.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {
IO_STACK_LOCATION* Stack(IRP* irp) { return IoGetCurrentIrpStackLocation(irp); }
constexpr uint32_t HardwareChannels = 16;
constexpr uint32_t StartCommand = 4, StopCommand = 3;
constexpr uint32_t SharedReplyOffset = 64;
// The reply's header sits at +64 and its words follow, so with a 192-byte mailbox this is (192 -
// 64 - 4) / 4 = 31 words. A command whose reply capacity exceeds 31 goes through the host port
// even when the shared mailbox is usable.
constexpr uint32_t SharedReplyWords = (CStrIface::MailboxBytes - SharedReplyOffset - 4) / 4;

// The board whose streams run first, and the order in which two boards'
// locks are taken: the order in which their stream interfaces were made.
CStrIface* g_firstBoard;
KSPIN_LOCK g_firstLock;
// Each constructed interface takes the next value, so the first one made gets 1. StreamStart
// compares these values to decide which of two boards' locks is taken first.
std::atomic<int32_t> g_boardOrder{0};
bool InitFirstLock() {
  KeInitializeSpinLock(&g_firstLock);
  return true;
}
// The function-local static makes InitFirstLock run on the first call only. The constructor calls
// this, so g_firstLock is initialised before any board can start a stream or claim the first slot.
void EnsureFirstLock() {
  static const bool done = InitFirstLock();
  (void)done;
}
}  // namespace

// The pointer is read under g_firstLock, but another board can claim or release the slot once the
// lock is dropped. StreamStart therefore checks the other board's m_running again under that
// board's own lock.
CStrIface* CStrIface::FirstBoard() {
  EnsureFirstLock();
  KIRQL irql;
  KeAcquireSpinLock(&g_firstLock, &irql);
  CStrIface* s = g_firstBoard;
  KeReleaseSpinLock(&g_firstLock, irql);
  return s;
}

// The slot is taken only while it is empty. The first board to finish a first start keeps it until
// its last stop or its destruction, whichever comes first.
void CStrIface::ClaimFirst(CStrIface* s) {
  KIRQL irql;
  KeAcquireSpinLock(&g_firstLock, &irql);
  if (!g_firstBoard) g_firstBoard = s;
  KeReleaseSpinLock(&g_firstLock, irql);
}

// Only the holder clears the slot. A release by any other board leaves it alone, so boards can
// stop in any order.
void CStrIface::ReleaseFirst(CStrIface* s) {
  EnsureFirstLock();
  KIRQL irql;
  KeAcquireSpinLock(&g_firstLock, &irql);
  if (g_firstBoard == s) g_firstBoard = nullptr;
  KeReleaseSpinLock(&g_firstLock, irql);
}

CStrIface* CStrIface::Create(CPciDsp* dsp, uint8_t hardwareChannels) {
  CStrIface* s = new CStrIface(dsp, hardwareChannels);
  // A board without a DMA adapter still succeeds here, with no common buffer. Only a failed
  // allocation on an existing adapter deletes the object and makes Create return null.
  if (s && !s->AllocateCommonBuffer()) {
    delete s;
    return nullptr;
  }
  return s;
}

CStrIface::~CStrIface() {
  // The first slot is released before anything is freed, so FirstBoard stops handing this board
  // out. The engine link is set to null before the engine and the common buffer go, so the
  // interrupt's read of m_engine no longer finds it.
  ReleaseFirst(this);
  FreeScratch();
  SetEngine(nullptr);
  QvEngineFree(engine);
  KsFreeCommonBuffer(m_adapter, m_length, m_physical, m_memory);
  KsPutDmaAdapter(m_adapter);
}

// The board reaches the buffer by bus master; a board without an adapter
// has no shared mailbox and uses the host port.
bool CStrIface::AllocateCommonBuffer() {
  auto* board = static_cast<CBoardDevice*>(m_dsp->Device());
  // One 32768-byte sample block per 16 channels, then the 192-byte mailbox. For example, 16
  // channels give 32960 bytes, which is (32960 + 4095) / 4096 = 9 pages for the adapter.
  m_length = Blocks() * BlockBytes + MailboxBytes;
  m_adapter = KsGetDmaAdapter(board ? board->Pdo() : nullptr, (m_length + 4095) / 4096);
  // With no adapter, m_memory stays null. SharedArea and BlockMemory then return null, and Command
  // falls back to the host port.
  if (!m_adapter) return true;
  m_memory = static_cast<uint8_t*>(KsAllocateCommonBuffer(m_adapter, m_length, &m_physical));
  if (!m_memory) return false;
  for (uint32_t i = 0; i < Blocks(); ++i) {
    uint32_t first = 16 * i;
    // Block i covers channels 16i onward, at most 16 of them. For example, 40 channels give three
    // records of 16, 16 and 8 channels. The bus address keeps only the low 32 bits of the physical
    // address.
    m_blocks[i] = {i * BlockBytes, static_cast<uint32_t>(m_physical) + i * BlockBytes, BlockBytes, first,
                   m_channels - first < 16 ? m_channels - first : 16};
  }
  return true;
}

CStrIface::CStrIface(CPciDsp* dsp, uint8_t hardwareChannels) : m_dsp(dsp) {
  EnsureFirstLock();
  m_order = InterlockedIncrement(&g_boardOrder);
  // "ChannelCount" lowers the hardware's count, rounded up to even.
  uint32_t count = 0xFFFFFFFF;
  auto* board = static_cast<CBoardDevice*>(dsp->Device());
  HANDLE key;
  // The device key and its "ChannelCount" value are optional. Without them, count stays 0xFFFFFFFF
  // and the hardware count holds.
  if (board && board->Pdo() && NT_SUCCESS(KsOpenDeviceKey(board->Pdo(), &key))) {
    KsRegReadDword(key, u"ChannelCount", &count);
    KsRegClose(key);
  }
  // A hardware count of 0, or one above 64 (the size of m_channelValues), falls back to 16.
  uint32_t hardware = hardwareChannels && hardwareChannels <= 64 ? hardwareChannels : HardwareChannels;
  m_channels = static_cast<uint8_t>(hardware);
  // A lower "ChannelCount" is rounded up to even: 5 gives 6, 6 stays 6. A value of 0 gives 0
  // channels and so no blocks.
  if (count < hardware) m_channels = static_cast<uint8_t>((count + 1) & ~1u);
  m_mode.rate = 44100;
  m_mode.flags = 25025;
}

// ---- commands ---------------------------------------------------------------------

NTSTATUS CStrIface::Command(QvMailbox* m) {
  // The count covers the two command words plus the extra words, so it must be 2 to MailboxWords.
  if (m->count < 2 || m->count > MailboxWords) return STATUS_INVALID_BUFFER_SIZE;
  NTSTATUS status = m_dsp->Probe();
  if (!NT_SUCCESS(status)) return status;
  // The Dunvell has no host interface: its board carries the commands out.
  if (m_dsp->BoardId() == BoardIdDnv) return m_dsp->Command(m);
  // With both status bits 4 and 5 set, the shared mailbox carries the command, provided there is a
  // common buffer and the reply fits in its 31 words.
  uint32_t hstr = m_dsp->ReadStatus();
  if ((hstr & 0x30) == 0x30 && SharedArea() && m->capacity <= SharedReplyWords) return SharedCommand(m);
  // This check applies only while streams run and the command is not a start. The registers are
  // logged, and the command goes on through the host port only if the status returned has bit 5
  // set and bit 4 clear.
  if ((hstr & 0x30) != 0x30 && m->word1 != StartCommand && m_running) {
    hstr = m_dsp->LogHostRegisters(u"CStrIface::Command", hstr);
    if ((hstr & 0x30) != 0x20) return STATUS_DEVICE_NOT_READY;
  }
  return m_dsp->Mailbox(m);
}

// The shared mailbox: the command's words at its start, the reply's
// header (bit 31 done, bit 23 error, bits 0..22 length) and words from
// +64; the host command 107 then 0x8000 tells the program.
NTSTATUS CStrIface::SharedCommand(QvMailbox* m) {
  uint8_t* area = SharedArea();
  uint32_t head[4] = {m->count, m->capacity, m->word0, m->word1};
  uint32_t zero = 0;
  // The reply header is zeroed before the command is written. A done bit left from the previous
  // reply would otherwise end the poll at once with stale words.
  std::memcpy(area + SharedReplyOffset, &zero, 4);
  std::memcpy(area, head, sizeof head);
  // The words beyond the first two follow the 16-byte head, starting at +16.
  if (m->count > 2) std::memcpy(area + sizeof head, m->extra, (m->count - 2) * 4);
  m_dsp->WriteHostCommand(HcvrMailbox);
  m_dsp->WriteHostCommand(0x8000);
  uint32_t start = KsTimeMs();
  for (;;) {
    uint32_t header;
    std::memcpy(&header, area + SharedReplyOffset, 4);
    if (header & 0x80000000u) {
      // For an error, the header's bits 16 to 23 become the status's low byte. For example, header
      // 0x80850000 gives 0xC0060085.
      if (header & 0x800000) return static_cast<NTSTATUS>(0xC0060000u | ((header >> 16) & 0xFF));
      uint32_t length = header & 0x7FFFFF;
      // The length is in words. A reply longer than the caller's capacity is refused, and nothing
      // is copied.
      if (length > m->capacity) return STATUS_DATA_ERROR;
      if (length) std::memcpy(m->reply, area + SharedReplyOffset + 4, length * 4);
      m->replyBytes = length * 4;
      return STATUS_SUCCESS;
    }
    // The status read is a bus access: it lets time pass while polling.
    if (!(m_dsp->ReadStatus() & HstrRunning)) return STATUS_BUS_RESET;
    // Stall measures from the poll's start. On a timeout the program is also sent HcvrStop before
    // the timeout status is returned.
    NTSTATUS status = m_dsp->Stall(start);
    if (status == STATUS_IO_TIMEOUT) m_dsp->WriteHostCommand(HcvrStop);
    if (!NT_SUCCESS(status)) return status;
  }
}

NTSTATUS CStrIface::StreamStatus() {
  return NT_SUCCESS(m_dsp->Probe()) ? STATUS_SUCCESS : STATUS_DEVICE_NOT_READY;
}

// Bits 16 to 31 of the word last sent are kept, and the low byte is rebuilt from the user counts.
// For example, users on block 1 in direction 0 set bit 3 (0x08), and users on block 0 in direction
// 1 set bit 0.
uint32_t CStrIface::ActiveWord() const {
  uint32_t word = m_activeWord & 0xFFFF0000u;
  for (uint32_t i = 0; i < 4; ++i) {
    if (m_users[i][0]) word |= 1u << (2 * i + 1);
    if (m_users[i][1]) word |= 1u << (2 * i);
  }
  return word;
}

uint8_t* CStrIface::Scratch() {
  // On a failed allocation the area stays null and is tried again on the next call.
  if (!m_scratch) m_scratch = static_cast<uint8_t*>(KsAllocate(ScratchBytes));
  return m_scratch;
}

void CStrIface::FreeScratch() {
  KsFree(m_scratch);
  m_scratch = nullptr;
}

NTSTATUS CStrIface::SendActiveWord(uint32_t word) {
  // A start command with one extra word, the active-blocks word. The count of 3 is the two command
  // words plus that one word, and there is no room for a reply.
  QvMailbox m{0, nullptr, &word, 3, 0, 0, StartCommand};
  return Command(&m);
}

// The common buffer silent for a first start, inside the interrupt's
// synchronised section: the interrupt clears the slots ahead of the board
// in the same memory.
void CStrIface::ClearMemory() {
  struct Clear {
    uint8_t* at;
    size_t bytes;
  } clear{m_memory, size_t{Blocks()} * BlockBytes};
  auto run = [](void* context) {
    auto* c = static_cast<Clear*>(context);
    std::memset(c->at, 0, c->bytes);
    return true;
  };
  CDspBoardDevice* board = m_dsp->Device();
  KINTERRUPT* interrupt = board ? board->BoardInterrupt() : nullptr;
  // Through the interrupt object, the memset runs under the interrupt's lock, so it never
  // interleaves with the interrupt clearing slots ahead of the board. Without an interrupt it
  // simply runs here.
  if (interrupt)
    KeSynchronizeExecution(interrupt, run, &clear);
  else
    run(&clear);
}

NTSTATUS CStrIface::StreamStart(uint32_t block, uint32_t direction) {
  // Only existing 16-channel blocks and the two directions 0 and 1 are accepted.
  if (block >= Blocks() || direction > 1) return STATUS_INVALID_PARAMETER;
  // What a first start needs from outside the board is gathered before its
  // lock is taken: the wave device's lock ranks above the boards'.
  bool first = m_running == 0;
  SystemMode mode{};
  CStrIface* other = nullptr;
  if (first) {
    // The mode is read here, before any board lock, because reading it takes the wave device's
    // lock, which ranks above the boards'.
    mode = ReadSystemMode();
    other = FirstBoard();
    if (other == this) other = nullptr;
  }
  // Two boards' locks are taken in the boards' driver-wide order, so that
  // two boards starting at once never wait on each other.
  CPciDsp* locks[2] = {m_dsp, other ? other->m_dsp : nullptr};
  // The board made first (lower m_order) is locked first. For example, if this board has order 2
  // and the first board has order 1, the other board's lock comes first.
  if (other && other->m_order < m_order) {
    locks[0] = other->m_dsp;
    locks[1] = m_dsp;
  }
  for (CPciDsp* d : locks)
    if (d) d->Lock();
  // The last stream stopped between the unlocked read and the locks. The start is retried without
  // the locks, so the mode and the other board are gathered again. If instead a stream started
  // meanwhile, m_running is non-zero below and the plain path is taken.
  if (m_running == 0 && !first) {
    // The last stream stopped meanwhile: this start is a first one after all.
    for (CPciDsp* d : locks)
      if (d) d->Unlock();
    return StreamStart(block, direction);
  }
  // The count goes up before the word is built, so ActiveWord includes this stream. It is undone
  // below if the start fails.
  ++m_users[block][direction];
  uint32_t word = ActiveWord();
  NTSTATUS status = STATUS_SUCCESS;
  if (m_running == 0) {
    status = StreamStatus();
    // The board whose streams run first is served before this one starts.
    if (NT_SUCCESS(status) && other && other->m_running) status = other->SendActiveWord(other->m_activeWord);
    // The mode is applied only when the system-wide values differ from those last taken. For
    // example, if the owner set 48000 through the device mode while the system still says 44100 as
    // before, the 48000 holds.
    if (NT_SUCCESS(status) && !(m_systemTakenValid && SameSystemMode(mode, m_systemTaken)))
      status = ApplySystemMode(mode);
    if (NT_SUCCESS(status)) {
      HANDLE key;
      uint32_t offsets[2] = {0, 0};
      // A missing key or value leaves its offset at 0. A stored 0xFFFFFFFF becomes -1 once cast to
      // signed.
      if (NT_SUCCESS(KsRegOpen(u"Software\\Quorvale\\MultiMedia", &key))) {
        KsRegReadDword(key, u"MtcInpOffset", &offsets[0]);
        KsRegReadDword(key, u"MtcOutOffset", &offsets[1]);
        KsRegClose(key);
      }
      m_mtcOffset[0] = static_cast<int32_t>(offsets[0]);
      m_mtcOffset[1] = static_cast<int32_t>(offsets[1]);
      // The engine's position record is reset before the memory is cleared and the start command
      // is sent.
      if (CStreamEngineLink* e = Engine()) e->ResetPosition(m_mtcOffset[0], m_mtcOffset[1]);
      if (m_memory) ClearMemory();
      status = SendActiveWord(word);
    }
    if (NT_SUCCESS(status)) {
      // The slot is claimed only after the start succeeded. If another board already holds it, it
      // keeps it.
      ClaimFirst(this);
      if (CStreamEngineLink* e = Engine()) e->FirstStartDone();
    }
  } else if (word != m_activeWord) {
    status = SendActiveWord(word);
  }
  if (NT_SUCCESS(status)) {
    m_activeWord = word;
    ++m_running;
  } else {
    --m_users[block][direction];
  }
  for (CPciDsp* d : locks)
    if (d) d->Unlock();
  return status;
}

NTSTATUS CStrIface::StreamStop(uint32_t block, uint32_t direction) {
  if (block >= Blocks() || direction > 1) return STATUS_INVALID_PARAMETER;
  m_dsp->Lock();
  NTSTATUS status = STATUS_SUCCESS;
  // A stop without a matching start is refused, and nothing changes.
  if (!m_users[block][direction] || !m_running) {
    status = STATUS_INVALID_PARAMETER;
  } else {
    --m_users[block][direction];
    --m_running;
    if (m_running) {
      uint32_t word = ActiveWord();
      if (word != m_activeWord) {
        // m_activeWord takes the new word before the command is sent, whatever the command's
        // result.
        m_activeWord = word;
        status = SendActiveWord(word);
      }
    } else {
      // On the last stop the word is zeroed, the scratch area freed and the first slot released,
      // all before the stop command. The counts have already dropped whatever that command
      // returns.
      m_activeWord = 0;
      FreeScratch();
      ReleaseFirst(this);
      uint32_t zero = 0;
      QvMailbox m{0, nullptr, &zero, 3, 0, 0, StopCommand};
      status = Command(&m);
    }
  }
  m_dsp->Unlock();
  return status;
}

// ---- the device mode --------------------------------------------------------------------

NTSTATUS CStrIface::OpenModeKey(HANDLE* key) {
  auto* board = static_cast<CPciBoardDevice*>(m_dsp->Device());
  const UNICODE_STRING* link = board ? board->ModeLink() : nullptr;
  if (!link) return STATUS_UNSUCCESSFUL;
  return KsOpenInterfaceKey(link, key);
}

CStrIface::SystemMode CStrIface::ReadSystemMode() {
  // The board's current record is the default. The wave device's rate, vari-speed and frame word
  // override it when a wave device exists.
  SystemMode m{m_mode.rate, m_mode.variSpeed, static_cast<uint16_t>(m_mode.flags), false};
  if (CWaveDevice* wave = QvDriver().Wave) {
    wave->Lock();
    m.rate = wave->SampleRate();
    m.variSpeed = static_cast<int16_t>(wave->VariSpeed() & 0xFFFF);
    m.frame = static_cast<uint16_t>(wave->FrameWord());
    wave->Unlock();
  }
  uint32_t mode = 0;
  HANDLE key;
  if (NT_SUCCESS(OpenModeKey(&key))) {
    KsRegReadDword(key, u"DeviceMode", &mode);
    KsRegClose(key);
  }
  // Bit 0 of "DeviceMode" selects the system-wide rate. A missing key or value leaves mode at 0,
  // so it is off.
  m.systemRate = (mode & 1) != 0;
  return m;
}

// The values came from the system-wide ones: they are not stored back.
NTSTATUS CStrIface::ApplySystemMode(const SystemMode& m) {
  DeviceModeRecord r = m_mode;
  r.rate = m.rate;
  r.variSpeed = m.variSpeed;
  // The low 16 bits are replaced by the frame word and bit 31 by systemRate. Bits 16 to 30 of the
  // board's own record are kept.
  r.flags = (r.flags & ~(0xFFFFu | ModeSystemRate)) | m.frame | (m.systemRate ? ModeSystemRate : 0);
  const NTSTATUS status = ApplyMode(r, nullptr, false);
  if (NT_SUCCESS(status)) {
    m_systemTaken = m;
    m_systemTakenValid = true;
  }
  return status;
}

NTSTATUS CStrIface::ReadDeviceMode() {
  SystemMode m = ReadSystemMode();
  // The system mode is read before the board's lock is taken, since the wave device's lock ranks
  // above it.
  m_dsp->Lock();
  NTSTATUS status = ApplySystemMode(m);
  m_dsp->Unlock();
  return status;
}

NTSTATUS CStrIface::SetDeviceMode(const DeviceModeRecord& r, uint32_t* changes) {
  return ApplyMode(r, changes, true);
}

NTSTATUS CStrIface::ApplyMode(const DeviceModeRecord& r, uint32_t* changes, bool storeSystemRate) {
  uint32_t c = 0;
  // Each compared part of the record sets its own change bit.
  if (r.rate != m_mode.rate || r.variSpeed != m_mode.variSpeed) c |= ModeRateChanged;
  if ((r.flags & 0xFFFF) != (m_mode.flags & 0xFFFF)) c |= ModeFrameChanged;
  if ((r.flags ^ m_mode.flags) & ModeSystemRate) c |= ModeSyncChanged;
  if ((r.flags ^ m_mode.flags) & 0x00F00000) c |= ModeNibbleHighChanged;
  if ((r.flags ^ m_mode.flags) & 0x000F0000) c |= ModeNibbleLowChanged;
  if (changes) *changes = c;
  // Only the rate, the vari-speed and the flag bits 0 to 23 and 31 are compared. A record that
  // differs only in its extra words or in bits 24 to 30 is neither stored nor applied.
  if (!c) return STATUS_SUCCESS;
  // The old record is kept so that a failed apply can restore m_mode.
  DeviceModeRecord old = m_mode;
  m_mode = r;
  if (c & ModeSyncChanged) {
    HANDLE key;
    if (NT_SUCCESS(OpenModeKey(&key))) {
      KsRegWriteDword(key, u"DeviceMode", (r.flags & ModeSystemRate) ? 1 : 0);
      KsRegClose(key);
    }
  }
  CWaveDevice* wave = QvDriver().Wave;
  // The rates are written back to the wave device only from SetDeviceMode, only when the rate or
  // frame word changed, and only while the record selects the system-wide rate.
  if (storeSystemRate && (c & (ModeRateChanged | ModeFrameChanged)) && (r.flags & ModeSystemRate) && wave)
    wave->StoreRates(r.rate, static_cast<uint16_t>(r.variSpeed), r.flags & 0xFFFF);
  // A board that runs no program keeps the record; the program load
  // applies it.
  if (!NT_SUCCESS(m_dsp->Probe())) return STATUS_SUCCESS;
  NTSTATUS status = m_dsp->ApplyDeviceMode(false);
  // Only m_mode is restored. The "DeviceMode" value and the wave device's rates written above stay
  // as they are.
  if (!NT_SUCCESS(status)) m_mode = old;
  return status;
}

NTSTATUS CStrIface::ReadConfig(void* data, uint32_t length, uint32_t* got) {
  *got = 0;
  HANDLE key;
  NTSTATUS status = OpenModeKey(&key);
  if (!NT_SUCCESS(status)) return status;
  uint32_t type = 0;
  // The value's registry type is read but not returned.
  status = KsRegReadValue(key, u"DeviceConfig", data, length, &type, got);
  KsRegClose(key);
  return status;
}

NTSTATUS CStrIface::WriteConfig(uint32_t type, const void* data, uint32_t length) {
  HANDLE key;
  NTSTATUS status = OpenModeKey(&key);
  if (!NT_SUCCESS(status)) return status;
  status = KsRegWriteValue(key, u"DeviceConfig", type, data, length);
  KsRegClose(key);
  return status;
}

// ---- channel records ---------------------------------------------------------------------

void CStrIface::SetChannelValues(uint32_t channel, uint16_t v0, uint16_t v1) {
  // Channels beyond m_channels are ignored. m_channelValues holds 64, the most channels a board
  // can have.
  if (channel >= m_channels) return;
  m_channelValues[channel][0] = v0;
  m_channelValues[channel][1] = v1;
}

void CStrIface::ChannelInfo(qvChannelInfo* info) const {
  *info = {};
  info->inputs = info->outputs = m_channels;
  info->minFrames = QvMinFrames;
  info->maxFrames = QvMaxFrames;
  info->stepFrames = QvFrameStep;
  info->programWord[0] = m_programValues[0];
  info->programWord[1] = m_programValues[1];
  info->sampleRate = m_mode.rate;
  info->variSpeed = static_cast<uint16_t>(m_mode.variSpeed);
  info->boardId = m_dsp->BoardId();
}

// GET_CHANNELS: per channel its two 16-bit values.
NTSTATUS CStrIface::ChannelsIoctl(IRP* irp) {
  uint32_t out = Stack(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  // Each channel takes 4 bytes, so 16 channels need 64. A smaller output gets the needed size in
  // Information.
  uint32_t bytes = m_channels * 4u;
  if (out < bytes) {
    irp->IoStatus.Information = bytes;
    return STATUS_BUFFER_TOO_SMALL;
  }
  if (bytes) std::memcpy(irp->AssociatedIrp.SystemBuffer, m_channelValues, bytes);
  irp->IoStatus.Information = bytes;
  return STATUS_SUCCESS;
}

// WAVE_MAP on a board: a query answers this board's record; a channel map
// opens a stream, which the wave streams serve.
NTSTATUS CStrIface::MapIoctl(IRP* irp) {
  IO_STACK_LOCATION* s = Stack(irp);
  uint32_t in = s->Parameters.DeviceIoControl.InputBufferLength;
  uint32_t out = s->Parameters.DeviceIoControl.OutputBufferLength;
  const auto* buffer = static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  // An output with at most 4 input bytes is a query. A one-byte input must be index 0, and the
  // record is copied out.
  if (out && in <= 4) {
    if (in == 1 && buffer[0] != 0) return STATUS_INVALID_PARAMETER;
    qvChannelInfo info;
    ChannelInfo(&info);
    KsCopyOutput(irp, &info, sizeof info);
    return STATUS_SUCCESS;
  }
  // A channel map opens a stream on this board, its channels counted on
  // the board, bound to the handle; an empty input only releases it.
  FILE_OBJECT* file = s->FileObject;
  // An empty input on a handle with no stream context does nothing and succeeds.
  if (in == 0 && !(file && file->FsContext)) return STATUS_SUCCESS;
  CStreamHandle* handle = QvStreamHandleOf(file);
  if (!handle) return STATUS_INVALID_PARAMETER;
  return handle->Open(irp, m_dsp->Device(), m_dsp);
}

// GET_STATUS beyond the identity words: command 7's status words.
NTSTATUS CStrIface::StatusWords(uint32_t* words, uint32_t capacity, uint32_t* bytes) {
  *bytes = 0;
  // The capacity is capped at MailboxWords, so a larger caller buffer never asks for more than a
  // mailbox can carry.
  if (capacity > MailboxWords) capacity = MailboxWords;
  QvMailbox m{0, words, nullptr, 2, capacity, 0, 7};
  NTSTATUS status = Command(&m);
  if (NT_SUCCESS(status)) *bytes = m.replyBytes;
  return status;
}

// GET_INFO: the board's four information words; from 16 bytes on, asked
// afresh by command 12, whose reply words follow from +16.
NTSTATUS CStrIface::InfoIoctl(IRP* irp) {
  uint32_t out = Stack(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  // Below 16 bytes the cached words are returned in whole words only. For example, a 10-byte
  // output gets 8 bytes.
  if (out < sizeof m_info) {
    uint32_t bytes = out / 4 * 4;
    if (bytes) std::memcpy(buffer, m_info, bytes);  // no output, no buffer
    irp->IoStatus.Information = bytes;
    return STATUS_SUCCESS;
  }
  uint32_t reply[MailboxWords] = {};
  // The reply capacity is the output beyond the first 16 bytes. For example, 40 bytes give 6
  // words, and exactly 16 bytes give 0.
  uint32_t capacity = (out - 16) / 4 < MailboxWords ? (out - 16) / 4 : MailboxWords;
  QvMailbox m{0, reply, nullptr, 2, capacity, 0, 12};
  NTSTATUS status = Command(&m);
  if (!NT_SUCCESS(status)) return status;
  uint32_t got = m.replyBytes / 4;
  // The first four reply words refresh the cached information words. A shorter reply leaves the
  // rest as they were.
  for (uint32_t i = 0; i < 4 && i < got; ++i) m_info[i] = reply[i];
  std::memcpy(buffer, m_info, sizeof m_info);
  std::memcpy(buffer + 16, reply, m.replyBytes);
  irp->IoStatus.Information = 16 + m.replyBytes;
  return STATUS_SUCCESS;
}

// ---- the generic codes --------------------------------------------------------------------

NTSTATUS CStrIface::DeviceModeIoctl(IRP* irp) {
  IO_STACK_LOCATION* s = Stack(irp);
  uint32_t in = s->Parameters.DeviceIoControl.InputBufferLength;
  uint32_t out = s->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  if (in) {
    if (in < 4) return STATUS_INVALID_BUFFER_SIZE;
    uint32_t words[5] = {};
    // At most six words are read. With 16 input bytes and a zero first word, n is 4, the zero is
    // skipped and have is 3: rate, vari-speed and flags. A single zero word is not skipped, so its
    // rate of 0 is refused.
    uint32_t n = in / 4 < 6 ? in / 4 : 6;
    uint32_t raw[6] = {};
    std::memcpy(raw, buffer, n * 4);
    uint32_t first = 0;
    if (n >= 2 && raw[0] == 0) first = 1;  // a leading zero word is skipped
    uint32_t have = n - first > 5 ? 5 : n - first;
    for (uint32_t i = 0; i < have; ++i) words[i] = raw[first + i];
    DeviceModeRecord r = m_mode;
    r.rate = words[0];
    if (have > 1) r.variSpeed = static_cast<int16_t>(words[1] & 0xFFFF);
    if (have > 2) r.flags = words[2];
    if (r.rate == 0) return STATUS_INVALID_PARAMETER;
    // The two further words are taken only when all five words came and flag bits 20 to 23 equal
    // 7.
    if (have > 4 && ((r.flags >> 20) & 0xF) == 7) {
      r.extra[0] = words[3];
      r.extra[1] = words[4];
    }
    NTSTATUS status = SetDeviceMode(r, nullptr);
    if (!NT_SUCCESS(status)) return status;
  }
  uint32_t record[3] = {m_mode.rate, static_cast<uint16_t>(m_mode.variSpeed), m_mode.flags};
  // The current record is returned in whole words, up to 12 bytes. With no input, the call only
  // reads the mode.
  uint32_t bytes = out < 12 ? out / 4 * 4 : 12;
  if (bytes) std::memcpy(buffer, record, bytes);  // no output, no buffer
  irp->IoStatus.Information = bytes;
  return STATUS_SUCCESS;
}

NTSTATUS CStrIface::Ioctl(IRP* irp, bool* handled) {
  IO_STACK_LOCATION* s = Stack(irp);
  *handled = true;
  switch (s->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_QV_GET_INFO: return InfoIoctl(irp);
    case IOCTL_QV_DEVICE_MODE: return DeviceModeIoctl(irp);
    case IOCTL_QV_GET_CHANNELS: return ChannelsIoctl(irp);
    case IOCTL_QV_WAVE_MAP: return MapIoctl(irp);
    // Any other code returns success with *handled false, so the caller must check *handled and
    // not the status.
    default: *handled = false; return STATUS_SUCCESS;
  }
}
