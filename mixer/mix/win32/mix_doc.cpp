// The document commands' way to the mix file.
#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixfile.h"
#include "mixer/mix/services.h"
#include "mixer/mix/win32/mixwin.h"
#include "mixer/mix/win32/mixwnd.h"

// The opened mix is shown when the file says its window was open, and in
// place of a mix whose window was open.
int MixOpenCurrent(const char* path) {
  MixProgramSetUp();
  MixDoc* doc = MixReadFile(path, 1);
  if (!doc) return 0;
  const bool shown = MixGetViewSize(MixCurrentDoc()) != 0;
  MixDocDestroy(MixCurrentDoc());
  MixCurrentDoc() = doc;
  MixCurrentPath() = path;
  if (shown || MixWndOpenFlag(doc)) MixCreateWnd(doc, 0);
  return 1;
}

int MixSaveCurrent(const char* path) {
  MixDoc* doc = MixCurrentDoc();
  if (!doc || !MixWriteFile(doc, path)) return 0;
  MixSnapshotStates(doc);
  MixCurrentPath() = path;
  return 1;
}

const char* MixCurrentFile() { return MixCurrentPath().c_str(); }

void MixSnapshotStates() {
  if (MixDoc* doc = MixCurrentDoc()) MixSnapshotStates(doc);
}

void MixFreeSnapshot() {
  if (MixDoc* doc = MixCurrentDoc()) MixFreeSnapshot(doc);
}

int MixElemStatesChanged() {
  MixDoc* doc = MixCurrentDoc();
  return doc ? MixIsChanged(doc) : 0;
}
