// HRLDemo: writes the demo arrangement and its Takes, and the default mix.
//   HRLDemo <Take folder ending in '\'> <arrangement file> [<mix file>]
#include <cstdio>

#include "mixer/demo/demoarr.h"
#include "mixer/demo/demomix.h"
#include "mixer/model/util/strtab.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: HRLDemo <Take folder\\> <arrangement file> [<mix file>]\n");
    return 2;
  }
  uint32_t error = 0;
  if (!MakeDemoArrangement(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "HRLDemo: %s (%u)\n", StrText(error), error);
    return 1;
  }
  std::printf("demo arrangement written: %s\n", argv[2]);
  if (argc == 4) {
    if (!demo::WriteMixFile(argv[3], demo::DefaultMixStrips())) {
      std::fprintf(stderr, "HRLDemo: cannot write %s\n", argv[3]);
      return 1;
    }
    std::printf("default mix written: %s\n", argv[3]);
  }
  return 0;
}
