// The units' clocks and synchronisation: sync mode, master clock and
// word-clock output, the sync configuration, play flags, option flags and
// the sync status, each sent to the host-interface units through their
// unit operations. Unit arguments are unit indexes (0..3) as the main
// menu's unit groups count them.
#pragma once

#include <cstdint>

// The sync configuration a unit is sent (slot 36, seven words of which the
// units take the low 24 bits): the sample rate; the tempo (1/100 BPM); the
// frame-rate code, the burnt-in time code position and the quarter-frame
// choice one byte each (lowest first); the time-code offset's low 24 bits;
// the offset's bits above with the first two numbers of the VITC decoder
// set-up; the drop-out time in samples; the last three VITC numbers.
struct UnitSyncConfig {
  uint32_t word[7];
};
struct UnitSyncSettings {
  uint32_t rate, tempo, frameCode, tcOffset;
  int32_t dropOut, bitcPos, mtcQf48;
  int32_t vitcDec[5];
};
UnitSyncConfig UnitSyncConfigFor(const UnitSyncSettings& s);

// The choice k of a unit's master clock (40408 + 14 x unit + k) and of its
// word-clock output (40360 + 6 x unit + k); 0 for an id outside the unit's
// group.
uint32_t UnitMasterClockChoice(int unit, uint32_t id);
uint32_t UnitClockOutChoice(int unit, uint32_t id);

// The sync-mode words (slot 37): the mode bits are the sync input's number
// (0 internal .. 4 9-pin, from 40501..40505) with the flags 0x20000 (video
// synced master clock) or 0x10000 (chase); the clock word the master-clock
// choice in its low byte and the word-clock output choice in the next.
uint32_t UnitSyncModeBits(uint32_t syncIn, uint32_t flags);
uint32_t UnitClockWord(uint32_t masterClock, uint32_t clockOut);

// What the units were last sent, kept so that one unit's clock change
// goes out with the sync mode in force.
struct UnitClockState {
  uint32_t modeBits;
  uint32_t masterClock[4];
  uint32_t clockOut[4];
};
UnitClockState& UnitClocks();
// Sends unit `unit` (0..3) its sync mode and clocks; 1 when it has no host
// interface (nothing to send) or took them.
int UnitSendClocks(int unit);
