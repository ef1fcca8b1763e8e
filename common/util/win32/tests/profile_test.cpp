// The profile store over the Windows profile functions, against a temporary
// file.
#include "common/util/win32/profile_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class WindowsProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof dir, dir), 0u);
    char file[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(dir, "ini", 0, file), 0u);
    path_ = file;
    other_ = path_ + ".other.ini";
  }
  void TearDown() override { DeleteFileA(path_.c_str()); }
  // The raw text of a key, as the file holds it.
  std::string Raw(const std::string& file, const char* section, const char* key) {
    char buf[1024];
    GetPrivateProfileStringA(section, key, "(none)", buf, sizeof buf, file.c_str());
    return buf;
  }
  std::string path_;
  std::string other_;  // never created
};

TEST_F(WindowsProfileFile, ReadsWhatItWrites) {
  Profile& p = WindowsProfile();
  char buf[16];
  EXPECT_EQ(p.GetString(path_.c_str(), "MainWnd", "Snap", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(p.GetString(other_.c_str(), "MainWnd", "Snap", buf, sizeof buf), 0);  // no file

  p.WriteString(path_.c_str(), "MainWnd", "Snap", "0123456789abcdefXYZ");
  EXPECT_EQ(Raw(path_, "MAINWND", "snap"), "0123456789abcdefXYZ");
  EXPECT_EQ(p.GetString(path_.c_str(), "MainWnd", "Snap", buf, sizeof buf), 15);
  EXPECT_STREQ(buf, "0123456789abcde");
  EXPECT_EQ(p.GetString(path_.c_str(), "MainWnd", "Snap", buf, 0), 0);
}

}  // namespace

// With caching on, every read must give what the profile functions give:
// the same text and length, for names in any case, duplicates, keys
// without '=', comments, quotes, spaces, missing sections and keys, and
// every buffer size down to one.
TEST_F(WindowsProfileFile, CachingAnswersAsTheProfileFunctions) {
  const char kText[] =
      "Top=before any section\r\n"
      "[MainWnd]\r\n"
      "Snap=0123456789abcdefXYZ\r\n"
      "  Spaced  =  padded value  \r\n"
      "snap=second of the same key\r\n"
      "NoValue\r\n"
      "Empty=\r\n"
      ";Comment=hidden\r\n"
      "Quoted=\"in quotes\"\r\n"
      "Half='open\r\n"
      "Eq=a=b\r\n"
      "Hi=caf\xe9\r\n"
      "\r\n"
      "[Other]\r\n"
      "Snap=other\r\n"
      "[MAINWND]\r\n"
      "Later=in the second MainWnd\r\n"
      "[Aliases]\r\n"
      "x=1\r\n";
  FILE* f = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(kText, f);
  std::fclose(f);
  static const char* const kSections[] = {"MainWnd", "mainwnd", "Other", "Aliases", "Missing"};
  static const char* const kKeys[] = {"Snap",  "SNAP",   "Spaced", "NoValue", "Empty", ";Comment",
                                      "Quoted", "Half",  "Eq",     "Hi",      "Later", "Top",
                                      "x",     "absent"};
  Profile& p = WindowsProfile();
  SetWindowsProfileCaching(true);
  for (const char* section : kSections)
    for (const char* key : kKeys) {
      // Written, even as an empty value or a line without '=', exactly when
      // the profile functions do not give the default.
      char probe[8] = {};
      GetPrivateProfileStringA(section, key, "absent!", probe, sizeof probe, path_.c_str());
      EXPECT_EQ(p.HasKey(path_.c_str(), section, key), std::string(probe) != "absent!") << section << "/" << key;
      for (int size : {1, 2, 3, 5, 10, 16, 64}) {
        SCOPED_TRACE(std::string(section) + "/" + key + " size " + std::to_string(size));
        char want[64], got[64];
        std::memset(want, 'X', sizeof want);
        std::memset(got, 'X', sizeof got);
        const int wantLength = static_cast<int>(
            GetPrivateProfileStringA(section, key, "", want, static_cast<DWORD>(size), path_.c_str()));
        EXPECT_EQ(p.GetString(path_.c_str(), section, key, got, size), wantLength);
        EXPECT_STREQ(got, want);
      }
    }
  // A write while caching is seen by the next read, through any spelling
  // of the file's name.
  char buf[32];
  EXPECT_EQ(p.GetString(path_.c_str(), "Other", "Snap", buf, sizeof buf), 5);
  WindowsProfile().WriteString(path_.c_str(), "other", "SNAP", "changed");
  EXPECT_EQ(p.GetString(path_.c_str(), "Other", "Snap", buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "changed");
  // A file that does not exist reads as empty.
  EXPECT_EQ(p.GetString(other_.c_str(), "MainWnd", "Snap", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  SetWindowsProfileCaching(false);
  // Off again: a change made behind the store's back is read.
  WritePrivateProfileStringA("Other", "Snap", "behind", path_.c_str());
  EXPECT_EQ(p.GetString(path_.c_str(), "Other", "Snap", buf, sizeof buf), 6);
}
