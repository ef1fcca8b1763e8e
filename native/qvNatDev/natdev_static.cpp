// The layer bound to the recorder linked into the same program, and the
// gate-on list's block on the layer's heap: the portable build.
#include "native/qvNatDev/natdev.h"
#include "native/qvNatDev/natseg.h"

namespace {

// Aggregate-initialised in NatRecApi's member order, so each function must stay in the slot whose
// decltype names it.
const NatRecApi kStatic = {
    OpenRecorder, CloseRecorder, RecorderSetDisk0List, RecorderSetDisk1List, RecorderSetFade0List,
    RecorderSetFade1List, RecorderSetDiskRList, RecorderSetFadeCurvTable, RecorderGetStatus,
    RecorderWaitUntilIdle, RecorderGetDiskErrorStat, RecorderGetCloc, RecorderGetExpandedCloc,
    RecorderGetAudioBufMinimum, RecorderGetAudioRecTfrLocs, RecorderGetPlayListState,
    RecorderSetAudTrkCfg, RecorderSetTimeCodeStatics, RecorderSetPlayRecEndLoc,
    RecorderSetSeamlessLoopParams, RecorderPrepAudPlayBufs, RecorderStartPlayRec, RecorderStop,
    RecorderSetScrubParam, RecorderPrepScrubBufs, RecorderStartScrub, RecorderSetAsyncHoldLoc,
    RecorderNORMProcess, RecorderREMDCProcess, RecorderRenderProcess, RecorderNoiseGateScan,
    RecorderGetMaxPeak, RecorderGetNoiseGateOnList, RecorderTimeCodeSlaveArmPlayRec,
    RecorderGetClientApi,
};

}  // namespace

// Never null in this build, so Live's binding test always passes.
const NatRecApi* NatRec() { return &kStatic; }

void* NatGlobalAlloc(uint32_t bytes) { return NatHeapAlloc(bytes); }
// The heap block needs no locking: lock hands back the block itself and unlock does nothing, so
// callers' lock and unlock pairs still hold.
int32_t* NatGlobalLock(void* block) { return static_cast<int32_t*>(block); }
void NatGlobalUnlock(void*) {}
void NatGlobalFree(void* block) { NatHeapFree(block); }
