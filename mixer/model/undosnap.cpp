#include "undosnap.h"

#include <cstring>

#include "arrheap.h"
#include "blockheap.h"
#include "host.h"
#include "common/util/strtab.h"
#include "undo.h"

// Invariants of a SnapList: entries above top_ are null; entries
// current_+1..top_ are the states that Redo goes forward through; equal
// pointers only ever sit in consecutive entries, and a block is freed when
// the last entry holding it lets go.

namespace {

// Bytes of the live list that may be read: its own count decides, but never
// beyond the heap block that holds it (a damaged count reads no further).
template <class Snapshot>
uint32_t ReadableBytes(const Snapshot* list, typename SnapList<Snapshot>::BytesOf bytesOf) {
  uint32_t want = bytesOf(list);
  uint32_t have = BlockHeap::Size(list);
  return want < have ? want : have;
}

uint32_t ArrBytes(const UndoSnapshot* arr) { return ArrBlockSize(arr->PartCount); }

uint32_t MrkBytes(const MrkSnapshot* list) { return MrkBlockSize(list->Count); }

}  // namespace

template <class Snapshot>
Snapshot* SnapList<Snapshot>::Copy(const Snapshot* live) {
  if (live == nullptr) return nullptr;
  uint32_t bytes = ReadableBytes(live, bytesOf_);
  Snapshot* current = entry_[current_];
  if (current_ > 0 && current != nullptr && bytesOf_(current) == bytesOf_(live) &&
      std::memcmp(current, live, bytes) == 0)
    return current;
  auto* copy = static_cast<Snapshot*>(heap_.Alloc(bytesOf_(live)));
  if (copy != nullptr) std::memcpy(copy, live, bytes);
  return copy;
}

template <class Snapshot>
void SnapList<Snapshot>::Release(uint32_t i) {
  Snapshot* block = entry_[i];
  entry_[i] = nullptr;
  if (block == nullptr) return;
  for (uint32_t j = 1; j <= kUndoMaxLevels; ++j)
    if (entry_[j] == block) return;  // another entry still shares it
  heap_.Free(block);
}

template <class Snapshot>
void SnapList<Snapshot>::Forget() {
  for (Snapshot*& entry : entry_) entry = nullptr;
  current_ = top_ = 0;
}

template <class Snapshot>
void SnapList<Snapshot>::ReleaseAbove(uint32_t i) {
  while (top_ > i) Release(top_--);
}

// The array is full: the oldest entry goes, the others move down one.
template <class Snapshot>
void SnapList<Snapshot>::ShiftDown() {
  if (top_ == 0) return;
  Release(1);
  for (uint32_t j = 1; j < top_; ++j) entry_[j] = entry_[j + 1];
  entry_[top_] = nullptr;
}

template <class Snapshot>
int SnapList<Snapshot>::Store(const Snapshot* live, uint32_t levels) {
  Snapshot* snapshot = Copy(live);
  if (snapshot == nullptr) return 0;
  if (current_ < levels) {
    ReleaseAbove(current_);
    entry_[++current_] = snapshot;
    top_ = current_;
  } else {
    ShiftDown();
    entry_[current_] = snapshot;
  }
  return 1;
}

// A snapshot's block may hold more slots than the live block: the live one
// is grown (it may move) before anything is copied into it.
template <class Snapshot>
int SnapList<Snapshot>::GrowToHold(Snapshot** live, const Snapshot* snapshot) {
  uint32_t bytes = bytesOf_(snapshot);
  if (*live != nullptr && BlockHeap::Size(*live) >= bytes) return 1;
  auto* grown = static_cast<Snapshot*>(heap_.Grow(*live, bytes));
  if (grown == nullptr) return 0;
  *live = grown;
  return 1;
}

template <class Snapshot>
void SnapList<Snapshot>::PutBack(Snapshot** live, const Snapshot* snapshot) {
  std::memcpy(*live, snapshot, bytesOf_(snapshot));
}

template <class Snapshot>
int SnapList<Snapshot>::PrepareStep(Snapshot** live, int keep, int restore, uint32_t levels) {
  if (current_ == 0) return 1;
  // The entry put back below is the one current now, even when the store
  // shifts it down one place.
  const Snapshot* back = entry_[current_];
  if (keep && current_ == top_) {
    Snapshot* present = Copy(*live);
    if (present == nullptr) return 0;
    if (top_ < levels) {
      entry_[++top_] = present;
    } else {
      ShiftDown();
      entry_[top_] = present;
      --current_;
    }
  }
  return restore ? GrowToHold(live, back) : 1;
}

template <class Snapshot>
void SnapList<Snapshot>::FinishStep(Snapshot** live, int keep, int restore) {
  if (!keep) ReleaseAbove(current_);
  if (current_ == 0) return;
  if (restore) PutBack(live, entry_[current_]);
  if (keep) {
    --current_;
  } else {
    Release(current_);
    top_ = current_ = current_ - 1;
  }
}

template <class Snapshot>
int SnapList<Snapshot>::PrepareRedo(Snapshot** live) {
  if (top_ < current_ + 2) return 1;
  return GrowToHold(live, entry_[current_ + 2]);
}

template <class Snapshot>
void SnapList<Snapshot>::FinishRedo(Snapshot** live) {
  if (top_ < current_ + 2) return;
  PutBack(live, entry_[current_ + 2]);
  ++current_;
}

template <class Snapshot>
void SnapList<Snapshot>::Drop(uint32_t n) {
  for (uint32_t i = 0; i < n && top_ > 0; ++i) FinishStep(nullptr, 0, 0);
}

template class SnapList<UndoSnapshot>;
template class SnapList<MrkSnapshot>;

SnapList<UndoSnapshot>& ArrSnaps() {
  static SnapList<UndoSnapshot> list(ArrHeap, ArrBytes);
  return list;
}

SnapList<MrkSnapshot>& MrkSnaps() {
  static SnapList<MrkSnapshot> list(MrkHeap, MrkBytes);
  return list;
}

namespace {

void ShowHeapFailure() { MessageBoxById(nullptr, IDS_HEAP_ALLOC_FAILED, kMbWarnOk); }

template <class Snapshot>
int StoreLive(SnapList<Snapshot>& snaps, const Snapshot* live) {
  if (live == nullptr || !snaps.Store(live, UndoLevelCount())) {
    ShowHeapFailure();
    return 0;
  }
  return 1;
}

template <class Snapshot>
int StepLive(SnapList<Snapshot>& snaps, Snapshot** live, int keep, int restore) {
  if (!snaps.PrepareStep(live, keep, restore, UndoLevelCount())) {
    ShowHeapFailure();
    return 0;
  }
  snaps.FinishStep(live, keep, restore);
  return 1;
}

template <class Snapshot>
int RedoLive(SnapList<Snapshot>& snaps, Snapshot** live) {
  if (!snaps.PrepareRedo(live)) {
    ShowHeapFailure();
    return 0;
  }
  snaps.FinishRedo(live);
  return 1;
}

}  // namespace

int UndoSnapStore(const ArrRec* arr) { return StoreLive(ArrSnaps(), arr); }
int MrkSnapStore(const MrkList* list) { return StoreLive(MrkSnaps(), list); }

int UndoSnapStep(ArrRec** arr, int keep, int restore) { return StepLive(ArrSnaps(), arr, keep, restore); }
int MrkSnapStep(MrkList** list, int keep, int restore) { return StepLive(MrkSnaps(), list, keep, restore); }
int UndoSnapRedo(ArrRec** arr) { return RedoLive(ArrSnaps(), arr); }
int MrkSnapRedo(MrkList** list) { return RedoLive(MrkSnaps(), list); }

void UndoSnapDrop(uint32_t n) { ArrSnaps().Drop(n); }
void MrkSnapDrop(uint32_t n) { MrkSnaps().Drop(n); }
