/*
 * Checks the string table's lookup by id, bounded loading into a buffer, the length limit every
 * text keeps for message formats, and formatting by id with argument substitution and truncation
 * to the buffer.
 */
#include "common/util/strtab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/util/format.h"

TEST(StrTable, LooksUpTextsById) {
  EXPECT_STREQ(StrText(IDS_MAX_PATH_EXCEEDED), "Maximum path size exceeded!");
  EXPECT_STREQ(StrText(284), "You must specify a name.");
  // An id with no entry gives the empty text, not null.
  EXPECT_STREQ(StrText(1), "");  // no such id
}

TEST(StrTable, LoadIsBoundedByTheBuffer) {
  char buf[8];
  // An 8-byte buffer holds seven characters and the NUL, so the load returns 7, the length
  // actually written.
  EXPECT_EQ(StrLoad(IDS_MAX_PATH_EXCEEDED, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Maximum");
  EXPECT_EQ(StrLoad(1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST(StrTable, EveryTextFitsAMessageFormat) {
  StrForEach([](uint32_t id, const char* text) {
    EXPECT_LE(std::strlen(text), static_cast<size_t>(kMsgFormatMax)) << "string " << id;
  });
}

TEST(Format, ByIdSubstitutesArgumentsAndCuts) {
  char buf[64];
  EXPECT_EQ(FormatById(buf, sizeof buf, IDS_AUDIO_TAKE_RW_ERROR, "C:\\t\\a.ATAK"),
            static_cast<int>(std::strlen("Audio Take 'C:\\t\\a.ATAK' read/write error!")));
  EXPECT_STREQ(buf, "Audio Take 'C:\\t\\a.ATAK' read/write error!");

  char small[10];
  // A 10-byte buffer keeps the first nine characters, and the return is that cut length, not the
  // full one.
  EXPECT_EQ(FormatById(small, sizeof small, IDS_AUDIO_TAKE_RW_ERROR, "x"), 9);
  EXPECT_STREQ(small, "Audio Tak");
}
