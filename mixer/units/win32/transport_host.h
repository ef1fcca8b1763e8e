// The outside libraries that the transport, the control-surface link and
// MIDI reach (outside_win.cpp); the shell binds the three to the program
// (mixer/shell/win32/transport_host.cpp).
#pragma once
#include <string>
#include <vector>

#include <cstdint>

#include "mixer/model/settings.h"
#include "mixer/units/console.h"
#include "mixer/units/midiplay.h"
#include "mixer/units/services.h"
#include "mixer/units/transport.h"

// The end of the transport's play range now (the loop and the auto stop at
// the punch-out point from the play/record mode).
inline int32_t ProgramRangeEnd() {
  const uint32_t mode = Settings().PlayRecMode;
  const bool recording = TransportStateOf(TransportLampState()) == kTransportRecording;
  return TransportRangeEnd(mode & kModeLoop, recording && (mode & kModeAutoStopPunch), Locs().RightLoc);
}

// QvConInt.dll's calls; null when the library cannot be loaded.
const ConsoleLib* ProgramConsoleLib();
// qvMidRec.dll's calls; null when the library cannot be loaded (MIDI then
// compiles nothing and the transport's MIDI calls do nothing).
const MidiLibApi* ProgramMidiLib();
// The library's start with the program's time conversions, its end and its
// settings.
void ProgramMidiInit();
void ProgramMidiQuit();
void ProgramMidiSetSampleRate(uint32_t rate);
void ProgramMidiSetTimeCodeOffset(uint32_t offset);
// QvVPlayer.dll's start and stop (nothing without the library).
void ProgramVideoStart();
void ProgramVideoStop();
void ProgramVideoSetRate(uint32_t rate);
void ProgramVideoSetIni(const char* path);

// The units' sync mode while a scrub follows the 9-pin machine (40505 with
// the flags of the sync settings), the sync mode of the settings, and the
// play flags of the current sync mode (syncflags_win.cpp).
void ProgramScrubSyncMode();
void ProgramSyncMode();
void ProgramRestorePlayFlags();

// The record limit of the running recording in samples per track, 0 for
// none: arming a track while the transport plays sets it, the punch-out
// point keeps within it (transport_reclimit.cpp).
uint32_t& TransportRecLimit();
