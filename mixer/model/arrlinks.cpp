// Channel-link groups: stereo and multi-channel Parts on consecutive
// tracks, each linked down by flag bit 1 and up by bit 2.
#include "arr.h"
#include "arrheap.h"
#include "arrlist.h"
#include "mixer/model/take.h"
#include "mixer/model/takes.h"
#include "mixer/model/taketime.h"

using namespace arrlist;

namespace {

// A Part on `track` with flag `need` that is a channel partner of `part`;
// the search stops once Parts start after it.
int32_t FindPartner(const ArrRec* arr, uint32_t track, const PartRec& part, uint32_t need) {
  int32_t found = -1;
  WalkTrack(arr, track, [&](uint32_t slot, const PartRec& q) {
    // Partners must share Start, so once a Part starting later is reached the callback returns
    // false and the walk stops without a match.
    if (q.Start > part.Start) return false;
    if ((q.Flags & need) && PartsAreChannelPartners(part, q)) found = static_cast<int32_t>(slot);
    // Returning whether nothing is found yet keeps walking until the first matching Part, so the
    // earliest matching slot on the track wins.
    return found < 0;
  });
  return found;
}

struct GroupMember {
  uint32_t slot;
  uint32_t track;
};

// The group from its head down; at most one member per track. 0 members
// when the head cannot be found.
uint32_t CollectGroup(const ArrRec* arr, uint32_t slot, uint32_t track,
                      GroupMember (&members)[kArrTracks]) {
  uint32_t t;
  int32_t s = ArrLinkHead(arr, slot, track, &t);
  uint32_t n = 0;
  // Each step moves one track down and a group holds at most one member per track, so kArrTracks
  // bounds the loop and the array.
  while (s >= 0 && n < kArrTracks) {
    members[n++] = {static_cast<uint32_t>(s), t};
    s = ArrLinkNxt(arr, static_cast<uint32_t>(s), t, &t);
  }
  return n;
}

// Clears the link between group members i and i + 1; true when one was set.
bool Unlink(ArrRec* arr, const GroupMember& upper, const GroupMember& lower) {
  PartRec* up = ArrPart(arr, upper.slot);
  PartRec* down = ArrPart(arr, lower.slot);
  // Read before clearing: a link counts as set when either side carries its bit, even if the other
  // side has already lost its bit.
  bool was = (up->Flags & kPartLinkNext) || (down->Flags & kPartLinkPrev);
  up->Flags &= ~kPartLinkNext;
  down->Flags &= ~kPartLinkPrev;
  return was;
}

}  // namespace

int PartsAreChannelPartners(const PartRec& a, const PartRec& b) {
  // Partners must match in start, length, layer and sample width, and both must be audio Takes; a
  // MIDI or automation Part never links.
  return a.Start == b.Start && a.Length == b.Length && a.Layer == b.Layer &&
                 a.TakeKind == kTakeAudio && b.TakeKind == kTakeAudio &&
                 TakeGetAttr(TakeFromRef(a.Take), kTakeAttrBytesPerSample) ==
                     TakeGetAttr(TakeFromRef(b.Take), kTakeAttrBytesPerSample)
             ? 1
             : 0;
}

int PartIsChannelLinked(const PartRec& part) {
  return (part.Flags & (kPartLinkNext | kPartLinkPrev)) ? 1 : 0;
}

// Only the up bit decides this, so an unlinked Part counts as the head of its own one-member
// group.
int PartIsLinkHead(const PartRec& part) { return (part.Flags & kPartLinkPrev) ? 0 : 1; }

int32_t ArrLinkHead(const ArrRec* arr, uint32_t slot, uint32_t track, uint32_t* headTrack) {
  const PartRec* part = UsedPart(arr, slot);
  if (part == nullptr || track >= kArrTracks) return -1;
  int32_t current = static_cast<int32_t>(slot);
  // Each step goes one track up, so the walk ends by track 0.
  while (part->Flags & kPartLinkPrev) {
    // An up bit on track 0 has nothing above it to point to, so the head is reported as not found.
    if (track == 0) return -1;
    // The partner test compares against the Part reached so far, which moves up one track each
    // step.
    current = FindPartner(arr, --track, *part, kPartLinkNext);
    if (current < 0) return -1;
    part = ArrPart(arr, static_cast<uint32_t>(current));
  }
  if (headTrack != nullptr) *headTrack = track;
  return current;
}

int32_t ArrLinkNxt(const ArrRec* arr, uint32_t slot, uint32_t track, uint32_t* outTrack) {
  const PartRec* part = UsedPart(arr, slot);
  // The last track has no track below it, so a down link there finds nothing.
  if (part == nullptr || !(part->Flags & kPartLinkNext) || track + 1 >= kArrTracks) return -1;
  int32_t next = FindPartner(arr, track + 1, *part, kPartLinkPrev);
  if (next >= 0 && outTrack != nullptr) *outTrack = track + 1;
  return next;
}

int32_t ArrLinkPrv(const ArrRec* arr, uint32_t slot, uint32_t track, uint32_t* outTrack) {
  const PartRec* part = UsedPart(arr, slot);
  if (part == nullptr || !(part->Flags & kPartLinkPrev) || track < 1 || track >= kArrTracks)
    return -1;
  int32_t prev = FindPartner(arr, track - 1, *part, kPartLinkNext);
  if (prev >= 0 && outTrack != nullptr) *outTrack = track - 1;
  return prev;
}

uint32_t ArrLinkCount(const ArrRec* arr, uint32_t slot, uint32_t track, uint32_t* headTrack) {
  GroupMember members[kArrTracks];
  uint32_t n = CollectGroup(arr, slot, track, members);
  // headTrack is left untouched when the group is empty.
  if (n > 0 && headTrack != nullptr) *headTrack = members[0].track;
  return n;
}

uint32_t* ArrLinkList(const ArrRec* arr, uint32_t slot, uint32_t track) {
  GroupMember members[kArrTracks];
  uint32_t n = CollectGroup(arr, slot, track, members);
  if (n == 0) return nullptr;
  // One extra slot for the kArrNoSlot terminator; the caller must release the list with
  // ArrLinkListFree.
  uint32_t* list = ArrSlotListAlloc(n + 1);
  if (list == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) list[i] = members[i].slot;
  list[n] = kArrNoSlot;
  return list;
}

void ArrLinkListFree(uint32_t* list) { ArrSlotListFree(list); }

int ArrBreakChannelLink(ArrRec* arr, uint32_t slot, uint32_t track) {
  GroupMember members[kArrTracks];
  uint32_t n = CollectGroup(arr, slot, track, members);
  // One- and two-member groups are left as they are, so a stereo pair is never split here.
  if (n < 3) return 0;
  uint32_t k = 0;
  while (k < n && members[k].slot != slot) ++k;
  // The Part is absent, for example when its head search failed or it lies outside the collected
  // group.
  if (k == n) return 0;
  // The pair {2j, 2j + 1} holding the Part leaves the group: its links to
  // the member above and below it are cleared.
  uint32_t top = k & ~1u;
  // For example, with n = 5 and the Part at k = 3, top = 2 and bottom = 3: links 1–2 and 3–4 are
  // cleared, leaving {0,1}, {2,3} and {4}. With k = 4, bottom = top = 4 and only link 3–4 is
  // cleared.
  uint32_t bottom = top + 1 < n ? top + 1 : top;
  bool cleared = false;
  // Unlink is on the left of ||, so it always runs even after an earlier link was cleared.
  if (top > 0) cleared = Unlink(arr, members[top - 1], members[top]) || cleared;
  if (bottom + 1 < n) cleared = Unlink(arr, members[bottom], members[bottom + 1]) || cleared;
  return cleared ? 1 : 0;
}

namespace {

constexpr uint32_t kBothLinks = kPartLinkNext | kPartLinkPrev;
// One mask serves both Part and track flags, which this assertion ties together.
static_assert(kBothLinks == (kTrkLinkNext | kTrkLinkPrev));

bool RecTrackHasBothLinks(const TrkRec& trk) { return trk.RecTrack != 0 && (trk.Flags & kBothLinks) == kBothLinks; }
bool RecTrackRecordsMidi(const TrkRec& trk) { return trk.RecTrack != 0 && trk.RecKind == kTakeMidi; }

template <typename Pred> bool AnyTrack(const ArrRec* arr, Pred pred) {
  for (const TrkRec& trk : arr->Trk)
    if (pred(trk)) return true;
  return false;
}

}  // namespace

int ArrHasMultiChanLinks(const ArrRec* arr) {
  if (arr == nullptr) return 0;
  // A record-track match returns at once, before the walk over every Part.
  if (AnyTrack(arr, RecTrackHasBothLinks)) return 1;
  bool found = false;
  WalkAll(arr, [&](uint32_t, uint32_t, const PartRec& part) {
    // Both bits set means the Part is linked above and below, so its group has at least three
    // members.
    found = found || (part.Flags & kBothLinks) == kBothLinks;
  });
  return found ? 1 : 0;
}

int ArrHasMidi(const ArrRec* arr) {
  if (arr == nullptr) return 0;
  if (AnyTrack(arr, RecTrackRecordsMidi)) return 1;
  bool found = false;
  WalkAll(arr, [&](uint32_t, uint32_t, const PartRec& part) {
    found = found || part.TakeKind == kTakeMidi;
  });
  return found ? 1 : 0;
}

void ArrFeatures::Add(const PartRec& part) {
  Midi = Midi || part.TakeKind == kTakeMidi;
  MultiChanLinks = MultiChanLinks || (part.Flags & kBothLinks) == kBothLinks;
  Overlaps = Overlaps || part.OverlapLink != kArrNoLink;
}

ArrFeatures ArrTrackFeatures(const ArrRec* arr) {
  // A null arrangement yields all features false.
  ArrFeatures f{};
  if (arr == nullptr) return f;
  f.Midi = AnyTrack(arr, RecTrackRecordsMidi);
  f.MultiChanLinks = AnyTrack(arr, RecTrackHasBothLinks);
  return f;
}

ArrFeatures ArrFindFeatures(const ArrRec* arr) {
  ArrFeatures f = ArrTrackFeatures(arr);
  // The track results seed the features, and Add can only set flags, never clear them; Overlaps
  // comes from Parts alone.
  WalkAll(arr, [&](uint32_t, uint32_t, const PartRec& part) { f.Add(part); });
  return f;
}

int ArrHasTempoMidiParts(const ArrRec* arr) {
  bool found = false;
  WalkAll(arr, [&](uint32_t, uint32_t, const PartRec& part) {
    // Any Part whose Take has a nonzero tick resolution for its kind is counted.
    found = found || TakeTickResolution(TakeFromRef(part.Take), part.TakeKind) != 0;
  });
  return found ? 1 : 0;
}
