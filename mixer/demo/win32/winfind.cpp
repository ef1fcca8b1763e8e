// winfind: what scripts/run asks of the running program's windows from
// outside it (the same Wine prefix), so that it can press the program's
// buttons with real input events and take pictures of single windows.
//   winfind rect CLASS [CHILD]   screen rectangle "x y width height" of the
//                                first visible window of class CLASS, or of
//                                its first visible descendant CHILD: a window
//                                text ("Play"), "#id" (control id) or
//                                "class:NAME"
//   winfind text CLASS [CHILD]   the window text of that window, or of its
//                                descendant CHILD (as for rect)
//   winfind checked CLASS CHILD  1 when that check box is checked, else 0
//   winfind command CLASS ID     posts WM_COMMAND ID to that window
//   winfind close CLASS          posts WM_CLOSE to that window, as a click on
//                                its close box does
//   winfind focus                the caption of the window that holds the
//                                keyboard focus (the focused control's nearest
//                                window with a caption: a dialog, also one
//                                that is a child window); exit 1 when no
//                                window has the focus
// Exit code 0 done, 1 no such window, 2 wrong arguments.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "focus") == 0) return PrintFocusedTitle();
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: winfind rect CLASS [CHILD] | text CLASS [CHILD] | checked CLASS CHILD | command CLASS ID | "
                 "close CLASS | focus\n");
    return 2;
  }
  HWND wnd = FindByClass(argv[2]);
  if (wnd == nullptr) return 1;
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
