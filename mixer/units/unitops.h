// The operations of a host-interface DSP unit: one table for all host units,
// each slot turning its arguments into the driver's DSP pass-through calls.
// A failed call in a slot with an error code ends the program through the
// DSP function error report with that code; the slot then returns 0.
#pragma once

#include <cstdint>

#include "mixer/units/unitdev.h"

// Pass-through codes.
enum : uint32_t {
  // Each is passed as the ioctl code of UnitDevApi; kPtData carries the program and L56 image
  // bytes.
  kPtData = 0x83AE3100,
  kPtCompletion = 0x83AE3104,
  kPtBlock = 0x83AE3108,
  kPtNinePinReply = 0x83AE3118,
  // Carries the program size word, and also the data after a header: the write block, command
  // lists and the command-11 block.
  kPtSize = 0x83AE3120,
  kPtLoadStart = 0x83AE3200,
  kPtLoadL56 = 0x83AE3300,
  kPtHwVersion = 0x83AE3324,
  kPtMixRead = 0x83AE3408,
  kPtMixWrite = 0x83AE3548,
  kPtCloc = 0x83AE3604,
  // Returns one status word whose low 6 bits are nonzero while the unit is busy.
  kPtStatus = 0x83AE3704,
  kPtCmdRead = 0x83AE3820,
  kPtCommand = 0x83AE3824,
  kPtLocked = 0x83AE3828,
  kPtReadWords = 0x83AE3838,
  kPtNinePin = 0x83AE3900,
  // Family requests start with a command number word followed by parameter words; several codes
  // share it.
  kPtFamily = 0x83AE3920,
  // The play family shares the layout of kPtFamily: command word, then parameters.
  kPtPlay = 0x83AE3A20,
  kPtBlockCmd = 0x83AE3B24,
  kPtBlockWrite = 0x83AE3B20,
  kPtBlockRead = 0x83AE3B34,
  kPtStop = 0x83AE3C00,
  kPtBootL56 = 0x83AE3D00,
  kPtGo = 0x83AE3E00,
};

// Message ids of the start-up slots.
enum : uint32_t { kMsgUnitComm = 153, kMsgDspFile = 158, kMsgDspMemory = 192 };

// The 9-pin exchange's error codes; they are reported, not fatal.
enum : int { kNinePinIoFailed = 358, kNinePinTooLong = 359 };

// Sample rates with a rate code (0..10); -1 for others.
int UnitRateCode(uint32_t rate);
// The speed word: speed (1/100 percent units, 10000 = normal) x 8388608 /
// 10000, rounded to the nearest.
uint32_t UnitSpeedWord(uint32_t speed);

// Filled by the get-flags slot from a three-word reply.
struct UnitFlags {
  uint32_t flag;
  // Reply word 2 shifted 24 bits above word 1, kept to the low 48 bits.
  uint64_t value;  // 48 bits
  // Bits 11 to 13 of reply word 2.
  uint32_t field;  // 3 bits
};

// The trailing numbers give each slot's place, which the kUnitOps initializer follows. Slots 1 to
// 5 and 55 return a message id (0 on success); the 9-pin slot returns a byte count; the rest
// return 1 or 0.
struct UnitOps {
  int (*close)(UnitHandle h);                                          // 0
  uint32_t (*UnitOpReset)(UnitHandle h);                                     // 1
  uint32_t (*UnitOpGetHwVersion)(UnitHandle h, uint32_t* kind);              // 2
  uint32_t (*UnitOpLoadProgram)(UnitHandle h, const char* file);               // 3
  // The time-out is set to 2000 ms again after the load, whatever the result.
  uint32_t (*UnitOpLoadL56)(UnitHandle h, const char* file, uint32_t timeoutMs);  // 4 (0: 300000)
  uint32_t (*UnitOpLoadL56Boot)(UnitHandle h, const char* file);               // 5
  int (*UnitOpMemTest)(UnitHandle h);                                        // 6
  int (*UnitOpCmd18)(UnitHandle h, uint32_t* hwId, uint32_t* property);      // 7
  int (*UnitOpReadWords)(UnitHandle h, uint32_t address, uint32_t* words, uint32_t count);  // 8
  int (*UnitOpWriteBlock)(UnitHandle h, const uint32_t header[3], const uint8_t data[256]);  // 9
  int (*blkSetup)(UnitHandle h);                                       // 10
  int (*blkWrite)(UnitHandle h, uint32_t sector, const uint8_t data[512]);  // 11
  int (*blkRead)(UnitHandle h, uint32_t sector, uint8_t data[512]);   // 12
  int (*blk4)(UnitHandle h, uint32_t arg);                             // 13
  int (*blkReadN)(UnitHandle h, uint32_t sector, uint32_t n, uint8_t* data);  // 14
  int (*blk6)(UnitHandle h, uint32_t arg);                             // 15
  int (*blk7)(UnitHandle h, uint32_t arg);                             // 16
  int (*UnitOpGetStatus)(UnitHandle h, uint32_t* status);                    // 17
  // Ends the program with code 90 when the unit stays busy through 1000 pauses of 10 ms.
  int (*UnitOpWaitIdle)(UnitHandle h);                                       // 18
  int (*UnitOpGetFlags)(UnitHandle h, UnitFlags* flags);                     // 19
  int (*UnitOpGetCloc)(UnitHandle h, int64_t* location);                     // 20
  int (*UnitOpGetExpandedCloc)(UnitHandle h, int64_t* location);             // 21
  int (*UnitOpReadN)(UnitHandle h, uint32_t* words, uint32_t n);             // 22
  int (*UnitOpGetSerial)(UnitHandle h, char* text, int size);                // 23
  int (*UnitOpLockedTransfer)(UnitHandle h, const void* in, uint32_t inLen, void* out, uint32_t outLen);  // 24
  int (*UnitOpGetSyncStatus)(UnitHandle h, uint32_t reply[3]);               // 25
  int (*UnitOpCmd13)(UnitHandle h);                                          // 26
  int (*UnitOpGetInfo264)(UnitHandle h, uint8_t reply[264]);                 // 27
  int (*UnitOpCmd18b)(UnitHandle h, uint32_t* word);                         // 28
  int (*UnitOpDumpMemory)(UnitHandle h, const char* file);                   // 29
  int (*UnitOpGetDebugStatus)(UnitHandle h, uint32_t* word);                 // 30
  // Packs the list itself from 4-word entries and sends a command-31 header; the next slot takes a
  // ready header and byte list.
  int (*cmdList)(UnitHandle h, const uint32_t* entries, uint32_t count);  // 31
  int (*UnitOpSendCmdList)(UnitHandle h, const uint32_t header[5], const uint8_t* list, uint32_t count);  // 32
  int (*UnitOpSetSrate)(UnitHandle h, uint32_t flag, uint32_t rate, uint32_t speed);  // 33
  int (*UnitOpSetVideoSync)(UnitHandle h, uint32_t flag);                    // 34
  int (*UnitOpSetOptionFlags)(UnitHandle h, uint32_t flags, int addBit1);    // 35
  int (*UnitOpSetSync)(UnitHandle h, const uint32_t config[7]);              // 36
  int (*UnitOpSetSyncMode)(UnitHandle h, uint32_t mode, uint32_t clock);     // 37
  int (*UnitOpCmd4)(UnitHandle h);                                           // 38
  int (*UnitOpSetPlayFlags)(UnitHandle h, uint32_t flags);                   // 39
  int (*UnitOpLocate)(UnitHandle h, int64_t position);                       // 40
  int (*UnitOpCmd8)(UnitHandle h);                                           // 41
  int (*UnitOpCmd11Block)(UnitHandle h, const void* block, uint32_t size);   // 42
  int (*UnitOpCmd23)(UnitHandle h);                                          // 43
  int (*UnitOpSetPlayRecEndLoc)(UnitHandle h, int64_t end);                  // 44
  int (*UnitOpSetLoop)(UnitHandle h, const uint32_t params[8]);              // 45
  // Returns 1 plus the data byte count, or 0 after recording 358 or 359.
  int (*UnitOpNinePinIo)(UnitHandle h, const uint8_t* request, uint32_t length, uint8_t* reply,
                   uint32_t capacity);                                 // 46
  int (*UnitOpPrepPlayBufs)(UnitHandle h, const uint32_t params[9]);         // 47
  int (*UnitOpStartPlayRec)(UnitHandle h);                                   // 48
  int (*UnitOpLink)(UnitHandle h, uint32_t* cookie, int out);                // 49
  int (*UnitOpGo)(UnitHandle h);                                             // 50
  int (*UnitOpCmdA3)(UnitHandle h);                                          // 51
  int (*UnitOpTimeCodeSlaveArm)(UnitHandle h, const uint32_t params[3]);     // 52
  int (*UnitOpStop)(UnitHandle h);                                           // 53
  int (*UnitOpCmd9Read)(UnitHandle h, uint32_t* reply, uint32_t words);      // 54
  // Returns kMsgUnitComm or 0, like the start-up slots.
  uint32_t (*UnitOpCmd10Read)(UnitHandle h, uint8_t reply[16]);              // 55
  int (*UnitOpCmdA7)(UnitHandle h);                                          // 56
  int (*UnitOpCmdA8)(UnitHandle h, const uint32_t params[6]);                // 57
  int (*UnitOpCmdA9)(UnitHandle h, const uint32_t params[4]);                // 58
  int (*UnitOpCmdA10)(UnitHandle h, const uint32_t params[7]);               // 59
  int (*UnitOpSetScrubLoc)(UnitHandle h, int64_t location, int32_t speed);   // 60
  int (*UnitOpPrepScrubBufs)(UnitHandle h);                                  // 61
  int (*UnitOpStartScrub)(UnitHandle h);                                     // 62
  int (*UnitOpMixDspWrite)(UnitHandle h, uint32_t address, uint32_t value, uint16_t* reply);  // 63
  int (*UnitOpMixDspRead)(UnitHandle h, uint8_t reply[10]);                  // 64
};
// Every field is a function pointer, so a slot added or lost without updating the table breaks
// this check at compile time.
static_assert(sizeof(UnitOps) == 65 * sizeof(void*), "65 slots");

// Defined in unitops.cpp.
extern const UnitOps kUnitOps;
// The error code of the last 9-pin exchange that failed (358 or 359).
int UnitNinePinError();
