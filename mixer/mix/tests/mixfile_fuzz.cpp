// Fuzz target: any bytes as a mix image, checked and opened against the
// in-process element modules; a document that opens is written again and
// must pass the check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mixer/mix/mixfile.h"
#include "mixer/mix/tests/mixfake.h"

namespace {

// Emptied with its memory given back.
template <class C>
void Drop(C& c) {
  C().swap(c);
}
// What the fakes recorded of one input is forgotten, memory and all, before
// and after it: nothing grows from input to input, an input frees what it
// took, and libFuzzer keeps its leak check after every input on.
void Forget(MixFixture* f) {
  Drop(f->loader.loaded);
  Drop(f->loader.freed);
  Drop(f->loader.listed);
  Drop(f->host.messages);
  Drop(f->host.events);
  Drop(f->host.dspBlocks);
  Drop(f->host.runOrders);
  Drop(f->host.docEvents);
  Drop(f->aut.calls);
  Drop(f->aut.hostIds);
  Drop(f->aut.logs);
  Drop(FakeInits());
  Drop(FakeElemCalls());
  Drop(FakeLoads());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MixFixture* fixture = new MixFixture();
  fixture->host.units = 2;
  Forget(fixture);
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> image(data, data + size);
  image.push_back(0);  // never empty
  MixDoc* doc = MixOpenImage(image.data(), static_cast<uint32_t>(size), 0);
  if (doc) {
    std::vector<uint8_t> out;
    uint32_t length = 0;
    if (MixBuildImage(doc, &out, &length) && !MixCheckImage(out.data(), length, nullptr)) std::abort();
    MixDocDestroy(doc);
  }
  Forget(fixture);
  return 0;
}
