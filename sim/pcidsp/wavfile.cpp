// WAV files of the simulated boards.
// File positions of 64 bits on every width (before any header reads it).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "sim/pcidsp/wavfile.h"

#include <cerrno>
#include <cstring>
#include <limits>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace simpcidsp {

namespace {

// WAV header fields are little-endian, so each value is split lowest byte first; the write result
// is not checked.
void WriteLe32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void WriteLe16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
// Each upper byte is widened to 32 bits before its shift, so the top byte lands in bit 31 of an
// unsigned value rather than an int.
uint32_t ReadLe32(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Seeks to an absolute position of 64 bits.
bool SeekTo(std::FILE* f, uint64_t at) {
  // A position above INT64_MAX fits no signed seek offset, so it counts as a failed seek.
  if (at > uint64_t(INT64_MAX)) return false;
#ifdef _WIN32
  return _fseeki64(f, int64_t(at), SEEK_SET) == 0;
#else
  // Where positions are narrower, a position past them is none to seek.
  if (at > uint64_t(std::numeric_limits<off_t>::max())) return false;
  return fseeko(f, off_t(at), SEEK_SET) == 0;
#endif
}

// Bounds the channel count a file may declare, and so the 512-byte frame buffer on the stack.
constexpr uint32_t kMaxWavChannels = 256;

}  // namespace

int64_t SeekToEnd(std::FILE* f) {
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
  return _ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  return int64_t(ftello(f));
#endif
}

void WriteWavHeader(std::FILE* f, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t dataBytes) {
  const uint32_t frameBytes = channels * (bits / 8);
  std::fwrite("RIFF", 1, 4, f);
  WriteLe32(f, WavHeaderBytes - 8 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  WriteLe32(f, 16);
  WriteLe16(f, 1);
  WriteLe16(f, uint16_t(channels));
  WriteLe32(f, rate);
  WriteLe32(f, rate * frameBytes);
  WriteLe16(f, uint16_t(frameBytes));
  WriteLe16(f, uint16_t(bits));
  std::fwrite("data", 1, 4, f);
  WriteLe32(f, dataBytes);
}

// The "fmt " chunk must come before the "data" chunk; other chunks are
// skipped. The samples are the data chunk's, never what follows it.
bool ReadWavChannels(std::FILE* f, std::vector<std::vector<int16_t>>* channelsOut, std::string* why) {
  uint8_t head[12];
  bool ok = std::fread(head, 1, 12, f) == 12 && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4);
  uint16_t channels = 0;
  uint32_t dataBytes = 0;
  // A 64-bit position never wraps: a chunk declaring 0xFFFFFFFF bytes moves it 0x100000008 bytes
  // on, past the file's end, so the next seek or read fails.
  uint64_t at = 12;
  while (ok) {
    uint8_t chunk[8];
    if (!SeekTo(f, at) || std::fread(chunk, 1, 8, f) != 8) {
      ok = false;
      break;
    }
    const uint32_t size = ReadLe32(chunk + 4);
    if (!std::memcmp(chunk, "data", 4)) {
      // A data chunk with no valid fmt chunk before it leaves channels at 0 and fails; the stream
      // stays just past the data header for the sample loop.
      ok = channels != 0;
      dataBytes = size;
      break;
    }
    if (!std::memcmp(chunk, "fmt ", 4)) {
      uint8_t fmt[16];
      // A fmt chunk longer than 16 bytes is accepted; the rest is skipped by the advance below. A
      // later fmt chunk replaces an earlier one.
      ok = size >= 16 && std::fread(fmt, 1, 16, f) == 16;
      channels = ok ? ReadLe16(fmt + 2) : 0;
      ok = ok && ReadLe16(fmt) == 1 && channels && channels <= kMaxWavChannels && ReadLe16(fmt + 14) == 16;
    }
    // Odd sizes carry a pad byte: a 3-byte chunk advances 8 + 3 + 1 = 12.
    at += 8 + uint64_t(size) + (size & 1);
  }
  if (!ok) {
    if (why) *why = "not a WAV file of 16-bit PCM samples";
    return false;
  }
  channelsOut->assign(channels, {});
  const uint32_t frameBytes = 2u * channels;
  uint8_t frame[2 * kMaxWavChannels];
  // Reads only whole frames the data chunk claims, stopping early at the file's end. For example,
  // 4 data bytes in stereo give n = 1.
  for (uint32_t n = dataBytes / frameBytes; n && std::fread(frame, 1, frameBytes, f) == frameBytes; --n)
    for (uint16_t c = 0; c < channels; ++c) (*channelsOut)[c].push_back(int16_t(ReadLe16(frame + 2 * c)));
  return true;
}

bool ReadWavChannels(const std::string& path, std::vector<std::vector<int16_t>>* channels, std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    // errno is the one fopen left.
    if (why) *why = errno == ENOENT ? "no such file" : "the file cannot be opened";
    return false;
  }
  const bool ok = ReadWavChannels(f, channels, why);
  std::fclose(f);
  return ok;
}

}  // namespace simpcidsp
