// The mixer services the model calls while editing and playing.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/program/wndtable.h"
#include "mixer/arrange/services.h"
#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/mixhost.h"
#include "mixer/mix/services.h"
#include "mixer/mix/win32/mixwin.h"
#include "mixer/model/docnames.h"
#include "mixer/model/recready.h"
#include "mixer/model/settings.h"

// Services the model calls on the current mix document. Most of them forward to a MixDoc operation
// on MixCurrentDoc, and several first run MixProgramSetUp. The remaining ones update the main
// caption, the DSP allocation state, record-ready buttons in the arrange window, and automation
// takes and logs.
MixDoc* CurMixDoc() { return MixCurrentDoc(); }
int32_t MixGetPlayOffset() {
  const MixDoc* doc = MixCurrentDoc();
  // When there is no current document, the offset reads as 0.
  return doc ? doc->PlayOffset : 0;
}
void MixReallocDsp() {
  MixProgramSetUp();
  // The DSP state becomes 1 when allocation succeeds and 2 when it fails.
  MixSetDspState(MixerDspAllocate(MixCurrentDoc()) ? 1 : 2);
}
void MixSendTrkColors() { MixDocSendTrkColors(MixCurrentDoc()); }
void MixGreyUnavailableIo() { MixDocGreyUnavailableIo(MixCurrentDoc()); }
// The frame's caption names the mix while the mixer window shows it.
void MixUpdateMainCaption() {
  HWND main = static_cast<HWND>(WndTable[kMainWnd]);
  // The caption changes only while both the mixer window and the main window exist.
  if (!WndTable[kMixWnd] || !main) return;
  char path[MAX_PATH] = "";
  MixNameGet(path, sizeof path);
  const char* slash = std::strrchr(path, '\\');
  // Only the text after the last backslash is used: a path "x\y\a.mix" gives "a.mix", and an empty
  // path shows "(untitled)".
  const char* name = slash ? slash + 1 : path;
  char title[MAX_PATH + 32];
  std::snprintf(title, sizeof title, "HRL Mixer - %s", name[0] ? name : "(untitled)");
  SetWindowTextA(main, title);
}

void MixSendTempoToElems() {
  const uint32_t meter[2] = {Settings().MeterNum, Settings().MeterDen};
  MixDocSendTempo(MixCurrentDoc(), Settings().Tempo, meter);
}
void MixSendSampleRateToElems(uint32_t rate) { MixDocSendSampleRate(MixCurrentDoc(), rate); }
void MixSendTrkRecReady(MixDoc* mixer, int recTrack) {
  MixProgramSetUp();
  MixDocSendTrkRecReady(mixer, recTrack);
}
void MixSetTrkRecState(int state, int hold, int release) {
  MixProgramSetUp();
  // The state is captured before the change so the redraw below happens only when it actually
  // moves.
  const int before = MixTrkRecState();
  // When the new state is refused, nothing is sent and nothing is redrawn.
  if (!MixSetTrkRecStateValue(state, hold, release)) return;
  MixDocSendTrkRecReady(MixCurrentDoc(), 0);
  // The armed tracks' record buttons in the arrange window show whether
  // the mixer records (red) or not (black).
  if (MixTrkRecState() == before) return;
  // Audio record tracks are numbered from 1 to the count inclusive, and only those in the ready
  // state are redrawn.
  for (int32_t t = 1; t <= RecTrkCount(kRecKindAudio); ++t)
    if (RecTrkGetState(kRecKindAudio, t) == kRecTrkReady) ArrRedrawRecTrkHeaders(kRecKindAudio, t);
}
void MixLinkNativeDevice(int device, Recorder* recorder) {
  MixSetNativeDevice(device, recorder);
  MixDocSendNativeLinks(MixCurrentDoc());
}

int MixHasNatRecElem() { return MixDocHasNatRecElem(MixCurrentDoc()); }
void MixRecColumnName(MixDoc* mixer, int recTrack, char* buffer, int size) {
  MixDocRecColumnName(mixer, recTrack, buffer, size);
}
int MixStereoPartnerTrk(MixDoc* mixer, int recTrack) { return MixDocStereoPartner(mixer, recTrack); }
void MixSyncRecTrkAssign() {
  MixProgramSetUp();
  if (MixDoc* doc = MixCurrentDoc()) MixDocSyncRecTrkAssign(doc);
}
void MxaSetNowLoc(int32_t position) {
  MixProgramSetUp();
  MxaSetNowLocValue(position);
}
void MxaSetRecordMode(uint32_t mode, uint32_t flags) {
  MixProgramSetUp();
  MxaSetRecordModeValue(mode, flags);
}
void MxaStoreSetting(uint32_t value) { MxaStoreSettingValue(value); }
int MxaFreeTake(uint32_t log) {
  MixProgramSetUp();
  if (MxaTake* take = MxaTakeByLog(log)) return MxaFreeTakeRec(take);
  // A log with no take record behind it is deleted straight from the library; log 0 is skipped.
  // Both paths return 1.
  if (log) MixAutLibGet().DeleteLog(log);
  return 1;
}
uint32_t MxaTakeLog(TakeRec* take) {
  MixProgramSetUp();
  const MxaTake* t = MxaReadTake(take);
  return t ? t->Log : 0;
}
int MxaCopyTakeRange(TakeRec* destination, TakeRec* source, int32_t from, int32_t to, int32_t filter,
                     uint32_t amount) {
  MixProgramSetUp();
  // A negative start or a reversed range returns 0 before the values are cast to unsigned.
  if (from < 0 || to < from) return 0;
  return MxaCopyTakeRangeOf(destination, source, static_cast<uint32_t>(from), static_cast<uint32_t>(to), filter,
                            amount);
}
