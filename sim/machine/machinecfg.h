// What the simulated machine holds, read from a small ini file in the
// folder the program runs in ("QvSim.ini"):
//
//   [Machine]
//   RecorderUnits=1        recorder units on I/O ports from 0x300 (0..4)
//   ClockHold=2000         fault switch: every that many milliseconds the
//                          simulator's own clock thread is held 0.2 s, as a
//                          simulator starved of the processor (0: never)
//   LockOrder=1            the simulated kernel's check of the order in
//                          which locks are taken, on (0: off): every order
//                          it saw, the inversions first, goes to
//                          "QvSim lock order.txt" in the folder (removed
//                          as the machine starts), written anew each
//                          second something new was seen
//   Boards=Corbelle        PCI boards in slot order, blank-separated:
//                          Tavrion, Tavrion2, Corbelle, MixerIO (at most 4)
//   [Board1]               the first board (Board2 the second ...)
//   MixerDsps=0x0F         mixer DSP positions fitted (mask, 0..0xFF)
//   Input=ramp             what its inputs hear: silence, ramp, loopback
//                          or a WAV file (a path)
//   LateWake=1500          fault switch: every that many milliseconds of
//                          its inputs' running (from each start) the
//                          machine, busy elsewhere, serves the board's
//                          interrupt 0.4 s late (0: never)
//
// Every key may be left out and takes the default machine's value: one
// recorder unit and one Corbelle card with four mixer DSPs (so a file with
// only [Board1] describes that card; "Boards=" written empty gives a machine
// without boards); without the file the machine is the default one. A value
// that does not read is an error naming its key: the default is not used in
// its place; so is a board section past the boards the machine has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Profile;

namespace simmachine {

constexpr const char* kMachineConfigFile = "QvSim.ini";
constexpr int kMachineMaxUnits = 4;
constexpr int kMachineMaxBoards = 4;

struct MachineBoard {
  uint32_t boardId = 0;
  uint32_t mixerDsps = 0;  // population mask
  std::string input;       // "" (the board's own record file when there is one), "silence", "ramp", "loopback" or a path
  uint32_t lateWakeMs = 0;  // 0: served in time
};

struct MachineConfig {
  int recorderUnits = 1;
  uint32_t clockHoldMs = 0;  // 0: the clock thread is never held
  bool lockOrder = false;    // the check of the order of locks
  std::vector<MachineBoard> boards;
};

// The default machine.
MachineConfig DefaultMachineConfig();

// Reads the machine from `file` through `profile`; `present` says whether
// the file exists (without it the default is the answer). False with
// *error naming the file, section and key of the first value that does not
// read.
bool ReadMachineConfig(Profile& profile, const char* file, bool present, MachineConfig* out, std::string* error);

}  // namespace simmachine
