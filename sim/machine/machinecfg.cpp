/*
 * Fills a MachineConfig from an ini file read through Profile. It starts from the default machine,
 * so each key left out keeps the default's value. Value trims blanks from text, and numbers go
 * through ReadNumber with a range. The first value that does not read stops the reading: Fail
 * writes a message naming the file, section, key and value, and *out is left untouched. [Machine]
 * is read first because its Boards list sets how many [BoardN] sections are read and which extra
 * sections are refused.
 */
#include "sim/machine/machinecfg.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "kernel/protocol.h"
#include "common/util/profile.h"

namespace simmachine {
namespace {

// A name allowed in the Boards list, with the board id and mixer DSP mask a board of that name
// starts with.
struct BoardName {
  const char* name;
  uint32_t id;
  uint32_t mixerDsps;  // fitted by default
};
constexpr BoardName kBoards[] = {
    {"Tavrion", BoardIdTvr, 0},
    {"Tavrion2", BoardIdTv2, 0},
    {"Corbelle", BoardIdCbl, 0x0F},
    {"MixerIO", BoardIdMio, 0},
};

// The keys of a board's section.
constexpr const char* kBoardKeys[] = {"MixerDsps", "Input", "LateWake"};

// Compares whole words, ignoring case. The loop stops at the end of either string, and the final
// check needs both to end together: "corbel" against "Corbelle" stops at i=6 with b[6] not the
// terminator, so false.
bool EqualNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// A whole number (decimal, or hexadecimal after 0x) within 0..max.
bool ReadNumber(const std::string& text, uint32_t max, uint32_t* out) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  // Signs are refused here because strtoull would itself accept a leading minus and wrap the
  // value.
  if (!*s || *s == '-' || *s == '+') return false;
  char* end = nullptr;
  // Base 16 only after 0x, so "0x1F" reads 31 and "012" reads decimal 12, not octal.
  const unsigned long long v = std::strtoull(s, &end, s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 16 : 10);
  while (*end == ' ' || *end == '\t') ++end;
  // Text after the trailing blanks fails, so "12ms" is refused. Overflow fails too, since strtoull
  // then returns its largest value, which exceeds any max here.
  if (*end || v > max) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// A value that is all blanks comes back empty, which callers treat as a key left out.
std::string Value(Profile& p, const char* file, const char* section, const char* key) {
  char buf[512] = {};
  p.GetString(file, section, key, buf, sizeof buf);
  std::string v = buf;
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  size_t first = v.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : v.substr(first);
}

bool Fail(std::string* error, const char* file, const std::string& section, const char* key,
          const std::string& value, const char* expected) {
  *error = std::string(file) + ": [" + section + "] " + key + "=" + value + " does not read: " + expected;
  return false;
}

}  // namespace

// Clock hold, lock order and late wake stay at 0 or off, and Input stays empty.
MachineConfig DefaultMachineConfig() {
  MachineConfig c;
  c.recorderUnits = 1;
  MachineBoard corbelle;
  corbelle.boardId = BoardIdCbl;
  corbelle.mixerDsps = 0x0F;
  c.boards.push_back(corbelle);
  return c;
}

bool ReadMachineConfig(Profile& profile, const char* file, bool present, MachineConfig* out, std::string* error) {
  if (!present) {
    *out = DefaultMachineConfig();
    return true;
  }
  // What the file leaves out is the default machine's: without a Boards
  // line its board is there, and [Board1] describes it; "Boards=" written
  // empty is a machine without boards.
  MachineConfig c = DefaultMachineConfig();
  uint32_t n = 0;
  std::string v = Value(profile, file, "Machine", "RecorderUnits");
  if (!v.empty()) {
    if (!ReadNumber(v, kMachineMaxUnits, &n))
      return Fail(error, file, "Machine", "RecorderUnits", v, "a number of units from 0 to 4");
    c.recorderUnits = static_cast<int>(n);
  }
  v = Value(profile, file, "Machine", "ClockHold");
  if (!v.empty() && !ReadNumber(v, 3600000, &c.clockHoldMs))
    return Fail(error, file, "Machine", "ClockHold", v, "milliseconds from 0 to 3600000");
  v = Value(profile, file, "Machine", "LockOrder");
  if (!v.empty()) {
    if (!ReadNumber(v, 1, &n)) return Fail(error, file, "Machine", "LockOrder", v, "0 or 1");
    c.lockOrder = n == 1;
  }
  // HasKey, not an empty value, tells "Boards=" written empty (no boards) from no Boards line (the
  // default Corbelle stays).
  if (profile.HasKey(file, "Machine", "Boards")) c.boards.clear();
  v = Value(profile, file, "Machine", "Boards");
  for (size_t at = 0; at < v.size();) {
    // With "Corbelle  MixerIO", end is 8, word is "Corbelle", and at skips both blanks to 10.
    const size_t end = std::min(v.find_first_of(" \t", at), v.size());
    const std::string word = v.substr(at, end - at);
    at = v.find_first_not_of(" \t", end);
    if (at == std::string::npos) at = v.size();
    const BoardName* found = nullptr;
    for (const BoardName& b : kBoards)
      if (EqualNoCase(word, b.name)) found = &b;
    // A fifth name fails because the size check comes before the push.
    if (!found || c.boards.size() == kMachineMaxBoards)
      return Fail(error, file, "Machine", "Boards", v,
                  "at most four of Tavrion, Tavrion2, Corbelle and MixerIO, separated by blanks");
    MachineBoard board;
    board.boardId = found->id;
    board.mixerDsps = found->mixerDsps;
    c.boards.push_back(board);
  }
  // Section numbers follow slot order from 1. MixerDsps replaces the mask the board's name gave.
  for (size_t i = 0; i < c.boards.size(); ++i) {
    const std::string section = "Board" + std::to_string(i + 1);
    v = Value(profile, file, section.c_str(), "MixerDsps");
    if (!v.empty() && !ReadNumber(v, 0xFF, &c.boards[i].mixerDsps))
      return Fail(error, file, section, "MixerDsps", v, "a mask of DSP positions from 0 to 0xFF");
    c.boards[i].input = Value(profile, file, section.c_str(), "Input");
    v = Value(profile, file, section.c_str(), "LateWake");
    if (!v.empty() && !ReadNumber(v, 3600000, &c.boards[i].lateWakeMs))
      return Fail(error, file, section, "LateWake", v, "milliseconds from 0 to 3600000");
  }
  // A board section past the boards the machine has would be ignored
  // without a word: the person meant a board that is not there.
  for (size_t i = c.boards.size(); i < kMachineMaxBoards; ++i) {
    const std::string section = "Board" + std::to_string(i + 1);
    // Only these keys are looked for, so another key in such a section goes unnoticed.
    for (const char* key : kBoardKeys)
      if (profile.HasKey(file, section.c_str(), key))
        return Fail(error, file, section, key, Value(profile, file, section.c_str(), key),
                    ("the machine has " + std::to_string(c.boards.size()) +
                     (c.boards.size() == 1 ? " board" : " boards") + "; [Machine] Boards= names them in slot order")
                        .c_str());
  }
  *out = c;
  return true;
}

}  // namespace simmachine
