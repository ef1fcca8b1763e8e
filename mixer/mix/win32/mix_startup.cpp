// The mixer at start-up and shutdown: element libraries, the current
// document, the save prompt.
#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/mixfile.h"
#include "mixer/mix/services.h"
#include "mixer/mix/win32/mixwin.h"
#include "mixer/mix/win32/winlib.h"
#include "common/util/strtab.h"

void MixIdleTick(MixDoc* mixer) { MixDocIdleRefresh(mixer); }
void MixCheckDspLimitTick() { MixCheckDspLimit(); }
void QVMXA_SetLocator(int32_t position) {
  MixProgramSetUp();
  MxaLocate(position);
}
void MixLoadElemLibs(const char* folder) {
  MixProgramSetUp();
  static Win32ElemLoader loader;
  ScanElementFolder(loader, folder);
}
void MixFreeElemLibs() { FreeElementLibraries(); }
void MixDocCreateCurrent() {
  MixProgramSetUp();
  MixDocDestroyCurrent();
  MixCurrentDoc() = MixDocCreate(1);
  MixCurrentPath().clear();
}
void MixDocDestroyCurrent() {
  MixDocDestroy(MixCurrentDoc());
  MixCurrentDoc() = nullptr;
}
// At shutdown the document's elements have left their DSPs: no mixer DSP
// keeps running records of them, whether or not its card's reset follows.
void MixDspLayoutFree() { MixDspStopAll(); }
int MixOfferSave() {
  MixDoc* doc = MixCurrentDoc();
  if (!doc || !MixIsChanged(doc)) return 1;
  const int answer = MixHostGet().Message(IDS_SAVE_MIX_CHANGES, kMixMsgYesNoCancel, nullptr);
  if (answer == kMixAnswerCancel) return 0;
  if (answer != kMixAnswerYes) return 1;
  // A mix that has no file yet is saved through the document commands'
  // Save As; closing waits for it.
  if (MixCurrentPath().empty()) return 0;
  if (!MixWriteFile(doc, MixCurrentPath().c_str())) return 0;
  MixSnapshotStates(doc);
  return 1;
}
// The record-ready lamps of a recording (the armed tracks' record buttons
// and the native record elements): 2 lit while the punch range records, 1
// armed before and after it.
void MixSetRecLamps(int state) { MixSetTrkRecState(state, 0, 0); }
