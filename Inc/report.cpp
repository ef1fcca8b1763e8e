/*
 * Reports events to the user, in a message box or in a detail dialog that also shows the event's
 * data. Report picks the dialog whenever data comes with the event. The message text comes from
 * the reporter's module's message table, with the strings filled in. The severity comes from the
 * top two bits of the message id, and the same number is the id of the severity word in the
 * module's string table. An assertion report is turned into a yes/no question, and Report maps the
 * button pressed to -1, 0 or 1.
 */
#include "Inc/report.h"

#include "Inc/dump.h"
#include "Inc/window.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD AssertionReport = 0xC000FFFF;
constexpr DWORD AssertionQuestion = 0xC000FFFD;

// Example: 0xC000FFFF >> 30 is 3 (the error word), 0x80000001 gives 2 (warning), and any id with
// the top bit clear gives 1.
UINT SeverityString(DWORD messageId) {
  switch (messageId >> 30) {
    case 2: return 2;
    case 3: return 3;
    default: return 1;
  }
}

std::string MessageText(HMODULE module, WORD language, DWORD messageId, LPCSTR* strings) {
  char* text = nullptr;
  // The strings fill the message's %1, %2 and so on inserts; if the id has no message, the result
  // is an empty string rather than a failure.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           module, messageId, language, reinterpret_cast<LPSTR>(&text), 0,
                           reinterpret_cast<va_list*>(const_cast<char**>(strings)));
  std::string out = n && text ? text : "";
  if (text) LocalFree(text);
  return out;
}

// One font for every dump, made once per process.
HFONT DumpFont() {
  // -MulDiv(8, 96, 72) is -11, an 8-point character height at 96 dots per inch. The font is kept
  // for the life of the process.
  static HFONT font = CreateFontA(-MulDiv(8, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                                  FIXED_PITCH, "Courier");
  return font;
}

class CEventDetail : public CDialog {
 public:
  CEventDetail(const CReporter* r, DWORD id, DWORD length, const void* data, LPCSTR* strings)
      : m_reporter(r), m_id(id), m_length(length), m_data(static_cast<const uint8_t*>(data)), m_strings(strings) {}

  BOOL OnInitDialog(HWND, LPARAM) override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[256];
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, text, sizeof text);
    SetDlgItemTextA(m_hwnd, IDC_EVENT_DATE, text);
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &now, nullptr, text, sizeof text);
    SetDlgItemTextA(m_hwnd, IDC_EVENT_TIME, text);
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(m_id & 0xFFFF));
    SetDlgItemTextA(m_hwnd, IDC_EVENT_ID, text);
    UINT severity = SeverityString(m_id);
    LoadStringA(m_reporter->m_module, severity, text, sizeof text);
    SetDlgItemTextA(m_hwnd, IDC_EVENT_TYPE, text);
    if (severity == 2) MessageBeep(MB_ICONWARNING);
    if (severity == 3) MessageBeep(MB_ICONHAND);
    SetDlgItemTextA(m_hwnd, IDC_EVENT_TEXT, MessageText(m_reporter->m_module, m_reporter->m_language, m_id, m_strings).c_str());
    SendDlgItemMessageA(m_hwnd, IDC_EVENT_DATA, WM_SETFONT, reinterpret_cast<WPARAM>(DumpFont()), FALSE);
    // Data whose length is a multiple of 4 is first shown as words, anything else as bytes; with
    // no data both choices are disabled.
    bool words = m_length % 4 == 0;
    CheckRadioButton(m_hwnd, IDC_EVENT_BYTES, IDC_EVENT_WORDS, words ? IDC_EVENT_WORDS : IDC_EVENT_BYTES);
    EnableWindow(GetDlgItem(m_hwnd, IDC_EVENT_BYTES), m_length != 0);
    EnableWindow(GetDlgItem(m_hwnd, IDC_EVENT_WORDS), m_length != 0);
    ShowDump(words);
    Title();
    return TRUE;
  }

  BOOL OnCommand(WORD id, WORD code, HWND control) override {
    if (id == IDC_EVENT_BYTES || id == IDC_EVENT_WORDS) {
      // The two radio buttons only redraw the dump in the other form and do not reach CDialog's
      // handling.
      ShowDump(id == IDC_EVENT_WORDS);
      return 0;
    }
    return CDialog::OnCommand(id, code, control);
  }

 private:
  void ShowDump(bool words) {
    std::string dump = words ? DumpWords(m_data, m_length) : DumpBytes(m_data, m_length);
    SetDlgItemTextA(m_hwnd, IDC_EVENT_DATA, dump.c_str());
  }
  // The parent's title (at most 240 characters), " - " and the dialog's own.
  void Title() {
    HWND parent = GetParent(m_hwnd);
    char own[128] = "", parentTitle[241] = "";
    GetWindowTextA(m_hwnd, own, sizeof own);
    // A dialog without a parent is centred and keeps its own title.
    if (!parent) {
      CenterDialog(m_hwnd);
      return;
    }
    if (GetWindowTextA(parent, parentTitle, sizeof parentTitle) > 0) {
      // Example: parent "Mixer" and own title "Event" give "Mixer - Event".
      std::string title = std::string(parentTitle) + " - " + own;
      SetWindowTextA(m_hwnd, title.c_str());
    }
  }

  const CReporter* m_reporter;
  DWORD m_id;
  DWORD m_length;
  const uint8_t* m_data;
  LPCSTR* m_strings;
};

}  // namespace

int WINAPI CMessageBoxReporter::Report(DWORD messageId, DWORD dataLen, const void* data, DWORD nStrings,
                                       LPCSTR* strings) {
  HWND owner = m_owner ? m_owner : GetForegroundWindow();
  // Any data sends the event to the detail dialog, which always answers 1 whatever button closed
  // it.
  if (dataLen) {
    CEventDetail dialog(this, messageId, dataLen, data, strings);
    DialogBoxParamA(m_module, MAKEINTRESOURCEA(IDD_EVENT_DETAIL), owner, CDialog::DialogProc,
                    reinterpret_cast<LPARAM>(static_cast<CDialog*>(&dialog)));
    return 1;
  }
  UINT severity = SeverityString(messageId);
  UINT style = severity == 3 ? MB_ICONERROR : severity == 2 ? MB_ICONWARNING : MB_ICONINFORMATION;
  DWORD shown = messageId;
  // An assertion report shows the question message instead and offers Yes and No.
  if (messageId == AssertionReport) {
    shown = AssertionQuestion;
    style = MB_YESNO | MB_ICONERROR;
  }
  std::string text = MessageText(m_module, m_language, shown, strings);
  if (text.empty()) {
    char id[16];
    // Fallback text when the module has no such message: the id in hex, then each string on its
    // own line after a space, e.g. "0x80000001\n x\n".
    std::snprintf(id, sizeof id, "0x%lX\n", static_cast<unsigned long>(messageId));
    text = id;
    for (DWORD i = 0; i < nStrings; ++i) text += std::string(" ") + (strings[i] ? strings[i] : "") + "\n";
  }
  char word[32] = "";
  LoadStringA(m_module, severity, word, sizeof word);
  std::string title = m_caption ? m_caption : "";
  char windowText[241] = "";
  // An owner with window text wins even when a caption is set: "Base test - " plus the severity
  // word. With no usable owner text the caption is used, and with no caption the bare severity
  // word.
  if ((!m_caption || owner) && owner && GetWindowTextA(owner, windowText, sizeof windowText) > 0) {
    title = std::string(windowText) + " - " + word;
  } else if (!m_caption) {
    title = word;
  }
  int answer = MessageBoxA(owner, text.c_str(), title.c_str(), style);
  // Yes gives -1 and No gives 0, and every other answer (OK for plain reports) gives 1.
  if (answer == IDYES) return -1;
  if (answer == IDNO) return 0;
  return 1;
}
