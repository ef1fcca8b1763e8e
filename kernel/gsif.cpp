// The GSIF kernel interface: CKeGsif's commands, its stream of wave-stream
// objects over per-channel rings of 1024 samples, and the host's callback
// every buffer.
#include "kernel/gsif.h"

#include "kernel/pciboard.h"
#include "kernel/striface.h"
#include "kernel/wavestream.h"

#include <cstring>

namespace {
// RingBytes is 4096: 1024 frames of 4-byte samples. Open rejects any record whose bytesPerChannel
// differs from it, and Capabilities reports it for both directions.
constexpr uint32_t RingFrames = 1024, RingBytes = RingFrames * 4;
constexpr uint32_t MaxChannels = 64;

// Rounds up to the next even number: 5 becomes 6 and 6 stays 6.
uint32_t RoundUpEven(uint32_t n) { return (n + 1) & ~1u; }
}  // namespace

CKeGsif* CKeGsif::Create(CPciBoardDevice* board) { return new CKeGsif(board); }

// Destruction goes through Close, so an open stream chain is released and its ring allocation
// freed.
CKeGsif::~CKeGsif() { Close(); }

// Only the GSIF GUID and KsIidBase are answered. *out is cleared first, so any failure leaves
// null. Success adds a reference that the caller then owns.
NTSTATUS CKeGsif::QueryInterface(const GUID& iid, void** out) {
  if (!out) return STATUS_INVALID_PARAMETER;
  *out = nullptr;
  if (!IsEqualGUID(iid, GUID_QvGsifInterface) && !IsEqualGUID(iid, KsIidBase)) return STATUS_NOT_SUPPORTED;
  AddRef();
  *out = this;
  return STATUS_SUCCESS;
}

// Block reads these three values on each full buffer. A null routine stops the callbacks, because
// Block checks it before calling.
NTSTATUS CKeGsif::SetCallback(GsifCallback routine, void* argument, void* context) {
  m_callback = routine;
  m_argument = argument;
  m_context = context;
  return STATUS_SUCCESS;
}

// Index 0 holds the play rings and index 1 the record rings. A channel of 64 or more gives null.
// So does any channel not wanted by the current Open, and every channel after Close.
uint32_t* CKeGsif::ChannelBuffer(bool record, uint32_t channel) const {
  return channel < MaxChannels ? m_channelBuffer[record ? 1 : 0][channel] : nullptr;
}

// "ChannelCount" of the interface key, limited to the board's channels
// and 64, rounded up to even.
uint32_t CKeGsif::KeyChannels() {
  // A missing value leaves 0xFFFFFFFF, so the board's count wins. For example, a key of 5 on a
  // 12-channel board gives min 5, rounded to 6; an 80-channel board with no key gives 64.
  uint32_t count = 0xFFFFFFFF;
  HANDLE key;
  if (NT_SUCCESS(m_board->GsifKey(&key))) {
    KsRegReadDword(key, u"ChannelCount", &count);
    KsRegClose(key);
  }
  CStrIface* s = m_board->Dsp()->Stream();
  uint32_t board = s ? s->ChannelCount() : 0;
  if (board > MaxChannels) board = MaxChannels;
  return RoundUpEven(count < board ? count : board);
}

void CKeGsif::Capabilities(GsifCapabilities* c) {
  std::memset(c, 0, sizeof *c);
  HANDLE key;
  if (NT_SUCCESS(m_board->GsifKey(&key))) {
    WCHAR name[65] = {};
    uint32_t type = 0, got = 0;
    // Reading at most sizeof name - 2 bytes keeps the last WCHAR zero, so the copy stops within 64
    // characters. Non-ASCII characters become '?'.
    if (NT_SUCCESS(KsRegReadValue(key, u"FriendlyName", name, sizeof name - 2, &type, &got)) && type == REG_SZ)
      for (uint32_t i = 0; i < 64 && name[i]; ++i) c->name[i] = name[i] < 0x80 ? char(name[i]) : '?';
    KsRegClose(key);
  }
  uint32_t n = KeyChannels();
  c->channels = n;
  c->channels32 = n < 32 ? n : 32;
  c->ringFrames = RingFrames;
  c->value30 = 30;
  c->value1 = 1;
  // Only the first n channels are marked present. channels32 is the same count capped at 32.
  for (uint32_t i = 0; i < n; ++i) c->inputPresent[i] = c->outputPresent[i] = 1;
  c->bufferBytes[0] = c->bufferBytes[1] = RingBytes;
}

// "FrameSize" rounded up to a multiple of 64 within 64..256; "PlayOffset"
// in 64-frame units rounded up within 1..3, kept as units x 16.
void CKeGsif::BufferConfig(uint32_t words[4]) {
  uint32_t frames = 128, offset = 0xFFFFFFFF;
  HANDLE key;
  if (NT_SUCCESS(m_board->GsifKey(&key))) {
    KsRegReadDword(key, u"FrameSize", &frames);
    KsRegReadDword(key, u"PlayOffset", &offset);
    KsRegClose(key);
  }
  // Examples: FrameSize 100 becomes 128, 300 becomes 256 and 10 becomes 64. For PlayOffset, 130
  // gives 3 units, 0 gives 1, 200 gives 3 and an absent value gives 2, stored as 48, 16, 48 and
  // 32.
  frames = frames > 256 ? 256 : frames < 64 ? 64 : (frames + 63) / 64 * 64;
  uint32_t units = offset == 0xFFFFFFFF ? 2 : offset > 3 * 64 ? 3 : offset == 0 ? 1 : (offset + 63) / 64;
  m_bufferFrames = frames;
  m_playOffset = units * 16;
  // m_delay uses the same units that Open derives from m_playOffset / 16. It is written only while
  // holding the stream engine's guard.
  if (m_stream) {
    // An open stream plays that many blocks ahead from now on.
    QvEngineGuard g(m_stream->m_engine);
    m_stream->m_delay = units;
  }
  words[0] = RingFrames;
  words[1] = frames;
  words[2] = m_playOffset;
  words[3] = 0;
}

// Each command checks its own buffer and length. Close, Start and Stop need an open stream.
// Unknown codes return STATUS_INVALID_PARAMETER.
NTSTATUS CKeGsif::Command(uint32_t code, void* input, uint32_t inLength, void* output, uint32_t outLength) {
  switch (code) {
    case GsifDriverInfo: {
      // Five fixed words, copied out unchanged.
      static const uint32_t info[5] = {4, 32, 1056, 0, 0x20000};
      if (!output || outLength < sizeof info) return STATUS_INVALID_PARAMETER;
      std::memcpy(output, info, sizeof info);
      return STATUS_SUCCESS;
    }
    case GsifCmdCapabilities:
      if (!output || outLength < sizeof(GsifCapabilities)) return STATUS_INVALID_PARAMETER;
      Capabilities(static_cast<GsifCapabilities*>(output));
      return STATUS_SUCCESS;
    case GsifOpen:
      if (!input || inLength < sizeof(GsifStreamRecord)) return STATUS_INVALID_PARAMETER;
      return Open(static_cast<GsifStreamRecord*>(input));
    case GsifClose:
      if (!m_stream) return STATUS_INVALID_DEVICE_STATE;
      Close();
      return STATUS_SUCCESS;
    case GsifStart:
    case GsifStop:
      if (!m_stream) return STATUS_INVALID_DEVICE_STATE;
      // Starting or stopping applies to the whole chain that begins at m_stream.
      QvRunStreams(m_stream, code == GsifStart);
      return STATUS_SUCCESS;
    case GsifIsOpen: return m_stream ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_STATE;
    case GsifNothing: return STATUS_SUCCESS;
    case GsifBufferConfig: {
      if (!output || outLength < 16) return STATUS_INVALID_PARAMETER;
      uint32_t words[4];
      BufferConfig(words);
      std::memcpy(output, words, sizeof words);
      return STATUS_SUCCESS;
    }
    default: return STATUS_INVALID_PARAMETER;
  }
}

// One stream object per 16-channel block with wanted channels; each
// wanted channel a ring of 1024 32-bit samples, record rings first, in one
// allocation.
NTSTATUS CKeGsif::Open(GsifStreamRecord* r) {
  // Any earlier stream is closed first, so a failed reopen leaves nothing open.
  Close();
  // The format must have at least one bit of the 0xC00 mask set.
  if (r->bytesPerChannel != RingBytes || !(r->format & 0xC00)) return STATUS_INVALID_PARAMETER;
  CPciDsp* dsp = m_board->Dsp();
  CStrIface* iface = dsp->Stream();
  uint32_t board = iface ? iface->ChannelCount() : 0;
  if (board > MaxChannels) board = MaxChannels;
  uint32_t inputs = 0, outputs = 0;
  // Only bit 0 of each flag counts. A wanted channel at or beyond the board's count rejects the
  // whole record.
  for (uint32_t c = 0; c < MaxChannels; ++c) {
    bool in = r->recordFlags[c] & 1, out = r->playFlags[c] & 1;
    if ((in || out) && c >= board) return STATUS_INVALID_PARAMETER;
    inputs += in;
    outputs += out;
  }
  if (inputs > board || outputs > board) return STATUS_INVALID_PARAMETER;
  QvBoardEngine* e = QvEngineOf(dsp);
  if (!e) return STATUS_DEVICE_NOT_READY;
  uint32_t runs = inputs + outputs;
  // One allocation holds every ring, with at least one ring. Example: 2 record and 3 play channels
  // give 5 × 4096 = 20480 bytes. Record rings take indices 0–1 and play rings 2–4, because outRun
  // starts at inputs.
  m_buffers = static_cast<uint8_t*>(KsAllocate(size_t(runs ? runs : 1) * RingBytes));
  if (!m_buffers) return STATUS_NO_MEMORY;
  std::memset(m_buffers, 0, size_t(runs ? runs : 1) * RingBytes);
  CWaveStream* head = nullptr;
  CWaveStream** tail = &head;
  uint32_t inRun = 0, outRun = inputs;
  NTSTATUS status = STATUS_SUCCESS;
  // A 16-channel block gets a stream object only when it has a wanted channel. Objects are chained
  // through m_chain in block order. m_inFirstRun and m_outFirstRun record the ring index of each
  // object's first channel.
  for (uint32_t block = 0; block * 16 < board && NT_SUCCESS(status); ++block) {
    CWaveStream* s = nullptr;
    for (uint32_t i = 0; i < 16 && block * 16 + i < board; ++i) {
      uint32_t c = block * 16 + i;
      bool in = r->recordFlags[c] & 1, out = r->playFlags[c] & 1;
      if (!in && !out) continue;
      if (!s) {
        s = new CWaveStream(e, block);
        if (!s) {
          status = STATUS_NO_MEMORY;
          break;
        }
        *tail = s;
        tail = &s->m_chain;
        s->m_inFirstRun = inRun;
        s->m_outFirstRun = outRun;
      }
      if (in) {
        // Mask bit i is the channel's position within its block. m_inChannels and m_outChannels
        // list those positions in ascending order.
        s->m_inMask = uint16_t(s->m_inMask | 1u << i);
        s->m_inChannels[s->m_inCount++] = uint8_t(i);
        m_channelBuffer[1][c] = reinterpret_cast<uint32_t*>(m_buffers + size_t(inRun++) * RingBytes);
      }
      if (out) {
        s->m_outMask = uint16_t(s->m_outMask | 1u << i);
        s->m_outChannels[s->m_outCount++] = uint8_t(i);
        m_channelBuffer[0][c] = reinterpret_cast<uint32_t*>(m_buffers + size_t(outRun++) * RingBytes);
      }
    }
  }
  // Only the head of the chain carries the sample size, ring geometry, shared buffer and Block
  // hook.
  if (head) {
    head->m_bytes = 4;
    head->m_frames = RingFrames;
    head->m_runs = runs;
    head->m_in = QvPickPlanar(4, false, false);
    head->m_out = QvPickPlanar(4, true, false);
    head->m_buffer = m_buffers;
    head->m_delay = m_playOffset / 16;  // the play offset: blocks ahead of the board
    head->m_blockHook = Block;
    head->m_hookContext = this;
  }
  // A record with no wanted channel fails here. The rings are already allocated, and Close frees
  // them.
  if (NT_SUCCESS(status) && !head) status = STATUS_INVALID_PARAMETER;
  if (NT_SUCCESS(status)) status = QvAttachStreams(head);
  // m_stream is set even on failure, so Close releases whatever part of the chain was built.
  m_stream = head;
  if (!NT_SUCCESS(status)) {
    Close();
    return status;
  }
  for (uint32_t c = 0; c < MaxChannels; ++c) {
    // Each channel's ring address is returned as a 32-bit value. Unwanted channels get 0.
    r->recordBuffers[c] = uint32_t(reinterpret_cast<uintptr_t>(m_channelBuffer[1][c]));
    r->playBuffers[c] = uint32_t(reinterpret_cast<uintptr_t>(m_channelBuffer[0][c]));
  }
  // The counters restart, so the first callback comes after m_bufferFrames frames.
  m_position = 0;
  m_gathered = 0;
  return STATUS_SUCCESS;
}

void CKeGsif::Close() {
  if (m_stream) QvReleaseStreams(m_stream);
  m_stream = nullptr;
  KsFree(m_buffers);
  m_buffers = nullptr;
  // Clearing every ring pointer makes ChannelBuffer return null until the next Open.
  std::memset(m_channelBuffer, 0, sizeof m_channelBuffer);
}

// Every block of the running stream: the frame position, and the host's
// callback once a buffer's frames are gathered.
void CKeGsif::Block(void* context, uint32_t*, uint32_t*) {
  // m_position keeps growing, while m_gathered resets at each full buffer. With m_bufferFrames at
  // 128, the callback receives 128 × 4 = 512 bytes. Any frames beyond the threshold in the last
  // block are dropped from the count.
  auto* self = static_cast<CKeGsif*>(context);
  self->m_position += QvBlockFrames;
  self->m_gathered += QvBlockFrames;
  if (self->m_gathered < self->m_bufferFrames) return;
  self->m_gathered = 0;
  if (self->m_callback) self->m_callback(self->m_argument, self->m_context, self->m_bufferFrames * 4);
}

// ---- the entry routine ----------------------------------------------------------------------------

NTSTATUS GsifEntry(GsifEntryRecord* record, CPciBoardDevice* board) {
  // The record is zeroed, then given "CKeGsif" with its terminator (8 bytes). A board without a
  // GSIF object reports STATUS_NO_MEMORY. record->object holds the reference that QueryInterface
  // added.
  if (!record || !board) return STATUS_INVALID_PARAMETER;
  std::memset(record, 0, sizeof *record);
  std::memcpy(record->name, "CKeGsif", 8);
  record->one = 1;
  CKeGsif* gsif = board->Gsif();
  if (!gsif) return STATUS_NO_MEMORY;
  void* object = nullptr;
  NTSTATUS status = gsif->QueryInterface(GUID_QvGsifInterface, &object);
  if (NT_SUCCESS(status)) record->object = reinterpret_cast<uintptr_t>(object);
  return status;
}

// ---- the query interface and the published routine ----------------------------------------------

namespace {
// This pair references the board's device object and serves as the published interface's reference
// routines.
void ReferenceBoard(void* context) { ObReferenceObject(static_cast<CPciBoardDevice*>(context)->DeviceObject()); }
void DereferenceBoard(void* context) { ObDereferenceObject(static_cast<CPciBoardDevice*>(context)->DeviceObject()); }
}  // namespace

NTSTATUS GsifQueryInterface(CPciBoardDevice* board, const GUID* type, uint16_t size, uint16_t version,
                            void* record) {
  // Only the GSIF GUID, version 0 and a large enough record are accepted. The reference is taken
  // before the copy, and the caller releases it through InterfaceDereference.
  if (!type || !IsEqualGUID(*type, GUID_QvGsifInterface)) return STATUS_NOT_SUPPORTED;
  if (size < sizeof(GsifInterfaceRecord) || version != 0 || !record) return STATUS_INVALID_PARAMETER;
  GsifInterfaceRecord r{};
  r.header.Size = sizeof r;
  r.header.Version = 0;
  r.header.Context = board;
  r.header.InterfaceReference = ReferenceBoard;
  r.header.InterfaceDereference = DereferenceBoard;
  r.entry = GsifEntry;
  ReferenceBoard(board);
  std::memcpy(record, &r, sizeof r);
  return STATUS_SUCCESS;
}

// The entry routine runs with the board from the interface context, and then the interface
// reference is dropped. The object placed in record keeps its own reference.
NTSTATUS GsifGetInterface(GsifEntryRecord* record, const WCHAR* deviceName) {
  if (!record || !deviceName) return STATUS_INVALID_PARAMETER;
  GsifInterfaceRecord r{};
  NTSTATUS status = KsQueryDeviceInterface(deviceName, &GUID_QvGsifInterface, sizeof r, 0, &r.header);
  if (!NT_SUCCESS(status)) return status;
  status = r.entry ? r.entry(record, static_cast<CPciBoardDevice*>(r.header.Context)) : STATUS_UNSUCCESSFUL;
  if (r.header.InterfaceDereference) r.header.InterfaceDereference(r.header.Context);
  return status;
}
