// HRLDemo: writes the demo arrangement and its Takes, and the default mix.
//   HRLDemo <Take folder ending in '\'> <arrangement file> [<mix file> [<sample rate>]]
// The song lasts 16 s at 120 BPM at any rate (44100 Hz unless given).
#include <cstdio>
#include <cstdlib>

#include "mixer/demo/demoarr.h"
#include "mixer/demo/demomix.h"
#include "common/util/strtab.h"

int main(int argc, char** argv) {
  const unsigned long rate = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 44100;
  if (argc < 3 || argc > 5 || rate < 8000 || rate > 192000) {
    std::fprintf(stderr, "usage: HRLDemo <Take folder\\> <arrangement file> [<mix file> [<sample rate>]]\n");
    return 2;
  }
  uint32_t error = 0;
  if (!MakeDemoArrangement(argv[1], argv[2], &error, static_cast<uint32_t>(rate))) {
    std::fprintf(stderr, "HRLDemo: %s (%u)\n", StrText(error), error);
    return 1;
  }
  std::printf("demo arrangement written: %s\n", argv[2]);
  if (argc >= 4) {
    if (!demo::WriteMixFile(argv[3], demo::DefaultMixStrips())) {
      std::fprintf(stderr, "HRLDemo: cannot write %s\n", argv[3]);
      return 1;
    }
    std::printf("default mix written: %s\n", argv[3]);
  }
  return 0;
}
