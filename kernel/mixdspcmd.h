// The mixer DSPs' command words on a card. A PCI card's DSP program takes
// commands through the card's pass-through codes (command number =
// (code - 0x83AE3000) / 4); the four below reach the memories of the
// card's mixer DSPs. A command's first word says where: the DSP's position
// on the card (bits 0..2) and the memory (bits 4..6: the element area
// types 0, 1, 2 program, 3 sample, 5 two-bank data, and 4 the DSP's
// running order, below); its second word the
// word address in that memory. The card's mailbox carries at most 12
// words after its header, so one DSP command block of up to 255 words
// travels as several of these commands.
#pragma once

#include <cstdint>

enum : uint32_t {
  kMixDspCmdWrite = 0x300,  // {where, address, words...}: stores the words' low 24 bits
  kMixDspCmdRead = 0x301,   // {where, address, n}: answers n 24-bit words
  kMixDspCmdClear = 0x302,  // {where, address, n}: sets n words to 0
  // {where, address, n}: answers n 24-bit words and sets them to 0, as one
  // step: a meter word holds the largest level since it was last read, so
  // a meter that reads nothing on a silent line shows silence.
  kMixDspCmdReadMeter = 0x307,
};
// The card's clock as its DSP program reports it, and the mixer DSPs'
// sync flags: a DSP whose flag is set takes its sample clock from the
// card's external clock, which it can only do while that clock is valid.
enum : uint32_t {
  kCardCmdClock = 0x303,      // {}: answers the kCardClockWords words below
  kCardCmdSyncFlags = 0x304,  // {where (position), 1 set / 0 clear}: fails while setting without a valid clock
};
// The card's parameters and the mixer DSPs' control word (mix state).
enum : uint32_t {
  kCardCmdSetParam = 0x305,  // {parameter, value}
  kCardCmdMixState = 0x306,  // {where (position), control word}
};
enum : uint32_t {
  kCardParamAesSrc = 0,      // the AES inputs' sample-rate converters, a bit per input (4 bits)
  kCardParamMadiLegacy = 1,  // MADI at 96 kHz: 1 the legacy pattern, 0 the frame pattern
};
// The control word of the mixer DSPs: the unit's 64-96 kHz I/O mode (the
// main menu's choice, 0..5), by which the DSPs find their TDIF and digital
// channels.
enum : uint32_t {
  kCardClockValid = 0,  // 1 while the clock the card runs on is valid, else 0
  kCardClockRate = 1,   // the rate the card runs at, Hz
  kCardClockLock = 2,   // the lock state of the card's motherboard, 0..3 (2 and up suit a sync board)
  kCardClockTdif = 3,   // 3 words: the rate detected on TDIF input A, B and C, Hz (0: nothing comes in)
  kCardClockWords = 6,
};
// Words a write or read command carries.
constexpr uint32_t kMixDspCmdWords = 10;
// The largest word count of a clear command.
constexpr uint32_t kMixDspClearMax = 255;

constexpr uint32_t MixDspWhere(uint32_t position, uint32_t memory) { return (position & 7) | (memory & 7) << 4; }
constexpr uint32_t MixDspWherePosition(uint32_t where) { return where & 7; }
constexpr uint32_t MixDspWhereMemory(uint32_t where) { return where >> 4 & 7; }
// The pass-through control code of a card's DSP command.
constexpr uint32_t MixDspCmdCode(uint32_t command) { return 0x83AE3000u + command * 4; }

// The running order: memory 4 of every mixer DSP tells it which elements
// it runs, in which order, on which signal lines. Word 0 holds the number
// of records (0: the DSP runs nothing), the records start at word 16, each
// of kMixRunRecordWords words. The card's DSPs run in lock-step over one
// set of signal lines: every sample block the card runs the records of all
// its DSPs in the order of their order words, each record's program over
// its element's areas, reading its inputs from lines and writing its
// outputs to lines (adding into them when the record says so).
constexpr uint32_t kMixRunMemory = 4;
constexpr uint32_t kMixRunWords = 0x2000;
constexpr uint32_t kMixRunFirst = 16;
constexpr uint32_t kMixRunRecordWords = 40;
constexpr uint32_t kMixRunMaxRecords = (kMixRunWords - kMixRunFirst) / kMixRunRecordWords;
enum : uint32_t {
  kMixRunOrder = 0,      // running order across the card's DSPs
  kMixRunIns = 1,        // input channels (0..8)
  kMixRunOuts = 2,       // output channels (0..8)
  kMixRunFlags = 3,      // kMixRunAdds
  kMixRunAreaType = 4,   // 6 words: the type of each element area
  kMixRunAreaBase = 10,  // 6 words: its base address in the memory of its type
  kMixRunAreaSize = 16,  // 6 words: its words per bank
  kMixRunInLines = 22,   // 8 words: the line of each input channel
  kMixRunOutLines = 30,  // 8 words: the line of each output channel
};
// The record's outputs add into their lines (outputs, buses, sends).
constexpr uint32_t kMixRunAdds = 1;
// The record runs no program and names no areas: each output channel takes
// the input channel of the same number as it is (the firmware's own route,
// which carries a column's signal to a host record channel).
constexpr uint32_t kMixRunPass = 2;
// The card's signal lines, one 24-bit sample each per frame. The host's
// playback channels and the card's inputs are set at each block's start;
// outputs, buses and aux lines start each block at 0 and sum what is added
// into them; a column's lines carry its signal from element to element.
// The host's record channels start each block with the card input of the
// same number, and what a record stores there is what the host records.
// A line number of kMixLineNone reads 0 and stores nowhere.
enum : uint32_t {
  kMixLinePlay = 0,      // 128: the host's playback channels (native tracks)
  kMixLineInput = 128,   // 128: the card's inputs
  kMixLineOutput = 256,  // 128: the outputs
  kMixLineBus = 384,     // 64
  kMixLineAux = 448,     // 64
  kMixLineColumn = 512,  // 8 per column, columns 0..126
  kMixLineRecord = 512 + 127 * 8,  // 128: the host's record channels
  kMixLineCount = kMixLineRecord + 128,
  kMixLineNone = 0xFFFFFF,
};
