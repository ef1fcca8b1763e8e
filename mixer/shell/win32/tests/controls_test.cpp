// The themed controls driven with real window messages.
#include "mixer/shell/win32/controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <commctrl.h>
#include <uxtheme.h>

#include "common/program/wndtable.h"
#include "mixer/shell/win32/shell.h"

namespace {

// One notification the control sent to its parent: the message number, wParam (the control's id)
// and lParam (the control's window handle), as the button test checks.
struct Note {
  UINT msg;
  WPARAM id;
  LPARAM wnd;
};
// Filled in arrival order by ParentProc and cleared by SetUp, so each test sees only its own notes
// and can check them by index.
std::vector<Note> notes;

// Only messages from WMU_CTL_LBUTTONUP through WMU_CTL_POTDONE are recorded and answered with 0.
// Every control notification these tests check falls in that span. Anything else goes to
// DefWindowProcA, so the parent still behaves as an ordinary window.
LRESULT CALLBACK ParentProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WMU_CTL_LBUTTONUP && msg <= WMU_CTL_POTDONE) {
    notes.push_back({msg, wParam, lParam});
    return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

class ControlsTest : public testing::Test {
 protected:
  // Runs once for the whole suite, so the control classes and the parent's class are registered
  // before any test creates a window, and are registered only once.
  static void SetUpTestSuite() {
    RegisterCtl9Classes(GetModuleHandleA(nullptr));
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "Ctl9TestParent";
    RegisterClassA(&wc);
  }
  // A fresh, visible parent for each test; the pixel test depends on painting, which needs the
  // windows shown.
  void SetUp() override {
    notes.clear();
    parent_ = CreateWindowA("Ctl9TestParent", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                            200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  // parent_ is already null when a WindowsGoFirst guard has destroyed it; destroying the parent
  // also destroys every control still under it.
  void TearDown() override {
    if (parent_) DestroyWindow(parent_);
  }
  // Creates a control at (10,10) of size w by h under parent_. The id goes in the HMENU slot,
  // which for a child window is its control id, and desc is passed as the creation parameter the
  // control reads its description from; text becomes the window text.
  HWND Child(const char* cls, void* desc, int id, int w, int h, const char* text = "") {
    return CreateWindowA(cls, text, WS_CHILD | WS_VISIBLE, 10, 10, w, h, parent_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleA(nullptr), desc);
  }
  HWND parent_ = nullptr;
};

// Packs client coordinates the way mouse messages carry them. MAKELPARAM keeps the low 16 bits of
// each, so a negative x such as -50 still reads back as a point left of the control.
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// The controls keep a pointer to the description they were created with, and
// write to it when destroyed; a test's descriptions live in its body, so the
// windows go before they do. Declared right after the description.
struct WindowsGoFirst {
  // A reference to the fixture's parent_, so the destructor can also null it and TearDown does not
  // destroy the window a second time.
  HWND& parent;
  // Locals are destroyed in reverse order, so this runs before the description declared above it
  // goes away; each control that writes back into its description when destroyed therefore still
  // finds it alive.
  ~WindowsGoFirst() {
    DestroyWindow(parent);
    parent = nullptr;
  }
};

TEST_F(ControlsTest, ButtonReleasedOutsideStillSendsItsUpMessage) {
  BmButton9Desc desc = {};
  WindowsGoFirst windowsGoFirst{parent_};
  // Both states use bitmap resource 700, the same one the bitmap tests load.
  desc.offRes = desc.onRes = 700;
  HWND button = Child(kBmButton9Class, &desc, 17, 20, 20);
  ASSERT_NE(button, nullptr);
  // Creating the control writes its window handle back into the description.
  EXPECT_EQ(desc.wnd, button);

  // The press captures the mouse, so the release reaches the button even though it happens far
  // outside it.
  SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
  EXPECT_EQ(GetCapture(), button);
  // Released at (-50, 400), outside the 20 by 20 button: capture is released and the up note still
  // arrives, with id 17 and the button's handle.
  SendMessageA(button, WM_LBUTTONUP, 0, At(-50, 400));
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].msg, WMU_CTL_LBUTTONDOWN);
  EXPECT_EQ(notes[1].msg, WMU_CTL_LBUTTONUP);
  EXPECT_EQ(notes[1].id, 17u);
  EXPECT_EQ(notes[1].wnd, reinterpret_cast<LPARAM>(button));

  // A cancelled right press ends with the right button's up message.
  notes.clear();
  SendMessageA(button, WM_RBUTTONDOWN, MK_RBUTTON, At(5, 5));
  // WM_CANCELMODE ends the held right press; notes[0] is the right-button down note and notes[1]
  // the matching up note.
  SendMessageA(button, WM_CANCELMODE, 0, 0);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].msg, WMU_CTL_RBUTTONUP);
  // Nothing held: a further cancel sends nothing.
  SendMessageA(button, WM_CANCELMODE, 0, 0);
  EXPECT_EQ(notes.size(), 2u);
  DestroyWindow(button);
  // Destruction clears wnd in the description; this is the write the WindowsGoFirst guard keeps
  // from landing in a dead object.
  EXPECT_EQ(desc.wnd, nullptr);
}

TEST_F(ControlsTest, DisabledDrawingTurnsOnlyBlackPixelsGrey) {
  HDC screen = GetDC(nullptr);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 3;
  // A negative height makes the DIB top-down, so px[0..2] is its single row from left to right.
  bi.bmiHeader.biHeight = -1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* px = static_cast<uint32_t*>(bits);
  px[0] = 0x000000;
  px[1] = 0x0000FF;  // blue
  // 0x010101 tests the match exactly: only a pixel whose colour is exactly 0 is replaced.
  px[2] = 0x010101;  // nearly black
  HDC dc = CreateCompatibleDC(screen);
  // The test reads the result straight from px, so ReplaceBlackPixels must change the DIB's own
  // bits in place.
  ReplaceBlackPixels(dc, dib, RGB(0x80, 0x80, 0x80));
  // The top byte of each 32-bit pixel is masked off; only the colour is compared.
  EXPECT_EQ(px[0] & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(px[1] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(px[2] & 0xFFFFFF, 0x010101u);
  // A colour is stored in the DIB's blue-green-red order.
  px[0] = 0;
  // RGB(0xFF,0,0) is the COLORREF 0x0000FF. It must land as 0xFF0000 in the DIB, which shows the
  // byte order being swapped.
  ReplaceBlackPixels(dc, dib, RGB(0xFF, 0, 0));
  EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
  DeleteDC(dc);
  DeleteObject(dib);
  ReleaseDC(nullptr, screen);
}

// A 4 by 2 disabled button drawn from resource 700. The checks expect, on its top row, black
// turned to 0x808080 at x=0 and red at x=1 and 0x404040 at x=3 left as they are.
TEST_F(ControlsTest, DisabledButtonPaintsGreyInsteadOfBlack) {
  BmButton9Desc desc = {};
  WindowsGoFirst windowsGoFirst{parent_};
  desc.offRes = desc.onRes = 700;
  desc.disabled = 1;
  HWND button = Child(kBmButton9Class, &desc, 1, 4, 2);
  // UpdateWindow makes the paint happen now, so GetPixel reads the drawn control and not an empty
  // client area.
  UpdateWindow(button);
  HDC dc = GetDC(button);
  COLORREF black = GetPixel(dc, 0, 0), red = GetPixel(dc, 1, 0), grey40 = GetPixel(dc, 3, 0);
  ReleaseDC(button, dc);
  // GetPixel gives CLR_INVALID when the pixel cannot be read; the test is then skipped rather than
  // failed.
  if (black == CLR_INVALID) GTEST_SKIP() << "this display cannot read window pixels";
  EXPECT_EQ(black, RGB(0x80, 0x80, 0x80));
  EXPECT_EQ(red, RGB(0xFF, 0, 0));
  EXPECT_EQ(grey40, RGB(0x40, 0x40, 0x40));
}

TEST_F(ControlsTest, DisabledSelDatOpensNoMenu) {
  SelDat9Desc desc = {};
  WindowsGoFirst windowsGoFirst{parent_};
  desc.menuPath = 0x00FF02;  // names no sub-menu
  desc.state = kSdDisabled;
  HWND field = Child(kSelDat9Class, &desc, 5, 80, 20);
  ASSERT_NE(field, nullptr);
  // Creation builds no popup for this menuPath, so desc.popup stays null.
  EXPECT_EQ(desc.popup, nullptr);
  SendMessageA(field, WM_LBUTTONDOWN, MK_LBUTTON, At(3, 3));
  // While kSdDisabled is set, a click leaves the kSdOpen bit clear.
  EXPECT_EQ(desc.state & kSdOpen, 0u);
  // Enabled, with nothing to open, the click only marks it open; the end of
  // a menu loop clears that again.
  Ctl9SetState(0, &desc, 41583);
  EXPECT_EQ(desc.value, 41583u);
  SendMessageA(field, WM_LBUTTONDOWN, MK_LBUTTON, At(3, 3));
  EXPECT_NE(desc.state & kSdOpen, 0u);
  SendMessageA(field, WM_EXITMENULOOP, 0, 0);
  EXPECT_EQ(desc.state & kSdOpen, 0u);
  // Mode 2 sets kSdDisabled again.
  Ctl9SetState(2, &desc);
  EXPECT_EQ(desc.state & kSdDisabled, kSdDisabled);
}

TEST_F(ControlsTest, KnobDragSendsMovesAndDone) {
  RotPot9Desc desc = {};
  WindowsGoFirst windowsGoFirst{parent_};
  // The diameter matches the 40 by 40 window, so the centre is (20,20). The 270-degree sweep maps
  // onto 0..maximum.
  desc.diameter = 40;
  desc.sweep = 270;
  desc.maximum = 100;
  HWND knob = Child(kRotPot9Class, &desc, 9, 40, 40);
  SendMessageA(knob, WM_LBUTTONDOWN, MK_LBUTTON, At(20, 20));
  EXPECT_EQ(GetCapture(), knob);
  // Straight up from the centre is the middle of the sweep: 135 of 270 degrees gives 50 of 100.
  SendMessageA(knob, WM_MOUSEMOVE, MK_LBUTTON, At(20, 0));  // straight up
  EXPECT_EQ(desc.value, 50);
  // Just right of straight down is about 178 degrees clockwise from the top, past the sweep's end
  // at 135, so the value stops at the maximum of 100.
  SendMessageA(knob, WM_MOUSEMOVE, MK_LBUTTON, At(21, 39));  // below, right of centre
  EXPECT_EQ(desc.value, 100);
  SendMessageA(knob, WM_LBUTTONUP, 0, At(21, 39));
  EXPECT_EQ(GetCapture(), nullptr);
  // Three notes for two moves and a release: the first is a move note and the last the done note
  // sent on release.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].msg, WMU_CTL_POTMOVE);
  EXPECT_EQ(notes[2].msg, WMU_CTL_POTDONE);
}

TEST_F(ControlsTest, BitmapStaticNeedsItsResourceText) {
  // Creation fails, returning null, when the window text does not name a resource.
  EXPECT_EQ(Child(kBmStatic9Class, nullptr, 2, 4, 2, "plain"), nullptr);
  // A resource id in window text: the byte 0xFF, then id 700 low byte first, then the terminating
  // zero.
  const char text[] = {'\xFF', static_cast<char>(700 & 0xFF), static_cast<char>(700 >> 8), 0};
  EXPECT_NE(Child(kBmStatic9Class, nullptr, 3, 4, 2, text), nullptr);
}

// What a tooltip window is told, in order with the controls' notes to
// their parent (as 0x10000 + the note).
std::vector<std::pair<UINT, MSG>> tipLog;
// Takes the place of the program's tooltip window and logs what the controls send it. For add and
// delete it keeps the TOOLINFO's hwnd, its uFlags (in MSG.wParam) and its uId (in MSG.lParam). For
// a relay it copies the whole MSG that lParam points to. It answers an add or delete with TRUE.
LRESULT CALLBACK FakeTipProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == TTM_ADDTOOLA || msg == TTM_DELTOOLA) {
    const auto* ti = reinterpret_cast<const TOOLINFOA*>(lParam);
    tipLog.push_back({msg, MSG{ti->hwnd, 0, ti->uFlags, static_cast<LPARAM>(ti->uId), 0, {}}});
    return TRUE;
  }
  if (msg == TTM_RELAYEVENT) {
    tipLog.push_back({msg, *reinterpret_cast<const MSG*>(lParam)});
    return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}
// Logs the parent's notes into the same tipLog, raised by 0x10000 to keep them apart from the TTM_
// message numbers. It then passes them to ParentProc, so notes is filled as well.
LRESULT CALLBACK LoggingParentProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WMU_CTL_LBUTTONUP && msg <= WMU_CTL_POTDONE) tipLog.push_back({0x10000 + msg, MSG{}});
  return ParentProc(wnd, msg, wParam, lParam);
}

// A button with a tip registers with the program's tooltip window, passes
// it each mouse message before acting on it (and nothing else), and
// leaves it when destroyed.
TEST_F(ControlsTest, ButtonsWithATipPassTheirMouseMessagesToTheTooltip) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = FakeTipProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Ctl9FakeTips";
  RegisterClassA(&wc);
  HWND tips = CreateWindowA("Ctl9FakeTips", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(tips, nullptr);
  // The controls find the tooltip window through WndTable[kTooltipWnd]; the entry is cleared again
  // at the end of the test.
  WndTable[kTooltipWnd] = tips;
  // Replacing the parent's procedure interleaves its notes with the relays in tipLog, so their
  // relative order can be checked.
  SetWindowLongPtrA(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LoggingParentProc));
  BmButton9Desc plain = {};
  plain.offRes = plain.onRes = 700;
  plain.tooltip = 1024;
  HBmButton9Desc tool = {};
  tool.bitmapRes = 1282;
  tool.style = kHbTool;
  tool.mask = RGB(192, 192, 192);
  tool.tooltip = 1025;
  // Declared after both descriptions, so the buttons are destroyed before the descriptions are.
  WindowsGoFirst windowsGoFirst{parent_};
  for (const auto& [cls, desc] : {std::pair<const char*, void*>{kBmButton9Class, &plain}, {kHBmButton9Class, &tool}}) {
    SCOPED_TRACE(cls);
    tipLog.clear();
    HWND button = Child(cls, desc, 5, 24, 24);
    ASSERT_NE(button, nullptr);
    // Creation alone sends exactly one TTM_ADDTOOLA, naming the button both as the tool window and
    // as its id, with TTF_IDISHWND set.
    ASSERT_EQ(tipLog.size(), 1u);
    EXPECT_EQ(tipLog[0].first, static_cast<UINT>(TTM_ADDTOOLA));
    EXPECT_EQ(tipLog[0].second.hwnd, button);
    EXPECT_EQ(tipLog[0].second.lParam, reinterpret_cast<LPARAM>(button));
    EXPECT_TRUE(tipLog[0].second.wParam & TTF_IDISHWND);
    tipLog.clear();
    const UINT mouse[] = {WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
    // Each mouse message is sent at (3,4) with wParam 0; the WM_KEYDOWN sent afterwards must not
    // be relayed.
    for (UINT m : mouse) SendMessageA(button, m, 0, At(3, 4));
    SendMessageA(button, WM_KEYDOWN, VK_SPACE, 0);
    std::vector<UINT> seen;
    for (const auto& [what, m] : tipLog) {
      seen.push_back(what);
      if (what != TTM_RELAYEVENT) continue;
      EXPECT_EQ(m.hwnd, button);
      EXPECT_EQ(m.lParam, At(3, 4));
    }
    // The mouse move is only relayed. Each button message is relayed first, and the parent's note
    // follows it.
    const std::vector<UINT> expected = {TTM_RELAYEVENT, TTM_RELAYEVENT, 0x10000 + WMU_CTL_RBUTTONDOWN,
                                        TTM_RELAYEVENT, 0x10000 + WMU_CTL_RBUTTONUP, TTM_RELAYEVENT,
                                        0x10000 + WMU_CTL_LBUTTONDOWN, TTM_RELAYEVENT, 0x10000 + WMU_CTL_LBUTTONUP};
    EXPECT_EQ(seen, expected);
    std::vector<UINT> relayed;
    for (const auto& [what, m] : tipLog)
      if (what == TTM_RELAYEVENT) relayed.push_back(m.message);
    // The relayed messages are exactly the five mouse messages, in order; the key message is
    // missing from them.
    EXPECT_EQ(relayed, std::vector<UINT>(std::begin(mouse), std::end(mouse)));
    tipLog.clear();
    DestroyWindow(button);
    // Destroying the button sends exactly one TTM_DELTOOLA.
    ASSERT_EQ(tipLog.size(), 1u);
    EXPECT_EQ(tipLog[0].first, static_cast<UINT>(TTM_DELTOOLA));
  }
  WndTable[kTooltipWnd] = nullptr;
  DestroyWindow(tips);
}

// Buttons of one style draw through one theme handle, opened by the first
// and valid while any holds it; after a theme change each holds the new
// theme's one handle again.
TEST_F(ControlsTest, ButtonsOfOneStyleShareOneThemeHandle) {
  if (!IsThemeActive()) GTEST_SKIP() << "visual styles are off in this prefix";
  HBmButton9Desc tools[3] = {}, push = {};
  WindowsGoFirst windowsGoFirst{parent_};
  // Three tool-style buttons and one push-style button; each must hold a theme handle as soon as
  // it is created.
  for (HBmButton9Desc* d : {&tools[0], &tools[1], &tools[2], &push}) {
    d->bitmapRes = 1282;
    d->style = d == &push ? kHbButton : kHbTool;
    d->mask = RGB(192, 192, 192);
    ASSERT_NE(Child(kHBmButton9Class, d, 1, 24, 24), nullptr);
    ASSERT_NE(d->theme, nullptr);
  }
  EXPECT_EQ(tools[1].theme, tools[0].theme);
  EXPECT_EQ(tools[2].theme, tools[0].theme);
  // The push style holds a different handle from the tool style.
  EXPECT_NE(push.theme, tools[0].theme);
  // Checks that a handle can still draw: DrawThemeBackground with part 1 and state 1 into a 24 by
  // 24 memory bitmap must return S_OK.
  auto drawable = [](HTHEME theme) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, 24, 24);
    HGDIOBJ old = SelectObject(dc, bm);
    RECT r = {0, 0, 24, 24};
    const HRESULT hr = DrawThemeBackground(theme, dc, 1, 1, &r, nullptr);
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    return hr == S_OK;
  };
  // The first tool button opened the shared handle. Destroying it clears its own field, yet the
  // handle stays usable through the other two.
  DestroyWindow(tools[0].wnd);
  EXPECT_EQ(tools[0].theme, nullptr);
  EXPECT_TRUE(drawable(tools[1].theme));

  // After WM_THEMECHANGED each remaining button drops the old handle and takes the new theme's
  // shared one for its style.
  for (HBmButton9Desc* d : {&tools[1], &tools[2], &push}) SendMessageA(d->wnd, WM_THEMECHANGED, 0, 0);
  ASSERT_NE(tools[1].theme, nullptr);
  EXPECT_EQ(tools[2].theme, tools[1].theme);
  EXPECT_NE(push.theme, tools[1].theme);
  EXPECT_TRUE(drawable(tools[2].theme));
  EXPECT_TRUE(drawable(push.theme));
  // Copies tools[0]'s settings, whose theme is now null, with wnd cleared. A button created after
  // the change joins the handle already shared by its style.
  HBmButton9Desc late = tools[0];
  late.wnd = nullptr;
  ASSERT_NE(Child(kHBmButton9Class, &late, 2, 24, 24), nullptr);
  EXPECT_EQ(late.theme, tools[1].theme);
}

// The buttons' bitmaps made from the resources' bits hold what the
// system's loading gives.
TEST_F(ControlsTest, BitmapsFromResourceBitsHoldTheLoadedPixels) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // Reads any bitmap as 32-bit top-down rows with GetDIBits, so bitmaps of different formats
  // compare pixel by pixel; the unused top byte is masked off.
  auto pixels = [](HBITMAP bm) {
    BITMAP info{};
    GetObjectA(bm, sizeof info, &info);
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof bi.bmiHeader, info.bmWidth, -info.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> px(static_cast<size_t>(info.bmWidth) * info.bmHeight);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, bm, 0, static_cast<UINT>(info.bmHeight), px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    for (uint32_t& p : px) p &= 0xFFFFFF;
    return px;
  };
  // For each resource, the bitmap LoadBitmapBits builds must hold the same pixels as the one
  // LoadBitmapA loads.
  for (uint32_t res : {700u, 1282u, 1300u}) {
    SCOPED_TRACE(res);
    HBITMAP loaded = LoadBitmapA(instance, MAKEINTRESOURCEA(res));
    HBITMAP made = LoadBitmapBits(instance, res);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(made, nullptr);
    const std::vector<uint32_t> want = pixels(loaded);
    EXPECT_GT(want.size(), 0u);
    EXPECT_EQ(pixels(made), want);
    DeleteObject(loaded);
    DeleteObject(made);
  }
  // An id with no bitmap resource gives null.
  EXPECT_EQ(LoadBitmapBits(instance, 9999), nullptr);
}

// A bitmap resource drawn from its bits gives the pixels of the loaded
// bitmap copied with BitBlt: the splash picture (4 bits a pixel), a 24-bit
// button and the small test bitmap, each over a background it must not
// touch beyond its own size.
TEST_F(ControlsTest, BitmapResourcesDrawnFromTheirBitsMatchTheLoadedOnes) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // The canvas must hold each bitmap drawn. Pixels beyond the bitmap keep the fill, so any drawing
  // past its size shows up as a mismatch.
  constexpr int kW = 800, kH = 260;
  struct Canvas {
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bm;
    HGDIOBJ old;
    Canvas() {
      BITMAPINFO bi = {};
      bi.bmiHeader = {sizeof bi.bmiHeader, kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
      bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      old = SelectObject(dc, bm);
      // Every byte becomes 0x5A, so each pixel starts as 0x5A5A5A.
      std::memset(bits, 0x5A, size_t{kW} * kH * 4);
    }
    ~Canvas() {
      SelectObject(dc, old);
      DeleteObject(bm);
      DeleteDC(dc);
    }
    std::vector<uint32_t> Pixels() const {
      // GdiFlush pushes any batched GDI drawing into the DIB before its bits are read directly.
      GdiFlush();
      const auto* p = static_cast<const uint32_t*>(bits);
      std::vector<uint32_t> px(p, p + size_t{kW} * kH);
      for (uint32_t& v : px) v &= 0xFFFFFF;
      return px;
    }
  };
  for (uint32_t res : {106u, 1282u, 700u}) {
    SCOPED_TRACE(res);
    HBITMAP loaded = LoadBitmapA(instance, MAKEINTRESOURCEA(res));
    ASSERT_NE(loaded, nullptr);
    BITMAP info{};
    GetObjectA(loaded, sizeof info, &info);
    Canvas want, got;
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, loaded);
    // The expected canvas is the loaded bitmap copied with BitBlt at its own size at the origin.
    BitBlt(want.dc, 0, 0, info.bmWidth, info.bmHeight, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(loaded);
    // Both canvases start with the same fill, so the comparison also covers everything outside the
    // bitmap.
    ASSERT_TRUE(DrawBitmapResource(got.dc, instance, res));
    EXPECT_TRUE(got.Pixels() == want.Pixels());
  }
  Canvas none;
  // A resource that does not exist draws nothing and returns false.
  EXPECT_FALSE(DrawBitmapResource(none.dc, instance, 9999));
}

}  // namespace
