/*
 * Builds the demo song's Takes and arrangement and saves them as an arrangement file. WriteTake
 * turns each synthesised Take into an Audio Take in the folder, and MakePart turns each planned
 * Part into an arrangement record pointing at its Take. MakeDemoArrangement sets the project
 * settings, opens the Take store, writes the Takes, inserts the Parts, links the crossfades, adds
 * the markers and writes the file. It then frees the arrangement and marker list and closes the
 * store on every path.
 */
#include "mixer/demo/demoarr.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/demo/demosong.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/blockheap.h"
#include "mixer/model/marker.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeio.h"
#include "common/util/fileio.h"
#include "common/util/strutil.h"

namespace {

constexpr uint32_t kDemoFailed = 145;  // "internal code error"

// Creates the Take and writes its samples.
TakeRec* WriteTake(const char* dir, const demo::DemoTake& t, uint32_t rate, uint32_t* error) {
  // A Take file of the same name is deleted first, so an earlier run's Take is replaced rather
  // than kept.
  const std::string old = std::string(dir) + t.name + "." + TakeKindExt(kTakeAudio);
  FioDelete(old.c_str());
  const uint32_t n = static_cast<uint32_t>(t.samples.size());
  TakeRec* take = TakeCreateAudio(dir, 2, n, 0, rate, 0, 1, t.name.c_str(),
                                  "HRL Mixer demo", nullptr, nullptr, error);
  if (take == nullptr) return nullptr;
  constexpr uint32_t kChunk = 65536;
  std::vector<uint32_t> ring(kChunk);
  std::vector<uint8_t> scratch(kChunk * 2);
  // Samples go out in blocks of at most kChunk; for n = 70000 that is 65536, then 4464.
  for (uint32_t at = 0; at < n; at += kChunk) {
    const uint32_t count = std::min(kChunk, n - at);
    for (uint32_t i = 0; i < count; ++i)
      ring[i] = static_cast<uint32_t>(static_cast<uint16_t>(t.samples[at + i])) << 16;
    if (!TakeWriteSamples(take, at, static_cast<int32_t>(count), ring.data(), kChunk, 0,
                          scratch.data())) {
      *error = kDemoFailed;
      return nullptr;
    }
  }
  TakeCloseHandle(take);
  return take;
}

PartRec MakePart(const demo::DemoPart& p, uint32_t takeRef) {
  // Zero-initialised, so every field not set below is 0; all links start as none and are filled in
  // later by the caller.
  PartRec part{};
  part.Start = p.start;
  StrCopyN(part.Name, p.name, static_cast<int>(sizeof part.Name));
  part.PlayChannel = p.channel;
  part.FadeCurve = p.curve;
  part.GainStart = p.gainStart;
  part.GainEnd = p.gainEnd;
  part.Take = takeRef;
  part.Offset = p.offset;
  part.Length = p.length;
  part.TakeKind = kTakeAudio;
  part.OverlapLink = kArrNoLink;
  part.Layer = p.layer;
  part.XfadeInPartner = kArrNoLink;
  part.XfadeInWindow[1] = 255;
  part.XfadeOutPartner = kArrNoLink;
  part.XfadeOutWindow[1] = 255;
  part.Next = kArrNoSlot;
  return part;
}

}  // namespace

int MakeDemoArrangement(const char* takeDir, const char* arrPath, uint32_t* error, uint32_t rate) {
  uint32_t ignored = 0;
  // With no error pointer given, failures are still counted in a local, so the code below can
  // always write through `error`.
  if (error == nullptr) error = &ignored;
  *error = 0;
  Settings().SampleRate = rate;
  Settings().Tempo = demo::kTempo;
  Locs().LeftLoc = 0;
  // The right locator is the song's end: at 44100 Hz, 8 bars of 4 beats of 22050 samples is
  // 705600.
  Locs().RightLoc = demo::TimeAt(rate).length;
  Locs().NowLoc = 0;
  // The seamless loop is chosen: the loop key (Y) then plays the song
  // round between the locators without a gap at the wrap.
  Settings().PlayRecMode = kModeSeamless;
  if (!TakeStoreOpen()) {
    *error = kDemoFailed;
    return 0;
  }
  int ok = 0;
  ArrRec* arr = nullptr;
  MrkList* markers = nullptr;
  // Each `break` leaves the block for the shared cleanup below, which frees whatever was made.
  do {
    std::vector<uint32_t> refs;
    const std::vector<demo::DemoTake> takes = demo::DemoTakes(rate);
    for (const demo::DemoTake& t : takes) {
      TakeRec* take = WriteTake(takeDir, t, rate, error);
      if (take == nullptr) break;
      refs.push_back(TakeRef(take));
    }
    // A failed WriteTake ends the loop early, and the count check catches it.
    if (refs.size() != takes.size()) break;

    const demo::DemoPlan plan = demo::DemoArrangement(rate);
    arr = ArrNew(error);
    if (arr == nullptr) break;
    std::vector<uint32_t> slots;
    for (const demo::DemoPart& p : plan.parts) {
      uint32_t slot = kArrNoSlot;
      if (p.take >= refs.size() ||
          !ArrInsertPart(&arr, MakePart(p, refs[p.take]), &slot, p.track, error))
        break;
      // `slots` follows the plan's Part order, so the crossfades' Part indexes look up slots
      // through it.
      slots.push_back(slot);
    }
    if (slots.size() != plan.parts.size()) break;
    ArrRelinkOverlaps(arr);
    for (const demo::DemoXfade& x : plan.xfades) {
      PartRec* out = ArrPart(arr, slots[x.out]);
      PartRec* in = ArrPart(arr, slots[x.in]);
      out->XfadeOutPartner = static_cast<uint16_t>(slots[x.in]);
      out->XfadeOutCurve = x.curve;
      in->XfadeInPartner = static_cast<uint16_t>(slots[x.out]);
      in->XfadeInCurve = x.curve;
    }
    // Keeps only crossfades that form valid pairs (none is expected to go).
    ArrCheckXfades(arr, 0);

    markers = MrkListNew(error);
    if (markers == nullptr) break;
    bool marked = true;
    for (const demo::DemoMarker& m : plan.markers) {
      MrkRec rec{};
      rec.Position = m.position;
      StrCopyN(rec.Name, m.name, static_cast<int>(sizeof rec.Name));
      rec.Next = kMrkNoSlot;
      // After the first failed insert, the `&&` skips the rest of the inserts.
      marked = marked && MrkInsert(&markers, rec, m.number, error);
    }
    if (!marked) break;
    ok = WriteArrFile(arrPath, arr, markers, 0);
    if (!ok && *error == 0) *error = kDemoFailed;
  } while (false);
  if (arr) ArrHeap.Free(arr);
  if (markers) MrkHeap.Free(markers);
  TakeStoreClose();
  // A failure that set no string id still reports kDemoFailed.
  if (!ok && *error == 0) *error = kDemoFailed;
  return ok;
}
