/*
 * Finds this module's skin file and reads its colour table through a Profile reader. LocateSkin
 * takes the host's initialisation file from the command line and reads its MainWnd SkinPath entry.
 * It resolves that entry against the module directory, falling back to a default Skins folder and
 * a .skn file named after the module. ReadSkinColors fills a SkinColors table with built-in
 * defaults, then overrides each slot whose entry, after SkinValue follows any '$' aliases, parses
 * as a colour or as a 0/1 switch. ModuleSkin and ModuleSkinPath give the whole module one shared
 * table and one shared path buffer.
 */
#include "elements/HRLCD/hrlcdskin.h"

#include <cstring>

#include "common/util/paths.h"
#include "common/util/strutil.h"

namespace hrlcd {
namespace {

// Used as the directory part when SkinPath has none; it is joined to moduleDir, so it is relative
// to the module's folder.
constexpr char kDefaultSkinDir[] = "..\\..\\Skins\\";

struct SkinRow {
  const char* Section;
  const char* Key;
  uint32_t Default;
};
// A row's position is its slot index in SkinColors::C. IsSwitchSlot picks slots by kTitleBorderOn
// and kBwHeaderBorderOn, so those constants must index the two ..._On rows, which take 0 or 1
// rather than a colour.
constexpr SkinRow kSkinRows[kSkinSlots] = {
    {"Common", "col_LittleWindow_Border_Left", 0xFFFFFF},
    {"Common", "col_LittleWindow_Border_Top", 0xFFFFFF},
    {"Common", "col_LittleWindow_Border_InnerRight", 0x808080},
    {"Common", "col_LittleWindow_Border_OuterRight", 0x000000},
    {"Common", "col_LittleWindow_Border_InnerBottom", 0x808080},
    {"Common", "col_LittleWindow_Border_OuterBottom", 0x000000},
    {"Common", "col_LittleWindow_Background", 0xC0C0C0},
    {"Common", "col_Title_Text", 0x000000},
    {"Common", "col_Title_Text_Blocked", 0x808080},
    {"Common", "col_Title_Background", 0xC0C0C0},
    {"Common", "col_Title_Background_Blocked", 0xC0C0C0},
    {"Common", "col_Title_Border_Left", 0x808080},
    {"Common", "col_Title_Border_Top", 0x808080},
    {"Common", "col_Title_Border_Right", 0xFFFFFF},
    {"Common", "col_Title_Border_Bottom", 0xFFFFFF},
    {"Common", "col_Title_Border_On", 1},
    {"Common", "col_BigWindow_Background", 0xEFEFEF},
    {"Common", "col_BigWindow_Header_Text", 0x000000},
    {"Common", "col_BigWindow_Header_Background", 0xFFFFFF},
    {"Common", "col_BigWindow_Header_Bar", 0x808080},
    {"Common", "col_BigWindow_Header_Upper_Line", 0x808080},
    {"Common", "col_BigWindow_Header_Lower_Line", 0xFFFFFF},
    {"Common", "col_BigWindow_Header_Border_InnerLeft", 0x000000},
    {"Common", "col_BigWindow_Header_Border_OuterLeft", 0x808080},
    {"Common", "col_BigWindow_Header_Border_InnerTop", 0x000000},
    {"Common", "col_BigWindow_Header_Border_OuterTop", 0x808080},
    {"Common", "col_BigWindow_Header_Border_InnerRight", 0xC0C0C0},
    {"Common", "col_BigWindow_Header_Border_OuterRight", 0xFFFFFF},
    {"Common", "col_BigWindow_Header_Border_InnerBottom", 0xC0C0C0},
    {"Common", "col_BigWindow_Header_Border_OuterBottom", 0xFFFFFF},
    {"Common", "col_BigWindow_Header_Border_On", 1},
    {"HRLCD", "col_Meter_Border_Left", 0x000000},
    {"HRLCD", "col_Meter_Border_Top", 0x000000},
    {"HRLCD", "col_Meter_Border_Right", 0xFFFFFF},
    {"HRLCD", "col_Meter_Border_Bottom", 0xFFFFFF},
};

bool IsSwitchSlot(int slot) { return slot == kTitleBorderOn || slot == kBwHeaderBorderOn; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly `n` hex digits and then the end of the text.
bool HexExact(const char* t, int n, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const int d = HexDigit(t[i]);
    if (d < 0) return false;
    v = v * 16 + uint32_t(d);
  }
  // Rejects trailing text. A string shorter than n fails earlier, because its terminator is not a
  // hex digit.
  if (t[n]) return false;
  *out = v;
  return true;
}

// Decimal digits (at least one, at most `maxDigits`) at *t; the cursor moves
// past them.
bool Decimal(const char** t, int maxDigits, uint32_t* out) {
  uint32_t v = 0;
  int n = 0;
  for (; **t >= '0' && **t <= '9'; ++*t) {
    // The digit limit keeps v from overflowing; eight digits top out at 99999999, which fits in 32
    // bits.
    if (++n > maxDigits) return false;
    v = v * 10 + uint32_t(**t - '0');
  }
  *out = v;
  return n > 0;
}

// Absolute means a leading backslash or a drive letter followed by a colon.
bool IsAbsolute(const char* p) { return p[0] == '\\' || (p[0] && p[1] == ':'); }

// folder + "\" + rel unless rel is absolute; 0 when it does not fit.
int Join(char* out, int size, const char* folder, const char* rel) {
  if (IsAbsolute(rel) || !folder || !*folder) return StrCopyN(out, rel, size);
  if (!StrCopyN(out, folder, size)) return 0;
  const size_t n = std::strlen(out);
  // n is at least 1 here, because folder was non-empty and copied in full.
  if (out[n - 1] != '\\' && !StrCatN(out, "\\", size)) return 0;
  return StrCatN(out, rel, size);
}

}  // namespace

void LocateSkin(const char* commandLine, const char* currentDir, const char* moduleDir, const char* moduleName,
                Profile& ini, char out[kSkinPathSize]) {
  out[0] = 0;
  // The host's initialisation file: the last blank-separated word.
  char word[kSkinPathSize] = "";
  if (commandLine) {
    const char* end = commandLine + std::strlen(commandLine);
    while (end > commandLine && end[-1] == ' ') --end;
    const char* begin = end;
    while (begin > commandLine && begin[-1] != ' ') --begin;
    // The word is taken only when text precedes it, so a command line of one word yields no ini
    // file. A word too long for the buffer is dropped.
    if (begin > commandLine && end > begin && end - begin < kSkinPathSize)
      StrCopyCount(word, begin, int(end - begin), sizeof word);
  }
  char skinPath[kSkinPathSize + 1] = "";
  char iniPath[2 * kSkinPathSize];
  if (word[0] && Join(iniPath, sizeof iniPath, currentDir, word))
    ini.GetString(iniPath, "MainWnd", "SkinPath", skinPath, sizeof skinPath);
  // skinPath has one spare byte, so a value that fills it may be truncated. Such a value is
  // discarded, and the defaults below apply.
  if (std::strlen(skinPath) > kSkinPathSize - 1) skinPath[0] = 0;
  // Directory part (the default when there is none) and file-name part.
  char dir[kSkinPathSize];
  const char* name = PathFindName(skinPath);
  // When the name starts at the beginning of skinPath, there is no directory part.
  if (name == skinPath) {
    StrCopyN(dir, kDefaultSkinDir, sizeof dir);
  } else {
    StrCopyCount(dir, skinPath, int(name - skinPath), sizeof dir);
  }
  char file[kSkinPathSize];
  // An empty name (no SkinPath, or one ending in a separator) falls back to the module's file
  // name. The text from PathFindExt onward is replaced by .skn.
  if (*name) {
    StrCopyN(file, name, sizeof file);
  } else {
    StrCopyN(file, moduleName ? PathFindName(moduleName) : "", sizeof file);
    *PathFindExt(file, 0) = 0;
    if (!StrCatN(file, ".skn", sizeof file)) return;
  }
  char full[3 * kSkinPathSize];
  if (!Join(full, sizeof full, moduleDir, dir) || !StrCatN(full, file, sizeof full)) return;
  // The result must fit out with its terminator; otherwise out stays empty.
  if (std::strlen(full) > kSkinPathSize - 1) return;
  StrCopyN(out, full, kSkinPathSize);
}

int SkinValue(Profile& ini, const char* file, const char* section, const char* key, char out[kSkinPathSize]) {
  out[0] = 0;
  if (!file || !*file) return 0;
  ini.GetString(file, section, key, out, kSkinPathSize);
  // Each value starting with '$' names a key in the Aliases section, followed at most
  // kSkinAliasSteps times. For example, "$Grey" is replaced by Aliases/Grey. A chain still
  // unresolved after that is cleared, so the caller keeps its default.
  for (int i = 0; i < kSkinAliasSteps && out[0] == '$'; ++i) {
    char alias[kSkinPathSize];
    StrCopyN(alias, out + 1, sizeof alias);
    ini.GetString(file, "Aliases", alias, out, kSkinPathSize);
  }
  if (out[0] == '$') out[0] = 0;
  return int(std::strlen(out));
}

int ParseSkinColor(const char* t, uint32_t* out) {
  uint32_t v = 0;
  if (t[0] == '#') {
    if (!HexExact(t + 1, 6, &v)) return 0;
    *out = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
    return 1;
  }
  if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    if (!HexExact(t + 2, 6, &v)) return 0;
    *out = v;
    return 1;
  }
  // "(r,g,b)" takes three decimals of 0..255 and packs them as r | g<<8 | b<<16, so "(16,32,48)"
  // gives 0x302010.
  if (t[0] == '(') {
    const char* c = t + 1;
    uint32_t part[3];
    for (int i = 0; i < 3; ++i) {
      if (!Decimal(&c, 3, &part[i]) || part[i] > 255) return 0;
      if (*c++ != (i < 2 ? ',' : ')')) return 0;
    }
    if (*c) return 0;
    *out = part[0] | (part[1] << 8) | (part[2] << 16);
    return 1;
  }
  const char* c = t;
  // A plain decimal is stored as-is if it is at most 0xFFFFFF: "16777215" is accepted, "16777216"
  // is rejected.
  if (!Decimal(&c, 8, &v) || *c || v > 0xFFFFFF) return 0;
  *out = v;
  return 1;
}

int ParseSkinSwitch(const char* t, uint32_t* out) {
  // Only the exact texts "0" and "1" are accepted.
  if ((t[0] != '0' && t[0] != '1') || t[1]) return 0;
  *out = uint32_t(t[0] - '0');
  return 1;
}

void SkinColorDefaults(SkinColors* c) {
  for (int i = 0; i < kSkinSlots; ++i) c->C[i] = kSkinRows[i].Default;
}

void ReadSkinColors(Profile& ini, const char* file, SkinColors* c) {
  SkinColorDefaults(c);
  for (int i = 0; i < kSkinSlots; ++i) {
    char text[kSkinPathSize];
    if (!SkinValue(ini, file, kSkinRows[i].Section, kSkinRows[i].Key, text)) continue;
    uint32_t v;
    // An entry that is missing or fails to parse leaves that slot at its default.
    if (IsSwitchSlot(i) ? ParseSkinSwitch(text, &v) : ParseSkinColor(text, &v)) c->C[i] = v;
  }
}

SkinColors& ModuleSkin() {
  // Filled with defaults on first use. Later changes by any caller persist for the rest of the
  // module.
  static SkinColors skin = [] {
    SkinColors s;
    SkinColorDefaults(&s);
    return s;
  }();
  return skin;
}

char* ModuleSkinPath() {
  // Empty until a caller writes into it. Callers share this one buffer.
  static char path[kSkinPathSize] = "";
  return path;
}

}  // namespace hrlcd
