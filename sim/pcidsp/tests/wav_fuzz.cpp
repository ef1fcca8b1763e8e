// A card's input WAV file as anyone may write it: the reader never reads
// past the file, never hangs on a chunk size, and what it accepts is whole
// frames of the data chunk, each channel as long as the others.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/pcidsp/wavfile.h"

namespace {
void Require(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);  // fmemopen wants a buffer of its own
  std::FILE* f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
  if (!f) return 0;
  std::vector<std::vector<int16_t>> channels;
  std::string why;
  const bool ok = simpcidsp::ReadWavChannels(f, &channels, &why);
  std::fclose(f);
  if (!ok) {
    Require(why == "not a WAV file of 16-bit PCM samples");
    return 0;
  }
  Require(why.empty() && !channels.empty() && channels.size() <= 256);
  for (const auto& c : channels) Require(c.size() == channels[0].size());
  Require(channels.size() * channels[0].size() * 2 <= size);
  return 0;
}
