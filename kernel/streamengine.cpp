// The stream engine's arithmetic: positions, time code, phase, status
// record, rate converter and caller-memory ring.
#include "kernel/streamengine.h"

#include "kernel/samplecopy.h"

#include <cstring>

namespace {
// Shifting the 24-bit value to the top of the word and back with a signed shift copies bit 23
// down, so 0xFFFFFE becomes -2 and a latch just ahead of the output gives negative units.
int32_t SignExtend24(uint32_t v) { return static_cast<int32_t>(v << 8) >> 8; }
constexpr uint32_t TimeCodeSourceHost = 7;
constexpr uint32_t UnlockDistance = 5000;  // units between the input position and the last time code
constexpr uint32_t HostUnlock = 0xFF00, HostLock = 0xFF01;
// Indexed by the time-code type (masked to 0..3) when the flags hold no frame-rate code of their
// own.
constexpr uint32_t FrameCodes[4] = {24024, 25025, 30000, 30030};
// Types 2 and 3 both count 30 frame numbers a second; type 2 then loses the dropped numbers in
// QvTimeCodeFrames.
constexpr uint32_t FramesPerSecond[4] = {24, 25, 30, 30};
}  // namespace

// Only the frame-rate code, the external bit and the input offset survive; time 0 makes the next
// QvPositionUpdate take its first-interrupt path.
void QvPositionReset(QvPositionRecord* p) {
  uint32_t keep = p->flags & (QvPosFrameCodeMask | QvPosExternal);
  int32_t offset = p->inputOffset;
  std::memset(p, 0, sizeof *p);
  p->flags = keep;
  p->inputOffset = offset;
  p->ratio = 0x10000;
  p->phaseCount = 4;
}

// For example, 12 units at 48000 Hz are 48 samples, 48 * 10^7 / 48000 = 10000, one millisecond; a
// rate of 0 gives 0 instead of dividing.
int64_t QvUnitsToTime(int32_t units, uint32_t rate) {
  if (!rate) return 0;
  return static_cast<int64_t>(units) * QvUnitSamples * 10000000 / rate;
}

uint32_t QvPositionUpdate(QvPositionRecord* p, const QvBoardReading& r) {
  // First interrupt: the baselines come from this reading, so both advances below are 0; the block
  // position is aligned down to 16 units and the lock is cleared.
  if (p->time == 0) {
    p->lastInput = r.input & QvCounterMask;
    p->lastOutput = r.output & QvCounterMask;
    p->lastTcLatch = r.tcLatch & QvCounterMask;
    p->block = p->lastInput & ~(QvBlockUnits - 1);
    p->flags &= ~QvPosLockBits;
  }
  // Masking keeps a wrap of the 24-bit counter right: last 0xFFFFF0, now 0x000010 gives 0x20.
  uint32_t in = (r.input - p->lastInput) & QvCounterMask;
  uint32_t out = (r.output - p->lastOutput) & QvCounterMask;
  p->lastInput = (p->lastInput + in) & QvCounterMask;
  p->lastOutput = (p->lastOutput + out) & QvCounterMask;
  p->inputAdvance = in;
  p->outputAdvance = out;
  // 16.16 ratio: 15 output units against 16 input units give 61440; without input movement the old
  // ratio stays and no division by zero happens.
  if (in) p->ratio = static_cast<uint32_t>((uint64_t(out) << 16) / in);
  if (r.rate) p->rate = r.rate;
  // The output moved on between the latch and the interrupt: that many
  // units of time, at the sample rate, later than the stamp.
  p->time = r.stamp + QvUnitsToTime(SignExtend24(r.output - r.latch), p->rate);
  if (p->time == 0) p->time = 1;  // 0 marks the first interrupt
  // The transport stopped since the last interrupt: counter and lock bits are dropped.
  if (p->lastRunning && !r.running) {
    p->counter = 0;
    p->flags &= ~QvPosLockBits;
  }
  p->lastRunning = r.running;
  uint32_t source = (p->flags >> QvPosSourceShift) & 15;
  // A board source that sends no new time code for more than 5000 units of input loses the lock;
  // the host source keeps it until the host unlocks.
  if ((p->flags & QvPosLocked) && source != TimeCodeSourceHost &&
      ((r.input - p->lastTcLatch) & QvCounterMask) > UnlockDistance)
    p->flags &= ~(QvPosLocked | QvPosFromTimeCode | QvPosBackwards);
  // This runs after the drop-out check, so a fresh time code can lock again at this same
  // interrupt.
  if ((r.tcLatch & QvCounterMask) != p->lastTcLatch) QvTimeCodeStep(p, r);
  return in;
}

void QvTimeCodeStep(QvPositionRecord* p, const QvBoardReading& r) {
  uint32_t type = (r.tc[0] >> 13) & 7;
  uint32_t source = r.source & 15;
  // Type and source go into the flags before any early return below.
  p->flags = (p->flags & ~(7u << QvPosTypeShift | 15u << QvPosSourceShift)) | type << QvPosTypeShift |
             source << QvPosSourceShift;
  uint32_t latch = r.tcLatch & QvCounterMask;
  // Taken before the latch is replaced; only the host lock uses it.
  uint32_t latchAdvance = (latch - p->lastTcLatch) & QvCounterMask;
  p->lastTcLatch = latch;
  if (source == TimeCodeSourceHost) {
    // Any other host word only moves the latch.
    if (r.tc[0] == HostUnlock) p->flags &= ~(QvPosLocked | QvPosFromTimeCode | QvPosBackwards);
    if (r.tc[0] == HostLock) {
      // The host keeps the counter: it moves by the latch advance, in
      // samples at the current ratio, beyond what the blocks added.
      p->counter += (uint64_t(latchAdvance) * QvUnitSamples * p->ratio) >> 16;
      p->flags |= QvPosLocked | QvPosFromTimeCode;
    }
    return;
  }
  if (!r.running) return;
  int64_t frames;
  // Sources 1 and 2 send time-code words; the others give the board's frame count. An undecodable
  // word returns with lastFrames unchanged.
  if (source == 1 || source == 2) {
    if (!QvTimeCodeFrames(r.tc[0], r.tc[1], &frames)) return;
  } else {
    frames = r.frameCount;
  }
  if (frames == p->lastFrames && (p->flags & QvPosLocked)) return;
  int64_t jump = frames - p->lastFrames;
  p->lastFrames = frames;
  if (p->flags & QvPosLocked) {
    // A jump of up to two frames either way keeps the lock, with Backwards set only for a negative
    // one; a larger jump unlocks, and the next step locks anew at the new frame.
    if (jump > -3 && jump < 3) {
      p->flags = jump < 0 ? p->flags | QvPosBackwards : p->flags & ~QvPosBackwards;
      return;
    }
    p->flags &= ~(QvPosLocked | QvPosFromTimeCode | QvPosBackwards);
    return;
  }
  uint32_t code = p->flags & QvPosFrameCodeMask;
  if (!code) code = FrameCodes[type & 3];
  // For example, frame 25 at 48000 Hz with code 25025 is sample 48000; an input 8 units past the
  // latch adds 32 and one block is taken off, giving 47968.
  int64_t sample = QvFrameSample(frames, p->rate, code) +
                   int64_t((r.input - latch) & QvCounterMask) * QvUnitSamples - QvBlockFrames;
  if (source == 1 || source == 2) sample += p->inputOffset;
  p->counter = static_cast<uint64_t>(sample);
  p->flags |= QvPosLocked | QvPosFromTimeCode;
  p->drift = 0;
}

bool QvTimeCodeFrames(uint32_t word0, uint32_t word1, int64_t* frames) {
  uint32_t type = (word0 >> 13) & 7;
  if (type > 3) return false;
  // Hours times 60 plus minutes.
  int64_t minutes = int64_t((word0 >> 8) & 31) * 60 + (word0 & 0xFF);
  int64_t seconds = minutes * 60 + ((word1 >> 16) & 0xFF);
  // The offset byte is signed, so 0xFF takes one frame off.
  int64_t n = seconds * FramesPerSecond[type] + ((word1 >> 8) & 0xFF) + static_cast<int8_t>(word1 & 0xFF);
  // At 1 minute this takes off 2, at 10 minutes 2 * (10 - 1) = 18.
  if (type == 2) n -= 2 * (minutes - minutes / 10);  // two frame numbers dropped a minute, not every tenth
  *frames = n;
  return true;
}

int64_t QvFrameSample(int64_t frame, uint32_t rate, uint32_t frameCode) {
  if (!frameCode) return 0;
  // A day of frames at 30 per second times 1001 times 384000 stays far
  // inside 63 bits.
  int64_t num = frame * 1001 * int64_t(rate);
  int64_t half = frameCode / 2;
  // Rounds half away from zero for both signs: frame 1 at 48000 Hz with code 30000 gives 48063000
  // / 30000 = 1602.
  return num >= 0 ? (num + half) / frameCode : -((-num + half) / frameCode);
}

void QvPhaseStep(QvPositionRecord* p, uint32_t diff, int64_t timeDifference, int64_t blockTime) {
  // A block time of 0 or less would divide by zero.
  if (blockTime <= 0) return;
  // Units to samples, less the time difference in samples (64 a block time), rounded; diff 2 and
  // half a block give 8 - 32 = -24, which the 9-bit mask turns into 488.
  int64_t samples = int64_t(diff) * QvUnitSamples - (timeDifference * QvBlockFrames + blockTime / 2) / blockTime;
  uint32_t phase = static_cast<uint32_t>(samples) & 511;
  // The candidate is set to the stored value so that any other value has to start its count
  // afresh.
  if (phase == p->phase) {
    if (p->phaseCount && --p->phaseCount == 0) p->flags |= QvPosPhaseStable;
    p->phaseCandidate = phase;
    return;
  }
  if (phase != p->phaseCandidate) {
    p->phaseCandidate = phase;
    p->phaseCount = 3;  // seen once; three more to go
    return;
  }
  // The candidate seen again; on its fourth sighting it becomes the phase and the stable mark is
  // cleared until it is seen four more times.
  if (--p->phaseCount == 0) {
    p->phase = phase;
    p->phaseCount = 4;
    p->flags &= ~QvPosPhaseStable;
  }
}

void QvPositionBlock(QvPositionRecord* p) {
  // Wraps with the 24-bit counters.
  p->block = (p->block + QvBlockUnits) & QvCounterMask;
  if (p->flags & QvPosLocked) p->counter += QvBlockFrames;
}

void QvReportPosition(QvPositionReport* r, const QvPositionRecord& p) {
  // The samples of the current block the input has reached: its advance
  // in samples, at the output's pace.
  const uint64_t reached = (uint64_t{p.inputAdvance} * QvUnitSamples * p.ratio) >> 16;
  const uint64_t notReached = reached < QvBlockFrames ? QvBlockFrames - reached : 0;
  r->position = p.counter > notReached ? p.counter - notReached : 0;
  constexpr uint32_t Source = QvPosFrameCodeMask | 15u << QvPosSourceShift;
  const uint32_t flags = p.flags & (Source | QvPosFromTimeCode);
  uint32_t changed = 0;
  // The change bits of the last refresh lie outside both masks, so they never count as a change
  // themselves.
  if ((flags ^ r->flags) & Source) changed |= QvReportSourceChanged;
  if ((flags ^ r->flags) & QvPosFromTimeCode) changed |= QvReportFramesChanged;
  r->flags = flags | changed;
  r->time = p.time;
}

uint64_t QvRead64(const volatile uint32_t* words) {
  uint32_t high, low;
  do {
    high = words[1];
    low = words[0];
  } while (high != words[1]);
  return uint64_t(high) << 32 | low;
}

// ---- status record -------------------------------------------------------------------------

void QvFillStatus(QvStatusRecord* r, uint64_t frames, int64_t stamp, uint32_t e, uint32_t n, int64_t interval,
                  const QvModeWords& m) {
  r->position = static_cast<uint32_t>(frames);
  e &= QvCounterMask;
  // Only when 0 < e < n: the stamp goes back e/n of the rounded quarter interval; interval 400, e
  // 2, n 4 give 2 * 100 / 4 = 50.
  if (e && e < n) stamp -= int64_t(e) * ((interval + 2) / 4) / n;
  r->stampLow = static_cast<uint32_t>(stamp);
  r->stampHigh = static_cast<uint32_t>(static_cast<uint64_t>(stamp) >> 32);
  // Compared with the record's old values before they are overwritten below.
  bool rateChanged = m.rate != r->rate || m.variSpeed != r->variSpeed;
  bool timeCodeWords = (m.mode & QvModeTimeCodeWords) != 0;
  bool frameChanged = timeCodeWords && (m.mode & 0xFFFF) != (r->mode & 0xFFFF);
  r->rate = m.rate;
  r->variSpeed = m.variSpeed;
  // Without the time-code words flag the low mode half and the extra words keep their last values.
  uint32_t low = timeCodeWords ? m.mode & 0xFFFF : r->mode & 0xFFFF;
  // Change bits coming in with the mode are dropped, so only the comparisons above set them.
  uint32_t high = m.mode & 0xFFFF0000 & ~(QvStatusRateChanged | QvStatusFrameChanged);
  r->mode = high | low | (rateChanged ? QvStatusRateChanged : 0) | (frameChanged ? QvStatusFrameChanged : 0);
  if (timeCodeWords) {
    r->extra[0] = m.extra[0];
    r->extra[1] = m.extra[1];
  }
}

// ---- rate converter ------------------------------------------------------------------------

bool QvRateConverter::SetRate(uint32_t rate) {
  if (rate == 0 || rate > 0x20000) return false;
  if (rate == 0x20000) rate = 0x1FFFF;
  // At exactly 1.0 the fraction is cleared, so each frame is weighted 0xFFFF against 0.
  if (rate == 0x10000) m_fraction = 0;
  m_rate = rate;
  return true;
}

void QvRateConverter::Reset() {
  // The rate is kept.
  m_fraction = m_consumed = m_read = m_frames = 0;
}

bool QvRateConverter::Mix(uint32_t* out, uint32_t first, uint32_t count, Fetch fetch, void* context) {
  // Five blocks of 64 frames: 320 frames.
  constexpr uint32_t Capacity = (RingBlocks + 1) * QvBlockFrames;
  // At most 16 channels a frame; a first channel beyond them adds nothing and succeeds.
  if (first >= 16) return true;
  if (count > 16 - first) count = 16 - first;
  // One frame beyond the last one stepped over: the interpolation's s1.
  uint32_t needed = ((m_fraction + uint64_t(m_rate) * QvBlockFrames) >> 16) + 1;
  bool dry = false;
  while (m_frames < needed && !dry) {
    // The next block would not fit behind the buffered frames, so they move to the ring's start
    // first.
    if (m_read + m_frames + QvBlockFrames > Capacity) {
      // The unread tail goes back to the ring's start.
      std::memmove(m_ring, m_ring + m_read * 16, size_t(m_frames) * 16 * 4);
      m_read = 0;
    }
    if (fetch(context, m_ring + (m_read + m_frames) * 16)) m_frames += QvBlockFrames;
    else dry = true;
  }
  for (uint32_t f = 0; f < QvBlockFrames; ++f, out += 16) {
    // Interpolation needs s0 and s1; frames already added to out stay.
    if (m_frames < 2) return false;
    const uint32_t* s0 = m_ring + m_read * 16;
    const uint32_t* s1 = s0 + 16;
    int64_t w0 = 0xFFFF - m_fraction, w1 = m_fraction;
    for (uint32_t c = first; c < first + count; ++c) {
      // The weights add up to 0xFFFF; fraction 0x8000 gives each frame half.
      int64_t v = (int64_t(int32_t(s0[c])) * w0 >> 17) + (int64_t(int32_t(s1[c])) * w1 >> 17);
      out[c] = QvMixWord(out[c], static_cast<int32_t>(2 * v));
    }
    // Fraction 0xC000 and rate 0x8000 give 0x14000: one frame on, fraction 0x4000.
    uint32_t step = (m_fraction + m_rate) >> 16;
    // The step must leave s1 buffered.
    if (step > m_frames - 1) return false;
    m_read += step;
    m_frames -= step;
    m_consumed += step;
    m_fraction = (m_fraction + m_rate) & 0xFFFF;
  }
  return !dry || m_frames >= 2;
}

// ---- caller-memory ring ----------------------------------------------------------------------

uint32_t QvRingSpan(uint32_t length, uint32_t from, uint32_t to) {
  if (!length) return 0;
  // Length 1024, from 768 to 256: (256 + 1024 - 768) % 1024 = 512.
  uint32_t span = (to + length - from) % length;
  return span ? span : length;
}

bool QvRingStep(QvCallerControl* control, uint8_t* ring, uint32_t length, bool playback, uint8_t* block,
                uint32_t bytes) {
  uint32_t read = control->readOffset, write = control->writeOffset;
  // Offsets outside the ring or off a block boundary move nothing and count as a miss.
  bool usable = bytes && length && read < length && write < length && read % bytes == 0 && write % bytes == 0;
  bool moved = false;
  if (usable && playback && QvRingSpan(length, read, write) > bytes) {
    std::memcpy(block, ring + read, bytes);
    read += bytes;
    // An offset reaching the length is stored as 0.
    control->readOffset = read == length ? 0 : read;
    moved = true;
  } else if (usable && !playback && QvRingSpan(length, write, read) > bytes) {
    std::memcpy(ring + write, block, bytes);
    write += bytes;
    control->writeOffset = write == length ? 0 : write;
    moved = true;
  }
  if (moved) control->moved += QvBlockFrames;
  else control->missed += QvBlockFrames;
  return moved;
}
