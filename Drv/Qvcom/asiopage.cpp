// "Quorvale.Asio.Prop": the ASIO driver's property page over its settings
// interface: sample type, buffer size and the tree of the boards' streams.
#include "Drv/Qvcom/asio.h"
#include "Drv/Qvcom/qvcom.h"
#include "Drv/Qvdrv/qvdrv_private.h"
#include "Inc/base.h"

#include <commctrl.h>

#include <cstdio>
#include <new>

namespace {

// These resource identifiers are looked up in QvdrvModule(): the dialog template, the tree's
// bitmap strip (20-pixel images) and the dialog's controls.
constexpr UINT PageDialog = 132;
constexpr int TreeBitmap = 200, ImageWidth = 20;
constexpr int DeviceCombo = 1020, TypeCombo = 1021, SizeEdit = 1022, StreamTree = 1023;

// The page holds one IQvAsioSettings reference and the tree's image list, and releases both when
// destroyed.
class CAsioPage : public CPropPage {
 public:
  explicit CAsioPage(IUnknown* outer) : CPropPage(outer, PageDialog, QvdrvModule()) {}
  ~CAsioPage() {
    if (m_settings) m_settings->Release();
    if (m_images) ImageList_Destroy(m_images);
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Fill();
  void FillStreams();

  IQvAsioSettings* m_settings = nullptr;
  HIMAGELIST m_images = nullptr;
  // Set while Fill writes the controls, so that their own change notifications do not mark the
  // page dirty.
  bool m_filling = false;
};

HRESULT STDMETHODCALLTYPE CAsioPage::SetObjects(ULONG count, IUnknown** objects) {
  // Any earlier object is released first, so calling this again with a count of 0 detaches the
  // page.
  if (m_settings) m_settings->Release();
  m_settings = nullptr;
  if (count != 1 || !objects || !objects[0]) return E_INVALIDARG;
  // Under COM's rules, a failed QueryInterface leaves m_settings null, so Activate then refuses
  // with E_UNEXPECTED.
  return objects[0]->QueryInterface(IID_IQvAsioSettings, reinterpret_cast<void**>(&m_settings));
}

HRESULT STDMETHODCALLTYPE CAsioPage::Activate(HWND parent, LPCRECT rect, BOOL modal) {
  if (!m_settings) return E_UNEXPECTED;
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_TREEVIEW_CLASSES};
  // The tree-view class must be registered before the base class creates the dialog that contains
  // it.
  InitCommonControlsEx(&classes);
  HRESULT hr = CPropPage::Activate(parent, rect, modal);
  // Fill needs the dialog's controls, so it runs only once the base class has created the window.
  if (SUCCEEDED(hr)) Fill();
  return hr;
}

// The boards of the wave device as the page names them: "Dunvell %u" and
// "Corbelle %u" count together, "Tavrion %u" and "Unknown %u" each alone.
void CAsioPage::FillStreams() {
  HWND tree = GetDlgItem(m_hwnd, StreamTree);
  HWND combo = GetDlgItem(m_hwnd, DeviceCombo);
  CQvWave wave;
  // If the wave device cannot be opened, the combo box and the tree stay empty.
  if (!wave.Open("Qvwave", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, nullptr)) return;
  unsigned dunvellCorbelle = 0, tavrion = 0, unknown = 0;
  int boards = 0;
  HTREEITEM last = nullptr;
  for (uint32_t i = 0; i < 256; ++i) {
    qvChannelInfo r{};
    // Asks for the map of board index i. The first index the device refuses ends the list.
    if (!wave.IoControl(IOCTL_QV_WAVE_MAP, &i, 4, &r, sizeof r, nullptr)) break;
    // A skipped board still uses up its index i, so the combo box's item data (the board index)
    // can differ from an item's position.
    if (r.outputs == 0 && r.inputs == 0) continue;  // a board without streams
    char name[32];
    // Numbering: for example, boards in the order BoardIdDnv, BoardIdCbl, BoardIdDnv are named 1,
    // 2 and 3 from one shared counter.
    if (r.boardId == BoardIdDnv) snprintf(name, sizeof name, "Dunvell %u", ++dunvellCorbelle);
    else if (r.boardId == BoardIdCbl) snprintf(name, sizeof name, "Corbelle %u", ++dunvellCorbelle);
    else if (r.boardId == BoardIdTvr || r.boardId == BoardIdTv2) snprintf(name, sizeof name, "Tavrion %u", ++tavrion);
    else snprintf(name, sizeof name, "Unknown %u", ++unknown);
    LRESULT item = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The item data is the board index, which Fill later compares with GetDevice's value.
    SendMessageA(combo, CB_SETITEMDATA, item, i);
    ++boards;

    TVINSERTSTRUCTA insert = {};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = name;
    insert.item.iImage = insert.item.iSelectedImage = 0;
    last = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    // Adds one child per complete output pair, numbered from 1. For example, firstOutput 4 and c 0
    // give "STR 5-6". An odd last output gets no child.
    for (uint32_t c = 0; c + 1 < r.outputs; c += 2) {
      char pair[32];
      unsigned first = r.firstOutput + c + 1;
      snprintf(pair, sizeof pair, "STR %u-%u", first, first + 1);
      TVINSERTSTRUCTA child = insert;
      child.hParent = last;
      child.item.pszText = pair;
      child.item.iImage = child.item.iSelectedImage = 1;
      SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&child));
    }
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(last));
  }
  if (last) SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(last));
  // Choosing a device is only possible when more than one board is listed.
  EnableWindow(combo, boards > 1);
}

void CAsioPage::Fill() {
  m_filling = true;
  HWND tree = GetDlgItem(m_hwnd, StreamTree);
  // Magenta pixels in the bitmap become transparent.
  m_images = ImageList_LoadImageA(QvdrvModule(), MAKEINTRESOURCEA(TreeBitmap), ImageWidth, 0, RGB(255, 0, 255),
                                  IMAGE_BITMAP, LR_CREATEDIBSECTION);
  if (m_images) SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_images));
  SendMessageA(tree, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
  FillStreams();

  // These start at 0, so a getter that writes nothing leaves 0.
  DWORD device = 0, type = 0, size = 0;
  m_settings->GetDevice(&device);
  m_settings->GetSampleType(&type);
  m_settings->GetBufferSize(&size);
  HWND combo = GetDlgItem(m_hwnd, DeviceCombo);
  // Selects the entry whose board index matches the stored device. If none matches, nothing is
  // selected.
  for (LRESULT i = 0, n = SendMessageA(combo, CB_GETCOUNT, 0, 0); i < n; ++i)
    if (static_cast<DWORD>(SendMessageA(combo, CB_GETITEMDATA, i, 0)) == device)
      SendMessageA(combo, CB_SETCURSEL, i, 0);
  HWND types = GetDlgItem(m_hwnd, TypeCombo);
  static const struct {
    const char* text;
    DWORD type;
  } typeNames[] = {{"16 bit", ASIOSTInt16LSB}, {"24 bit", ASIOSTInt32LSB}};
  for (const auto& t : typeNames) {
    LRESULT item = SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.text));
    SendMessageA(types, CB_SETITEMDATA, item, t.type);
    if (t.type == type) SendMessageA(types, CB_SETCURSEL, item, 0);
  }
  // Five digits are enough for the largest buffer size, 65536.
  SendDlgItemMessageA(m_hwnd, SizeEdit, EM_LIMITTEXT, 5, 0);
  SetDlgItemInt(m_hwnd, SizeEdit, size, FALSE);
  m_filling = false;
}

INT_PTR CAsioPage::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
      // Only selection and edit changes made by the user mark the page dirty. Every WM_COMMAND is
      // reported as handled.
      if (!m_filling && (HIWORD(wParam) == CBN_SELCHANGE || HIWORD(wParam) == EN_CHANGE)) SetDirty(TRUE);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

IUnknown* CreateQvAsioPage(const CLSID*, IUnknown* outer, HRESULT* result) {
  // If allocation fails, the function returns null with E_OUTOFMEMORY. On success `*result` is
  // left as the caller set it.
  auto* page = new (std::nothrow) ComInstance<CAsioPage>(outer);
  if (!page) *result = E_OUTOFMEMORY;
  return page ? page->Unknown() : nullptr;
}
