/*
 * Gives an external processing module a table of host functions for reading and editing the
 * current arrangement (CurArr): Parts, audio Takes, markers, project time, visible sections and an
 * audition transport. Every entry checks its arguments, turns a 1-based handle into an arrangement
 * slot or Take reference, makes the change through the arrangement, take and marker services, and
 * returns 0 or a kEop code. All entries share one RunState, g_run. BeginRun fills it with the
 * module's revision and process id, and EndRun clears it. It records the Takes made during the
 * run, the audition state, the folder scan cursor and the first Take whose file transfer failed.
 * Two calls must be made in order: FirstTake and then NxtTake with the handle last returned, and
 * PlayTakes followed by polling PlayPos until it stops reporting kEopPlaying.
 */
#include "mixer/arrange/eophost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>

#include "mixer/arrange/arrcopy.h"
#include "mixer/arrange/editpriv.h"
#include "mixer/arrange/partlink.h"
#include "mixer/arrange/procdrv.h"
#include "mixer/arrange/proclist.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/arrlist.h"
#include "mixer/model/docnames.h"
#include "mixer/model/ini.h"
#include "mixer/model/marker.h"
#include "mixer/model/mrkdir.h"
#include "mixer/model/options.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/takeio.h"
#include "mixer/model/timecode.h"
#include "common/util/fileio.h"
#include "common/util/paths.h"
#include "common/util/strtab.h"
#include "mixer/shell/services.h"
#include "mixer/units/playlist.h"
#include "mixer/units/services.h"
#include "mixer/units/solo.h"

namespace eophost {

// Built-in platform object; g_platform points here unless EopSetPlatform installs another.
EopPlatform g_defaultPlatform;
EopPlatform* g_platform = &g_defaultPlatform;

// Per-run state shared by every host function below; BeginRun resets most of it and EndRun clears
// the slot and the Take list.
RunState g_run;

}  // namespace eophost

using namespace eophost;

// A null argument falls back to the built-in platform, so g_platform is not left null by this
// setter.
void EopSetPlatform(EopPlatform* platform) { g_platform = platform ? platform : &g_defaultPlatform; }
// References of the Takes that CreateTake made in the current run and that DeleteTake has not
// removed.
const std::vector<uint32_t>& EopRunTakes() { return g_run.takes; }
int EopAuditionIsPlaying() { return g_run.auditionPlaying; }

namespace {

// Reported by GetInfo code 3 and used as the inclusive upper bound on positions in
// EopHostVisibleSection.
constexpr int32_t kMaxPosition = 0x7fff05fe;
// Written into EditOverlapMode by CopyOptions for the length of a Part copy.
constexpr int32_t kOverlapKeep = 40893;
// When EditMultiOutMode holds this value, MultiOutCheck mutes overlaps that share an output.
constexpr int32_t kAutoMuteMode = 40896;

// ---- Handles ----

PartRec* PartOf(uint32_t handle, uint32_t* slot, uint32_t* track) {
  // A Part handle is its slot plus one, so 0 is rejected; handle 5 names slot 4. It fails when no
  // arrangement is loaded.
  if (handle < 1 || CurArr == nullptr) return nullptr;
  const uint32_t s = handle - 1;
  PartRec* p = arrlist::UsedPart(CurArr, s);
  if (p == nullptr) return nullptr;
  // A used slot that no track owns is also treated as an invalid handle.
  const int32_t t = ArrTrackOfPart(CurArr, s);
  if (t < 0) return nullptr;
  if (slot) *slot = s;
  if (track) *track = static_cast<uint32_t>(t);
  return p;
}

// Only open audio Takes pass; an unknown, closed or non-audio reference yields null, and callers
// report that as a bad handle or a bad Take.
TakeRec* AudioTake(uint32_t ref) {
  TakeRec* t = TakeFromRef(ref);
  if (t == nullptr || !TakeIsOpen(t) || TakeGetAttr(t, kTakeAttrKind) != kTakeAudio) return nullptr;
  return t;
}

// Linear search of the Takes made in this run; only these may be written, resized, renamed or
// deleted.
bool IsRunTake(uint32_t ref) {
  return std::find(g_run.takes.begin(), g_run.takes.end(), ref) != g_run.takes.end();
}

// A null Take counts as length 0, so any range check against it fails.
int64_t TakeLength(TakeRec* t) { return t ? static_cast<int64_t>(TakeGetAttr(t, kTakeAttrLength)) : 0; }

// Maps the program's frame-rate codes to the module's frame-type indexes 0 to 5; an unknown code
// maps to 1, the kFr25 index.
uint32_t FrameType(uint32_t code) {
  switch (code) {
    case kFr24: return 0;
    case kFr25: return 1;
    case kFr2997: return 2;
    case kFr2997Df: return 3;
    case kFr30: return 4;
    case kFr30Df: return 5;
    default: return 1;
  }
}
// Inverse of FrameType: index 3 gives kFr2997Df, and FrameType(kFr2997Df) gives 3 back; an index
// of 6 or more falls back to kFr25.
uint32_t FrameCode(uint32_t type) {
  static const uint32_t codes[] = {kFr24, kFr25, kFr2997, kFr2997Df, kFr30, kFr30Df};
  return type < 6 ? codes[type] : kFr25;
}

// Copies the time-code fields and adds the module's frame-type index derived from the program's
// rate code.
EopTimeCode ToEop(const TcRec& tc, uint32_t code) {
  return EopTimeCode{tc.Hours, tc.Minutes, tc.Seconds, tc.Frames, tc.SubFrames, static_cast<uint16_t>(FrameType(code))};
}
// FrameType is dropped here; callers turn it into a rate code separately with FrameCode.
TcRec FromEop(const EopTimeCode& e) { return TcRec{e.Hours, e.Minutes, e.Seconds, e.Frames, e.SubFrames}; }

// Writes at most size-1 characters and always ends with a NUL, so size must be at least 1; a null
// text is written as an empty string.
void CopyText(void* out, const char* text, size_t size) {
  auto* o = static_cast<char*>(out);
  std::strncpy(o, text ? text : "", size - 1);
  o[size - 1] = 0;
}

// The group: the Part and its channel-link partners, head first, each with
// its track.
struct Member {
  // Slot of the Part in the arrangement.
  uint32_t slot;
  // Track of that member; members of a group sit on consecutive tracks starting at the group head.
  uint32_t track;
};
// Without a link list, or with a link count of 0, the group is the Part alone. Otherwise the list
// ends at kArrNoSlot and member i gets track head+i, so head 4 with list {7, 9} gives {7,4} and
// {9,5}. The list is freed on every path.
std::vector<Member> GroupOf(uint32_t slot, uint32_t track) {
  std::vector<Member> g;
  uint32_t head = track;
  uint32_t* list = ArrLinkList(CurArr, slot, track);
  if (list == nullptr || ArrLinkCount(CurArr, slot, track, &head) == 0) {
    if (list) ArrLinkListFree(list);
    return {{slot, track}};
  }
  for (uint32_t i = 0; list[i] != kArrNoSlot; ++i) g.push_back({list[i], head + i});
  ArrLinkListFree(list);
  if (g.empty()) g.push_back({slot, track});
  return g;
}

// For a module below revision 8: a Part of a group of three or more
// channels is taken out of it before it is changed.
void BreakWideGroup(uint32_t slot, uint32_t track) {
  // Splits only for older modules; a successful split is recorded in g_run.linksBroken.
  if (g_run.revision >= 8) return;
  uint32_t head = 0;
  if (ArrLinkCount(CurArr, slot, track, &head) >= 3 && ArrBreakChannelLink(CurArr, slot, track))
    g_run.linksBroken = 1;
}

// One timelocked member is enough to refuse an edit of the whole group.
bool AnyTimelocked(const std::vector<Member>& g) {
  for (const Member& m : g)
    if (ArrPart(CurArr, m.slot)->Flags & kPartTimelocked) return true;
  return false;
}

// The selected bits of every Part, by slot.
std::vector<uint32_t> SavedSelection() {
  std::vector<uint32_t> s;
  arrlist::WalkAll(CurArr, [&](uint32_t, uint32_t slot, PartRec& p) {
    if (arrlist::IsSelected(p)) s.push_back(slot);
  });
  return s;
}
// ArrRaiseSelLayers and ArrCopyParts act on the selection, so this narrows them to the group's
// Parts.
void SelectOnly(const std::vector<Member>& g) {
  arrlist::WalkAll(CurArr, [](uint32_t, uint32_t, PartRec& p) { p.Flags &= ~kPartSelected; });
  for (const Member& m : g) ArrPart(CurArr, m.slot)->Flags |= kPartSelected;
}
// Slots that are no longer in use are skipped; passing an empty list leaves every Part unselected.
void RestoreSelection(const std::vector<uint32_t>& saved) {
  arrlist::WalkAll(CurArr, [](uint32_t, uint32_t, PartRec& p) { p.Flags &= ~kPartSelected; });
  for (uint32_t s : saved)
    if (PartRec* p = arrlist::UsedPart(CurArr, s)) p->Flags |= kPartSelected;
}

// Options the copy of Parts reads, set for the length of one call.
struct CopyOptions {
  // The member initializers read the global options before the constructor body overwrites them,
  // and the destructor puts them back when the scope ends.
  int32_t keep = KeepSel, overlap = EditOverlapMode;
  CopyOptions() {
    KeepSel = 1;
    EditOverlapMode = kOverlapKeep;
  }
  ~CopyOptions() {
    KeepSel = keep;
    EditOverlapMode = overlap;
  }
};

// Acts only in the auto-mute mode; it then runs the same-output mute check for each member's slot
// and track.
void MultiOutCheck(const std::vector<Member>& g) {
  if (EditMultiOutMode != kAutoMuteMode) return;
  for (const Member& m : g) ArrMuteSameOutputOverlaps(CurArr, m.slot, m.track, nullptr, 0);
}

// ---- Slot 0 ----

int32_t EOP_CALL EopHostGetInfo(uint32_t code, void* out) {
  // The shape of out depends on the code: one 32-bit word for most codes, two words for code 8, an
  // EopTimeCode for code 1, and kDocNameSize characters of text for codes 9 and 14. The caller
  // must supply room for the shape the code asks for.
  if (out == nullptr) return kEopBadParam;
  auto word = [out](uint32_t v) { *static_cast<uint32_t*>(out) = v; };
  const ProjectSettings& s = Settings();
  switch (code) {
    case 0: word(s.SampleRate); return 0;
    case 1: {
      TcRec tc{};
      // Converts the project's time-code offset, held as a location, into hours, minutes, seconds,
      // frames and subframes at the current frame rate.
      Loc64ToTimeCode(&tc, s.TcOffset, nullptr, s.SampleRate, s.CurFrameRate, 1);
      *static_cast<EopTimeCode*>(out) = ToEop(tc, s.CurFrameRate);
      return 0;
    }
    case 2: word(256); return 0;
    case 3: word(kMaxPosition); return 0;
    case 4:
    case 6:
    case 10: word(1); return 0;
    case 5: word(192); return 0;
    case 7: word(s.Tempo); return 0;
    case 8:
      static_cast<uint32_t*>(out)[0] = s.MeterNum;
      static_cast<uint32_t*>(out)[1] = s.MeterDen;
      return 0;
    case 9: {
      char path[kDocNameSize] = {};
      ArrNameGet(path, sizeof path);
      // Only the part after the last backslash is returned; a path with no backslash is returned
      // whole.
      const char* name = std::strrchr(path, '\\');
      CopyText(out, name ? name + 1 : path, kDocNameSize);
      return 0;
    }
    case 11: word(static_cast<uint32_t>(Locs().NowLoc)); return 0;
    case 12: word(static_cast<uint32_t>(Locs().LeftLoc)); return 0;
    case 13: word(static_cast<uint32_t>(Locs().RightLoc)); return 0;
    case 14: CopyText(out, MainIniPath(), kDocNameSize); return 0;
    // Reports 24 when 24-bit recording is on and 16 when it is off.
    case 15: word(ProcOpts().rec24Bit ? 24 : 16); return 0;
    default: return kEopUnknownCode;
  }
}

// ---- Slots 1 and 2 ----

int32_t EOP_CALL EopHostPartAtLoc(const EopTrackLoc* loc, uint32_t mode, uint32_t* out) {
  // Scans from loc->Track up to the last track and stops at the first hit. On the starting track a
  // Part that ends at or before Position is skipped. On any later track the first Part walked is
  // taken whatever its position. Mode 1 counts only selected Parts. The result is a handle, or 0
  // when nothing matches.
  if (loc == nullptr || out == nullptr || loc->Track < 0 || loc->Track > 255 || loc->Position >= EndOfTime || mode > 1)
    return kEopBadParam;
  *out = 0;
  for (uint32_t t = static_cast<uint32_t>(loc->Track); t < kArrTracks && *out == 0; ++t)
    arrlist::WalkTrack(CurArr, t, [&](uint32_t slot, PartRec& p) {
      if (mode == 1 && !arrlist::IsSelected(p)) return true;
      if (t == static_cast<uint32_t>(loc->Track) && arrlist::End64(p) <= loc->Position) return true;
      *out = slot + 1;
      return false;
    });
  return 0;
}

// The passed flag turns on when the walk reaches the given slot, so the first Part after it
// becomes the candidate. The flag stays on across tracks, so when the Part is last on its track,
// the first Part of a following track is returned. Mode 1 skips unselected Parts, and 0 means no
// further Part.
int32_t EOP_CALL EopHostNxtPart(uint32_t part, uint32_t mode, uint32_t* out) {
  uint32_t slot, track;
  if (PartOf(part, &slot, &track) == nullptr) return kEopBadHandle;
  if (mode > 1 || out == nullptr) return kEopBadParam;
  *out = 0;
  bool passed = false;
  for (uint32_t t = track; t < kArrTracks && *out == 0; ++t)
    arrlist::WalkTrack(CurArr, t, [&](uint32_t s, PartRec& p) {
      if (!passed) {
        if (s == slot) passed = true;
        return true;
      }
      if (mode == 1 && !arrlist::IsSelected(p)) return true;
      *out = s + 1;
      return false;
    });
  return 0;
}

// ---- Slots 3 and 4 ----

uint32_t HandleOf(int32_t slot) { return slot < 0 ? 0 : static_cast<uint32_t>(slot) + 1; }
// The no-link value becomes handle 0; any other stored link becomes its slot plus one.
uint32_t HandleOfLink(uint16_t link) { return link == kArrNoLink ? 0 : uint32_t{link} + 1; }
// Items 2, 3, 14 and 18 are answered only for audio Parts.
bool AudioOnlyItem(uint32_t item) { return item == 2 || item == 3 || item == 14 || item == 18; }

// Checks run in this order: handle, item number (0 to 21), out pointer, then audio-only items.
// One-word items are cut to 32 bits, and items 1 and 2 write two words.
int32_t EOP_CALL EopHostGetPartInfo(uint32_t part, uint32_t item, void* out) {
  uint32_t slot, track;
  const PartRec* p = PartOf(part, &slot, &track);
  if (p == nullptr) return kEopBadHandle;
  if (item > 21) return kEopUnknownCode;
  if (out == nullptr) return kEopBadParam;
  if (AudioOnlyItem(item) && p->TakeKind != kTakeAudio) return kEopAudioOnly;
  auto word = [out](int64_t v) { *static_cast<uint32_t*>(out) = static_cast<uint32_t>(v); };
  auto words = [out](int64_t a, int64_t b) {
    static_cast<uint32_t*>(out)[0] = static_cast<uint32_t>(a);
    static_cast<uint32_t*>(out)[1] = static_cast<uint32_t>(b);
  };
  // A module below revision 8 sees groups as left/right pairs.
  uint32_t head = track;
  // head starts at the Part's own track, so an unlinked Part has offset 0. A Part at an odd offset
  // from its group head is the right side of a left/right pair: head 4 and track 5 give oddInGroup
  // true.
  ArrLinkCount(CurArr, slot, track, &head);
  const bool oddInGroup = ((track - head) & 1) != 0;
  switch (item) {
    case 0: word(p->Length); break;
    case 1: words(track, p->Start); break;
    case 2: words(p->Take, p->Offset); break;
    case 3: {
      // A play channel above 192 carries the mute offset that item 6 adds; the stored channel is
      // 1-based, with 0 meaning none. 195 gives 3, reported as 2, and 0 is reported as -1.
      const int32_t ch = p->PlayChannel > 192 ? p->PlayChannel - 192 : p->PlayChannel;
      word(ch >= 1 ? ch - 1 : -1);
      break;
    }
    case 4: CopyText(out, p->Name, sizeof p->Name); break;
    case 5: word(arrlist::IsSelected(*p)); break;
    case 6: word(p->PlayChannel > 192); break;
    case 7: word((p->Flags & kPartTimelocked) != 0); break;
    case 8:
    case 9: {
      uint32_t t = 0;
      const int32_t other = item == 8 ? ArrLinkPrv(CurArr, slot, track, &t) : ArrLinkNxt(CurArr, slot, track, &t);
      // For an older module the left Part hides its previous link and the right Part hides its
      // next link, so each pair shows only the link between its own two Parts.
      const bool hidden = g_run.revision < 8 && (item == 8 ? !oddInGroup : oddInGroup);
      word(hidden ? 0 : HandleOf(other));
      break;
    }
    case 10: word(p->GainStart); break;
    case 11: word(p->GainEnd); break;
    // Sign-extends the stored curve, so a curve stored as 0xFF is reported as -1.
    case 12: word(static_cast<int8_t>(p->FadeCurve)); break;
    case 13: word(p->Layer); break;
    case 14: word(HandleOfLink(p->XfadeInPartner)); break;
    case 15: word(static_cast<int8_t>(p->XfadeInCurve)); break;
    case 16: word(p->XfadeInWindow[0]); break;
    case 17: word(p->XfadeInWindow[1]); break;
    case 18: word(HandleOfLink(p->XfadeOutPartner)); break;
    case 19: word(p->XfadeOutCurve); break;
    case 20: word(p->XfadeOutWindow[0]); break;
    case 21: word(p->XfadeOutWindow[1]); break;
  }
  return 0;
}

// Every member is checked before any is changed. An audio member's Take must cover Offset+length,
// and no member may end past EndOfTime. After the range checks, a timelocked member refuses the
// edit. Overlap links, crossfades, group layers and output mutes are then brought up to date.
int32_t SetLength(uint32_t slot, uint32_t track, int32_t length) {
  if (length <= 0) return kEopBadParam;
  const std::vector<Member> g = GroupOf(slot, track);
  for (const Member& m : g) {
    const PartRec& p = *ArrPart(CurArr, m.slot);
    // Take length 1000 with Offset 300 allows a length of at most 700.
    if (p.TakeKind == kTakeAudio && int64_t{p.Offset} + length > TakeLength(TakeFromRef(p.Take))) return kEopBadParam;
    if (int64_t{p.Start} + length > EndOfTime) return kEopOutOfRange;
  }
  if (AnyTimelocked(g)) return kEopTimelocked;
  for (const Member& m : g) {
    PartRec& p = *ArrPart(CurArr, m.slot);
    p.Length = length;
    // A snap point that would fall at or past the new end is reset: length 1000 with SnapPoint
    // 1200 gives 0.
    if (p.SnapPoint >= length) p.SnapPoint = 0;
    // A long audio Part gets a flat gain, with both ends set to the larger of the two.
    if (p.TakeKind == kTakeAudio && length >= arredit::kLongPartSamples)
      p.GainStart = p.GainEnd = std::max(p.GainStart, p.GainEnd);
  }
  ArrRelinkOverlaps(CurArr);
  ArrCheckXfades(CurArr, 0);
  // Layers are raised for the group alone, with the user's selection saved around it and put back
  // afterwards.
  const std::vector<uint32_t> saved = SavedSelection();
  SelectOnly(g);
  ArrRaiseSelLayers(CurArr, 0, 0);
  RestoreSelection(saved);
  MultiOutCheck(g);
  return 0;
}

// to[0] is the target track and to[1] the new start of the given Part. Every member moves by the
// same time and track deltas, so the group keeps its shape. The move is a copy of the selected
// group from CurArr onto itself, which also replaces CurArr.
int32_t MoveGroup(uint32_t slot, uint32_t track, const int32_t* to) {
  if (to == nullptr || to[0] < 0 || to[0] > 255 || to[1] < 0 || to[1] >= EndOfTime) return kEopBadParam;
  const std::vector<Member> g = GroupOf(slot, track);
  if (AnyTimelocked(g)) return kEopTimelocked;
  const bool groupSel = arrlist::IsSelected(*ArrPart(CurArr, slot));
  std::vector<uint32_t> saved;
  // Selected Parts outside the group are remembered; the group's own slots are left out because
  // the copy can give them new slots.
  for (uint32_t s : SavedSelection())
    if (std::none_of(g.begin(), g.end(), [s](const Member& m) { return m.slot == s; })) saved.push_back(s);
  // Start 1000 with to[1]=1500 gives dt 500; moving from track 2 to to[0]=4 gives dtrack 2.
  int32_t dt = to[1] - ArrPart(CurArr, slot)->Start;
  const int32_t dtrack = to[0] - static_cast<int32_t>(track);
  SelectOnly(g);
  uint32_t error = 0;
  {
    CopyOptions opts;
    // Moved to another track, the group takes that track's record track as
    // its play channel when the option says so.
    const int channel = AdoptVtrkOutput && dtrack != 0 ? 1 : 0;
    // The call sits inside the CopyOptions scope, so KeepSel and EditOverlapMode are restored as
    // soon as it returns.
    CurArr = ArrCopyParts(nullptr, CurArr, CurArr, &dt, dtrack, 0, 0, 0, 0, 0, channel, &error);
  }
  // After the copy the selected Parts are the moved ones, read here before the other selection is
  // put back.
  std::vector<uint32_t> moved = SavedSelection();
  RestoreSelection(saved);
  // The moved Parts are selected again only if the group was selected before the move.
  if (groupSel)
    for (uint32_t s : moved) ArrPart(CurArr, s)->Flags |= kPartSelected;
  // Error 186 from the copy maps to kEopOutOfRange; any other non-zero error is unspecified.
  if (error == 186) return kEopOutOfRange;
  if (error != 0) return kEopUnspecified;
  return 0;
}

// Group members next to each other that are no longer channel partners
// lose the link between them.
void DropBrokenLinks(const std::vector<Member>& g) {
  for (size_t i = 1; i < g.size(); ++i) {
    PartRec& a = *ArrPart(CurArr, g[i - 1].slot);
    PartRec& b = *ArrPart(CurArr, g[i].slot);
    if (!PartsAreChannelPartners(a, b)) {
      a.Flags &= ~kPartLinkNext;
      b.Flags &= ~kPartLinkPrev;
    }
  }
}

// Item 8 works on the link to the previous track and item 9 on the link to the next. Other 0
// clears the flag on this Part and, when a partner is found, the matching flag on that partner.
int32_t SetLink(uint32_t slot, uint32_t track, uint32_t item, uint32_t other) {
  PartRec& p = *ArrPart(CurArr, slot);
  const bool prev = item == 8;
  const uint32_t mine = prev ? kPartLinkPrev : kPartLinkNext;
  const uint32_t theirs = prev ? kPartLinkNext : kPartLinkPrev;
  if (other == 0) {
    uint32_t t = 0;
    const int32_t o = prev ? ArrLinkPrv(CurArr, slot, track, &t) : ArrLinkNxt(CurArr, slot, track, &t);
    p.Flags &= ~mine;
    if (o >= 0) ArrPart(CurArr, static_cast<uint32_t>(o))->Flags &= ~theirs;
    return 0;
  }
  uint32_t os, ot;
  PartRec* q = PartOf(other, &os, &ot);
  if (q == nullptr) return kEopBadHandle;
  // Worked in 64 bits, so a previous link from track 0 wants -1, which no Part's track can equal.
  const int64_t want = prev ? int64_t{track} - 1 : int64_t{track} + 1;
  // The other Part must sit on exactly the neighbouring track and be a channel partner of this
  // Part.
  if (ot != want || !PartsAreChannelPartners(p, *q)) return kEopNotLinked;
  // An older module may not link a Part that already links the other way, which keeps its groups
  // to pairs.
  if (g_run.revision < 8 && (p.Flags & (kPartLinkPrev | kPartLinkNext) & ~mine)) return kEopNotLinked;
  p.Flags |= mine;
  q->Flags |= theirs;
  // The linked partner takes on this Part's selected state so the group selects as one.
  q->Flags = (q->Flags & ~kPartSelected) | (p.Flags & kPartSelected);
  return 0;
}

// With in set, q must start before p, end after p starts and no later than p ends, and be on the
// same track in another slot. Its own out-partner must be free or already p. Example: p at
// 1000..2000 and q at 500..1200 fit. The out case mirrors this. Other 0 clears both sides, and
// links are stored as slots, not handles.
int32_t SetXfadePartner(uint32_t slot, uint32_t track, bool in, uint32_t other) {
  PartRec& p = *ArrPart(CurArr, slot);
  uint16_t& mine = in ? p.XfadeInPartner : p.XfadeOutPartner;
  if (other == 0) {
    if (PartRec* q = arrlist::UsedPart(CurArr, arrlist::LinkSlot(mine))) (in ? q->XfadeOutPartner : q->XfadeInPartner) = kArrNoLink;
    mine = kArrNoLink;
    return 0;
  }
  uint32_t os, ot;
  PartRec* q = PartOf(other, &os, &ot);
  if (q == nullptr) return kEopBadHandle;
  if (q->TakeKind != kTakeAudio) return kEopAudioOnly;
  const int64_t pEnd = arrlist::End64(p), qEnd = arrlist::End64(*q);
  bool ok = ot == track && os != slot;
  if (in) {
    ok = ok && q->Start < p.Start && qEnd > p.Start && qEnd <= pEnd &&
         (q->XfadeOutPartner == kArrNoLink || q->XfadeOutPartner == slot);
    // q must also end no later than the start of p's existing out-partner, so the two crossfades
    // do not overlap.
    if (const PartRec* po = arrlist::UsedPart(CurArr, arrlist::LinkSlot(p.XfadeOutPartner))) ok = ok && qEnd <= po->Start;
  } else {
    ok = ok && q->Start > p.Start && q->Start < pEnd && qEnd >= pEnd &&
         (q->XfadeInPartner == kArrNoLink || q->XfadeInPartner == slot);
    if (const PartRec* pi = arrlist::UsedPart(CurArr, arrlist::LinkSlot(p.XfadeInPartner)))
      ok = ok && q->Start >= arrlist::End64(*pi);
  }
  if (!ok) return kEopNoXfade;
  mine = static_cast<uint16_t>(os);
  (in ? q->XfadeOutPartner : q->XfadeInPartner) = static_cast<uint16_t>(slot);
  return 0;
}

// value is an integer cut to 32 bits for most items and a pointer for items 1, 2 and 4. Without a
// timelock check of its own, a change applies to this Part alone for items 2-4 and 10-21 and to
// the whole group for items 5-7. Items 0, 1 and 13 also act on the group.
int32_t EOP_CALL EopHostSetPartInfo(uint32_t part, uint32_t item, uintptr_t value) {
  uint32_t slot, track;
  if (PartOf(part, &slot, &track) == nullptr) return kEopBadHandle;
  if (item > 21) return kEopUnknownCode;
  // The split of a wide group happens before any item's own checks, and g below is taken after it.
  BreakWideGroup(slot, track);
  PartRec& p = *ArrPart(CurArr, slot);
  const bool audio = p.TakeKind == kTakeAudio;
  const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(value));
  const std::vector<Member> g = GroupOf(slot, track);
  auto forGroup = [&](auto fn) {
    for (const Member& m : g) fn(*ArrPart(CurArr, m.slot));
  };
  switch (item) {
    case 0: return SetLength(slot, track, v);
    case 1: return MoveGroup(slot, track, reinterpret_cast<const int32_t*>(value));
    case 2: {
      if (!audio) return kEopAudioOnly;
      if (p.Flags & kPartTimelocked) return kEopTimelocked;
      const auto* tl = reinterpret_cast<const EopTakeLoc*>(value);
      if (tl == nullptr) return kEopBadParam;
      TakeRec* t = AudioTake(tl->Take);
      if (t == nullptr || tl->Offset < 0 || int64_t{tl->Offset} + p.Length > TakeLength(t)) return kEopBadTake;
      p.Take = tl->Take;
      p.Offset = tl->Offset;
      // Pointing the Part at another Take can leave it no longer a channel partner of its
      // neighbours, so those links are dropped.
      DropBrokenLinks(g);
      return 0;
    }
    case 3: {
      if (!audio) return kEopAudioOnly;
      // -1 means no channel; 0 to 191 are stored 1-based. The mute offset is kept, so v=4 on a
      // muted Part stores 5+192=197.
      if (v < -1 || v > 191) return kEopBadParam;
      const bool muted = p.PlayChannel > 192;
      p.PlayChannel = v < 0 ? 0 : v + 1 + (muted ? 192 : 0);
      MultiOutCheck({{slot, track}});
      return 0;
    }
    case 4: {
      const char* text = reinterpret_cast<const char*>(value);
      if (text == nullptr) return kEopBadParam;
      std::string name(text);
      const size_t a = name.find_first_not_of(' ');
      // Leading and trailing spaces are trimmed: "  Kick  " becomes "Kick", and an all-space name
      // becomes empty.
      name = a == std::string::npos ? std::string() : name.substr(a, name.find_last_not_of(' ') - a + 1);
      if (name.size() > 63) name.resize(63);
      if (!CheckNameChars(name.c_str(), nullptr)) return kEopBadName;
      // The field is zeroed first, so the name stays NUL-terminated after the copy of at most 63
      // characters.
      std::memset(p.Name, 0, sizeof p.Name);
      std::memcpy(p.Name, name.data(), name.size());
      return 0;
    }
    case 5: forGroup([&](PartRec& q) { q.Flags = v ? (q.Flags | kPartSelected) : (q.Flags & ~kPartSelected); }); return 0;
    case 6:
      forGroup([&](PartRec& q) {
        // Only channels 1 to 192 get the offset, so an unassigned channel (0) and an already muted
        // one are left alone; unmuting reverses it.
        if (v && q.PlayChannel >= 1 && q.PlayChannel <= 192) q.PlayChannel += 192;
        if (!v && q.PlayChannel > 192) q.PlayChannel -= 192;
      });
      return 0;
    case 7: forGroup([&](PartRec& q) { q.Flags = v ? (q.Flags | kPartTimelocked) : (q.Flags & ~kPartTimelocked); }); return 0;
    case 8:
    case 9: return SetLink(slot, track, item, static_cast<uint32_t>(value));
    case 10:
    case 11:
      // Gains run from 0 to 32768, and 32768 is the value a new Part gets without a template.
      if (static_cast<uint32_t>(value) > 32768) return kEopBadParam;
      (item == 10 ? p.GainStart : p.GainEnd) = static_cast<uint32_t>(value);
      return 0;
    case 12:
    case 15:
    case 19:
      if (static_cast<uint32_t>(value) > 7) return kEopBadParam;
      if (item == 12) p.FadeCurve = static_cast<uint8_t>(value);
      else if (item == 15) p.XfadeInCurve = static_cast<uint8_t>(value);
      else p.XfadeOutCurve = static_cast<uint16_t>(value);
      return 0;
    case 13: {
      // The layer is refused when any other Part on a member's track overlaps that member and
      // already has this layer.
      if (v < 0 || v > 32766) return kEopBadParam;
      bool taken = false;
      for (const Member& m : g) {
        const PartRec& me = *ArrPart(CurArr, m.slot);
        arrlist::WalkTrack(CurArr, m.track, [&](uint32_t s, PartRec& o) {
          if (s != m.slot && o.Layer == v && arrlist::PartsOverlap(o, me)) taken = true;
          return !taken;
        });
      }
      if (taken) return kEopLayerTaken;
      forGroup([&](PartRec& q) { q.Layer = static_cast<int16_t>(v); });
      ArrRelinkOverlaps(CurArr);
      return 0;
    }
    case 14:
    case 18:
      if (!audio) return kEopAudioOnly;
      return SetXfadePartner(slot, track, item == 14, static_cast<uint32_t>(value));
    case 16:
    case 20: {
      uint8_t* w = item == 16 ? p.XfadeInWindow : p.XfadeOutWindow;
      // The start byte must stay below the end byte: with a window of [0,255], the start may be 0
      // to 254.
      if (v < 0 || v >= w[1]) return kEopBadParam;
      w[0] = static_cast<uint8_t>(v);
      return 0;
    }
    case 17:
    case 21: {
      uint8_t* w = item == 17 ? p.XfadeInWindow : p.XfadeOutWindow;
      // The end byte must stay above the start byte and at most 255.
      if (v <= w[0] || v > 255) return kEopBadParam;
      w[1] = static_cast<uint8_t>(v);
      return 0;
    }
  }
  // Every item from 0 to 21 returns inside the switch, so this line is reached only if that range
  // changes.
  return kEopUnknownCode;
}

// ---- Slots 5 and 6 ----

int32_t EOP_CALL EopHostCreateParts(int32_t length, const EopTrackLoc* at, const EopTakeLoc* take, uint32_t templ,
                                 uint32_t* out) {
  // Zeroed first, so *out reads 0 after any failure.
  if (out) *out = 0;
  if (at == nullptr || take == nullptr || out == nullptr || length < 1 || at->Track < 0 || at->Track > 255 ||
      at->Position < 0 || at->Position >= EndOfTime)
    return kEopBadParam;
  TakeRec* t = AudioTake(take->Take);
  // The Take must extend strictly past Offset+length: Take length 1000 with Offset 200 allows a
  // length of at most 799.
  if (t == nullptr || take->Offset < 0 || TakeLength(t) - take->Offset <= length) return kEopBadTake;
  const PartRec* tp = nullptr;
  if (templ != 0 && (tp = PartOf(templ, nullptr, nullptr)) == nullptr) return kEopBadHandle;
  PartRec np{};
  // With a template the new Part copies all its fields; without one it gets unity gain (32768) and
  // the Take's name.
  if (tp) {
    np = *tp;
  } else {
    np.GainStart = np.GainEnd = 32768;
    const char* name = reinterpret_cast<const char*>(TakeGetAttr(t, kTakeAttrName));
    std::strncpy(np.Name, name ? name : "", sizeof np.Name - 1);
  }
  // Template link and mark bits are dropped, and the new Part is marked selected so it can be
  // found after the copy.
  np.Flags = (tp ? tp->Flags & ~(kPartLinkNext | kPartLinkPrev | kPartTempMark | kPartPassMark) : 0) | kPartSelected;
  np.Start = at->Position;
  np.Take = take->Take;
  np.Offset = take->Offset;
  np.Length = length;
  np.TakeKind = kTakeAudio;
  np.OverlapLink = kArrNoLink;
  np.XfadeInPartner = np.XfadeOutPartner = kArrNoLink;
  np.XfadeInWindow[0] = np.XfadeOutWindow[0] = 0;
  np.XfadeInWindow[1] = np.XfadeOutWindow[1] = 255;
  np.Layer = 0;
  np.SnapPoint = 0;
  np.Next = kArrNoSlot;
  const bool templSel = tp && arrlist::IsSelected(*tp);

  uint32_t error = 0;
  // The Part is built in a one-Part scratch arrangement and copied into CurArr with a zero time
  // shift.
  ArrRec* temp = ArrNew(&error);
  if (temp == nullptr) return kEopNoMemory;
  if (!ArrInsertPart(&temp, np, nullptr, static_cast<uint32_t>(at->Track), &error)) {
    ArrHeap.Free(temp);
    return kEopNoMemory;
  }
  const std::vector<uint32_t> saved = SavedSelection();
  // Everything is deselected first, so after the copy the only selected Part is the new one,
  // made[0].
  RestoreSelection({});
  int32_t dt = 0;
  {
    CopyOptions opts;
    CurArr = ArrCopyParts(nullptr, CurArr, temp, &dt, 0, 1, 0, 0, 0, 0, 0, &error);
  }
  // The scratch arrangement is freed whether or not the copy succeeded.
  ArrHeap.Free(temp);
  const std::vector<uint32_t> made = SavedSelection();
  RestoreSelection(saved);
  // Copy errors 186, 192 and 216 map to their own codes; any other error, or no Part made, is
  // unspecified.
  if (error == 186) return kEopOutOfRange;
  if (error == 192) return kEopNoMemory;
  if (error == 216) return kEopTooManyParts;
  if (error != 0 || made.empty()) return kEopUnspecified;
  // The user's selection has just been restored, which leaves the new Part unselected unless its
  // template was selected.
  if (templSel) ArrPart(CurArr, made[0])->Flags |= kPartSelected;
  *out = made[0] + 1;
  return 0;
}

// The whole group is removed. Crossfade partners outside it have their back-links cleared first,
// then overlap links and crossfades are rebuilt.
int32_t EOP_CALL EopHostDeletePart(uint32_t part) {
  uint32_t slot, track;
  if (PartOf(part, &slot, &track) == nullptr) return kEopBadHandle;
  BreakWideGroup(slot, track);
  const std::vector<Member> g = GroupOf(slot, track);
  if (AnyTimelocked(g)) return kEopTimelocked;
  for (const Member& m : g) {
    PartRec& p = *ArrPart(CurArr, m.slot);
    if (PartRec* q = arrlist::UsedPart(CurArr, arrlist::LinkSlot(p.XfadeInPartner))) q->XfadeOutPartner = kArrNoLink;
    if (PartRec* q = arrlist::UsedPart(CurArr, arrlist::LinkSlot(p.XfadeOutPartner))) q->XfadeInPartner = kArrNoLink;
  }
  for (const Member& m : g) ArrUnlinkPart(CurArr, m.slot, m.track);
  ArrRelinkOverlaps(CurArr);
  ArrCheckXfades(CurArr, 0);
  return 0;
}

// ---- Slots 7 to 12 ----

int32_t EOP_CALL EopHostGetTakeInfo(uint32_t take, uint32_t item, void* out) {
  TakeRec* t = AudioTake(take);
  if (t == nullptr) return kEopBadHandle;
  // Items 0 to 9; items 1 and 2 always read 0.
  if (item > 9) return kEopUnknownCode;
  if (out == nullptr) return kEopBadParam;
  auto word = [out](uint32_t v) { *static_cast<uint32_t*>(out) = v; };
  switch (item) {
    case 0: word(static_cast<uint32_t>(TakeGetAttr(t, kTakeAttrBitsPerSample))); break;
    case 1:
    case 2: word(0); break;
    case 3: word(static_cast<uint32_t>(TakeLength(t))); break;
    case 4: CopyText(out, reinterpret_cast<const char*>(TakeGetAttr(t, kTakeAttrName)), 64); break;
    case 5: CopyText(out, reinterpret_cast<const char*>(TakeGetAttr(t, kTakeAttrDescription)), 128); break;
    case 6: word(static_cast<uint32_t>(TakeGetAttr(t, kTakeAttrSampleRate))); break;
    case 7: {
      const auto* tc = reinterpret_cast<const TcRec*>(TakeGetAttr(t, kTakeAttrTcStamp));
      *static_cast<EopTimeCode*>(out) = ToEop(tc ? *tc : TcRec{}, static_cast<uint32_t>(TakeGetAttr(t, kTakeAttrFrameRate)));
      break;
    }
    case 8:
    case 9: {
      const void* ft = reinterpret_cast<const void*>(TakeGetAttr(t, item == 8 ? kTakeAttrCreated : kTakeAttrModified));
      // Copies the 8-byte created or modified time when the Take has one; otherwise out is left as
      // it was.
      if (ft) std::memcpy(out, ft, 8);
      break;
    }
  }
  return 0;
}

// The time-code stamp at `rate` of the same moment as `tc` at `oldRate`.
TcRec ReexpressStamp(const TcRec& tc, uint32_t code, uint32_t oldRate, uint32_t rate) {
  // The stamp is turned into a 64-bit location at oldRate, scaled down to rate and turned back.
  // Location 96000 at 48000 becomes 88200 at 44100. With oldRate 0 the location is not scaled.
  uint32_t high = 0;
  const uint32_t low = TimeCodeToLoc64(tc, &high, oldRate, code);
  const uint64_t at = (uint64_t{high} << 32) | low;
  const uint64_t moved = oldRate ? ScaleFloor(at, rate, oldRate) : at;
  const uint32_t mh = static_cast<uint32_t>(moved >> 32);
  TcRec out{};
  Loc64ToTimeCode(&out, static_cast<uint32_t>(moved), &mh, rate, code, 1);
  return out;
}

int32_t EOP_CALL EopHostSetTakeInfo(uint32_t take, uint32_t item, uintptr_t value) {
  // Take changes are refused while an audition plays, and only Takes made in this run can be
  // changed.
  if (g_run.auditionPlaying) return kEopPlaying;
  TakeRec* t = AudioTake(take);
  if (t == nullptr || !IsRunTake(take)) return kEopBadHandle;
  if (item < 3 || item > 7) return kEopUnknownCode;
  uint32_t error = 0;
  const uint32_t rate = static_cast<uint32_t>(TakeGetAttr(t, kTakeAttrSampleRate));
  const uint32_t code = static_cast<uint32_t>(TakeGetAttr(t, kTakeAttrFrameRate));
  switch (item) {
    case 3: {
      const int64_t len = static_cast<uint32_t>(value);
      // The length may only be shortened, and not below the furthest end of any Part using the
      // Take. If Parts reach Offset 500 + Length 300 = 800 and the Take is 1000, the new length
      // may be 800 to 999.
      if (len >= TakeLength(t) || len < 1) return kEopBadParam;
      int64_t used = 0;
      arrlist::WalkAll(CurArr, [&](uint32_t, uint32_t, PartRec& p) {
        if (p.Take == take) used = std::max(used, int64_t{p.Offset} + p.Length);
      });
      if (len < used) return kEopBadTake;
      return TakeSetAttr(t, kTakeAttrLength, static_cast<uint32_t>(len), &error) ? 0 : kEopUnspecified;
    }
    case 4: {
      const char* text = reinterpret_cast<const char*>(value);
      if (text == nullptr) return kEopBadParam;
      std::string name(text);
      const size_t a = name.find_first_not_of(' ');
      name = a == std::string::npos ? std::string() : name.substr(a, name.find_last_not_of(' ') - a + 1);
      if (name.size() > 63) name.resize(63);
      if (!CheckNameChars(name.c_str(), nullptr)) return kEopBadName;
      return TakeSetAttr(t, kTakeAttrName, reinterpret_cast<uintptr_t>(name.c_str()), &error) ? 0 : kEopBadName;
    }
    case 5: {
      char desc[128] = {};
      // Text longer than 127 characters is cut, and a null value gives an empty description.
      CopyText(desc, reinterpret_cast<const char*>(value), sizeof desc);
      return TakeSetAttr(t, kTakeAttrDescription, reinterpret_cast<uintptr_t>(desc), &error) ? 0 : kEopUnspecified;
    }
    case 6: {
      const uint32_t r = static_cast<uint32_t>(value);
      if (ValidSampleRate(r) == 0) return kEopBadParam;
      const auto* tc = reinterpret_cast<const TcRec*>(TakeGetAttr(t, kTakeAttrTcStamp));
      // The stamp is worked out before the rate changes, using the old rate. The new rate is
      // written first, so if writing the stamp fails, the new rate stays.
      const TcRec stamp = ReexpressStamp(tc ? *tc : TcRec{}, code, rate, r);
      if (!TakeSetAttr(t, kTakeAttrSampleRate, r, &error)) return kEopUnspecified;
      return TakeSetAttr(t, kTakeAttrTcStamp, reinterpret_cast<uintptr_t>(&stamp), &error) ? 0 : kEopUnspecified;
    }
    case 7: {
      const auto* e = reinterpret_cast<const EopTimeCode*>(value);
      if (e == nullptr || e->FrameType > 5) return kEopBadParam;
      const uint32_t c = FrameCode(e->FrameType);
      // The caller's stamp, read at its own frame type, is normalised at the Take's rate before
      // the frame rate and stamp are stored.
      const TcRec stamp = ReexpressStamp(FromEop(*e), c, rate, rate);
      if (!TakeSetAttr(t, kTakeAttrFrameRate, c, &error)) return kEopUnspecified;
      return TakeSetAttr(t, kTakeAttrTcStamp, reinterpret_cast<uintptr_t>(&stamp), &error) ? 0 : kEopUnspecified;
    }
  }
  return kEopUnknownCode;
}

uint32_t CreationCode(uint32_t processId) {
  // Gives the creation code passed to TakeCreateAudio for the running process; any other process
  // id gets 2100.
  switch (processId) {
    case kEopIdReverse: return 1700;
    case kEopIdTimeStretch: return 1400;
    case kEopIdRateConvert: return 1500;
    case kEopIdPitchShift: return 1600;
    default: return 2100;
  }
}

int32_t EOP_CALL EopHostCreateTake(uint32_t zero1, uint32_t zero2, uint32_t bits, uint32_t length, uint32_t templ,
                                uint32_t* out) {
  if (out) *out = 0;
  if (g_run.auditionPlaying) return kEopPlaying;
  // Both zero arguments must be 0, bits must be 16 or 24, and the byte size must fit in 32 bits.
  // At 24 bits, length 0x60000000 needs 0x120000000 bytes and is refused.
  if (out == nullptr || zero1 != 0 || zero2 != 0 || (bits != 16 && bits != 24) || length == 0 ||
      uint64_t{bits} * length / 8 > 0xFFFFFFFFull)
    return kEopBadParam;
  uint32_t rate = Settings().SampleRate, code = Settings().CurFrameRate;
  char name[64] = {};
  char desc[128] = {};
  // A template Take supplies rate, frame code, name and description; without one the project rate
  // and frame rate are used with string 365 as the name.
  if (templ != 0) {
    TakeRec* tt = AudioTake(templ);
    if (tt == nullptr) return kEopBadHandle;
    rate = static_cast<uint32_t>(TakeGetAttr(tt, kTakeAttrSampleRate));
    code = static_cast<uint32_t>(TakeGetAttr(tt, kTakeAttrFrameRate));
    CopyText(name, reinterpret_cast<const char*>(TakeGetAttr(tt, kTakeAttrName)), sizeof name);
    CopyText(desc, reinterpret_cast<const char*>(TakeGetAttr(tt, kTakeAttrDescription)), sizeof desc);
  } else {
    CopyText(name, StrText(365), sizeof name);
  }
  const std::string& folder = ProcOpts().folder;
  // Takes are created only in an existing recording folder; an empty or missing folder gives
  // kEopNoFolder.
  if (folder.empty() || !FioDirExists(folder.c_str())) return kEopNoFolder;
  NewTakeName(folder.c_str(), name);
  uint32_t error = 0;
  TakeRec* made = TakeCreateAudio(folder.c_str(), bits / 8, length, CreationCode(g_run.processId), rate, code, 1, name,
                                  desc, nullptr, nullptr, &error);
  // Error 181 maps to disk full and 196 to no memory; other failures are unspecified.
  if (made == nullptr) return error == 181 ? kEopDiskFull : error == 196 ? kEopNoMemory : kEopUnspecified;
  *out = TakeRef(made);
  // Recording the reference is what later allows writing, resizing, renaming and deleting this
  // Take.
  g_run.takes.push_back(*out);
  return 0;
}

int32_t EOP_CALL EopHostDeleteTake(uint32_t take) {
  if (g_run.auditionPlaying) return kEopPlaying;
  TakeRec* t = AudioTake(take);
  if (t == nullptr || !IsRunTake(take)) return kEopBadHandle;
  // A Take still used by a Part in CurArr is not deleted.
  if (!ArrTakeIsUnreferenced(CurArr, take)) return kEopBadTake;
  TakeDeleteFile(t);
  // IsRunTake has already found the reference, so this erase has a valid position.
  g_run.takes.erase(std::find(g_run.takes.begin(), g_run.takes.end(), take));
  return 0;
}

int32_t TakeIo(uint32_t take, uint32_t offset, uint32_t count, void* buffer, bool write) {
  if (g_run.auditionPlaying) return kEopPlaying;
  TakeRec* t = AudioTake(take);
  // Any open audio Take may be read, but only Takes made in this run may be written.
  if (t == nullptr || (write && !IsRunTake(take))) return kEopBadHandle;
  // offset+count must stay within the Take, worked in 64 bits so it cannot wrap, and count must
  // fit the signed n.
  if (count == 0 || buffer == nullptr || uint64_t{offset} + count > static_cast<uint64_t>(TakeLength(t)) ||
      count > 0x7fffffffu)
    return kEopBadParam;
  const uint32_t bps = static_cast<uint32_t>(TakeGetAttr(t, kTakeAttrBytesPerSample));
  // Samples pass through 32-bit words. A 16-bit Take uses the upper half, so reading shifts down
  // by 16 and writing shifts up: -2 (0xFFFE) is written as 0xFFFE0000.
  std::unique_ptr<uint32_t[]> ring(new (std::nothrow) uint32_t[count]);
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[size_t{count} * 4]);
  if (!ring || !scratch) return kEopNoMemory;
  const int32_t n = static_cast<int32_t>(count);
  // A transfer the file refused fails the run; the module shows the
  // error text of kEopUnspecified, which then names the file.
  const auto failed = [&] {
    // Only the first failing Take's path is kept for EopHostErrorText.
    if (g_run.failedTake.empty()) g_run.failedTake = t->path;
    return kEopUnspecified;
  };
  if (!write) {
    if (!TakeReadSamples(t, offset, n, ring.get(), count, 0, scratch.get())) return failed();
    for (uint32_t i = 0; i < count; ++i) {
      if (bps == 2) static_cast<int16_t*>(buffer)[i] = static_cast<int16_t>(ring[i] >> 16);
      else static_cast<uint32_t*>(buffer)[i] = ring[i];
    }
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i)
    ring[i] = bps == 2 ? static_cast<uint32_t>(static_cast<uint16_t>(static_cast<const int16_t*>(buffer)[i])) << 16
                       : static_cast<const uint32_t*>(buffer)[i];
  return TakeWriteSamples(t, offset, n, ring.get(), count, 0, scratch.get()) ? 0 : failed();
}
int32_t EOP_CALL EopHostReadTake(uint32_t take, uint32_t offset, uint32_t count, void* buffer) {
  return TakeIo(take, offset, count, buffer, false);
}
int32_t EOP_CALL EopHostWriteTake(uint32_t take, uint32_t offset, uint32_t count, void* buffer) {
  return TakeIo(take, offset, count, buffer, true);
}

// ---- Slots 13 and 14: audition ----

int32_t EOP_CALL EopHostPlayTakes(uint32_t count, const EopPlayEntry* list) {
  // The whole list is checked before anything plays. Tracks run from 0 to 191, Zero must be 0, and
  // a Take entry must lie inside its Take. A silent entry (Take 0) needs a positive length. Each
  // track's total must stay within EndOfTime.
  if (list == nullptr && count != 0) return kEopBadParam;
  int64_t total[192] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const EopPlayEntry& e = list[i];
    if (e.Track < 0 || e.Track > 191 || e.Zero != 0) return kEopBadParam;
    if (e.Take != 0) {
      TakeRec* t = AudioTake(e.Take);
      if (t == nullptr) return kEopBadHandle;
      const int64_t len = TakeLength(t);
      if (e.Offset < 0 || e.Offset >= len || e.Length <= 0 || e.Length > len - e.Offset) return kEopBadParam;
    } else if (e.Length <= 0) {
      return kEopBadParam;
    }
    total[e.Track] += e.Length;
    if (total[e.Track] > EndOfTime) return kEopBadParam;
  }
  // Checked only after the list is valid, so a bad list reports its own error even during an
  // audition.
  if (g_run.auditionPlaying) return kEopPlaying;
  UnitsStop();
  int64_t end = 0;
  // The audition ends with the longest track: track 0 holding 100+200 and track 3 holding 250
  // gives end 300.
  for (int64_t t : total) end = std::max(end, t);
  std::vector<PlayTakeEntry> track;
  try {
    track.reserve(count);
  } catch (const std::bad_alloc&) {
    return kEopNoMemory;
  }
  // Every play channel silenced with the play flags cleared, then each
  // track of the list sent its events in order; the transport plays them
  // once from 0 to the end of the longest track.
  SoloSilenceAll();
  int sent = 1;
  for (int32_t tr = 0; tr < 192 && sent; ++tr) {
    track.clear();
    for (uint32_t i = 0; i < count; ++i)
      if (list[i].Track == tr)
        track.push_back({list[i].Take, static_cast<uint32_t>(list[i].Offset), static_cast<uint32_t>(list[i].Length)});
    // Track tr goes to solo channel tr+1, with its entries kept in list order.
    if (!track.empty()) sent = SoloPlayTakeList(tr + 1, static_cast<uint32_t>(track.size()), track.data());
  }
  if (!sent || !TransportStartAudition(0, static_cast<int32_t>(end))) {
    // Nothing plays: the normal play lists come back.
    TransportStopAudition();
    RebuildAllPlayLists(CurArr, GetCurrentLoc(), 0);
    // A failed send reports no memory and a failed transport start is unspecified.
    return sent ? kEopUnspecified : kEopNoMemory;
  }
  g_run.auditionEnd = static_cast<int32_t>(end);
  g_run.auditionPlaying = 1;
  return 0;
}

int32_t EOP_CALL EopHostPlayPos(int32_t* position, uint32_t stop) {
  // When nothing plays, the reported position is where the last audition stopped or ended.
  if (!g_run.auditionPlaying) {
    if (position) *position = g_run.auditionEnd;
    return 0;
  }
  const int32_t now = GetCurrentLoc();
  if (position) *position = now;
  // The module polls this call: it reports kEopPlaying until the end is reached or stop is set,
  // then stops the transport and records the position.
  if (now < g_run.auditionEnd && !stop) return kEopPlaying;
  TransportStopAudition();
  g_run.auditionEnd = now;
  g_run.auditionPlaying = 0;
  return 0;
}

// ---- Slot 15 ----

uint32_t ErrorTextId(int32_t code) {
  // Maps each kEop code to the id of its message string; any unlisted code gets 324.
  switch (code) {
    case kEopNoXfade: return 265;
    case kEopLayerTaken: return 341;
    case kEopAudioOnly: return 321;
    case kEopPlaying: return 279;
    case kEopNoFolder: return 178;
    case kEopDiskFull: return 319;
    case kEopTooManyParts: return 216;
    case kEopNotLinked: return 263;
    case kEopTimelocked: return 317;
    case kEopBadTake: return 316;
    case kEopOutOfRange: return 186;
    case kEopBadName: return 285;
    case kEopBadParam: return 315;
    case kEopUnknownCode: return 314;
    case kEopBadHandle: return 313;
    case kEopNoMemory: return 195;
    case kEopOk: return 312;
    default: return 324;
  }
}

// Always returns 0. An unspecified error with a failed Take on record gives a message naming that
// file; anything else gets the fixed text for the code.
int32_t EOP_CALL EopHostErrorText(int32_t code, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  if (code == kEopUnspecified && !g_run.failedTake.empty())
    std::snprintf(buffer, size, StrText(IDS_AUDIO_TAKE_RW_ERROR), g_run.failedTake.c_str());
  else
    CopyText(buffer, StrText(ErrorTextId(code)), size);
  return 0;
}

// Fills the table entry with no function of its own; it returns kEopUnknownCode.
int32_t EOP_CALL HostReserved() { return kEopUnknownCode; }

// ---- Slot 17 ----

int32_t EOP_CALL EopHostSetProjectTime(uint32_t code, uintptr_t value) {
  // Code 0 sets the project sample rate and code 1 the time-code offset; both are refused during
  // an audition.
  if (g_run.auditionPlaying) return kEopPlaying;
  if (code == 0) {
    if (ValidSampleRate(static_cast<uint32_t>(value)) == 0) return kEopBadParam;
    SetArrParam(0, static_cast<uint32_t>(value));
    return 0;
  }
  if (code != 1) return kEopUnknownCode;
  const auto* e = reinterpret_cast<const EopTimeCode*>(value);
  if (e == nullptr || e->FrameType > 5) return kEopBadParam;
  const uint32_t c = FrameCode(e->FrameType);
  // The caller's time code becomes a location at the project sample rate using its own frame code,
  // and both frame rate and offset are then set.
  const uint32_t at = TimeCodeToLoc64(FromEop(*e), nullptr, Settings().SampleRate, c);
  SetArrParam(2, c);
  SetArrParam(5, at);
  return 0;
}

// ---- Slots 18 to 23: markers ----

int32_t EOP_CALL EopHostMrkFromLoc(int32_t position, uint32_t* out) {
  // Marker handles are marker numbers, not slot plus one; the result is whatever MrkAtOrAfterLoc
  // finds at or after the position.
  if (position >= EndOfTime || out == nullptr) return kEopBadParam;
  *out = MrkAtOrAfterLoc(CurMrkList, position);
  return 0;
}

// Returns the number that follows the given one in MrkForEach order, or 0 when the given marker is
// last.
int32_t EOP_CALL EopHostMrkNxt(uint32_t number, uint32_t* out) {
  if (!MrkIsValid(CurMrkList, number)) return kEopBadHandle;
  if (out == nullptr) return kEopBadParam;
  *out = 0;
  bool passed = false;
  MrkForEach(CurMrkList, [&](uint32_t n, const MrkRec&) {
    if (*out == 0 && passed) *out = n;
    if (n == number) passed = true;
  });
  return 0;
}

int32_t EOP_CALL EopHostMrkGet(uint32_t number, uint32_t item, void* out) {
  if (!MrkIsValid(CurMrkList, number)) return kEopBadHandle;
  if (item > 2) return kEopUnknownCode;
  if (out == nullptr) return kEopBadParam;
  // The marker with number n is read from slot n-1.
  const MrkRec& m = *MrkSlot(CurMrkList, number - 1);
  if (item == 0) *static_cast<uint32_t*>(out) = number;
  else if (item == 1) *static_cast<int32_t*>(out) = m.Position;
  else CopyText(out, m.Name, sizeof m.Name);
  return 0;
}

int32_t EOP_CALL EopHostMrkSet(uint32_t number, uint32_t item, uintptr_t value) {
  if (!MrkIsValid(CurMrkList, number)) return kEopBadHandle;
  if (item == 1) {
    const int32_t pos = static_cast<int32_t>(static_cast<uint32_t>(value));
    if (pos < 0 || pos >= EndOfTime) return kEopBadParam;
    // Position changes go through MrkEdit, not by writing the record directly.
    MrkEdit(kMrkEditMove, number, pos);
    return 0;
  }
  if (item == 2) {
    if (value == 0) return kEopBadParam;
    // value is a pointer to the new name, passed on unchanged to MrkEdit.
    MrkEdit(kMrkEditRename, number, static_cast<intptr_t>(value));
    return 0;
  }
  return kEopUnknownCode;
}

int32_t EOP_CALL EopHostMrkAdd(uint32_t number, int32_t position, uint32_t* out) {
  // Numbers run from 1 to kMrkMaxNumber and must not already be in use.
  if (number < 1 || number > kMrkMaxNumber || position < 0 || position >= EndOfTime) return kEopBadParam;
  if (MrkIsValid(CurMrkList, number)) return kEopMarkerExists;
  MrkRec rec{};
  rec.Position = position;
  rec.Next = kMrkNoSlot;
  uint32_t error = 0;
  // Insert error 193 maps to no memory; other insert failures give kEopMarkerFailed.
  if (!MrkInsert(&CurMrkList, rec, number, &error)) return error == 193 ? kEopNoMemory : kEopMarkerFailed;
  // After insertion the marker directory is refreshed and the console notified.
  MrkDirRefresh(kMrkDirAdd, static_cast<int32_t>(number));
  ConsoleNotifyMarker(CurMrkList, number);
  if (out) *out = number;
  return 0;
}

int32_t EOP_CALL EopHostMrkDelete(uint32_t number) {
  if (!MrkIsValid(CurMrkList, number)) return kEopBadHandle;
  MrkEdit(kMrkEditDelete, number, 0);
  return 0;
}

// ---- Slots 24 and 25: Takes of the recording folder ----

bool PassesFilter(TakeRec* t, uint32_t filter) {
  // Only audio Takes pass. Filter bit 1 accepts every one, bit 4 accepts Takes in the ring, and
  // bit 2 defers to the file manager query.
  if (t == nullptr || TakeGetAttr(t, kTakeAttrKind) != kTakeAudio) return false;
  if (filter & 1) return true;
  if ((filter & 4) && TakeInRing(t)) return true;
  // Bit 1 asks the file manager (whose query accepts nothing in this
  // program).
  return (filter & 2) && SFManQueryTake(TakeRef(t)) != 0;
}

// Advances the folder search to the first Take that passes and remembers it in scanLast. At the
// end of the folder the search is closed and scanLast reset, so the next NxtTake returns 0.
uint32_t ScanOn(TakeRec* t, uint32_t filter) {
  for (; t != nullptr; t = TakeFindNext(t))
    if (PassesFilter(t, filter)) {
      g_run.scanLast = TakeRef(t);
      return g_run.scanLast;
    }
  TakeFindClose();
  g_run.scanLast = 0;
  return 0;
}

// Both bits 0x20 and 0x02 set walks the ring of Takes instead of scanning the recording folder.
bool RingMode(uint32_t filter) { return (filter & 0x22) == 0x22; }

int32_t EOP_CALL EopHostFirstTake(uint32_t zero1, uint32_t zero2, uint32_t filter, uint32_t* out) {
  if (zero1 != 0 || zero2 != 0 || out == nullptr) return kEopBadParam;
  if (RingMode(filter)) {
    *out = TakeRef(TakeRingFirst());
    return 0;
  }
  const std::string& folder = ProcOpts().folder;
  *out = folder.empty() ? 0 : ScanOn(TakeFindFirst(folder.c_str()), filter);
  return 0;
}

// A folder scan goes on only from the Take returned last; any other handle returns 0 rather than
// restarting.
int32_t EOP_CALL EopHostNxtTake(uint32_t take, uint32_t filter, uint32_t* out) {
  TakeRec* t = AudioTake(take);
  if (t == nullptr) return kEopBadHandle;
  if (out == nullptr) return kEopBadParam;
  if (RingMode(filter)) {
    *out = TakeRef(TakeRingNext(t));
    return 0;
  }
  *out = take == g_run.scanLast ? ScanOn(TakeFindNext(t), filter) : 0;
  return 0;
}

// ---- Slots 26 and 27: visible sections ----

void SectionOut(const ArrSection& s, EopSectionOut* out) {
  // Offset is relative to the Part's start; a missing or unused Part gives all zeros.
  const PartRec* p = s.Part >= 0 ? arrlist::UsedPart(CurArr, static_cast<uint32_t>(s.Part)) : nullptr;
  if (p == nullptr) {
    *out = EopSectionOut{0, 0, 0};
    return;
  }
  *out = EopSectionOut{static_cast<uint32_t>(s.Part) + 1, s.Start - p->Start, s.Length};
}

// Overlap links are refreshed first. Each track from loc->Track picks a probe location: the later
// of Position and the first Part's start on the starting track, or the first Part's start on later
// tracks. The top Part's visible section there is returned, cut to begin at the probe.
int32_t EOP_CALL EopHostVisibleSection(const EopTrackLoc* loc, EopSectionOut* out) {
  if (loc == nullptr || out == nullptr || loc->Track < 0 || loc->Track > 255 || loc->Position < 0 ||
      loc->Position > kMaxPosition)
    return kEopBadParam;
  *out = EopSectionOut{0, 0, 0};
  ArrRelinkOverlaps(CurArr);
  for (uint32_t t = static_cast<uint32_t>(loc->Track); t < kArrTracks; ++t) {
    int32_t at = -1;
    arrlist::WalkTrack(CurArr, t, [&](uint32_t, PartRec& p) {
      if (t == static_cast<uint32_t>(loc->Track) && arrlist::End64(p) <= loc->Position) return true;
      at = t == static_cast<uint32_t>(loc->Track) ? std::max(p.Start, loc->Position) : p.Start;
      return false;
    });
    // Tracks with no qualifying Part are skipped, and so are tracks where no top Part shows a
    // section.
    if (at < 0) continue;
    const int32_t top = ArrTopPartAtLoc(CurArr, t, at, nullptr);
    ArrSection s{-1, 0, 0};
    if (top >= 0 && PartVisibleEnd(CurArr, static_cast<uint32_t>(top), at, &s)) {
      // The section from the position on.
      const int64_t end = int64_t{s.Start} + s.Length;
      s.Start = std::max(s.Start, at);
      s.Length = static_cast<int32_t>(end - s.Start);
      SectionOut(s, out);
      return 0;
    }
  }
  return 0;
}

// On input io names a Part and a range inside it; Length is only checked. The first visible
// section on the Part's track that ends after Part start + Offset is written back into io. If
// there is none, the first visible section of a later track is used, and zeros mean no section at
// all.
int32_t EOP_CALL EopHostPartSection(EopSectionOut* io) {
  if (io == nullptr) return kEopBadParam;
  uint32_t slot, track;
  const PartRec* p = PartOf(io->Part, &slot, &track);
  if (p == nullptr) return kEopBadHandle;
  if (io->Offset < 0 || io->Length < 0 || int64_t{io->Offset} + io->Length > p->Length) return kEopBadParam;
  const int64_t at = int64_t{p->Start} + io->Offset;
  ArrRelinkOverlaps(CurArr);
  for (uint32_t t = track; t < kArrTracks; ++t) {
    ArrSection s{-1, 0, 0};
    while (ArrNxtVisibleSection(CurArr, t, &s)) {
      if (t != track || int64_t{s.Start} + s.Length > at) {
        SectionOut(s, io);
        return 0;
      }
    }
  }
  *io = EopSectionOut{0, 0, 0};
  return 0;
}

// Size records the structure's size, and each named slot gets its host function.
EOPHOSTFUNCS MakeTable() {
  EOPHOSTFUNCS h{};
  h.Size = sizeof h;
  h.GetInfo = EopHostGetInfo;
  h.PartAtLoc = EopHostPartAtLoc;
  h.NxtPart = EopHostNxtPart;
  h.GetPartInfo = EopHostGetPartInfo;
  h.SetPartInfo = EopHostSetPartInfo;
  h.CreateParts = EopHostCreateParts;
  h.DeletePart = EopHostDeletePart;
  h.GetTakeInfo = EopHostGetTakeInfo;
  h.SetTakeInfo = EopHostSetTakeInfo;
  h.CreateTake = EopHostCreateTake;
  h.DeleteTake = EopHostDeleteTake;
  h.ReadTake = EopHostReadTake;
  h.WriteTake = EopHostWriteTake;
  h.PlayTakes = EopHostPlayTakes;
  h.PlayPos = EopHostPlayPos;
  h.ErrorText = EopHostErrorText;
  h.Reserved16 = HostReserved;
  h.SetProjectTime = EopHostSetProjectTime;
  h.MrkFromLoc = EopHostMrkFromLoc;
  h.MrkNxt = EopHostMrkNxt;
  h.MrkGet = EopHostMrkGet;
  h.MrkSet = EopHostMrkSet;
  h.MrkAdd = EopHostMrkAdd;
  h.MrkDelete = EopHostMrkDelete;
  h.FirstTake = EopHostFirstTake;
  h.NxtTake = EopHostNxtTake;
  h.VisibleSection = EopHostVisibleSection;
  h.PartSection = EopHostPartSection;
  return h;
}

}  // namespace

const EOPHOSTFUNCS& EopHostFuncs() {
  // Built once, on the first call, and shared by every later caller.
  static const EOPHOSTFUNCS table = MakeTable();
  return table;
}

// Stops any running audition through PlayPos with stop set; it does nothing when none is playing.
void EopStopAudition() { EopHostPlayPos(nullptr, 1); }

namespace eophost {
RunState& Run() { return g_run; }
// Resets the per-run fields but not the audition state, so an audition still playing stays
// tracked.
void BeginRun(int slot, uint32_t revision, uint32_t processId) {
  g_run.slot = slot;
  g_run.revision = revision;
  g_run.processId = processId;
  g_run.takes.clear();
  g_run.linksBroken = 0;
  g_run.scanLast = 0;
  g_run.failedTake.clear();
}
// Clears the slot and the Take list; the other fields keep their values until the next BeginRun.
void EndRun() {
  g_run.slot = -1;
  g_run.takes.clear();
}
}  // namespace eophost
