// The track column ArrColWnd_WC: the header of each visible Virtual Track,
// record-track assignment through the header's context menu, loop stacks,
// selection, arming, and the drag of assignments to other rows with its
// auto-scroll.
#include "mixer/arrange/win32/arrcol.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "mixer/arrange/rectrk.h"
#include "mixer/arrange/services.h"
#include "mixer/arrange/win32/arrwnd.h"
#include "mixer/mix/services.h"
#include "mixer/model/arrlist.h"
#include "mixer/model/host.h"
#include "mixer/model/options.h"
#include "mixer/model/recready.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/undo.h"
#include "common/util/strtab.h"
#include "mixer/arrange/win32/arrscroll.h"
#include "mixer/shell/services.h"
#include "common/program/mainsettings.h"
#include "mixer/units/services.h"

namespace {

// Channel counts of the five Audio width submenus, indexed by (cmd - kArrTrkCmdAudio) / 200; the
// order must match kWidthNames in ArrTrkBuildMenu.
constexpr uint32_t kWidths[5] = {1, 2, 4, 6, 8};
// On a header that has a record track, a press at x of 29 or more sets rec-ready instead of
// selecting.
constexpr int kRecButtonX = 29;  // the record-button strip begins here

// Nonzero only between Press and Release; Release returns at once on 0, so a second end of the
// same press does nothing.
int columnButton = 0;         // held button: 0 none, 1 left, 2 right
// Used when a press must end without a release point (WM_CANCELMODE, WM_DESTROY, a new press) and
// by the auto-scroll tick to tell which edge the pointer is past.
POINT lastPointer = {0, 0};   // client coordinates at the last move

// A running track drag: the dragged assignments, the press in column
// coordinates counted from track 0 (so that scrolling moves the target),
// and the offset whose feedback is drawn (none: INT32_MIN).
struct TrkDrag {
  bool running = false;
  std::vector<ArrTrkDragItem> items;
  int32_t pressY = 0;
  int32_t shown = INT32_MIN;
} drag;

// If Vzoom were 20 and kArrRowGap 2, each row would take 22 pixels.
int32_t Pitch() { return ArrView().Vzoom + kArrRowGap; }

// With FirstTrack 10 and a pitch of 22, client y 5 gives 10 * 22 + 5 = 225, a coordinate that
// stays put while the rows scroll.
int32_t AbsoluteY(int32_t y) { return y + ArrView().FirstTrack * Pitch(); }

// The pointer's travel since the press, in column coordinates, is turned into a whole-row offset
// by ArrTrkDropOffset from the first dragged track; no items gives 0, which means no move.
int32_t DragOffsetAt(int32_t y) {
  if (drag.items.empty()) return 0;
  return ArrTrkDropOffset(drag.items.front().Track, AbsoluteY(y) - drag.pressY, Pitch());
}

// The XOR outline of every dragged track's row at `offset`; drawing it
// twice takes it away.
void DrawDragFeedback(HDC dc, int32_t offset) {
  // INT32_MIN marks "nothing drawn", so there is nothing to erase.
  if (offset == INT32_MIN) return;
  const ArrViewRec& v = ArrView();
  for (const ArrTrkDragItem& d : drag.items) {
    const int32_t row = static_cast<int32_t>(d.Track) + offset - v.FirstTrack;
    // Rows up to VisibleRows inclusive are drawn so a partly visible bottom row also gets its
    // outline.
    if (row < 0 || row > v.VisibleRows) continue;
    const int top = ArrRowTop(v, row);
    DrawXorRect(dc, {1, top, kArrColumnWidth - 2, top + v.Vzoom - 1});
  }
}

void ArrTrkDragMove(HWND wnd, int32_t offset) {
  // Redrawing the same offset would erase and redraw for nothing, so an unchanged offset is
  // skipped.
  if (offset == drag.shown) return;
  HDC dc = GetDC(wnd);
  // The old outline is erased before the new one is drawn, and shown is updated last so the next
  // call erases the right one.
  DrawDragFeedback(dc, drag.shown);
  DrawDragFeedback(dc, offset);
  ReleaseDC(wnd, dc);
  drag.shown = offset;
}

void Redraw(HWND wnd) {
  // FALSE skips erasing; WM_ERASEBKGND returns 0 as well, since painting covers the whole client
  // area.
  if (wnd) InvalidateRect(wnd, nullptr, FALSE);
}

// After every change of the assignments: links checked, the mixer told,
// the headers redrawn, the arrangement counted as changed.
void AfterAssignChange(HWND wnd) {
  ArrTrkCheckLinks(CurArr);
  MixSyncRecTrkAssign();
  ArrChangeCountRaise();
  Redraw(wnd ? wnd : ArrColumnWnd());
}

void ArrTrkDragStart(int32_t y) {
  drag = TrkDrag();
  // Room for every track is given to the collector, then the vector shrinks to the count it
  // returns; the drag runs only if something was collected.
  drag.items.resize(kArrTracks);
  drag.items.resize(ArrTrkDragCollect(CurArr, drag.items.data()));
  drag.running = !drag.items.empty();
  // Stored in column coordinates so auto-scroll during the drag changes the offset.
  drag.pressY = AbsoluteY(y);
}

// Ends the drag at client point (x, y): a release inside the column drops
// the assignments there, outside it nothing.
void ArrTrkDragEnd(HWND wnd, int x, int y) {
  if (!drag.running) return;
  HDC dc = GetDC(wnd);
  // The feedback is erased before any decision, so every end of the drag leaves the column clean.
  DrawDragFeedback(dc, drag.shown);
  ReleaseDC(wnd, dc);
  drag.shown = INT32_MIN;
  drag.running = false;
  RECT c;
  GetClientRect(wnd, &c);
  const POINT p = {x, y};
  if (!PtInRect(&c, p) || CurArr == nullptr) return;
  const int32_t offset = DragOffsetAt(y);
  if (offset == 0) return;
  // Only the last item is checked against the upper end, so a drop that would push any assignment
  // past the last track is refused as a whole.
  if (static_cast<int64_t>(drag.items.back().Track) + offset >= kArrTracks) {
    MessageBoxById(nullptr, IDS_REC_TRACKS_OUT_OF_RANGE, kMbWarnOk);
    return;
  }
  // The undo step is taken before the drop so that one undo restores all moved assignments.
  UndoRecord(IDS_UNDO_REC_TRACK_EDIT);
  ArrTrkDrop(CurArr, drag.items.data(), static_cast<uint32_t>(drag.items.size()), offset);
  AfterAssignChange(wnd);
}

// Release of the held button.
void Release(HWND wnd, int x, int y) {
  if (!columnButton) return;
  // Cleared before ReleaseCapture and the drop so that a nested end finds no held button.
  columnButton = 0;
  // Takes away the window MouseMove sets while the pointer is outside the column.
  SetBlinkWnd(nullptr);
  if (GetCapture() == wnd) ReleaseCapture();
  ArrTrkDragEnd(wnd, x, y);
}

void Press(HWND wnd, int button, int x, int y) {
  // A press while another is held first ends the old one at the last known pointer.
  if (columnButton) Release(wnd, lastPointer.x, lastPointer.y);
  columnButton = button;
  lastPointer = {x, y};
  // Capture is taken even for presses that do nothing more, so the matching button-up always
  // reaches this window.
  SetCapture(wnd);
  const ArrViewRec& v = ArrView();
  // Presses in the header strip above the rows, or with no arrangement, only hold the button.
  if (y <= v.TopHeight || CurArr == nullptr) return;
  const int32_t track = ArrTrackAtY(v, y);
  if (track < 0 || track >= static_cast<int32_t>(kArrTracks)) return;
  if (TransportState() == kTransportRecording && !(Settings().PlayRecMode & kModeArmDuringRec)) {
    MessageBoxById(nullptr, IDS_NOT_DURING_RECORD, kMbWarnOk);
    return;
  }
  const uint32_t t = static_cast<uint32_t>(track);
  const TrkRec& r = CurArr->Trk[t];
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  // Left button sets this record track alone to state 2; right button sets every track of the
  // kind, 1 to RecTrkCount, to 0 when this one is ready and to 1 otherwise.
  if (r.RecTrack != 0 && x >= kRecButtonX) {
    const int32_t kind = static_cast<int32_t>(r.RecKind), n = static_cast<int32_t>(r.RecTrack);
    if (button == 1)
      SetRecReady(kind, n, n, 2);
    else
      SetRecReady(kind, 1, RecTrkCount(kind), RecTrkGetState(kind, n) == kRecTrkReady ? 0 : 1);
    return;
  }
  if (r.RecTrack != 0) {
    if (shift) {
      ArrTrkSelectRange(CurArr, t);
    } else if (ctrl) {
      ArrTrkSelect(CurArr, t, 2);
    } else {
      // The header is selected and redrawn before the drag or the modal menu, so the selection
      // shows during either.
      ArrTrkSelect(CurArr, t, 1);
      Redraw(wnd);
      if (button == 1)
        ArrTrkDragStart(y);
      else
        ArrTrkContextMenu(wnd, x, y, button, track);
    }
  } else if (button == 1) {
    // A left press on a header without a record track clears the selection; a plain right press
    // there still opens the menu, which offers Create Record Track.
    ArrTrkDeselectAll(CurArr);
  } else if (!shift && !ctrl) {
    ArrTrkSelect(CurArr, t, 1);
    Redraw(wnd);
    ArrTrkContextMenu(wnd, x, y, button, track);
  }
  Redraw(wnd);
}

void MouseMove(HWND wnd, int x, int y) {
  lastPointer = {x, y};
  if (!drag.running) return;
  RECT c;
  GetClientRect(wnd, &c);
  const POINT p = {x, y};
  const bool inside = PtInRect(&c, p) != 0;
  SetBlinkWnd(inside ? nullptr : wnd);
  if (inside) ArrTrkDragMove(wnd, DragOffsetAt(y));
}

// One auto-scroll tick of a drag held outside the column: the rows move a
// quarter of the visible rows toward the pointer.
void AutoScrollTick(HWND wnd) {
  if (!drag.running) return;
  ArrViewRec& v = ArrView();
  RECT c;
  GetClientRect(wnd, &c);
  // The step is a quarter of the visible rows, at least 1: 20 visible rows scroll 5 at a time.
  const int32_t step = std::max(v.VisibleRows / 4, 1), old = v.FirstTrack;
  if (lastPointer.y < v.TopHeight + 1) v.FirstTrack = std::max(0, v.FirstTrack - step);
  // Scrolling down stops where the last of 256 rows shows at the bottom; the next line keeps
  // FirstTrack from going negative when more than 256 rows are visible.
  if (lastPointer.y >= c.bottom) v.FirstTrack = std::min(256 - v.VisibleRows, v.FirstTrack + step);
  v.FirstTrack = std::max(v.FirstTrack, 0);
  if (v.FirstTrack == old) return;
  ArrSetHScrollPos();
  ArrSetVScrollPos();
  // The repaint takes the feedback away and draws it again at the offset
  // the pointer now gives.
  drag.shown = DragOffsetAt(std::clamp<int32_t>(lastPointer.y, v.TopHeight + 1, c.bottom - 1));
  Redraw(ArrPartAreaWnd());
  Redraw(wnd);
  UpdateWindow(wnd);
}

void Paint(HWND wnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT c;
  GetClientRect(wnd, &c);
  if (FastRedraw) {
    ArrPaintColumn(dc, c.right, c.bottom);
  } else {
    ArrPaintBuffered(dc, c.right, c.bottom, ArrPaintColumn);
  }
  // Painting wipes XOR drawing, so a running drag's feedback is put back on top.
  if (drag.running) DrawDragFeedback(dc, drag.shown);
  EndPaint(wnd, &ps);
}

LRESULT CALLBACK ArrColWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY:
      if (columnButton) Release(wnd, lastPointer.x, lastPointer.y);
      return 0;
    case WM_PAINT:
      Paint(wnd);
      return 0;
    case WM_ERASEBKGND:
      return 0;
    case WM_CANCELMODE:
      Release(wnd, lastPointer.x, lastPointer.y);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      Press(wnd, msg == WM_LBUTTONDOWN ? 1 : 2, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(wnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      // Only the release of the button that started the press ends it; the other button's release
      // is ignored.
      if (columnButton == (msg == WM_LBUTTONUP ? 1 : 2))
        Release(wnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case kArrMsgAutoScroll:
      AutoScrollTick(wnd);
      return 0;
    default:
      return DefWindowProcA(wnd, msg, wParam, lParam);
  }
}

HMENU TrackList(UINT base, uint32_t width, uint32_t checked, bool all) {
  HMENU m = CreatePopupMenu();
  int item = 0;
  // Each item names a group of width tracks starting at n, with command base + n: width 4 gives
  // "Track 1-4", "Track 5-8" and so on while the whole group fits under kArrMaxRecTrack.
  for (uint32_t n = 1; n + width - 1 <= kArrMaxRecTrack; n += width, ++item) {
    char text[32];
    if (width == 1)
      std::snprintf(text, sizeof text, "Track %u", n);
    else
      std::snprintf(text, sizeof text, "Track %u-%u", n, n + width - 1);
    const UINT flags =
        MF_STRING | (item > 0 && item % 32 == 0 ? MF_MENUBARBREAK : 0) | (n == checked ? MF_CHECKED : 0);
    AppendMenuA(m, flags, base + n, text);
  }
  if (all) AppendMenuA(m, MF_STRING, base + kArrTrkCmdAll, "All");
  return m;
}

}  // namespace

HMENU ArrTrkBuildMenu(int32_t track) {
  if (CurArr == nullptr || track < 0 || track >= static_cast<int32_t>(kArrTracks)) return nullptr;
  const uint32_t t = static_cast<uint32_t>(track);
  const TrkRec& r = CurArr->Trk[t];
  HMENU menu = CreatePopupMenu();
  HMENU create = CreatePopupMenu();
  HMENU audio = CreatePopupMenu();
  static const char* const kWidthNames[5] = {"Mono", "Stereo", "4 chan", "6 chan", "8 chan"};
  for (int w = 0; w < 5; ++w)
    AppendMenuA(audio, MF_POPUP,
                reinterpret_cast<UINT_PTR>(TrackList(kArrTrkCmdAudio + 200 * w, kWidths[w], 0, true)),
                kWidthNames[w]);
  AppendMenuA(create, MF_POPUP, reinterpret_cast<UINT_PTR>(audio), "Audio");
  AppendMenuA(create, MF_POPUP, reinterpret_cast<UINT_PTR>(TrackList(kArrTrkCmdAutom, 1, 0, true)), "Automation");
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(create), "Create Record Track");
  if (r.RecTrack != 0) {
    uint32_t head = t;
    const uint32_t width = ArrTrkGroupExtent(CurArr, t, &head);
    AppendMenuA(menu, MF_POPUP,
                reinterpret_cast<UINT_PTR>(TrackList(kArrTrkCmdReassign, width, CurArr->Trk[head].RecTrack, false)),
                "Reassign Record Track");
    HMENU stack = CreatePopupMenu();
    const uint32_t depth = ArrTrkLoopStackDepth(CurArr, t);
    for (uint32_t d = 1; d <= kArrMaxLoopStack; ++d) {
      char text[16];
      std::snprintf(text, sizeof text, "Stack %u", d);
      // The current loop-stack depth is checked; the command carries the depth as cmd -
      // kArrTrkCmdStack.
      AppendMenuA(stack, MF_STRING | (d == depth ? MF_CHECKED : 0), kArrTrkCmdStack + d, text);
    }
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(stack), "Record Loop Stack");
    AppendMenuA(menu, MF_STRING, kArrTrkCmdDelete, "Delete Record Track");
  }
  return menu;
}

void ArrTrkContextMenu(HWND wnd, int x, int y, int button, int32_t track) {
  HMENU menu = ArrTrkBuildMenu(track);
  if (menu == nullptr) return;
  // The press ends here, as a cancel of the held button would end it: a
  // WM_CANCELMODE in the queue would close the menu at once under Wine,
  // whose menu loop takes any such message for an EndMenu.
  Release(wnd, x, y);
  POINT p = {x, y};
  ClientToScreen(wnd, &p);
  // TPM_RETURNCMD makes the chosen command come back here instead of as WM_COMMAND; 0 means the
  // menu was dismissed.
  const UINT cmd = TrackPopupMenu(menu, TPM_RETURNCMD | (button == 2 ? TPM_RIGHTBUTTON : TPM_LEFTBUTTON), p.x, p.y,
                                  0, wnd, nullptr);
  // DestroyMenu also destroys the submenus that TrackList and ArrTrkBuildMenu attached.
  DestroyMenu(menu);
  if (cmd != 0) ArrTrkMenuCommand(track, cmd);
}

void ArrTrkMenuCommand(int32_t track, UINT cmd) {
  if (CurArr == nullptr || track < 0 || track >= static_cast<int32_t>(kArrTracks)) return;
  const uint32_t t = static_cast<uint32_t>(track);
  // Copied by value, since the commands below rewrite CurArr->Trk.
  const TrkRec r = CurArr->Trk[t];
  uint32_t head = t;
  // A width of 0 (no record track on this header) rules out the reassign and stack commands below.
  const uint32_t width = r.RecTrack != 0 ? ArrTrkGroupExtent(CurArr, t, &head) : 0;
  // An undo step is recorded for every command, including ones later refused.
  UndoRecord(IDS_UNDO_REC_TRACK_EDIT);
  uint32_t refused = 0;
  if (cmd >= kArrTrkCmdAudio && cmd < kArrTrkCmdAudio + 200 * 5) {
    // For cmd = kArrTrkCmdAudio + 200 * 1 + 3, the index 1 gives width 2 and n 3: a stereo group
    // starting at record track 3.
    const uint32_t w = kWidths[(cmd - kArrTrkCmdAudio) / 200], n = (cmd - kArrTrkCmdAudio) % 200;
    if (n == kArrTrkCmdAll)
      ArrTrkAssignAll(CurArr, t, kTakeAudio, 1, w);
    else
      refused = ArrTrkAssignGroup(CurArr, t, kTakeAudio, n, w);
  } else if (cmd >= kArrTrkCmdAutom && cmd < kArrTrkCmdAutom + 200) {
    const uint32_t n = cmd - kArrTrkCmdAutom;
    if (n == kArrTrkCmdAll)
      ArrTrkAssignAll(CurArr, t, kTakeAutom, 1, 1);
    else
      refused = ArrTrkAssignGroup(CurArr, t, kTakeAutom, n, 1);
  } else if (width != 0 && cmd > kArrTrkCmdReassign && cmd <= kArrTrkCmdReassign + kArrMaxRecTrack) {
    refused = ArrTrkAssignGroup(CurArr, head, r.RecKind, cmd - kArrTrkCmdReassign, width);
  } else if (width != 0 && cmd > kArrTrkCmdStack && cmd <= kArrTrkCmdStack + kArrMaxLoopStack) {
    refused = ArrTrkSetLoopStack(CurArr, t, cmd - kArrTrkCmdStack);
  } else if (cmd == kArrTrkCmdDelete) {
    ArrTrkDeleteSelected(CurArr);
  }
  // A nonzero result is the string id of the reason the edit was refused.
  if (refused != 0) MessageBoxById(nullptr, refused, kMbWarnOk);
  AfterAssignChange(nullptr);
}

ArrTrkDragState ArrTrkDragGet() {
  ArrTrkDragState s;
  s.Running = drag.running ? 1 : 0;
  s.Count = static_cast<uint32_t>(drag.items.size());
  // An offset of 0 is reported while no feedback is drawn.
  s.Offset = drag.shown == INT32_MIN ? 0 : drag.shown;
  return s;
}

void RegisterArrColWnd(HINSTANCE instance) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ArrColWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "ArrColWnd_WC";
  RegisterClassA(&wc);
}

void ArrDrawTrkLinks(HDC dc) {
  if (dc == nullptr || CurArr == nullptr) return;
  const ArrViewRec& v = ArrView();
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
  HGDIOBJ old = SelectObject(dc, pen);
  // A group of three members draws: the head from its middle down, the middle member the full row,
  // the last from its top to its middle, each with a tick.
  constexpr int kX = 42;
  for (int32_t row = 0; row <= v.VisibleRows; ++row) {
    const int32_t t = v.FirstTrack + row;
    if (t >= static_cast<int32_t>(kArrTracks)) break;
    const bool down = ArrTrkGroupNext(CurArr, static_cast<uint32_t>(t)) >= 0;
    const bool up = !ArrTrkIsGroupHead(CurArr, static_cast<uint32_t>(t));
    if (!down && !up) continue;
    const int mid = ArrRowTop(v, row) + v.Vzoom / 2;
    // The member's tick, and the line toward the next member.
    MoveToEx(dc, kX - 2, mid, nullptr);
    LineTo(dc, kX + 1, mid);
    // A member that is not the head starts one pixel above its row so the line joins the previous
    // row's line; one with a next member runs to the next row's top.
    MoveToEx(dc, kX, up ? ArrRowTop(v, row) - 1 : mid, nullptr);
    LineTo(dc, kX, down ? ArrRowTop(v, row + 1) : mid + 1);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

// ---- Services the model and the mixer call ----

int ArrFindRecTrkGroup(int kind, int recTrack, int* lastTrack) {
  // Negative arguments give -1 (not found); lastTrack is written only when a group is found.
  if (kind < 0 || recTrack < 0) return -1;
  uint32_t last = 0;
  const int32_t first =
      ArrFindRecTrkGroup(CurArr, static_cast<uint32_t>(kind), static_cast<uint32_t>(recTrack), &last);
  if (first >= 0 && lastTrack) *lastTrack = static_cast<int>(last);
  return first;
}

int ArrCountRecTrks(int kind, int recTrack) {
  // Negative arguments count as a group of 1.
  if (kind < 0 || recTrack < 0) return 1;
  return static_cast<int>(ArrCountRecTrks(CurArr, static_cast<uint32_t>(kind), static_cast<uint32_t>(recTrack)));
}

void ArrRedrawRecTrkHeaders(int kind, int recTrack) {
  HWND col = ArrColumnWnd();
  if (col == nullptr || CurArr == nullptr) return;
  const ArrViewRec& v = ArrView();
  // Only visible rows with the given kind and record track are invalidated, each one pixel taller
  // above and below than the row.
  for (int32_t row = 0; row < v.VisibleRows; ++row) {
    const int32_t t = v.FirstTrack + row;
    if (t >= static_cast<int32_t>(kArrTracks)) break;
    const TrkRec& r = CurArr->Trk[t];
    if (r.RecTrack != static_cast<uint32_t>(recTrack) || r.RecKind != static_cast<uint32_t>(kind)) continue;
    const int top = ArrRowTop(v, row);
    RECT rc = {0, top - 1, kArrColumnWidth, top + v.Vzoom + 1};
    InvalidateRect(col, &rc, FALSE);
  }
}
