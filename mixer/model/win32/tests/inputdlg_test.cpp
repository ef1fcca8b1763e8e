// Dialog INPUT on the system's own dialog code: caption, placement, the text
// carried in and out through the input buffer, OK and Cancel.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "common/program/wndtable.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/model/win32/inputdlg.h"
#include "modal_closer.h"

namespace {

std::string EditText(HWND dlg) {
  char text[1024] = "";
  GetDlgItemTextA(dlg, kInputEdit, text, sizeof text);
  return text;
}

POINT Centre(HWND wnd) {
  RECT rc;
  GetWindowRect(wnd, &rc);
  return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// The dialog centres itself over WndTable[kMainWnd], so SetUp registers a real main window there;
// the input buffer is global, so SetUp empties it.
class InputDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = CreateWindowExA(0, "STATIC", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 80, 500, 360,
                            nullptr, nullptr, nullptr, nullptr);
    WndTable[kMainWnd] = main_;
    SetInputText("");
  }
  void TearDown() override {
    DestroyWindow(main_);
    WndTable[kMainWnd] = nullptr;
  }
  // Runs the dialog; `button` is pressed after `entry` was typed into the
  // edit (when not null).
  INT_PTR Run(const char* caption, int button, const char* entry) {
    // The callback runs while the dialog is up, before the button is pressed: it records what the
    // dialog shows, then types the entry.
    ModalCloser closer(button, [&](HWND dlg) {
      shownText_ = EditText(dlg);
      char label[32] = "";
      // The static label has control id -1.
      GetDlgItemTextA(dlg, -1, label, sizeof label);
      label_ = label;
      dlgCentre_ = Centre(dlg);
      if (entry) SetDlgItemTextA(dlg, kInputEdit, entry);
    });
    // The caption travels as the dialog parameter and becomes the dialog's title at WM_INITDIALOG.
    INT_PTR result = DoDialogParam(main_, "INPUT", InputDlgProc, reinterpret_cast<LPARAM>(caption));
    seen_ = closer.seen();
    return result;
  }

  HWND main_;
  ModalSeen seen_;
  std::string shownText_;
  std::string label_;
  POINT dlgCentre_ = {};
};

TEST_F(InputDlg, OpensCentredOverTheMainWindowWithCaptionAndBufferText) {
  SetInputText("12.50");
  EXPECT_EQ(Run("VARISPEED (Percentage)", IDCANCEL, nullptr), 2);
  ASSERT_TRUE(seen_.found);
  EXPECT_EQ(seen_.caption, "VARISPEED (Percentage)");
  EXPECT_EQ(label_, "Value:");
  EXPECT_EQ(shownText_, "12.50");
  POINT mainCentre = Centre(main_);
  // Halving each rectangle in integers may leave the two centres one pixel apart.
  EXPECT_NEAR(dlgCentre_.x, mainCentre.x, 1);
  EXPECT_NEAR(dlgCentre_.y, mainCentre.y, 1);
}

TEST_F(InputDlg, CancelEndsWith2AndKeepsTheBuffer) {
  SetInputText("7");
  // The typed 99 never reaches the buffer, because only OK copies the edit back.
  EXPECT_EQ(Run("Repeat Count", IDCANCEL, "99"), 2);
  EXPECT_STREQ(InputText(), "7");
}

TEST_F(InputDlg, OkEndsWith1AndTakesAtMost255Characters) {
  const std::string full(255, '5');
  // A 300-character entry comes back as 255, since GetDlgItemTextA stops one short of the buffer
  // size to fit the terminator.
  const struct Case {
    std::string entry, kept;
  } cases[] = {
      {"42", "42"},
      {"", ""},
      {full, full},
      {std::string(300, '8'), std::string(255, '8')},
  };
  for (const Case& c : cases) {
    // Reset before each case, so a kept value cannot be left over from the case before.
    SetInputText("old");
    EXPECT_EQ(Run("Repeat Count", IDOK, c.entry.c_str()), 1);
    EXPECT_EQ(std::string(InputText()), c.kept) << "entry of " << c.entry.size();
  }
}

TEST_F(InputDlg, TextSetForTheDialogIsCutTo255Characters) {
  // SetInputText cuts to the same 255 characters, and the dialog shows all of them.
  SetInputText(std::string(400, '1').c_str());
  EXPECT_EQ(std::strlen(InputText()), 255u);
  EXPECT_EQ(Run("Repeat Count", IDOK, nullptr), 1);
  EXPECT_EQ(shownText_, std::string(255, '1'));
  // A null text empties the buffer.
  SetInputText(nullptr);
  EXPECT_STREQ(InputText(), "");
}

}  // namespace
