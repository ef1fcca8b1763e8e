// The transport, console and MIDI services the shell's start-up and timer
// call (the set the start-up tests stand in for).
#include "logs/services.h"
#include "mixer/model/arr.h"
#include "mixer/model/settings.h"
#include "mixer/shell/services.h"
#include "mixer/units/console.h"
#include "mixer/units/midiplay.h"
#include "mixer/units/natlink.h"
#include "mixer/units/services.h"
#include "mixer/units/transport.h"
#include "mixer/units/win32/transport_host.h"

void TransportCommand(int cmd) {
  ProgramLinksInit();
  TransportRun(cmd);
}

int32_t GetCurrentLoc() {
  const int state = TransportStateOf(TransportLampState());
  const bool moving = state == kTransportPlaying || state == kTransportRecording;
  return moving && NatLinkDeviceCount() > 0 ? NatLinkGetCloc() : Locs().NowLoc;
}

// Where the devices stop: the timer ends the range, or turns a loop pass,
// there.
int32_t TransportEndLoc() { return ProgramRangeEnd(); }

// The wind is simulated from where and when it began: no unit reports a
// position of its own while it winds, so the timer moves the now position
// at the wind's speed (never in speed steps).
int TransportWindStart(int32_t* position, uint32_t* tick) {
  TransportWindOrigin(position, tick);
  return 0;
}

int ConsoleRegister() {
  ProgramLinksInit();
  return ConsoleLinkRegister();
}

int ConsoleMotionMode() { return ConsoleMotionState(); }
void ConsoleShuttleTick() { ConsoleShuttleStep(); }

void MidiRebuildAndPrep(ArrRec* arr, int32_t position) {
  ProgramLinksInit();
  MidiRebuildAndPrepLists(arr, position);
}

void VideoSetIniFile(const char* path) { ProgramVideoSetIni(path); }

// The MIDI log library's start and settings.
void QVMIV_Init() { ProgramMidiInit(); }
void QVMIV_Quit() { ProgramMidiQuit(); }
void QVMIV_SetSampleRate(uint32_t hz) { ProgramMidiSetSampleRate(hz); }
void QVMIV_SetTimeCodeOffset(uint32_t samples) { ProgramMidiSetTimeCodeOffset(samples); }
