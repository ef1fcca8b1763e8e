// Arbitrary ini values through the readers: numbers, aliases, window records,
// colour tables and the five-number record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mixer/model/ini.h"
#include "mixer/model/inirecords.h"
#include "common/util/profile.h"
#include "common/util/strtab.h"
#include "mixer/model/trkcolors.h"

// Feeds up to six newline-separated lines of the input into the built-in profile as the values of
// kSlots, then runs the window, colour, five-number and integer readers over them; the two traps
// turn an out-of-range clamp or an overlong returned length into a crash the fuzzer reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Lines of the input become the values of these keys, in turn.
  struct Slot {
    const char* section;
    const char* key;
  };
  static const Slot kSlots[] = {{"ArrangeWnd", "Window"}, {"Aliases", "a"},
                                {"Aliases", "b"},         {"MainWnd", "TrkColors1"},
                                {"MainWnd", "SyncInVITCDec"}, {"MainWnd", "UndoLevels"}};
  MemProfile& profile = BuiltInProfile();
  // Clearing first keeps values from an earlier input out of this run.
  profile.Clear();
  SetMainIniPath("Main.ini");
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (const Slot& slot : kSlots) {
    // Once the last line has been taken at the end of the text, start is text.size() + 1 and the
    // remaining slots stay unset; e.g. "a\nb" fills two slots, while "a\n" fills "a" and then an
    // empty value.
    if (start > text.size()) break;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string value = text.substr(start, end - start);
    // The value goes in through c_str(), so only the part of a line before any zero byte reaches
    // the store.
    profile.WriteString("Main.ini", slot.section, slot.key, value.c_str());
    start = end + 1;
  }

  WindowPosRec pos;
  ReadIniWindowPos("Main.ini", IDS_INI_SEC_ARRANGE_WND, IDS_INI_KEY_WINDOW, &pos);
  ReadTrkColors();
  int32_t vitc[kSyncInVitcDecCount];
  ReadSyncInVitcDec(vitc);
  const int32_t levels =
      ReadIniInt("Main.ini", IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_UNDO_LEVELS, 5, 0, 100);
  // With bounds 0..100, every stored text must come back clamped into that range.
  if (levels < 0 || levels > 100) __builtin_trap();
  char small[3];
  // The returned count is the copied length, so with a three-byte buffer anything above 2 would
  // leave no room for the terminator.
  if (ReadIniString("Main.ini", IDS_INI_SEC_ARRANGE_WND, IDS_INI_KEY_WINDOW, small, sizeof small) > 2)
    __builtin_trap();
  WriteIniWindowRecord("Main.ini", IDS_INI_SEC_ARRANGE_WND, IDS_INI_KEY_WINDOW, nullptr);
  return 0;
}
