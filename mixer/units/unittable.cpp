/*
 * Holds the one unit table and the device calls it goes through, and fills four slots (unit n at
 * index n - 1) from two blank-separated path lists. Until SetUnitDevApi installs real calls, a
 * built-in set that opens nothing is used, so queries, stops and closes before start-up find empty
 * slots. OpenUnitsFrom resets the table, puts each host unit that opens into the next slot, then
 * walks the card list slot by slot, querying each opened card's DSP population and, for a
 * card-only slot, its I/O unit. CloseUnitTable closes every handle and empties the slots again;
 * list keeps the opened unit numbers in rising order for the first-unit and count queries.
 */
#include "mixer/units/unittable.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "mixer/model/host.h"
#include "mixer/units/unitops.h"

namespace {

// No unit open: every handle is kNoUnitHandle (0 could be a real handle).
UnitTable EmptyUnitTable() {
  UnitTable t{};
  for (int i = 0; i < kUnitSlots; ++i) t.host[i] = t.card[i] = kNoUnitHandle;
  return t;
}

// The one table behind Units(), already empty at static initialization, before any query can run.
UnitTable table = EmptyUnitTable();

// The device calls before start-up installs the device library's (and in a
// program or test that never opens units): no device opens and no request
// succeeds, but a wait still waits, so that code which runs before the
// units are open (the transport's idle wait, a stop) finds nothing to do
// instead of a table that is not there.
const UnitDevApi kNoDevices = {
    [](const char*, uint32_t, uint32_t, uint32_t) -> UnitHandle { return kNoUnitHandle; },
    [](UnitHandle, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t* returned) {
      // Clears *returned so a caller reading the byte count sees 0 even if it ignores the failed
      // result.
      if (returned) *returned = 0;
      return 0;
    },
    [](UnitHandle) { return 0; },
    []() { return "The device library is not loaded"; },
    [](uint32_t) {},
    [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
    [](UnitHandle, int) { return 0; },
    [](UnitHandle) { return 0; },
    [](UnitHandle) -> uint32_t { return 0; },
};
// Never null: SetUnitDevApi swaps a null argument for kNoDevices.
const UnitDevApi* api = &kNoDevices;

// Copies the next blank-separated word of *cursor into word (cut to
// kUnitPathMax characters); false at the end of the list.
bool NextPath(const char** cursor, char (&word)[kUnitPathMax + 1]) {
  const char* p = *cursor;
  while (*p == ' ') ++p;
  // Leading blanks are skipped first, so runs of blanks and trailing blanks yield no empty word.
  if (!*p) {
    *cursor = p;
    return false;
  }
  int n = 0;
  // Characters past kUnitPathMax are dropped but still consumed, so an overlong path is cut, not
  // split: 130 characters give a 127-character word and the cursor moves past all 130.
  for (; *p && *p != ' '; ++p)
    if (n < kUnitPathMax) word[n++] = *p;
  word[n] = 0;
  *cursor = p;
  return true;
}

// The path without a trailing "UNIT0" or "UNIT1" and the backslash before it.
void HostPathStem(const char* path, char (&stem)[kUnitPathMax + 1]) {
  // strncpy leaves no terminator when path fills kUnitPathMax characters, hence the explicit 0 in
  // the last byte.
  std::strncpy(stem, path, kUnitPathMax);
  stem[kUnitPathMax] = 0;
  size_t n = std::strlen(stem);
  if (n >= 5) {
    char* tail = stem + n - 5;
    bool unit = std::toupper(static_cast<unsigned char>(tail[0])) == 'U' &&
                std::toupper(static_cast<unsigned char>(tail[1])) == 'N' &&
                std::toupper(static_cast<unsigned char>(tail[2])) == 'I' &&
                std::toupper(static_cast<unsigned char>(tail[3])) == 'T' &&
                (tail[4] == '0' || tail[4] == '1');
    if (unit) {
      *tail = 0;
      // The backslash goes only when something precedes the suffix, so a path of just "UNIT0"
      // becomes empty.
      if (tail > stem && tail[-1] == '\\') tail[-1] = 0;
    }
  }
}

// Case-insensitive equality; the final test is true only when both strings end together, so a
// prefix never matches.
bool SameText(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// part must be upper case: only text is folded with toupper, so "QVDNV" matches "Qvdnv2". An empty
// text never matches.
bool Contains(const char* text, const char* part) {
  size_t n = std::strlen(part);
  for (; *text; ++text) {
    size_t i = 0;
    while (i < n && text[i] &&
           std::toupper(static_cast<unsigned char>(text[i])) == static_cast<unsigned char>(part[i]))
      ++i;
    if (i == n) return true;
  }
  return false;
}

void ListUnit(int unit) {
  // A unit already listed is not added twice, so a slot holding both a host unit and a card
  // appears once.
  for (int i = 0; i < table.listCount; ++i)
    if (table.list[i] == unit) return;
  // Keep the list in unit order: cards can fill slots a host unit skipped.
  int i = table.listCount++;
  // Insertion step: larger numbers shift up one place, e.g. {1, 3} plus 2 gives {1, 2, 3}.
  while (i > 0 && table.list[i - 1] > unit) {
    table.list[i] = table.list[i - 1];
    --i;
  }
  table.list[i] = unit;
}

// The card's DSP population and channel query.
void CardQueryPopulation(int slot) {
  UnitHandle h = table.card[slot];
  uint32_t status[45] = {};
  uint32_t got = 0;
  uint32_t mask = 0;
  // The mask is read only when at least 16 bytes came back; otherwise it stays 0 and the card
  // counts as having no mixer DSPs.
  if (UnitDev().ioctl(h, kIoGetStatus, nullptr, 0, status, sizeof status, &got) && got >= 16)
    mask = status[3] & 0xFF;
  // Each set bit k records position k in rising order; e.g. mask 0x05 gives count 2 with positions
  // 0 and 2. The count starts from the reset table.
  for (uint32_t k = 0; k < 8; ++k)
    if (mask & (1u << k)) table.mixDspPos[slot][table.mixDspCount[slot]++] = k;
  uint32_t map[9] = {};
  got = 0;
  if (UnitDev().ioctl(h, kIoWaveMap, nullptr, 0, map, sizeof map, &got) && got >= 8) {
    // The stream count is capped at kUnitStreamMax; without an 8-byte reply both fields keep their
    // reset value 0.
    table.streamCount[slot] = map[0] > kUnitStreamMax ? kUnitStreamMax : map[0];
    table.channelWord[slot] = map[1];
  }
  if (!mask) MessageBoxById(nullptr, kMsgNoDsps, kMbWarnOk, UnitNumber(slot));
}

}  // namespace

// A null argument restores the no-device calls rather than leaving api null.
void SetUnitDevApi(const UnitDevApi* a) { api = a ? a : &kNoDevices; }
const UnitDevApi& UnitDev() { return *api; }

UnitTable& Units() { return table; }

UnitHandle OpenUnitDevice(const char* path, uint32_t deviceType, uint32_t* errorId) {
  // The refusal message depends on whether a host unit or a card was asked for.
  const uint32_t refused = deviceType == kUnitTypeHost ? kMsgHostOpen : kMsgCardOpen;
  UnitHandle h = UnitDev().open(path, 0, 3, 0x4000000);
  if (h == kNoUnitHandle) {
    *errorId = refused;
    return kNoUnitHandle;
  }
  uint32_t id[3] = {};
  uint32_t got = 0;
  int ok = UnitDev().ioctl(h, kIoGetId, nullptr, 0, id, sizeof id, &got);
  // The device is kept only when the identity reply is complete, its type field equals deviceType
  // and its version is at least kUnitInterfaceVersion; the timeout request's result is not
  // checked.
  if (ok && got == sizeof id && id[2] == deviceType && id[0] >= kUnitInterfaceVersion) {
    uint32_t timeout = 2000;
    UnitDev().ioctl(h, kIoTimeout, &timeout, sizeof timeout, nullptr, 0, &got);
    *errorId = 0;
    return h;
  }
  UnitDev().close(h);
  *errorId = ok && got == sizeof id && id[2] == deviceType ? kMsgOldDriver : refused;
  return kNoUnitHandle;
}

int OpenUnitsFrom(const char* hostPaths, const char* cardPaths, int unitNumbers[kUnitSlots],
                  int* multiPc) {
  // Reset first, so nothing from an earlier call's slots, list or used count survives into this
  // one.
  table = EmptyUnitTable();
  for (int i = 0; i < kUnitSlots; ++i) unitNumbers[i] = 0;
  *multiPc = 0;
  char path[kUnitPathMax + 1];
  char hostOpened[kUnitSlots][kUnitPathMax + 1];
  int hosts = 0;
  uint32_t lastError = 0;
  const char* cursor = hostPaths ? hostPaths : "";
  // At most kUnitSlots host paths are opened and later words are ignored; a path that fails takes
  // no slot, so the next one that opens goes into that slot.
  while (hosts < kUnitSlots && NextPath(&cursor, path)) {
    uint32_t error = 0;
    UnitHandle h = OpenUnitDevice(path, kUnitTypeHost, &error);
    if (h != kNoUnitHandle) {
      table.host[hosts] = h;
      table.ops[hosts] = &kUnitOps;
      // Copies the whole buffer with its terminator; path and each hostOpened row have the same
      // size.
      std::memcpy(hostOpened[hosts], path, sizeof path);
      unitNumbers[hosts] = UnitNumber(hosts);
      ListUnit(UnitNumber(hosts));
      ++hosts;
      continue;
    }
    lastError = error;
    // An old driver ends the host loop without a per-path message; only when no host unit opened
    // does one general kMsgOldDriver warning follow the loop.
    if (error == kMsgOldDriver) break;
    MessageBoxById(nullptr, error, kMbWarnOk, UnitNumber(hosts), path, UnitDev().lastErrorText());
  }
  if (!hosts && lastError == kMsgOldDriver) MessageBoxById(nullptr, kMsgOldDriver, kMbWarnOk);

  char first[kUnitPathMax + 1];
  char stem[kUnitPathMax + 1];
  for (int i = 0; i < hosts; ++i) {
    // The first path's stem goes to first, later ones to stem; any later stem differing from the
    // first in more than case sets *multiPc.
    HostPathStem(hostOpened[i], i ? stem : first);
    if (i && !SameText(stem, first)) *multiPc = 1;
  }

  // Card paths go to slots 1..4 in order; an empty word (two blanks in a
  // row beyond the first) leaves its slot empty while below the host count.
  int slot = 0;
  cursor = cardPaths ? cardPaths : "";
  while (*cursor == ' ') ++cursor;
  while (slot < kUnitSlots && *cursor) {
    // A blank after a word's own separator advances the slot only while slot < hosts; with 2
    // hosts, "A  B" puts A in slot 0 and B in slot 2, with no hosts B goes to slot 1.
    if (*cursor == ' ') {
      ++cursor;
      if (slot < hosts) ++slot;
      continue;
    }
    int n = 0;
    for (; *cursor && *cursor != ' '; ++cursor)
      if (n < kUnitPathMax) path[n++] = *cursor;
    path[n] = 0;
    if (*cursor == ' ') ++cursor;
    // The device type comes from the path: a name containing QVDNV in any case is opened as
    // kUnitTypeDunvell, any other as kUnitTypeCorbelle.
    table.dunvell[slot] = Contains(path, "QVDNV") ? 1 : 0;
    uint32_t error = 0;
    UnitHandle h =
        OpenUnitDevice(path, table.dunvell[slot] ? kUnitTypeDunvell : kUnitTypeCorbelle, &error);
    // A failed card still uses up its slot, so the card paths after it keep their slots, and
    // cardFailed marks it.
    if (h == kNoUnitHandle) {
      table.dunvell[slot] = 0;
      table.cardFailed[slot] = 1;
      MessageBoxById(nullptr, error, kMbWarnOk, UnitNumber(slot), path, UnitDev().lastErrorText());
    } else {
      table.card[slot] = h;
      std::memcpy(table.cardPath[slot], path, sizeof path);
      unitNumbers[slot] = UnitNumber(slot);
      ListUnit(UnitNumber(slot));
      // The population query runs for every opened card; the I/O unit set-up below only for a slot
      // with no host unit's ops.
      CardQueryPopulation(slot);
      if (!table.ops[slot]) {
        CardInitIoUnit(h);
        table.ioType[slot] = CardGetIoType(h);
        if (!table.ioType[slot]) MessageBoxById(nullptr, kMsgNoIoUnit, kMbWarnOk, UnitNumber(slot));
      }
    }
    ++slot;
  }
  // The larger of host count and card slots walked; e.g. 1 host and cards "A B C" give 3.
  table.used = hosts > slot ? hosts : slot;
  return table.used;
}

// Both card I/O calls are optional in the device table; a missing one counts as no set-up and type
// 0.
int CardInitIoUnit(UnitHandle card) { return UnitDev().cardInitIoUnit ? UnitDev().cardInitIoUnit(card) : 0; }

uint32_t CardGetIoType(UnitHandle card) { return UnitDev().cardGetIoType ? UnitDev().cardGetIoType(card) : 0; }

void CloseUnitTable() {
  // Host handles close through their unit operations, cards through the device calls, and every
  // slot's handles and flags are reset even if nothing was open there.
  for (int i = 0; i < kUnitSlots; ++i) {
    if (table.ops[i] && table.host[i] != kNoUnitHandle) table.ops[i]->close(table.host[i]);
    if (table.card[i] != kNoUnitHandle) UnitDev().close(table.card[i]);
    table.host[i] = kNoUnitHandle;
    table.card[i] = kNoUnitHandle;
    table.cardOwned[i] = 0;
    table.cardFailed[i] = 0;
    table.ops[i] = nullptr;
  }
  table.used = 0;
  table.listCount = 0;
}

// Only the ops pointer is tested, so an unused slot in range also counts; the first-unit search
// below walks only listed units.
int UnitIsCardOnly(int unit) { return UnitInTable(unit) && !table.ops[UnitIndex(unit)]; }
int FirstCardOnlyUnit() {
  // Walks list, not slots, so only opened units count and the lowest number wins.
  for (int i = 0; i < table.listCount; ++i)
    if (UnitIsCardOnly(table.list[i])) return table.list[i];
  return 0;
}
int FirstHostUnit() {
  for (int i = 0; i < table.listCount; ++i)
    if (UnitHasHostUnit(table.list[i])) return table.list[i];
  return 0;
}
int CountHostUnits() {
  int n = 0;
  for (int i = 0; i < table.listCount; ++i) n += UnitHasHostUnit(table.list[i]);
  return n;
}
// Walks slot numbers 1..4 directly rather than list.
int FirstUnitWithMixDsps() {
  for (int u = 1; u <= kUnitSlots; ++u)
    if (UnitHasMixDsps(u)) return u;
  return 0;
}
UnitHandle UnitDevHandle(int unit) { return UnitInTable(unit) ? table.host[UnitIndex(unit)] : kNoUnitHandle; }
UnitHandle UnitCardHandle(int unit) {
  return UnitInTable(unit) ? table.card[UnitIndex(unit)] : kNoUnitHandle;
}
const char* UnitCardPath(int unit) { return UnitInTable(unit) ? table.cardPath[UnitIndex(unit)] : ""; }
uint32_t UnitCardIsDunvell(int unit) { return UnitInTable(unit) ? table.dunvell[UnitIndex(unit)] : 0; }
uint32_t UnitMixDspSlot(int unit, int i) {
  // A bad unit or index gives 0, the same as a real DSP at position 0.
  if (!UnitInTable(unit) || i < 0 || static_cast<uint32_t>(i) >= table.mixDspCount[UnitIndex(unit)]) return 0;
  return table.mixDspPos[UnitIndex(unit)][i];
}
uint32_t UnitStreamCount(int unit) { return UnitInTable(unit) ? table.streamCount[UnitIndex(unit)] : 0; }
void UnitSetHwKind(int unit, uint32_t kind) {
  if (UnitInTable(unit)) table.hwKind[UnitIndex(unit)] = kind;
}
// I/O-mode ids come in groups of six from 40384 and the remainder picks the choice; e.g. 40397
// gives 13 % 6 = 1, so 40385.
uint32_t UnitIoModeMenuId(uint32_t id) { return (id - 40384) % 6 + 40384; }
uint32_t UnitClockOutMenuId(uint32_t id) { return (id - 40360) % 6 + 40360; }
// Any id other than 45021 folds to 45020.
uint32_t UnitMadiModeMenuId(uint32_t id) { return id == 45021 ? 45021 : 45020; }
