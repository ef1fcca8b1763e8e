// arrparts: the Parts of an arrangement file as the program's own reader
// reads them, one line each, for the user-interface tests to check what a
// session saved:
//   arrparts <Take folder ending in '\'> <arrangement file>
// prints "track<TAB>name<TAB>start<TAB>end<TAB>crossfade-in partner's
// name<TAB>crossfade-out partner's name<TAB>play channel<TAB>Take kind"
// (samples; "-" for no partner).
// Exit code 0 read, 1 not read, 2 wrong arguments.
#include <cstdio>
#include <cstring>
#include <string>

#include "mixer/model/arr.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/marker.h"
#include "mixer/model/take.h"

namespace {

std::string PartName(const PartRec& p) {
  return std::string(p.Name, strnlen(p.Name, sizeof p.Name));
}

std::string PartnerName(const ArrRec* arr, uint16_t link) {
  return link == kArrNoLink ? "-" : PartName(*ArrPart(arr, link));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: arrparts <Take folder\\> <arrangement file>\n");
    return 2;
  }
  TakeSetDomainDirectory(0, argv[1]);
  if (TakeStoreOpen() != 1) return 1;
  ArrRec* arr = nullptr;
  MrkList* markers = nullptr;
  uint32_t tempo = 0, error = 0;
  const ArrReadRequest request{argv[2], &arr, &markers, 0, &tempo, &error};
  if (ReadArrFile(request, nullptr) != 1 || arr == nullptr) {
    std::fprintf(stderr, "arrparts: %s not read (%u)\n", argv[2], error);
    return 1;
  }
  ArrForEachPart(arr, [&](uint32_t track, uint32_t, const PartRec& p) {
    std::printf("%u\t%s\t%ld\t%ld\t%s\t%s\t%ld\t%u\n", static_cast<unsigned>(track), PartName(p).c_str(),
                static_cast<long>(p.Start), static_cast<long>(p.Start) + p.Length,
                PartnerName(arr, p.XfadeInPartner).c_str(), PartnerName(arr, p.XfadeOutPartner).c_str(),
                static_cast<long>(p.PlayChannel), static_cast<unsigned>(p.TakeKind));
  });
  return 0;
}
