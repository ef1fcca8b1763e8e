// The mixer DSPs' command words on a card. A PCI card's DSP program takes
// commands through the card's pass-through codes (command number =
// (code - 0x83AE3000) / 4); the three below reach the memories of the
// card's mixer DSPs. A command's first word says where: the DSP's position
// on the card (bits 0..2) and the memory (bits 4..6: the element area
// types 0, 1, 2 program, 3 sample, 5 two-bank data); its second word the
// word address in that memory. The card's mailbox carries at most 12
// words after its header, so one DSP command block of up to 255 words
// travels as several of these commands.
#pragma once

#include <cstdint>

enum : uint32_t {
  kMixDspCmdWrite = 0x300,  // {where, address, words...}: stores the words' low 24 bits
  kMixDspCmdRead = 0x301,   // {where, address, n}: answers n 24-bit words
  kMixDspCmdClear = 0x302,  // {where, address, n}: sets n words to 0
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
