// Any bytes as a noise-gate settings file (the first 33 bytes, or fewer),
// read as the settings dialog reads it; settings it accepts then shape and
// analyse an on-list made from the rest of the input (pairs, the sample
// rate and the channel's span), as a gate run does with the engine's lists.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "mixer/arrange/noisegate.h"
#include "tests/fakes/host_fake.h"

namespace {
struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(at < size ? data[at++] : 0) << (8 * i);
    return static_cast<int32_t>(v);
  }
};

const std::string& FilePath() {
  static const std::string path = "/tmp/ngt_fuzz_" + std::to_string(getpid()) + ".ngt";
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host().Reset();
  const size_t fileBytes = size < kNgtFileSize ? size : kNgtFileSize;
  FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, fileBytes, f);
  std::fclose(f);
  NoiseGateSettings s;
  NoiseGateDefaults(&s);
  const NoiseGateSettings before = s;
  if (!NgtReadFile(FilePath().c_str(), &s)) {
    if (std::memcmp(&s, &before, sizeof s) != 0) __builtin_trap();  // a failed read changes nothing
    return 0;
  }
  if (!NoiseGateSettingsValid(s)) __builtin_trap();

  Input in{data + fileBytes, size - fileBytes};
  const int32_t rate = in.Int();
  const int32_t channelStart = in.Int();
  const int32_t channelEnd = in.Int();
  std::vector<GatePair> list;
  while (in.at < in.size && list.size() < kGateListMax) list.push_back({in.Int(), in.Int()});
  const GateTiming t = GateTimingAt(s, rate);
  GateOnListShape(&list, t, channelStart);
  GateAnalyse(list, t, s, channelStart, channelEnd);
  GateOnListUnion(list, list);
  return 0;
}
