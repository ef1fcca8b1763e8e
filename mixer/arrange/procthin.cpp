/*
 * Fills each thinning entry's new Automation Take by copying [From, From+Length) of its source
 * Take through the installed copier. The filter value is passed only when FilterOn is set, else
 * -1. The routine stops with 0 at the first failure.
 */
#include "mixer/arrange/procthin.h"
#include "mixer/arrange/seamtable.h"

namespace {
ThinCopyFn g_copy = nullptr;
}  // namespace

void ThinSetCopier(ThinCopyFn fn) { g_copy = fn; }
const SeamEntry kThinCopierSeamEntry("ThinSetCopier", [] { return g_copy != nullptr; });

int ProcThinAutomation(ThinList* list) {
  if (list == nullptr || g_copy == nullptr || list->Count < 0 || list->Count > kThinEntryMax) return 0;
  for (int32_t i = 0; i < list->Count; ++i) {
    const ThinEntry& e = list->Entry[i];
    const uint64_t to = uint64_t{e.From} + e.Length;
    // An end past 32 bits cannot be passed to the copier, so the whole run fails.
    if (to > UINT32_MAX) return 0;
    const int32_t filter = list->FilterOn ? e.FilterValue : -1;
    if (!g_copy(e.NewTake, e.SourceTake, e.From, static_cast<uint32_t>(to), filter, list->ThinAmount)) return 0;
  }
  return 1;
}
