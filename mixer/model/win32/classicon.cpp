#include "mixer/model/win32/classicon.h"

namespace {

struct ClassIcons {
  HINSTANCE instance = nullptr;
  HICON large = nullptr;
  HICON small = nullptr;  // owned; lives as long as the classes that show it
};

ClassIcons icons;

}  // namespace

void SetProgramClassIcons(WNDCLASSEXA* wc) {
  if (!icons.large || icons.instance != wc->hInstance) {
    icons.instance = wc->hInstance;
    icons.large = LoadIconA(wc->hInstance, MAKEINTRESOURCEA(kProgramIconId));
    // The size and source the system takes for a class's own small copy.
    icons.small = static_cast<HICON>(LoadImageA(wc->hInstance, MAKEINTRESOURCEA(kProgramIconId),
                                                IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0));
  }
  wc->hIcon = icons.large;
  wc->hIconSm = icons.small;
}
