// A card's input WAV file as anyone may write it: the reader never reads
// past the file, never hangs on a chunk size, and what it accepts is whole
// frames of the data chunk, each channel as long as the others.
#include <unistd.h>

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
  // A real file, as the machine reads one (its seeks past the end included),
  // made once and written anew for each input.
  static std::FILE* f = std::tmpfile();
  if (!f) __builtin_trap();
  std::rewind(f);
  Require(ftruncate(fileno(f), 0) == 0);
  Require(std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0);
  std::rewind(f);
  std::vector<std::vector<int16_t>> channels;
  std::string why;
  const bool ok = simpcidsp::ReadWavChannels(f, &channels, &why);
  if (!ok) {
    Require(why == "not a WAV file of 16-bit PCM samples");
    return 0;
  }
  Require(why.empty() && !channels.empty() && channels.size() <= 256);
  for (const auto& c : channels) Require(c.size() == channels[0].size());
  Require(channels.size() * channels[0].size() * 2 <= size);
  return 0;
}
