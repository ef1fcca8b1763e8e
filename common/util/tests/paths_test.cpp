/*
 * Checks the backslash-path helpers and the file layer. Tests cover splitting a path into name,
 * extension, drive and folder, and moving a name up one folder in place. They also cover vetting
 * and repairing names, and numbering a name until no file has it. The uniqueness search gets its
 * existence check as a callable, so a set of paths drives it here. On non-Windows systems, real
 * temporary folders exercise opening and listing.
 */
#include "common/util/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/util/fileio.h"
#include "common/util/strtab.h"

// PathFindExt with 0 starts at the last dot of the final name and with 1 at its first dot. Dots in
// folder names never count.
TEST(PathParts, FindsNameExtensionAndBackslash) {
  struct {
    const char* path;
    const char* name;
    const char* lastExt;
    const char* firstExt;
  } cases[] = {
      {"C:\\dir.x\\take.a.wav", "take.a.wav", ".wav", ".a.wav"},
      {"C:take.wav", "take.wav", ".wav", ".wav"},
      {"C:\\dir.x\\take", "take", "", ""},  // a dot in the folder is no extension
      {"take", "take", "", ""},
      {"C:\\dir\\", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(PathFindName(c.path), c.name) << c.path;
    EXPECT_STREQ(PathFindExt(c.path, 0), c.lastExt) << c.path;
    EXPECT_STREQ(PathFindExt(c.path, 1), c.firstExt) << c.path;
  }
  const char* path = "C:\\a\\b";
  // The result points at the first backslash in the buffer itself, here index 2, or is null when
  // there is none.
  EXPECT_EQ(PathFindBackslash(path), path + 2);
  EXPECT_EQ(PathFindBackslash("C:take"), nullptr);
}

// Both copies return 1 on success. A UNC path has no drive but keeps its whole share prefix as the
// folder. A drive-relative "D:t.wav" has "D:" as its folder.
TEST(PathParts, DriveAndDirectoryCopiesAreAllOrNothing) {
  char out[32];
  struct {
    const char* path;
    const char* drive;
    const char* dir;
  } cases[] = {
      {"C:\\Takes\\t.wav", "C:", "C:\\Takes\\"},
      {"\\\\server\\share\\t.wav", "", "\\\\server\\share\\"},
      {"t.wav", "", ""},
      {"D:t.wav", "D:", "D:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathGetDrive(c.path, out, sizeof out), 1);
    EXPECT_STREQ(out, c.drive) << c.path;
    EXPECT_EQ(PathGetDir(c.path, out, sizeof out), 1);
    EXPECT_STREQ(out, c.dir) << c.path;
  }

  // The buffer is filled with '#' so a failed copy can be seen to write only the leading NUL and
  // leave out[1] untouched.
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(PathGetDir("C:\\Takes\\t.wav", out, 9), 0);  // "C:\Takes\" needs 10
  EXPECT_STREQ(out, "");
  EXPECT_EQ(out[1], '#');
  // "C:" needs 3 bytes, so 2 bytes fail.
  EXPECT_EQ(PathGetDrive("C:\\t", out, 2), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(PathGetDir("C:\\Takes\\t.wav", out, 10), 1);
  EXPECT_STREQ(out, "C:\\Takes\\");
}

// The last folder is removed in place, so the name moves up one level. The return points at the
// name inside buf. A name already in a root stays put. With no folder at all, the buffer becomes
// "\" and the name is empty.
TEST(PathUpOneLevel, DropsTheFolderHoldingTheName) {
  struct {
    const char* in;
    const char* out;
    const char* name;
  } cases[] = {
      {"C:\\a\\b\\f", "C:\\a\\f", "f"},
      {"C:\\a\\f", "C:\\f", "f"},
      {"a\\f", "f", "f"},
      {"C:a\\f", "C:f", "f"},
      {"C:\\f", "C:\\f", "f"},  // already in the root
      {"\\f", "\\f", "f"},
      {"f", "\\", ""},
      {"C:f", "\\", ""},
      {"", "\\", ""},
  };
  for (const auto& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    char* name = PathUpOneLevel(buf, sizeof buf);
    ASSERT_NE(name, nullptr) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
    EXPECT_STREQ(name, c.name) << c.in;
  }
  char one[2] = "";
  EXPECT_EQ(PathUpOneLevel(one, 1), nullptr);  // "\" needs two bytes
  EXPECT_STREQ(one, "");
}

// The return is nonzero only for an accepted name. Otherwise id gets the string-table id of the
// reason: an empty name is reported apart from a leading blank, a colon or a path or wildcard
// character.
TEST(NameChars, ChecksAndReplaces) {
  struct {
    const char* name;
    uint32_t id;  // 0: accepted
  } cases[] = {
      {"Drums", 0},
      {"Drums (2) L", 0},
      {"", IDS_NAME_MISSING},
      {" Drums", IDS_NAME_BAD_CHARS},
      {"C:Drums", IDS_NAME_BAD_CHARS},
      {"a?b", IDS_NAME_BAD_CHARS},
      {"a*b", IDS_NAME_BAD_CHARS},
      {"a<b", IDS_NAME_BAD_CHARS},
      {"a>b", IDS_NAME_BAD_CHARS},
      {"a/b", IDS_NAME_BAD_CHARS},
      {"a\\b", IDS_NAME_BAD_CHARS},
      {"a|b", IDS_NAME_BAD_CHARS},
      {"a\"b", IDS_NAME_BAD_CHARS},
  };
  for (const auto& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(CheckNameChars(c.name, &id), c.id == 0) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  // A null id pointer is allowed and the name is still refused.
  EXPECT_EQ(CheckNameChars("", nullptr), 0);

  char name[] = "a?b*c<d>e/f\\g:h|i\"j k";
  // Each refused character is replaced by a blank in place, so the length is unchanged.
  ReplaceBadNameChars(name);
  EXPECT_STREQ(name, "a b c d e f g h i j k");
}

namespace {

// Exists returns a lambda that captures this, so the FakeDisk must outlive every call made through
// it. Each test keeps it alive for the whole MakeUniquePathWith call.
struct FakeDisk {
  std::set<std::string> files;
  PathExistsFn Exists() {
    return [this](const char* path) { return files.count(path) ? 1 : 0; };
  }
};

}  // namespace

// The number goes in as " (n)" before the extension, or at the end when there is none. An existing
// "(n)" is counted up from n+1 past taken numbers, so (2) with (3) taken becomes (4). With
// keepSuffix 1, the number goes before a speaker suffix such as " L", " LFE" or " 3_8". With 0, it
// goes after the suffix.
TEST(MakeUniquePath, NumbersTheNameUntilItIsFree) {
  struct {
    std::set<std::string> files;
    const char* path;
    int keepSuffix;
    const char* out;
  } cases[] = {
      {{}, "C:\\T\\Drums.wav", 0, "C:\\T\\Drums.wav"},
      {{"C:\\T\\Drums.wav"}, "C:\\T\\Drums.wav", 0, "C:\\T\\Drums (2).wav"},
      {{"C:\\T\\Drums.wav", "C:\\T\\Drums (2).wav"}, "C:\\T\\Drums.wav", 0,
       "C:\\T\\Drums (3).wav"},
      {{"C:\\T\\Drums (7).wav"}, "C:\\T\\Drums (7).wav", 0, "C:\\T\\Drums (8).wav"},
      {{"C:\\T\\Drums L.wav"}, "C:\\T\\Drums L.wav", 1, "C:\\T\\Drums (2) L.wav"},
      {{"C:\\T\\Drums L.wav"}, "C:\\T\\Drums L.wav", 0, "C:\\T\\Drums L (2).wav"},
      {{"C:\\T\\Drums (2) LFE.wav", "C:\\T\\Drums (3) LFE.wav"}, "C:\\T\\Drums (2) LFE.wav", 1,
       "C:\\T\\Drums (4) LFE.wav"},
      {{"C:\\T\\Drums 3_8.wav"}, "C:\\T\\Drums 3_8.wav", 1, "C:\\T\\Drums (2) 3_8.wav"},
      {{"C:\\T\\Drums"}, "C:\\T\\Drums", 0, "C:\\T\\Drums (2)"},
  };
  for (const auto& c : cases) {
    FakeDisk disk{c.files};
    char path[64];
    std::strcpy(path, c.path);
    EXPECT_EQ(MakeUniquePathWith(path, sizeof path, c.keepSuffix, disk.Exists()), 1) << c.path;
    EXPECT_STREQ(path, c.out) << c.path;
  }
}

TEST(MakeUniquePath, StaysWithinTheBuffer) {
  FakeDisk disk{{"C:\\T\\Drums L.wav"}};
  const char* in = "C:\\T\\Drums L.wav";
  // "C:\T\Drums (2) L.wav" is 20 characters: 21 bytes fit it whole.
  char path[32];
  std::strcpy(path, in);
  EXPECT_EQ(MakeUniquePathWith(path, 21, 1, disk.Exists()), 1);
  EXPECT_STREQ(path, "C:\\T\\Drums (2) L.wav");

  // One byte less cuts the name, never the folder, suffix or extension.
  std::memset(path, '#', sizeof path);
  std::strcpy(path, in);
  EXPECT_EQ(MakeUniquePathWith(path, 20, 1, disk.Exists()), 1);
  EXPECT_STREQ(path, "C:\\T\\Drums(2) L.wav");
  EXPECT_EQ(path[20], '#');

  // No room for even "(2)" beside folder, suffix and extension (11 bytes).
  std::strcpy(path, in);
  // 17 bytes leave room for the 11 fixed bytes, "(2)" and the NUL, plus two characters of the
  // name.
  EXPECT_EQ(MakeUniquePathWith(path, 17, 1, disk.Exists()), 1);
  EXPECT_STREQ(path, "C:\\T\\Dr(2) L.wav");
  std::strcpy(path, in);
  // 11 fixed bytes, "(2)" and the NUL need 15, so 14 bytes fail and the path is left unchanged.
  EXPECT_EQ(MakeUniquePathWith(path, 14, 1, disk.Exists()), 0);
  EXPECT_STREQ(path, in);
}

TEST(MakeUniquePath, GivesUpAfterTheLastNumber) {
  char path[64] = "C:\\T\\a (99999).wav";
  // When every path exists and the name already carries 99999, no higher number is tried, so the
  // call returns 0 and leaves the path unchanged.
  EXPECT_EQ(MakeUniquePathWith(path, sizeof path, 0, [](const char*) { return 1; }), 0);
  EXPECT_STREQ(path, "C:\\T\\a (99999).wav");

  char unterminated[4] = {'a', 'b', 'c', 'd'};
  // A buffer with no NUL within its size is refused with 0.
  EXPECT_EQ(MakeUniquePathWith(unterminated, sizeof unterminated, 0, [](const char*) { return 0; }),
            0);
}

#if !defined(_WIN32)
// The file layer opens existing regular files only: a folder or a pipe is
// refused at once (a pipe without a writer must not hold the open up).
TEST(FileLayer, OpensRegularFilesOnly) {
  char folder[] = "/tmp/hrl-fio-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = folder;
  const std::string file = base + "/take.bin", pipe = base + "/pipe";
  // The FIFO has no writer, so a blocking open of it would hang. The test expects FioOpen to
  // return kFioInvalid instead.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  FioHandle h = FioOpen(file.c_str(), kFioCreateNew);
  ASSERT_NE(h, kFioInvalid);
  FioClose(h);
  for (FioMode mode : {kFioRead, kFioReadWrite}) {
    h = FioOpen(file.c_str(), mode);
    EXPECT_NE(h, kFioInvalid);
    FioClose(h);
    // In both modes, the folder, the pipe and the missing path are each refused.
    EXPECT_EQ(FioOpen(base.c_str(), mode), kFioInvalid);
    EXPECT_EQ(FioOpen(pipe.c_str(), mode), kFioInvalid);
    EXPECT_EQ(FioOpen((base + "/missing").c_str(), mode), kFioInvalid);
  }
  std::remove(pipe.c_str());
  std::remove(file.c_str());
  // The files are removed first because rmdir only removes an empty folder.
  rmdir(folder);
}
#endif

#if !defined(_WIN32)
// A folder's listing names each entry once, without "." and "..", and calls a
// link a folder when it leads to one (a dangling link is a file).
TEST(FileLayer, ListsAFolderWithTheKindOfEachEntry) {
  char folder[] = "/tmp/hrl-fio-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = folder;
  FioHandle h = FioOpen((base + "/a.arr").c_str(), kFioCreateNew);
  ASSERT_NE(h, kFioInvalid);
  FioClose(h);
  ASSERT_EQ(mkdir((base + "/Takes").c_str(), 0700), 0);
  ASSERT_EQ(symlink((base + "/Takes").c_str(), (base + "/to-folder").c_str()), 0);
  ASSERT_EQ(symlink((base + "/a.arr").c_str(), (base + "/to-file").c_str()), 0);
  ASSERT_EQ(symlink((base + "/gone").c_str(), (base + "/dangling").c_str()), 0);
  std::set<std::pair<std::string, int>> seen;
  // The callback returns 1 to go on. A listing run to its end returns 1, and a second sighting of
  // any name fails the emplace check.
  EXPECT_EQ(FioEnumDir(folder, [&](const char* name, int isDir) {
              EXPECT_TRUE(seen.emplace(name, isDir).second) << name;
              return 1;
            }),
            1);
  const std::set<std::pair<std::string, int>> want{
      {"a.arr", 0}, {"Takes", 1}, {"to-folder", 1}, {"to-file", 0}, {"dangling", 0}};
  EXPECT_EQ(seen, want);
  int calls = 0;
  // The callback returns 1 on the first call and 0 on the second, so exactly two entries are
  // visited.
  FioEnumDir(folder, [&](const char*, int) { return ++calls < 2; });
  EXPECT_EQ(calls, 2) << "a 0 from the callback ends the listing";
  EXPECT_EQ(FioEnumDir((base + "/missing").c_str(), [](const char*, int) { return 1; }), 0);
  // The links and the file go before both rmdir calls, which need empty folders. Removing a link
  // leaves its target alone.
  for (const char* name : {"/dangling", "/to-file", "/to-folder", "/a.arr"}) std::remove((base + name).c_str());
  rmdir((base + "/Takes").c_str());
  rmdir(folder);
}
#endif
