// HRLDemo: writes the demo arrangement and its Takes.
//   HRLDemo <Take folder ending in '\'> <arrangement file>
#include <cstdio>

#include "mixer/demo/demoarr.h"
#include "mixer/model/util/strtab.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: HRLDemo <Take folder\\> <arrangement file>\n");
    return 2;
  }
  uint32_t error = 0;
  if (!MakeDemoArrangement(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "HRLDemo: %s (%u)\n", StrText(error), error);
    return 1;
  }
  std::printf("demo arrangement written: %s\n", argv[2]);
  return 0;
}
