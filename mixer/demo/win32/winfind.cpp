// winfind: what scripts/run asks of the running program's windows from
// outside it (the same Wine prefix), so that it can press the program's
// buttons with real input events and take pictures of single windows.
//   winfind rect CLASS [CHILD]   screen rectangle "x y width height" of the
//                                first visible window of class CLASS, or of
//                                its first visible descendant CHILD: a window
//                                text ("Play"), "#id" (control id) or
//                                "class:NAME"
//   winfind count CLASS          the number of visible top-level windows of
//                                class CLASS (a menu and its open submenus
//                                are one each)
//   winfind text CLASS [CHILD]   the window text of that window, or of its
//                                descendant CHILD (as for rect)
//   winfind checked CLASS CHILD  1 when that check box is checked, else 0
//   winfind command CLASS ID     posts WM_COMMAND ID to that window
//   winfind close CLASS          posts WM_CLOSE to that window, as a click on
//                                its close box does
//   winfind render FONT BG TEXT  draws TEXT in black on system colour BG in a
//                                font ("menu": the system's menu font, else
//                                "height,width,weight,pitch,face") and prints
//                                "width height background-luminance", then one
//                                row of '#' (ink) and '.' per pixel line, for
//                                a test to find the text on a screen picture
//   winfind idle CLASS MS        waits until the thread of that window has
//                                finished what it was handling and taken
//                                the input waiting for it (see WaitIdle);
//                                exit 3 when it did not within MS ms
//   winfind focus                the caption of the window that holds the
//                                keyboard focus (the focused control's nearest
//                                window with a caption: a dialog, also one
//                                that is a child window); exit 1 when no
//                                window has the focus
//   winfind keys                 the classes of the window that holds the
//                                keyboard focus and of the active window
//                                (the focus window's top-level window), on
//                                one line; exit 1 when no window has it
//   winfind serve                answers questions read from the standard
//                                input, one a line, the arguments separated
//                                by tabs: each answer, then a line of 0x1E
//                                and its exit code (for a script that asks
//                                often: one Wine start in place of one a
//                                question)
// Exit code 0 done, 1 no such window, 2 wrong arguments, 3 not idle in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Search {
  const char* cls;
  HWND found;
};

BOOL CALLBACK FindTop(HWND wnd, LPARAM lParam) {
  auto* s = reinterpret_cast<Search*>(lParam);
  char name[256];
  if (IsWindowVisible(wnd) && GetClassNameA(wnd, name, sizeof name) && lstrcmpiA(name, s->cls) == 0) {
    s->found = wnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindChildOfClass(HWND wnd, LPARAM lParam) { return FindTop(wnd, lParam); }

// The first visible window of the class: a top-level window, else a
// descendant of one.
int CountTop(const char* cls) {
  struct Count {
    const char* cls;
    int n;
    static BOOL CALLBACK Each(HWND wnd, LPARAM lParam) {
      auto* c = reinterpret_cast<Count*>(lParam);
      char name[256];
      if (IsWindowVisible(wnd) && GetClassNameA(wnd, name, sizeof name) && lstrcmpiA(name, c->cls) == 0) ++c->n;
      return TRUE;
    }
  } c{cls, 0};
  EnumWindows(Count::Each, reinterpret_cast<LPARAM>(&c));
  return c.n;
}

HWND FindByClass(const char* cls) {
  Search s{cls, nullptr};
  EnumWindows(FindTop, reinterpret_cast<LPARAM>(&s));
  if (s.found) return s.found;
  struct Tops {
    static BOOL CALLBACK Each(HWND top, LPARAM lParam) {
      auto* s = reinterpret_cast<Search*>(lParam);
      EnumChildWindows(top, FindChildOfClass, lParam);
      return s->found ? FALSE : TRUE;
    }
  };
  EnumWindows(Tops::Each, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

struct ChildSearch {
  const char* want;
  HWND found;
};

BOOL CALLBACK FindChild(HWND wnd, LPARAM lParam) {
  auto* s = reinterpret_cast<ChildSearch*>(lParam);
  if (!IsWindowVisible(wnd)) return TRUE;
  bool match = false;
  if (s->want[0] == '#') {
    match = GetDlgCtrlID(wnd) == std::atoi(s->want + 1);
  } else if (std::strncmp(s->want, "class:", 6) == 0) {
    char name[256];
    match = GetClassNameA(wnd, name, sizeof name) && lstrcmpiA(name, s->want + 6) == 0;
  } else {
    char text[256];
    match = GetWindowTextA(wnd, text, sizeof text) >= 0 && lstrcmpiA(text, s->want) == 0;
  }
  if (match) {
    s->found = wnd;
    return FALSE;
  }
  return TRUE;
}

// The first visible descendant of `wnd` that `want` names, or null.
HWND FindDescendant(HWND wnd, const char* want) {
  ChildSearch c{want, nullptr};
  EnumChildWindows(wnd, FindChild, reinterpret_cast<LPARAM>(&c));
  return c.found;
}

int Luminance(COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000; }

HFONT MakeFont(const char* spec) {
  if (std::strcmp(spec, "menu") == 0) {
    NONCLIENTMETRICSA m = {};
    m.cbSize = sizeof m;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) return nullptr;
    return CreateFontIndirectA(&m.lfMenuFont);
  }
  int height = 0, width = 0, weight = 0, pitch = 0;
  char face[LF_FACESIZE] = {};
  if (std::sscanf(spec, "%d,%d,%d,%d,%31[^\n]", &height, &width, &weight, &pitch, face) != 5) return nullptr;
  return CreateFontA(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, PROOF_QUALITY, static_cast<BYTE>(pitch), face);
}

// Draws the text as a window of this screen would and prints its ink.
int Render(const char* fontSpec, int sysColour, const char* text) {
  HFONT font = MakeFont(fontSpec);
  if (!font) return 2;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ oldFont = SelectObject(mem, font);
  const int n = lstrlenA(text);
  SIZE s = {};
  GetTextExtentPoint32A(mem, text, n, &s);
  const int w = s.cx + 8, h = s.cy + 8;
  HBITMAP bm = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldBm = SelectObject(mem, bm);
  const COLORREF bg = GetSysColor(sysColour);
  SetBkColor(mem, bg);
  SetTextColor(mem, RGB(0, 0, 0));
  RECT r = {0, 0, w, h};
  ExtTextOutA(mem, 4, 4, ETO_OPAQUE, &r, text, static_cast<UINT>(n), nullptr);
  const int half = Luminance(bg) / 2;
  std::printf("%d %d %d\n", w, h, Luminance(bg));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) std::putchar(Luminance(GetPixel(mem, x, y)) < half ? '#' : '.');
    std::putchar('\n');
  }
  SelectObject(mem, oldBm);
  SelectObject(mem, oldFont);
  DeleteObject(bm);
  DeleteObject(font);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return 0;
}

// Prints the window's text, asked of the window itself: for a control of
// another program the system's copy of its text is empty (an edit field's,
// for one).
void PrintText(HWND wnd) {
  char text[512] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutA(wnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &got);
  std::printf("%s\n", text);
}

// Waits until the window's thread is idle: a sent message is handled only
// when the thread looks at its queue again, so the answer to a WM_NULL
// comes once it has finished the message it was handling (a modal loop it
// entered answers too). The second is sent after the first came back: the
// thread goes on from the first to the input queued behind it and answers
// the second once that is handled, unless the second reaches it before it
// took that input. 0 when both came back within `ms` in all, 3 when not (a
// thread still busy, or hung).
int WaitIdle(HWND wnd, const char* msText) {
  const long ms = std::strtol(msText, nullptr, 10);
  if (ms <= 0) return 2;
  const DWORD start = GetTickCount();
  for (int round = 0; round < 2; ++round) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= static_cast<DWORD>(ms)) return 3;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(wnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(ms - spent), &result))
      return IsWindow(wnd) ? 3 : 1;
  }
  return 0;
}

// The caption of the window that holds the keyboard focus of the
// foreground window's thread: the focused control's nearest window with a
// caption, itself included (a dialog that is a child window holds its
// controls' focus, though the foreground window is its parent). Keys typed
// go there.
int PrintFocusedTitle() {
  HWND top = GetForegroundWindow();
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (top == nullptr || !GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) return 1;
  HWND holder = info.hwndFocus;
  while (holder != nullptr && (GetWindowLongA(holder, GWL_STYLE) & WS_CAPTION) != WS_CAPTION)
    holder = GetAncestor(holder, GA_PARENT);
  if (holder == nullptr) return 1;
  PrintText(holder);
  return 0;
}

// The classes of the focus window and of the active window of the
// foreground window's thread: where the next key goes, and whose window.
int PrintKeyHolder() {
  HWND top = GetForegroundWindow();
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (top == nullptr || !GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) || !info.hwndFocus) return 1;
  char focus[128] = "", active[128] = "";
  GetClassNameA(info.hwndFocus, focus, sizeof focus);
  GetClassNameA(GetAncestor(info.hwndFocus, GA_ROOT), active, sizeof active);
  std::printf("%s %s\n", focus, active);
  return 0;
}

// One question, its arguments as on the command line after the program's
// name; returns the exit code.
int Answer(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "focus") == 0) return PrintFocusedTitle();
  if (argc == 2 && std::strcmp(argv[1], "keys") == 0) return PrintKeyHolder();
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: winfind rect CLASS [CHILD] | count CLASS | text CLASS [CHILD] | checked CLASS CHILD | command CLASS ID | "
                 "close CLASS | idle CLASS MS | render FONT BG TEXT | focus | keys\n");
    return 2;
  }
  if (std::strcmp(argv[1], "render") == 0) return argc == 5 ? Render(argv[2], std::atoi(argv[3]), argv[4]) : 2;
  if (std::strcmp(argv[1], "count") == 0) {
    std::printf("%d\n", CountTop(argv[2]));
    return 0;
  }
  HWND wnd = FindByClass(argv[2]);
  if (wnd == nullptr) return 1;
  if (std::strcmp(argv[1], "idle") == 0) return argc == 4 ? WaitIdle(wnd, argv[3]) : 2;
  const bool child = argc > 3 && std::strcmp(argv[1], "command") != 0;
  if (child && (wnd = FindDescendant(wnd, argv[3])) == nullptr) return 1;
  if (std::strcmp(argv[1], "rect") == 0) {
    RECT r;
    GetWindowRect(wnd, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  if (std::strcmp(argv[1], "text") == 0) {
    PrintText(wnd);
    return 0;
  }
  if (std::strcmp(argv[1], "checked") == 0 && child) {
    DWORD_PTR state = 0;
    SendMessageTimeoutA(wnd, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
    std::printf("%d\n", state == BST_CHECKED ? 1 : 0);
    return 0;
  }
  if (std::strcmp(argv[1], "command") == 0 && argc > 3) {
    return PostMessageA(wnd, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[3])), 0) ? 0 : 1;
  }
  if (std::strcmp(argv[1], "close") == 0) return PostMessageA(wnd, WM_CLOSE, 0, 0) ? 0 : 1;
  return 2;
}

// Answers the questions read from the standard input, one a line, their
// arguments separated by tabs: each answer's output, then a line of the
// record separator (0x1E) and its exit code. Ends at the input's end.
int Serve() {
  char line[1024];
  while (std::fgets(line, sizeof line, stdin)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    char* args[8] = {const_cast<char*>("winfind"), line};
    int n = 2;
    for (char* tab = std::strchr(line, '\t'); tab != nullptr && n < 8; tab = std::strchr(tab + 1, '\t')) {
      *tab = '\0';
      args[n++] = tab + 1;
    }
    const int code = Answer(n, args);
    std::printf("\x1e%d\n", code);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return Serve();
  return Answer(argc, argv);
}
