// The element edit commands of the mixer window: its context menus insert
// an element of any type the loaded modules offer at a place in a column,
// delete one, insert and delete columns and name them. Every change goes
// through the document's operations; afterwards the sends hear their
// outputs again, the DSPs are placed again (the allocation reports what
// does not fit, and the timer message 303), the control surface and the
// record inputs are told, and the mix counts as changed.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixhost.h"
#include "mixer/mix/win32/mixwnd.h"
#include "common/util/strtab.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/model/win32/inputdlg.h"
#include "mixer/shell/services.h"
#include "common/program/wndtable.h"

namespace {

// Menu command ids: insert a type (by its index over all modules), delete
// an element (by its place in the column), and the column commands.
constexpr UINT kCmdInsert = 1;
constexpr UINT kMaxTypes = 1900;
constexpr UINT kCmdDelete = 2000;
constexpr UINT kMaxDelete = 900;
enum : UINT { kCmdName = 3000, kCmdInsertColumn, kCmdDeleteColumn };
// Types in one column of the element menu.
constexpr int kMenuRows = 24;

void Changed(MixDoc* doc) {
  MixDocSyncSends(doc);
  MxaAssignKnobTrks(doc);
  MixDocFinish(doc);
  MixRefreshWnd(doc);
  MixChangeCountSet(MixChangeCountGet() + 1);
}

// The type's name as the menu shows it: the channel format after a blank.
std::string TypeLabel(const ELEMTYPEPROPINFO& p) {
  std::string name(p.Name, strnlen(p.Name, sizeof p.Name));
  std::replace(name.begin(), name.end(), '\t', ' ');
  return name;
}

bool Offered(uint32_t type, ELEMTYPEPROPINFO* p) {
  p->Size = kElemTypePropSize;
  // Types without a little window (the hidden delay compensation) and the
  // stand-in for unknown elements are not for the user to insert.
  return type != kMixDummyType && FindElementType(type, p) && p->LittleHeight > 0;
}

// A routing a new element starts with, by its kind: the first input,
// output or bus of the first unit, or the track of its column; effects
// take their column's.
void DefaultRouting(MixElem* e) {
  switch (e->Kind) {
    case kMixInput: e->Routing = MixEncodeRouting(0, 1, 0); break;
    case kMixSend: e->Routing = MixEncodeRouting(0, 3, 0); break;
    case kMixOutput: e->Routing = MixEncodeRouting(0, 2, 0); break;
    case 1:
    case kMixNatRec: e->Routing = MixEncodeRouting(0, 5, std::clamp(e->Column->Number, 0, 191)); break;
    default: break;
  }
}

// Inserts the type below the element that starts at or above content y (at
// the top when none does), the elements under it moved down to make room.
MixElem* InsertElement(MixColumn* col, uint32_t type, int32_t y) {
  ELEMTYPEPROPINFO p{};
  if (!Offered(type, &p)) return nullptr;
  std::vector<int32_t> before;
  for (MixElem* e = col->First; e; e = e->Next) before.push_back(e->YPos);
  const int32_t content = col->Doc->ContentHeight;
  const int32_t at = MixColumnMakeRoom(col, y, static_cast<int32_t>(p.LittleHeight));
  MixElem* e = MixElemCreate(type, col, at, 0, 0, 0);
  if (!e) {
    // Nothing was inserted: the column goes back as it was.
    size_t i = 0;
    for (MixElem* o = col->First; o && i < before.size(); o = o->Next) o->YPos = before[i++];
    col->Doc->ContentHeight = content;
    return nullptr;
  }
  DefaultRouting(e);
  return e;
}

// A column at `number`, the ones from there moved right to make room.
void InsertColumn(MixDoc* doc, int32_t number) {
  if (number < 0 || number > kMixMaxColumn || !MixColumnOpenGap(doc, number)) return;
  if (MixColumnCreate(doc, number, "", kMixDefaultNameText, kMixDefaultNameBack)) Changed(doc);
}

HMENU TypeMenu() {
  HMENU menu = CreatePopupMenu();
  int shown = 0;
  for (UINT i = 0; i < kMaxTypes; ++i) {
    const uint32_t type = ElemTypeByIndex(i);
    if (!type) break;
    ELEMTYPEPROPINFO p{};
    if (!Offered(type, &p)) continue;
    const UINT flags = MF_STRING | (shown > 0 && shown % kMenuRows == 0 ? MF_MENUBARBREAK : 0);
    AppendMenuA(menu, flags, kCmdInsert + i, TypeLabel(p).c_str());
    ++shown;
  }
  if (shown == 0) AppendMenuA(menu, MF_STRING | MF_GRAYED, 0, StrText(IDS_MIXMENU_NO_TYPES));
  return menu;
}

// Each element by its type and, as its big window's caption names it, its
// column and its place in the column: two elements of one type differ.
HMENU ElemDeleteMenu(MixColumn* col) {
  HMENU menu = CreatePopupMenu();
  const uint32_t column = MixColumnIndex(col) + 1;
  UINT n = 0;
  for (MixElem* e = col->First; e && n < kMaxDelete; e = e->Next, ++n) {
    ELEMTYPEPROPINFO p{};
    p.Size = kElemTypePropSize;
    const std::string name = e->Ref && FindElementType(e->Type, &p) ? TypeLabel(p) : std::string("???");
    char place[48];
    std::snprintf(place, sizeof place, " (Column %u, Element %u)", column, n + 1);
    AppendMenuA(menu, MF_STRING, kCmdDelete + n, (name + place).c_str());
  }
  return menu;
}

UINT RunMenu(HWND wnd, HMENU menu, POINT at) {
  ClientToScreen(wnd, &at);
  const UINT cmd = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, at.x, at.y, 0, wnd, nullptr));
  DestroyMenu(menu);
  return cmd;
}

MixElem* ElemAt(MixColumn* col, UINT index) {
  MixElem* e = col->First;
  for (UINT i = 0; e && i < index; ++i) e = e->Next;
  return e;
}

}  // namespace

void MixColumnMenu(HWND wnd, MixColumn* col, POINT at) {
  MixDoc* doc = col->Doc;
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(TypeMenu()), StrText(IDS_MIXMENU_INSERT_ELEM));
  AppendMenuA(menu, MF_POPUP | MF_STRING | (col->First ? 0 : MF_GRAYED), reinterpret_cast<UINT_PTR>(ElemDeleteMenu(col)),
              StrText(IDS_MIXMENU_DELETE_ELEM));
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, kCmdName, StrText(IDS_MIXMENU_COLUMN_NAME));
  AppendMenuA(menu, MF_STRING, kCmdInsertColumn, StrText(IDS_MIXMENU_INSERT_COLUMN));
  AppendMenuA(menu, MF_STRING, kCmdDeleteColumn, StrText(IDS_MIXMENU_DELETE_COLUMN));
  const int32_t y = at.y - kMixLabelHeight;
  const UINT cmd = RunMenu(wnd, menu, at);
  // The column's window may go with the command: nothing of it is used after.
  if (cmd >= kCmdInsert && cmd < kCmdInsert + kMaxTypes) {
    if (!InsertElement(col, ElemTypeByIndex(cmd - kCmdInsert), y)) return;
    MixRebuildColumnWnd(col);
    Changed(doc);
  } else if (cmd >= kCmdDelete && cmd < kCmdDelete + kMaxDelete) {
    if (MixElem* e = ElemAt(col, cmd - kCmdDelete)) {
      MixElemDeleteCompact(e);
      MixRebuildColumnWnd(col);
      Changed(doc);
    }
  } else if (cmd == kCmdName) {
    MixColumnNameCmd(col);
  } else if (cmd == kCmdInsertColumn) {
    InsertColumn(doc, col->Number);
  } else if (cmd == kCmdDeleteColumn) {
    MixColumnDelete(doc, col->Number);
    Changed(doc);
  }
}

void MixViewMenu(HWND wnd, MixDoc* doc, POINT at) {
  const int32_t number = doc->FirstVisible + at.x / std::max(1, MixColumnPitch());
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING | (number <= kMixMaxColumn ? 0 : MF_GRAYED), kCmdInsertColumn,
              StrText(IDS_MIXMENU_INSERT_COLUMN));
  if (RunMenu(wnd, menu, at) == kCmdInsertColumn) InsertColumn(doc, number);
}

void MixColumnNameCmd(MixColumn* col) {
  SetInputText(col->Name);
  HWND owner = static_cast<HWND>(WndTable[kMainWnd]);
  if (DoDialogParam(owner, "INPUT", InputDlgProc, reinterpret_cast<LPARAM>(StrText(IDS_PROMPT_COLUMN_NAME))) != 1)
    return;
  std::snprintf(col->Name, sizeof col->Name, "%s", InputText());
  if (col->Wnd) InvalidateRect(static_cast<HWND>(col->Wnd), nullptr, TRUE);
  MixHostGet().ConsoleNotifyMixer(col->Doc);
  MixChangeCountSet(MixChangeCountGet() + 1);
}
