/*
 * Holds the single host and automation library the mixer calls through, with fallbacks so that the
 * getters always have an object. The fallback host shows nothing and has no units, and the
 * fallback library fails every call. Setting a host also points the mixer's DSP port at an adapter
 * that forwards each command block to the host current at that moment and counts the blocks it
 * refused.
 */
#include "mixer/mix/mixhost.h"

namespace {

// Until the program sets its own: no messages shown, no units.
class QuietHost : public MixHost {
 public:
  // Exclamations answer OK and questions answer No, so an open under this host drops columns whose
  // unit is missing.
  int Message(uint32_t, uint32_t kind, const char*) override {
    return kind == kMixMsgExclamation ? kMixAnswerOk : kMixAnswerNo;
  }
};

// Without the automation library every call fails.
class NoAutLib : public MixAutLib {
 public:
  int32_t SetRecordMode(uint32_t) override { return 0; }
  int32_t StartPlayRec() override { return 0; }
  int32_t StopPlayRec(uint32_t, uint32_t) override { return 0; }
  int32_t SetLocator(uint32_t, uint32_t) override { return 0; }
  int32_t CreateKnob(uint32_t, const AutKnobDesc*, AutKnobHandle*) override { return 0; }
  int32_t DeleteKnob(AutKnobHandle) override { return 0; }
  int32_t SetKnobAutomEnableMode(AutKnobHandle, uint32_t) override { return 0; }
  int32_t SetKnobValue(AutKnobHandle, int32_t, uint32_t, uint32_t) override { return 0; }
  int32_t SetKnobTrkAndIndx(AutKnobHandle, uint32_t, uint32_t) override { return 0; }
  int32_t CreateViewList(uint32_t, uint32_t, AutViewListHandle*) override { return 0; }
  int32_t AddView(AutViewListHandle, const AutView*) override { return 0; }
  int32_t DeleteAllViewLists(uint32_t) override { return 0; }
  int32_t CreatePlayLogKnobMap(int32_t, AutMapHandle*) override { return 0; }
  int32_t SetPlayLogKnobMapValue(AutMapHandle, int32_t, AutKnobHandle) override { return 0; }
  int32_t DeleteAllPlayLogKnobMaps() override { return 0; }
  int32_t CreateLog(AutLogHandle*) override { return 0; }
  int32_t GetLogKnobEventCnt(AutLogHandle, int32_t*) override { return 0; }
  int32_t GetAllLogKnobEvents(AutLogHandle, int32_t*, AutLogKnobEvent*) override { return 0; }
  int32_t CopyLog(AutLogHandle*, AutLogHandle, uint32_t, uint32_t) override { return 0; }
  int32_t ReduceLogKnobEvents(AutLogHandle, int32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  int32_t AddLogKnobEvent(AutLogHandle, const AutLogKnobEvent*) override { return 0; }
  int32_t DeleteLogKnobEvent(AutLogHandle, int32_t, uint32_t) override { return 0; }
  int32_t DeleteLog(AutLogHandle) override { return 0; }
  int32_t DeleteRecordLogKnobMap(AutMapHandle) override { return 0; }
  int32_t GetRecordLogKnobMapValue(AutMapHandle, int32_t, int32_t*, int32_t*) override { return 0; }
  int32_t GetPrvLogKnobEventFromLoc(AutLogHandle, int32_t, uint32_t, AutLogKnobEvent*) override { return 0; }
  int32_t GetNxtLogKnobEventFromLoc(AutLogHandle, int32_t, uint32_t, AutLogKnobEvent*) override { return 0; }
};

QuietHost g_quiet;
NoAutLib g_noAut;
// These are in use until MixSetHost and MixSetAutLib are called.
MixHost* g_host = &g_quiet;
MixAutLib* g_aut = &g_noAut;

// The mixer's DSP command blocks go to the host's units.
class HostDspPort : public MixDspPort {
 public:
  // The host is looked up on each block, so a later MixSetHost takes effect without the port being
  // set again.
  int Block(uint32_t unit, uint32_t dsp, uint32_t memory, uint32_t op, uint32_t address, uint32_t count,
            uint32_t* words) override {
    if (MixHostGet().DspBlock(static_cast<int>(unit), static_cast<int>(dsp), memory, op, address, count, words))
      return 1;
    ++failed;
    return 0;
  }
  // The count is never reset and is read through MixDspFailedBlocks.
  uint32_t failed = 0;
};
HostDspPort g_hostPort;

}  // namespace

// A null host restores the quiet one; the port is set again on every call.
void MixSetHost(MixHost* host) {
  g_host = host ? host : &g_quiet;
  MixSetDspPort(&g_hostPort);
}
MixHost& MixHostGet() { return *g_host; }
uint32_t MixDspFailedBlocks() { return g_hostPort.failed; }
// A null library restores the one whose calls all fail.
void MixSetAutLib(MixAutLib* lib) { g_aut = lib ? lib : &g_noAut; }
MixAutLib& MixAutLibGet() { return *g_aut; }
