// The ASIO driver's portable arithmetic.
#include "Drv/Qvcom/asiocore.h"

#include "kernel/protocol.h"

#include <cstring>

// Clamps before rounding, so the addition cannot overflow. For example, 0 gives 64, 64 is returned
// as it stands, 100 becomes (100 + 63) / 64 * 64 = 128, and 70000 gives 65536.
uint32_t AsioBufferSize(uint32_t requested) {
  if (requested >= AsioMaxBuffer) return AsioMaxBuffer;
  if (requested <= AsioMinBuffer) return AsioMinBuffer;
  return (requested + AsioGranularity - 1) / AsioGranularity * AsioGranularity;
}

void AsioMaskOfStored(const uint8_t* stored, uint32_t size, uint8_t mask[AsioMapBytes]) {
  static const uint8_t all[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Only a null pointer, size 0, or exactly four 0xFF bytes means every channel. Four bytes of any
  // other value cover channels 0 to 31 alone, and a five-byte all-ones value does not count as
  // "all".
  if (!stored || size == 0 || (size == 4 && std::memcmp(stored, all, 4) == 0)) {
    std::memset(mask, 0xFF, AsioMapBytes);
    return;
  }
  // Zeroes the mask first, so bytes beyond the stored value read as absent channels. A value
  // longer than 32 bytes is cut to 32.
  std::memset(mask, 0, AsioMapBytes);
  std::memcpy(mask, stored, size < AsioMapBytes ? size : AsioMapBytes);
}

namespace {
// Bits run least significant first within each byte. For example, channel 9 is byte 1, bit 1.
bool Bit(const uint8_t* mask, uint32_t n) { return (mask[n / 8] >> (n % 8)) & 1; }
}  // namespace

// Scans channels 0 to 253 in rising order and stops once `limit` entries are written, so `table`
// needs room for `limit` bytes. For example, a first mask byte of 0x05 gives the table {0, 2} and
// returns 2.
uint32_t AsioInputTable(const uint8_t mask[AsioMapBytes], uint8_t* table, uint32_t limit) {
  uint32_t count = 0;
  for (uint32_t n = 0; n < AsioMaxChannels && count < limit; ++n)
    if (Bit(mask, n)) table[count++] = static_cast<uint8_t>(n);
  return count;
}

uint32_t AsioOutputTable(const uint8_t mask[AsioMapBytes], uint8_t* table, uint32_t limit) {
  uint32_t count = 0;
  // The `count + 2 <= limit` test means a pair is never split. With a limit of 3, at most one pair
  // is written. The last pair checked is 252, 253.
  for (uint32_t n = 0; n + 1 < AsioMaxChannels && count + 2 <= limit; n += 2) {
    if (!Bit(mask, n) && !Bit(mask, n + 1)) continue;
    table[count++] = static_cast<uint8_t>(n);
    table[count++] = static_cast<uint8_t>(n + 1);
  }
  return count;
}

uint32_t AsioBuildMap(uint8_t* out, uint32_t outSize, uint8_t bytesPerSample, const uint8_t* inputs,
                      uint32_t inputCount, const uint8_t* outputs, uint32_t outputCount, uint32_t bufferSize,
                      uint32_t address) {
  // The record is a 12-byte header plus one byte per channel. For example, 2 inputs and 4 outputs
  // give a length of 18, which must fit in `outSize`.
  uint32_t length = 12 + inputCount + outputCount;
  if (inputCount > AsioStreamChannels || outputCount > AsioStreamChannels || bufferSize > AsioMaxBuffer ||
      length > outSize)
    return 0;
  // For example, a buffer size of 256 stores 512 frames, covering both halves the host switches
  // between.
  uint32_t frames = 2 * bufferSize;  // both halves
  out[0] = bytesPerSample;
  out[1] = static_cast<uint8_t>(inputCount);
  out[2] = static_cast<uint8_t>(outputCount);
  out[3] = 0;
  // The frame count and the address are copied in the machine's own byte order.
  std::memcpy(out + 4, &frames, 4);
  std::memcpy(out + 8, &address, 4);
  if (inputCount) std::memcpy(out + 12, inputs, inputCount);
  if (outputCount) std::memcpy(out + 12 + inputCount, outputs, outputCount);
  return length;
}

uint64_t AsioExtend(uint64_t near, uint32_t low) {
  // `ahead` and `back` are the forward and backward distances in wrap-around 32-bit arithmetic.
  // For example, near = 0x1FFFFFFF0 with low = 0x10 gives ahead = 0x20, so the result is
  // 0x200000010.
  const uint32_t ahead = low - uint32_t(near), back = uint32_t(near) - low;
  // Moves backward only when the gap is at least 2^31 and the step stays at or above 0. For
  // example, near = 5 with low = 0xFFFFFFF0 gives back = 21, which is more than 5, so the result
  // is 0xFFFFFFF0.
  return ahead < 0x80000000u || near < back ? near + ahead : near - back;
}

bool AsioInStep(uint64_t host, uint64_t block, uint32_t bufferSize) {
  // A buffer size of 0 gives false before the modulo can divide by zero. For example, host 1024
  // with block 1536 and size 256 gives true, while block 1500 gives false.
  return bufferSize && block >= host && (block - host) % bufferSize == 0;
}

bool AsioBoardRuns(uint32_t boardId, double rate) {
  // The Corbelle's converters run four rates; the other boards' clocks
  // the rates their clock set-up names.
  static const uint32_t corbelle[] = {44100, 48000, 88200, 96000};
  static const uint32_t others[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
  // Rejects NaN, values at or below 0 and values of 1e6 or more before the cast, so the conversion
  // to uint32_t is always defined. For example, 44099.6 rounds to 44100.
  if (!(rate > 0 && rate < 1e6)) return false;
  const uint32_t hz = uint32_t(rate + 0.5);
  if (boardId == BoardIdCbl) {
    for (uint32_t r : corbelle)
      if (r == hz) return true;
    return false;
  }
  // Any family other than these four runs no rate.
  if (boardId != BoardIdDnv && boardId != BoardIdTv2 && boardId != BoardIdTvr) return false;
  for (uint32_t r : others)
    if (r == hz) return true;
  return false;
}

namespace {
// Returns the index of the first match, or -1 when there is none. A channel outside 0 to 255 can
// never equal a byte, so it always gives -1.
int Position(int32_t channel, const uint8_t* list, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (list[i] == channel) return static_cast<int>(i);
  return -1;
}
}  // namespace

bool AsioMonitor(int32_t inputChannel, int32_t outputChannel, int32_t gain, int32_t state, int32_t pan,
                 const uint8_t* streamInputs, uint32_t inputCount, const uint8_t* streamOutputs,
                 uint32_t outputCount, AsioMonitorRecord* record) {
  int in = inputChannel == -1 ? 255 : Position(inputChannel, streamInputs, inputCount);
  int out = Position(outputChannel, streamOutputs, outputCount);
  // An input of -1 (every input, sent as position 255) is refused when the stream has no inputs.
  if (in < 0 || out < 0 || (inputChannel == -1 && inputCount == 0)) return false;
  std::memset(record, 0, sizeof *record);
  record->input = static_cast<uint8_t>(in);
  record->output = static_cast<uint8_t>(out);
  uint32_t g = gain < 0 ? 0 : static_cast<uint32_t>(gain);
  // A state of 0 mutes, and a negative gain counts as 0. Gains below 2^30 are doubled without
  // overflow, for example 0x20000000 becomes 0x40000000. Anything at or above 2^30 saturates to
  // 0x7FFFFFFF.
  record->gain = !state ? 0 : g >= 0x40000000u ? 0x7FFFFFFFu : g * 2;
  // The pan's bit pattern is passed through unchanged, so a negative pan arrives as a large
  // unsigned value.
  record->pan = static_cast<uint32_t>(pan);
  return true;
}
