// The simulated machine as one process-wide instance inside QvSim.dll: the
// simulated kernel with the driver loaded and the boards and units on its
// bus. The device library reaches it through the three Win32-shaped calls
// of qvsim.cpp; tests and tools shape it through these functions (every
// kernel and simulation function is exported by QvSim.dll as well).
#pragma once
struct DRIVER_OBJECT;
#include "sim/units/hostunit.h"
#include "sim/units/ninepin.h"
#include "sim/units/transport.h"

#include <cstdint>
#include <string>

namespace simpcidsp {
class HostInterface;
class StreamEngine;
}

namespace simmachine {

// The machine the device library finds when no test shaped it: the one
// "QvSim.ini" in the current folder describes (machinecfg.h), else a
// recorder unit of the second port generation on eight I/O ports at 0x300
// (Qvdev0) and a Corbelle card with four mixer DSPs (Qvcbl0). A file that
// does not read (a value, or the WAV file an Input names) leaves the
// machine without units and boards, and says why on the standard error and
// in MachineConfigError. What each unit is told of clocks and sync goes to
// "QvSim unit <n> settings.txt" in the current folder, what the 9-pin
// engine hears to "QvSim unit 1 9-pin.txt" (both made anew). Started at the first open; nothing when already
// running. True when this call read the configuration.
bool StartDefault();
const std::string& MachineConfigError();
// A fresh machine: the driver unloaded, everything removed, the kernel
// reset, the driver loaded again with no boards.
void Reset();
// The driver unloaded and every board and unit removed.
void Shutdown();
// The simulated kernel's check of the order in which locks are taken
// (km::CheckLockOrder), on from now until the next Reset: it sees the
// kernel's locks and the DPCs, and the machine's, its clock thread's, the
// boards' and the units' locks. LockOrderInversions: what it found, each
// "<held> then <taken>; ", "" when nothing (kept past a Shutdown).
// LockOrdersSeen: every order it saw, one a line.
void CheckLockOrder();
std::string LockOrderInversions();
std::string LockOrdersSeen();
bool Running();
DRIVER_OBJECT* Driver();
// A recorder unit on eight I/O ports at `port`, arrived on the bus.
// The first unit added carries the machine's 9-pin engine.
simunit::HostUnit* AddIoUnit(simunit::Generation generation, uint64_t port);
// The 9-pin engine of unit 1; null before a unit was added.
simunit::NinePinEngine* NinePin();
// The transport of the firmware of the unit added `index`-th (0-based);
// null when there is no such unit.
simunit::UnitTransport* UnitTransportOf(int index);

// A PCI DSP board of the Tavrion family in the next slot, arrived as a
// board comes up: its DSP runs no program until someone boots it (the
// device library's open, with the images it carries, or BootPciBoard).
// Its 16-channel stream engine runs on the machine's clock
// (real time, a block whenever the board's rate has made 64 frames). What
// it plays goes to "QvSim board <n> play.wav" in the current folder; when
// "QvSim board <n> record.wav" is there, its inputs hear that file. The
// engine stays the machine's; tests may change its input and drift.
simpcidsp::StreamEngine* AddPciBoard(uint32_t boardId);
// Boots the board added `index`-th (0-based) through the driver's boot
// request with a firmware image of the simulated DSP, as a maintenance
// tool would (the device library carries no image for the Mixer I/O
// board). False when there is no such board or its firmware did not start.
bool BootPciBoard(int index);
// The host interface and firmware of the PCI board added `index`-th
// (0-based), for its fault switches and mixer DSPs; null when there is none.
simpcidsp::HostInterface* PciBoardInterface(int index);

}  // namespace simmachine
