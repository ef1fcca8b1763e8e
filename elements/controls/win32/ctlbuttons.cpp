// BmButton8 (two bitmaps or icons) and HBmButton8 (an image list with a
// hover image). The owner sets their on state; they only report presses.
#include "elements/controls/win32/ctlwin.h"

#include <commctrl.h>

#include "elements/win32/elemwin.h"

namespace {

// The HBmButton8 button held down: 1 left, 2 right, 0 none (one pointer
// drag at a time for the class).
int g_hbmPressed = 0;

// Invalidates without erasing and paints at once, so a state change shows before the setter
// returns.
void Repaint(HWND wnd) {
  InvalidateRect(wnd, nullptr, FALSE);
  UpdateWindow(wnd);
}

// State 2 toggles the on bit, and any other state sets it from its low bit, so 3 means on.
// kBmButtonOn and kHBmOn are both 1, so this serves both records.
void SetOn(uint32_t* flags, int state) {
  if (state == 2) *flags ^= kBmButtonOn;
  else *flags = (*flags & ~kBmButtonOn) | (uint32_t(state) & 1);
}

// Paints off-screen through CtlBuffer and copies once. The image is loaded from the module on
// every paint and blitted unscaled. The bitmap is freed after it is deselected, while icons from
// LoadIconA are shared and left alone.
void PaintBmButton(HWND wnd, HDC dc, const BmButton8Data* d) {
  RECT r;
  GetClientRect(wnd, &r);
  CtlBuffer buf(dc, r.right, r.bottom);
  const bool on = d->Flags & kBmButtonOn;
  const char* name = on ? d->OnImage : d->OffImage;
  if (d->Flags & kBmButtonIcon) {
    CtlFill(buf.Dc(), r, d->Background);
    if (HICON icon = name ? LoadIconA(ElemModule().Instance, name) : nullptr) DrawIcon(buf.Dc(), 0, 0, icon);
  } else if (HBITMAP bm = name ? LoadBitmapA(ElemModule().Instance, name) : nullptr) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bm);
    BitBlt(buf.Dc(), 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bm);
  }
  // Greyed turns each pure-black pixel mid-grey, with one GetPixel and SetPixel per pixel.
  if (d->Greyed) {
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x)
        if (GetPixel(buf.Dc(), x, y) == 0) SetPixel(buf.Dc(), x, y, 0x808080);
  }
  buf.CopyTo(dc);
}

void PaintHBmButton(HWND wnd, HDC dc, const HBmButton8Data* d) {
  RECT r;
  GetClientRect(wnd, &r);
  CtlBuffer buf(dc, r.right, r.bottom);
  if (d->ImageList) {
    // Example: Row 1, on with kHBmOnRow and hovered, gives row 2, column 1, image 7. The blocked
    // look wins over hover.
    const int row = d->Row + ((d->Flags & kHBmOn) && (d->Flags & kHBmOnRow) ? 1 : 0);
    const int col = (d->Flags & kHBmThird) ? 2 : (d->Flags & kHBmHover) ? 1 : 0;
    // The memory bitmap starts as the window shows now: the image is drawn
    // transparently over it.
    BitBlt(buf.Dc(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    ImageList_Draw(static_cast<HIMAGELIST>(d->ImageList), 3 * row + col, buf.Dc(), 0, 0, ILD_TRANSPARENT);
  }
  buf.CopyTo(dc);
}

// A button's bitmap holds its images in rows of the button's height (the
// off row, then the on row), three to a row. An image list takes only the
// top row of a taller bitmap, so each row is added as a strip of its own:
// image 3 x row + column is then the cell the painting asks for.
void AddImageRows(HIMAGELIST list, HBITMAP bm, int cx, int cy, COLORREF mask) {
  BITMAP info{};
  // A failed size or bitmap query adds nothing, and a bitmap one row high or less is added whole.
  if (cx <= 0 || cy <= 0 || !GetObjectA(bm, sizeof info, &info)) return;
  const int rows = info.bmHeight / cy;
  if (rows <= 1) {
    ImageList_AddMasked(list, bm, mask);
    return;
  }
  HDC screen = GetDC(nullptr);
  HDC src = CreateCompatibleDC(screen);
  HDC dst = CreateCompatibleDC(screen);
  HGDIOBJ oldSrc = SelectObject(src, bm);
  // Each row is copied into a strip of full width and one button height, deselected and handed to
  // the list, which keeps its own copy, so the strip is deleted. A strip that cannot be made stops
  // the loop, and the earlier rows stay.
  for (int row = 0; row < rows; ++row) {
    HBITMAP strip = CreateCompatibleBitmap(screen, info.bmWidth, cy);
    if (!strip) break;
    HGDIOBJ oldDst = SelectObject(dst, strip);
    BitBlt(dst, 0, 0, info.bmWidth, cy, src, 0, row * cy, SRCCOPY);
    SelectObject(dst, oldDst);
    ImageList_AddMasked(list, strip, mask);
    DeleteObject(strip);
  }
  // The source bitmap is deselected before the DCs go, so MakeImageList can delete it.
  SelectObject(src, oldSrc);
  DeleteDC(dst);
  DeleteDC(src);
  ReleaseDC(nullptr, screen);
}

HIMAGELIST MakeImageList(HWND wnd, const HBmButton8Data* d) {
  if (!d->Bitmap) return nullptr;
  RECT r;
  GetClientRect(wnd, &r);
  // Cells take the client size at creation, so the window must be created at the button's size.
  // The list starts with room for 24 images and grows by 24.
  HIMAGELIST list = ImageList_Create(r.right, r.bottom, ILC_MASK | ILC_COLOR32, 24, 24);
  if (!list) return nullptr;
  HBITMAP bm = (d->Flags & kHBmFile)
                   ? static_cast<HBITMAP>(LoadImageA(nullptr, d->Bitmap, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE))
                   : LoadBitmapA(ElemModule().Instance, d->Bitmap);
  // A bitmap that fails to load still leaves an empty list, which then paints nothing.
  if (bm) {
    AddImageRows(list, bm, r.right, r.bottom, d->MaskColor);
    DeleteObject(bm);
  }
  return list;
}

}  // namespace

void BmButton8SetState(int state, BmButton8Data* d) {
  SetOn(&d->Flags, state);
  if (d->Wnd) Repaint(d->Wnd);
}

void HBmButton8SetState(int state, HBmButton8Data* d, int row) {
  SetOn(&d->Flags, state);
  // A negative row keeps the current one.
  if (row >= 0) d->Row = row;
  if (d->Wnd) Repaint(d->Wnd);
}

LRESULT CALLBACK BmButton8Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      CtlAttach<BmButton8Data>(wnd, lParam);
      return 0;
    case WM_DESTROY:
      CtlDetach<BmButton8Data>(wnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // Capture makes the release arrive here even when it happens outside the button.
      SetCapture(wnd);
      CtlNotify(wnd, msg == WM_LBUTTONDOWN ? WMU_CTL_LBUTTONDOWN : WMU_CTL_RBUTTONDOWN);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      ReleaseCapture();
      CtlNotify(wnd, msg == WM_LBUTTONUP ? WMU_CTL_LBUTTONUP : WMU_CTL_RBUTTONUP);
      return 0;
    // Cancel mode reports a left release whichever button was down.
    case WM_CANCELMODE:
      ReleaseCapture();
      CtlNotify(wnd, WMU_CTL_LBUTTONUP);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase, since the paint covers the whole client area.
      return 1;
    case WM_PAINT:
      return CtlPaint(wnd, [&](HDC dc) { if (const BmButton8Data* d = CtlData<BmButton8Data>(wnd)) PaintBmButton(wnd, dc, d); });
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

LRESULT CALLBACK HBmButton8Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Read before the switch. On WM_CREATE it is null until CtlAttach stores the record.
  HBmButton8Data* d = CtlData<HBmButton8Data>(wnd);
  switch (msg) {
    case WM_CREATE:
      d = CtlAttach<HBmButton8Data>(wnd, lParam);
      if (d) d->ImageList = MakeImageList(wnd, d);
      return 0;
    case WM_DESTROY:
      // The list is destroyed before detaching and the pointer cleared, so the record keeps no
      // dead handle.
      if (d && d->ImageList) ImageList_Destroy(static_cast<HIMAGELIST>(d->ImageList));
      if (d) d->ImageList = nullptr;
      CtlDetach<HBmButton8Data>(wnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      SetCapture(wnd);
      // g_hbmPressed is shared by every HBmButton8 window, so only the latest press is remembered.
      g_hbmPressed = msg == WM_LBUTTONDOWN ? 1 : 2;
      CtlNotify(wnd, msg == WM_LBUTTONDOWN ? WMU_CTL_LBUTTONDOWN : WMU_CTL_RBUTTONDOWN);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      ReleaseCapture();
      g_hbmPressed = 0;
      CtlNotify(wnd, msg == WM_LBUTTONUP ? WMU_CTL_LBUTTONUP : WMU_CTL_RBUTTONUP);
      return 0;
    case WM_CANCELMODE:
      // Only a held button is released and reported, as the button that was pressed, so a second
      // cancel sends nothing.
      if (g_hbmPressed) {
        ReleaseCapture();
        const int pressed = g_hbmPressed;
        g_hbmPressed = 0;
        CtlNotify(wnd, pressed == 1 ? WMU_CTL_LBUTTONUP : WMU_CTL_RBUTTONUP);
      }
      return 0;
    case WM_MOUSEMOVE:
      // The first move sets hover and asks for WM_MOUSELEAVE, which clears it. Later moves do
      // nothing.
      if (d && !(d->Flags & kHBmHover)) {
        d->Flags |= kHBmHover;
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, wnd, 0};
        TrackMouseEvent(&tme);
        Repaint(wnd);
      }
      return 0;
    case WM_MOUSELEAVE:
      if (d) d->Flags &= ~kHBmHover;
      Repaint(wnd);
      return 0;
    case WM_ERASEBKGND:
      // Leaves the background unerased, so the backdrop PaintHBmButton copies is what is already
      // on screen.
      return 0;
    case WM_PAINT:
      return CtlPaint(wnd, [&](HDC dc) { if (d) PaintHBmButton(wnd, dc, d); });
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}
