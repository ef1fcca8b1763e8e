// The marker directory window on a real list box, and the MARKERINFO
// dialog run modally and answered by the test's timer; the marker list is
// the real one, its neighbours the recording fakes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "mixer/model/arr.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/blockheap.h"
#include "mixer/model/ini.h"
#include "mixer/model/marker.h"
#include "common/util/profile.h"
#include "mixer/model/settings.h"
#include "mixer/model/undo.h"
#include "mixer/model/win32/dlgitems.h"
#include "mixer/shell/win32/mrkdir.h"
#include "common/program/wndtable.h"
#include "mixer/model/win32/tests/modal_closer.h"
#include "tests/fakes/services_fake.h"

namespace {

// One marker for the fixture to insert: its number, its position in samples and its name.
struct Mark {
  uint32_t n;
  int32_t position;
  const char* name;
};

// Positions chosen so that every sort order differs, with a name tie
// (bridge/Bridge), a position tie (200000) and a position pair 65536 apart.
const Mark kMarks[] = {
    {1, 200000, "Verse"}, {2, 100000, "Bridge"}, {3, 300000, "Chorus"},
    {4, 50000, "bridge"}, {5, 200000, "Alpha"},  {6, 165536, "Aa"},
};

// Dispatches every message already queued for this thread and returns once the queue is empty, so
// work left queued by a key or mouse message has run before the checks.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

class MarkerDirectory : public ::testing::Test {
 protected:
  // Resets the recording services, the profile, the settings, the locators and the sort order, and
  // creates a new marker list and arrangement. It then clears the undo history and inserts the six
  // markers, so each test starts from the same state.
  void SetUp() override {
    Services().Reset();
    BuiltInProfile().Clear();
    Settings() = ProjectSettings();  // 44100 Hz, 25 frames, 120 BPM in 4/4
    Locs() = Locators();
    MrkDirSort = kMrkSortByPosition;
    CurMrkList = MrkListNew(nullptr);
    ASSERT_NE(CurMrkList, nullptr);
    CurArr = ArrNew(nullptr);  // the undo store copies it with every step
    ASSERT_NE(CurArr, nullptr);
    // Runs after CurArr exists and before the markers are added; the undo levels the tests read
    // are counted from here.
    UndoDiscard(0);
    for (const Mark& m : kMarks) Add(m);
    // The class must be registered before Open creates the directory.
    RegisterMrkDirWnd(GetModuleHandleA(nullptr));
  }
  // The window is destroyed before the marker list and arrangement are freed; the globals are
  // nulled so no later test sees freed blocks.
  void TearDown() override {
    if (wnd_) DestroyWindow(wnd_);
    UndoDiscard(0);
    MrkHeap.Free(CurMrkList);
    CurMrkList = nullptr;
    ArrHeap.Free(CurArr);
    CurArr = nullptr;
  }
  // The Edit Undo item's text as the services last recorded it.
  static std::string UndoItem() { return Services().menuItems[kMenuEditUndo].first; }
  // lstrcpynA truncates the name to fit and always ends it with a NUL. A failing ASSERT_TRUE
  // inside this helper only returns from Add, naming the marker number.
  static void Add(const Mark& m) {
    MrkRec rec = {};
    rec.Position = m.position;
    lstrcpynA(rec.Name, m.name, sizeof rec.Name);
    ASSERT_TRUE(MrkInsert(&CurMrkList, rec, m.n, nullptr)) << m.n;
  }
  // The directory; `height` small enough makes its list scroll.
  void Open(int height = 300) {
    // A 500-pixel-wide popup; its height decides how many lines fit before the list scrolls.
    wnd_ = CreateWindowExA(0, kMrkDirClass, "", WS_POPUP | WS_VISIBLE, 0, 0, 500, height, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(wnd_, nullptr);
    // All queries go to the directory's LISTBOX child.
    list_ = FindWindowExA(wnd_, nullptr, "LISTBOX", nullptr);
    ASSERT_NE(list_, nullptr);
  }
  // Marker numbers from top to bottom, read from each line's item data, where the directory stores
  // the marker number.
  std::vector<uint32_t> Order() const {
    std::vector<uint32_t> order;
    const int count = static_cast<int>(SendMessageA(list_, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
      order.push_back(static_cast<uint32_t>(SendMessageA(list_, LB_GETITEMDATA, i, 0)));
    return order;
  }
  // The index of marker n's line, or -1 when it is not listed.
  int Line(uint32_t n) const {
    const std::vector<uint32_t> order = Order();
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == n) return static_cast<int>(i);
    return -1;
  }
  // Copies the line into a 256-byte buffer, so a line must be shorter than that.
  std::string Text(int line) const {
    char text[256] = {};
    SendMessageA(list_, LB_GETTEXT, line, reinterpret_cast<LPARAM>(text));
    return text;
  }
  // Numbers of the selected lines in display order; LB_GETSEL returns a positive value for a
  // selected line.
  std::vector<uint32_t> Selected() const {
    std::vector<uint32_t> numbers;
    for (uint32_t n : Order())
      if (SendMessageA(list_, LB_GETSEL, Line(n), 0) > 0) numbers.push_back(n);
    return numbers;
  }
  // Index -1 makes LB_SETSEL clear every line before the given markers are selected. An empty list
  // leaves nothing selected, which relies on the list allowing several selections.
  void Select(std::initializer_list<uint32_t> numbers) {
    SendMessageA(list_, LB_SETSEL, FALSE, -1);
    for (uint32_t n : numbers) SendMessageA(list_, LB_SETSEL, TRUE, Line(n));
  }
  // Client coordinates of the middle of marker n's line.
  LPARAM PointOf(uint32_t n) const {
    const int height = static_cast<int>(SendMessageA(list_, LB_GETITEMHEIGHT, 0, 0));
    const int top = static_cast<int>(SendMessageA(list_, LB_GETTOPINDEX, 0, 0));
    return MAKELPARAM(20, (Line(n) - top) * height + height / 2);
  }

  HWND wnd_ = nullptr;
  HWND list_ = nullptr;
};

using Numbers = std::vector<uint32_t>;

TEST_F(MarkerDirectory, EachLineShowsNumberNameTimeCodeAndBars) {
  // The offset is in samples: 3600 seconds times 44100.
  Settings().TcOffset = 3600 * 44100;  // time code of position 0: 01:00:00:00
  Add({12, 88200 + 3 * 1764 + 50, "Intro"});  // 2 s, 3 frames and 50 samples
  // Marker 12 sits in slot 11: slots are numbered from 0, just as marker 2 is slot 1 further down.
  MrkRec* full = MrkSlot(CurMrkList, 11);
  std::memset(full->Name, 'x', sizeof full->Name);  // a stored name without its NUL
  Open();
  // The fields are separated by tabs: the number with a leading space, the name, the time code and
  // the bars. The unterminated name shows exactly its 64 stored characters and stops at the
  // field's end.
  EXPECT_EQ(Text(Line(12)), " 12\t" + std::string(64, 'x') + "\t01:00:02:03\t0002.01.232");

  char line[160];
  MrkRec mrk = {};
  mrk.Position = 0;
  lstrcpyA(mrk.Name, "Start");
  // MrkDirLineText formats a line without a window. Position 0 shows the time code offset itself
  // and the first bar, 0001.01.000.
  MrkDirLineText(7, mrk, line, sizeof line);
  EXPECT_STREQ(line, " 7\tStart\t01:00:00:00\t0001.01.000");
}

TEST_F(MarkerDirectory, LinesFollowTheSortOrder) {
  struct Case {
    int32_t sort;
    Numbers order;
  } const cases[] = {
      {kMrkSortByNumber, {1, 2, 3, 4, 5, 6}},
      {kMrkSortByName, {6, 5, 4, 2, 3, 1}},      // bridge before Bridge: earlier position
      {kMrkSortByPosition, {4, 2, 6, 5, 1, 3}},  // Alpha before Verse at 200000
  };
  Open();
  for (const Case& c : cases) {
    MrkDirSort = c.sort;
    // The rebuild lists every marker again in the current sort order.
    MrkDirRefresh(kMrkDirRebuild, 0);
    EXPECT_EQ(Order(), c.order) << "sort " << c.sort;
    // A line added later finds its place among the sorted ones.
    Add({7, 120000, "Bridge"});
    MrkDirRefresh(kMrkDirAdd, 7);
    Numbers expected = c.order;
    expected.insert(expected.begin() + (c.sort == kMrkSortByNumber ? 6 : c.sort == kMrkSortByName ? 4 : 2), 7);
    EXPECT_EQ(Order(), expected) << "sort " << c.sort;
    // Marker 7 is removed from the list and the window, so the next case starts from the six
    // markers.
    MrkDelete(CurMrkList, 7);
    MrkDirRefresh(kMrkDirRemove, 7);
  }
}

TEST_F(MarkerDirectory, RefreshKeepsTheSelectionByMarkerNumber) {
  Open();
  Select({2, 3});
  Add({8, 0, "Top"});
  MrkDirRefresh(kMrkDirAdd, 8);
  EXPECT_EQ(Line(8), 0);
  EXPECT_EQ(Selected(), (Numbers{2, 3}));

  MrkDelete(CurMrkList, 2);
  MrkDirRefresh(kMrkDirRemove, 2);
  EXPECT_EQ(Line(2), -1);
  EXPECT_EQ(Selected(), (Numbers{3}));

  MrkMove(CurMrkList, 10, 3);  // to the front, after marker 8
  MrkDirRefresh(kMrkDirReplace, 3);
  EXPECT_EQ(Line(3), 1);
  EXPECT_EQ(Selected(), (Numbers{3}));
  EXPECT_EQ(SendMessageA(list_, LB_GETCARETINDEX, 0, 0), 1);

  MrkDirSort = kMrkSortByNumber;
  // Switching to number order keeps marker 3 selected.
  MrkDirRefresh(kMrkDirRebuild, 0);
  EXPECT_EQ(Order(), (Numbers{1, 3, 4, 5, 6, 8}));
  EXPECT_EQ(Selected(), (Numbers{3}));
}

TEST_F(MarkerDirectory, RebuildKeepsTheTopLineAndTheIniKeepsItAcrossWindows) {
  // Stores 2, which the directory reads as its top line when it opens.
  WriteIniLong(MainIniPath(), 773, 915, 2);
  // At 50 pixels only about two lines show, so the list can scroll to top index 2.
  Open(50);  // room for about two lines
  EXPECT_EQ(SendMessageA(list_, LB_GETTOPINDEX, 0, 0), 2);
  // A rebuild keeps the top line.
  MrkDirRefresh(kMrkDirRebuild, 0);
  EXPECT_EQ(SendMessageA(list_, LB_GETTOPINDEX, 0, 0), 2);

  SendMessageA(list_, LB_SETTOPINDEX, 3, 0);
  // WMU_SAVESETTINGS writes the current top index, now 3, back under the same keys.
  SendMessageA(wnd_, WMU_SAVESETTINGS, 0, 0);
  EXPECT_EQ(ReadIniInt(MainIniPath(), 773, 915, -1, -1, 99), 3);

  DestroyWindow(wnd_);
  wnd_ = nullptr;
  // Closing logs a menu uncheck and clears the window's WndTable entry.
  EXPECT_TRUE(Services().Called("MainMenuCheck(42313, 0)"));
  EXPECT_EQ(WndTable[kMrkDirWnd], nullptr);
  // With no window, MrkDirRefresh does nothing.
  MrkDirRefresh(kMrkDirRebuild, 0);  // no window: nothing to do
}

TEST_F(MarkerDirectory, DeleteKeyAsksAndDeletesTheSelectedMarkersAsOneUndoStep) {
  struct Case {
    int answer;
    bool deleted;
  } const cases[] = {{IDNO, false}, {IDYES, true}};
  Open();
  for (const Case& c : cases) {
    Services().ClearLog();
    const uint32_t level = UndoGetLevel();
    Select({1, 3});
    // Answers the confirmation box with the case's button and records its text.
    ModalCloser closer(c.answer);
    SendMessageA(list_, WM_KEYDOWN, VK_DELETE, 0);
    // Runs whatever the key left queued before the checks.
    Pump();
    ASSERT_TRUE(closer.seen().found);
    EXPECT_EQ(closer.seen().text, "Are you sure to delete Marker(s)?");
    // Yes deletes both selected markers as a single undo step; No adds none.
    EXPECT_EQ(UndoGetLevel(), level + (c.deleted ? 1 : 0));
    if (c.deleted) {
      EXPECT_EQ(UndoItem(), "Undo Delete\tCtrl+Z");
    }
    EXPECT_EQ(MrkIsValid(CurMrkList, 1), c.deleted ? 0 : 1);
    EXPECT_EQ(MrkIsValid(CurMrkList, 3), c.deleted ? 0 : 1);
    // The remaining markers keep their order by position.
    EXPECT_EQ(Order(), c.deleted ? (Numbers{4, 2, 6, 5}) : (Numbers{4, 2, 6, 5, 1, 3}));
  }
}

// MARKERINFO on marker 2 (100000 samples: 00:00:02:06.1216, bar 2 beat 1
// tick 513 at 120 BPM): the test types into one field and leaves it by
// moving the focus (tab out) or not, then presses a button.
TEST_F(MarkerDirectory, MarkerInfoReadsTheTypedPositionAndNameOnOkOnly) {
  struct Case {
    const char* what;
    int item;
    const char* typed;
    bool tabOut;
    int button;
    int32_t position;  // after the dialog
    const char* name;
    const char* bbtShown;  // 453 after tabbing out, or null
  } const cases[] = {
      {"time code, tab out, OK", 452, "00:00:10:00", true, IDOK, 441000, "Bridge 2", "   6. 1.  0"},
      {"bars still focused, OK", 453, "3.1.0", false, IDOK, 176400, "Bridge 2", nullptr},
      {"Cancel", 452, "00:00:10:00", true, IDCANCEL, 100000, "Bridge", nullptr},
  };
  Open();
  for (const Case& c : cases) {
    Services().ClearLog();
    const uint32_t level = UndoGetLevel();
    // Marker 2 is reset for each case, since an earlier OK moved and renamed it.
    MrkMove(CurMrkList, 100000, 2);
    MrkRename(CurMrkList, "Bridge", 2);
    std::string caption, timeCode, bbt;
    // Runs inside the modal dialog before the closer presses the case's button.
    ModalCloser closer(c.button, [&](HWND dlg) {
      char text[64];
      GetDlgItemTextA(dlg, 450, text, sizeof text);
      caption = text;
      GetDlgItemTextA(dlg, 452, text, sizeof text);
      timeCode = text;
      // Field 451 is renamed in every case, so the marker's name shows whether the fields were
      // read.
      SetDlgItemTextA(dlg, 451, "Bridge 2");
      SetFocus(GetDlgItem(dlg, c.item));
      SetDlgItemTextA(dlg, c.item, c.typed);
      // Moving the focus out of the typed field makes the dialog fill field 453, which bbtShown
      // then checks.
      if (c.tabOut) SetFocus(GetDlgItem(dlg, 451));
      GetDlgItemTextA(dlg, 453, text, sizeof text);
      bbt = text;
    });
    // Runs the dialog modally; it returns after the closer has pressed the button.
    MrkDirEditMarker(wnd_, 2);
    ASSERT_TRUE(closer.seen().found) << c.what;
    EXPECT_EQ(caption, "Marker 2") << c.what;
    EXPECT_EQ(timeCode, "00:00:02:06.1216") << c.what;
    if (c.bbtShown) {
      EXPECT_EQ(bbt, c.bbtShown) << c.what;
    }
    EXPECT_EQ(MrkGetLoc(CurMrkList, 2), c.position) << c.what;
    // Slot 1 holds marker 2.
    EXPECT_STREQ(MrkSlot(CurMrkList, 1)->Name, c.name) << c.what;
    // One step recorded, and dropped again when the dialog is cancelled.
    EXPECT_EQ(UndoGetLevel(), level + (c.button == IDOK ? 1 : 0)) << c.what;
    if (c.button == IDOK) {
      EXPECT_EQ(UndoItem(), "Undo Info Change\tCtrl+Z") << c.what;
    }
  }
}

TEST_F(MarkerDirectory, RightButtonSelectsAndLocatesWhileStoppedAndHoldsOffTheLeftButton) {
  struct Case {
    int transport;
    int32_t now;
  } const cases[] = {{3, 0}, {2, 300000}};  // playing: no locate; stopped: to marker 3
  Open();
  for (const Case& c : cases) {
    Services().transportState = c.transport;
    Select({});
    // The right press lands on marker 3's line.
    SendMessageA(list_, WM_RBUTTONDOWN, MK_RBUTTON, PointOf(3));
    SendMessageA(list_, WM_LBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, PointOf(4));  // ignored while held
    SendMessageA(list_, WM_LBUTTONUP, MK_RBUTTON, PointOf(4));
    SendMessageA(list_, WM_RBUTTONUP, 0, PointOf(3));
    // Runs the locate or selection work that the right release left queued.
    Pump();
    EXPECT_EQ(Selected(), (Numbers{3})) << "transport " << c.transport;
    // Only while stopped does the current position move to marker 3, at 300000.
    EXPECT_EQ(Locs().NowLoc, c.now) << "transport " << c.transport;
    // Capture is released after the right button comes up.
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(MarkerDirectory, DoubleClickEditsTheMarkerUnderThePointer) {
  Open();
  std::string caption;
  ModalCloser closer(IDCANCEL, [&](HWND dlg) {
    char text[64];
    GetDlgItemTextA(dlg, 450, text, sizeof text);
    caption = text;
  });
  // The double click and its release on marker 6's line open the MARKERINFO dialog for that
  // marker.
  SendMessageA(list_, WM_LBUTTONDBLCLK, MK_LBUTTON, PointOf(6));
  SendMessageA(list_, WM_LBUTTONUP, 0, PointOf(6));
  Pump();
  ASSERT_TRUE(closer.seen().found);
  EXPECT_EQ(caption, "Marker 6");
}

TEST(DialogItems, PositionsAreWrittenInTheirFixedFormats) {
  // A STATIC popup serves as parent of an EDIT with id 7, so the setters can find their item with
  // GetDlgItem.
  HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 40, nullptr, nullptr, nullptr, nullptr);
  CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 0, 90, 14, parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  auto text = [parent] {
    char buf[64] = {};
    GetDlgItemTextA(parent, 7, buf, sizeof buf);
    return std::string(buf);
  };
  // Hours 1, minutes 2, seconds 3, frames 4, subframes 5, as the expected text shows.
  const TcRec tc = {1, 2, 3, 4, 5};
  SetDlgItemTimeCode(parent, 7, tc, 0);
  EXPECT_EQ(text(), "01:02:03:04.0005");
  // With a last argument of 1 the frames and subframes are left out.
  SetDlgItemTimeCode(parent, 7, tc, 1);
  EXPECT_EQ(text(), "01:02:03");
  // Bar, beat and tick are right-aligned in widths of 4, 2 and 3, separated by dots.
  SetDlgItemBbt(parent, 7, {12, 3, 480});
  EXPECT_EQ(text(), "  12. 3.480");
  // With no position, the same widths are filled with dashes.
  SetDlgItemNoBbt(parent, 7);
  EXPECT_EQ(text(), "   -. -.---");
  DestroyWindow(parent);
}

}  // namespace
