// The program's side of the 9-pin link: the mode chosen in the main menu
// and what the transport, the locators, the record-ready changes and the
// project's time code tell the 9-pin engine in the first unit's firmware.
// The engine runs the machine; the program sends it the positions and
// states below through the senders of the engine protocol.
#pragma once

#include <cstdint>

// The 9-pin mode commands of the main menu: off, the three sync modes in
// which the transport follows the machine, and the drive mode in which the
// machine follows the transport.
enum : uint32_t {
  kNinePinModeOff = 40900,
  kNinePinModeLock = 40901,
  kNinePinModeTrigger = 40902,
  kNinePinModeVideoLock = 40903,
  kNinePinModeDrive = 40904,
};

// Engine commands the link sends (the engine gives them their meaning).
enum : uint8_t {
  kNinePinCueNow = 0x30,       // time code: the transport's now position
  kNinePinInPoint = 0x32,      // time code: the left locator
  kNinePinOutPoint = 0x33,     // time code: the right locator
  kNinePinTcStart = 0x37,      // time code: the project's time code at position 0
  kNinePinArmTrack = 0x4B,     // byte: a record track (1..32) armed
  kNinePinSafeTrack = 0x4C,    // byte: a record track (1..32) safe
  kNinePinFrameFormat = 0xBA,  // byte: the project's frame-rate code
  kNinePinMode = 0xBB,         // byte: the mode, 0 off .. 4 drive
  kNinePinBit3On = 0x87, kNinePinBit3Off = 0x88,  // play/record mode bit 3
  kNinePinBit4On = 0x89, kNinePinBit4Off = 0x8A,  // play/record mode bit 4
};

// The mode in force (kNinePinModeOff .. kNinePinModeDrive).
uint32_t& NinePinModeId();
// The record-button enable of the 9-pin window.
int& NinePinRecBtnEnable();
// A sender's result: a refused command shows its status on the 9-pin
// status line. Returns `ok`.
int NinePinReport(int ok, int status);
