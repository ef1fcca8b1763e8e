// qvMidRec.dll bound by its decorated export names, loaded on first use from
// the program's folder. The library hands its logs, view lists and event
// nodes out as pointer-sized handles that carry 32-bit values; MIDI keeps
// them as those values.
#include <windows.h>

#include "mixer/model/musical.h"
#include "common/util/win32/sysutil.h"
#include "mixer/units/win32/transport_host.h"

namespace {

using Handle = void*;

// Table of entry points into qvMidRec.dll, filled by the binder in Dll(). Every call uses the
// WINAPI convention and returns an int32_t status, which kApi passes back unchanged. Calls that
// create something write a pointer-sized handle through a Handle* out-parameter.
struct MidiDll {
  // Receives the MidiInitRecord that holds the program's two time conversions (see
  // ProgramMidiInit).
  int32_t(WINAPI* init)(const MidiInitRecord*);
  int32_t(WINAPI* quit)();
  int32_t(WINAPI* setSampleRate)(uint32_t);
  int32_t(WINAPI* setTimeCodeOffset)(uint32_t);
  int32_t(WINAPI* createLog)(Handle*, uint32_t);
  int32_t(WINAPI* deleteLog)(Handle);
  int32_t(WINAPI* addLogEvent)(Handle, const MidiLogEvent*);
  int32_t(WINAPI* deleteAllLogEvents)(Handle);
  int32_t(WINAPI* getLogEventCnt)(Handle, int32_t*);
  int32_t(WINAPI* getAllLogEvents)(Handle, int32_t*, MidiLogEvent*);
  // Fills *out with an event and writes a node handle, which nextEvent then takes to continue from
  // that event.
  int32_t(WINAPI* firstEvent)(Handle, uint8_t, uint32_t, MidiLogEvent*, Handle*);
  int32_t(WINAPI* nextEvent)(Handle, uint8_t, MidiLogEvent*, Handle*);
  int32_t(WINAPI* createViewList)(uint32_t, uint32_t, Handle*);
  int32_t(WINAPI* deleteAllViewLists)(uint32_t);
  int32_t(WINAPI* addView)(Handle, const MidiView*);
  int32_t(WINAPI* setRecordMode)(uint32_t);
  int32_t(WINAPI* setSeamlessLoopParams)(uint32_t, uint32_t, uint32_t, uint32_t);
  int32_t(WINAPI* buildPlaylists)();
  int32_t(WINAPI* setRecordEnable)();
  int32_t(WINAPI* prepPlayBufs)(uint32_t);
  int32_t(WINAPI* startPlayRec)();
  int32_t(WINAPI* stopPlayRec)(uint32_t, uint32_t);
  int32_t(WINAPI* convertRecordlistsIntoLogs)(uint32_t);
};


// Every call into the library goes through Dll(), and callers treat a null result as the library
// being unavailable.
const MidiDll* Dll() {
  return BindLibraryOnce<MidiDll>("qvMidRec.dll", [](HMODULE lib, MidiDll& d) {
    // The && chain stops at the first export that fails to bind, so the lambda succeeds only when
    // all 23 exports are found. On 32-bit stdcall, the @N suffix is the argument size in bytes
    // (firstEvent: 5 four-byte arguments, so @20). A change to a signature above must therefore
    // change its name here too.
    return
      BindExport(lib, d.init, "_QVMIV_Init@4") && BindExport(lib, d.quit, "_QVMIV_Quit@0") &&
      BindExport(lib, d.setSampleRate, "_QVMIV_SetSampleRate@4") &&
      BindExport(lib, d.setTimeCodeOffset, "_QVMIV_SetTimeCodeOffset@4") &&
      BindExport(lib, d.createLog, "_QVMIV_CreateLog@8") && BindExport(lib, d.deleteLog, "_QVMIV_DeleteLog@4") &&
      BindExport(lib, d.addLogEvent, "_QVMIV_AddLogEvent@8") &&
      BindExport(lib, d.deleteAllLogEvents, "_QVMIV_DeleteAllLogEvents@4") &&
      BindExport(lib, d.getLogEventCnt, "_QVMIV_GetLogEventCnt@8") &&
      BindExport(lib, d.getAllLogEvents, "_QVMIV_GetAllLogEvents@12") &&
      BindExport(lib, d.firstEvent, "_QVMIV_GetLogFirstEqualOrNxtEventFromTickPos@20") &&
      BindExport(lib, d.nextEvent, "_QVMIV_GetLogNxtEvent@16") &&
      BindExport(lib, d.createViewList, "_QVMIV_CreateViewList@12") &&
      BindExport(lib, d.deleteAllViewLists, "_QVMIV_DeleteAllViewLists@4") &&
      BindExport(lib, d.addView, "_QVMIV_AddView@8") && BindExport(lib, d.setRecordMode, "_QVMIV_SetRecordMode@4") &&
      BindExport(lib, d.setSeamlessLoopParams, "_QVMIV_SetSeamlessLoopParams@16") &&
      BindExport(lib, d.buildPlaylists, "_QVMIV_BuildPlaylists@0") &&
      BindExport(lib, d.setRecordEnable, "_QVMIV_SetRecordEnable@0") &&
      BindExport(lib, d.prepPlayBufs, "_QVMIV_PrepPlayBufs@4") &&
      BindExport(lib, d.startPlayRec, "_QVMIV_StartPlayRec@0") &&
      BindExport(lib, d.stopPlayRec, "_QVMIV_StopPlayRec@8") &&
      BindExport(lib, d.convertRecordlistsIntoLogs, "_QVMIV_ConvertRecordlistsIntoLogs@4");
  });
}

// H widens a 32-bit value into a handle, and V keeps only the low 32 bits. For example,
// V(H(0x1234)) gives 0x1234, but a handle above 32 bits would lose its high half in V.
Handle H(uint32_t v) { return reinterpret_cast<Handle>(static_cast<uintptr_t>(v)); }
uint32_t V(Handle h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

// Aggregate initialisation is positional, so these lambdas must stay in the same order as
// MidiLibApi's fields. None of them checks Dll() for null; they rely on kApi being reachable only
// through ProgramMidiLib.
const MidiLibApi kApi = {
    [](MidiLogHandle* out, uint32_t res) {
      // h starts null, so the caller gets 0 if createLog leaves it unwritten. *out is written even
      // when r reports failure.
      Handle h = nullptr;
      const int32_t r = Dll()->createLog(&h, res);
      *out = V(h);
      return r;
    },
    [](MidiLogHandle log) { return Dll()->deleteLog(H(log)); },
    [](MidiLogHandle log, const MidiLogEvent* e) { return Dll()->addLogEvent(H(log), e); },
    [](MidiLogHandle log) { return Dll()->deleteAllLogEvents(H(log)); },
    [](MidiLogHandle log, int32_t* n) { return Dll()->getLogEventCnt(H(log), n); },
    [](MidiLogHandle log, int32_t* n, MidiLogEvent* out) { return Dll()->getAllLogEvents(H(log), n, out); },
    [](MidiLogHandle log, uint8_t kind, uint32_t position, MidiLogEvent* out, MidiEventHandle* node) {
      Handle h = nullptr;
      // The node written here is what the next lambda passes to nextEvent, so walking a log means
      // one first call and then repeated next calls.
      const int32_t r = Dll()->firstEvent(H(log), kind, position, out, &h);
      *node = V(h);
      return r;
    },
    [](MidiEventHandle node, uint8_t kind, MidiLogEvent* out, MidiEventHandle* next) {
      Handle h = nullptr;
      // *next is written whatever r is, so the walk's end must be judged from r or the node value.
      const int32_t r = Dll()->nextEvent(H(node), kind, out, &h);
      *next = V(h);
      return r;
    },
    [](uint32_t track, uint32_t isRecord, MidiViewListHandle* out) {
      Handle h = nullptr;
      // Same out-handle pattern as createLog; the track and record flag pass straight through.
      const int32_t r = Dll()->createViewList(track, isRecord, &h);
      *out = V(h);
      return r;
    },
    [](uint32_t isRecord) { return Dll()->deleteAllViewLists(isRecord); },
    [](MidiViewListHandle list, const MidiView* view) { return Dll()->addView(H(list), view); },
    [](uint32_t mode) { return Dll()->setRecordMode(mode); },
    [](uint32_t e, uint32_t s, uint32_t n, uint32_t p) { return Dll()->setSeamlessLoopParams(e, s, n, p); },
    [] { return Dll()->buildPlaylists(); },
    [] { return Dll()->setRecordEnable(); },
    [](uint32_t p) { return Dll()->prepPlayBufs(p); },
    [] { return Dll()->startPlayRec(); },
    [](uint32_t f, uint32_t p) { return Dll()->stopPlayRec(f, p); },
    [](uint32_t f) { return Dll()->convertRecordlistsIntoLogs(f); },
};

// The program's time conversions for the library's Midi Takes with a
// recorded tempo.
int32_t WINAPI SpanToTicks(uint32_t startLo, uint32_t, uint32_t resolution, uint32_t endLo, uint32_t) {
  // Only startLo, resolution and endLo reach LocSpanToMidiTicks, reinterpreted as signed. The two
  // unnamed words are ignored. The signature has to match the MidiInitRecord field it is stored
  // in.
  return static_cast<int32_t>(LocSpanToMidiTicks(static_cast<int32_t>(startLo), static_cast<int32_t>(resolution),
                                                 static_cast<int32_t>(endLo)));
}
// Like SpanToTicks, this drops the unnamed word and hands ticks through without conversion.
uint32_t WINAPI TicksToLoc(uint32_t startLo, uint32_t, uint32_t resolution, uint32_t ticks) {
  return static_cast<uint32_t>(
      MidiTicksToLocEnd(static_cast<int32_t>(startLo), static_cast<int32_t>(resolution), ticks));
}

}  // namespace

// Returning null when binding fails lets callers skip MIDI work entirely instead of calling
// through an empty table.
const MidiLibApi* ProgramMidiLib() { return Dll() ? &kApi : nullptr; }

void ProgramMidiInit() {
  // Static storage keeps the record at one address for the whole run, so the pointer given to init
  // stays valid after this function returns.
  static const MidiInitRecord record{SpanToTicks, TicksToLoc};
  // Without the library these setters do nothing, and the library's status is discarded.
  if (Dll()) Dll()->init(&record);
}

void ProgramMidiQuit() {
  if (Dll()) Dll()->quit();
}

void ProgramMidiSetSampleRate(uint32_t rate) {
  if (Dll()) Dll()->setSampleRate(rate);
}

void ProgramMidiSetTimeCodeOffset(uint32_t offset) {
  if (Dll()) Dll()->setTimeCodeOffset(offset);
}
