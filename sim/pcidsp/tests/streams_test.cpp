// The stream engines' shared clock: blocks of several boards run in the
// order their clocks made them, whatever the slices of time they are given.
// File positions of 64 bits on every width (before any header reads it).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "sim/pcidsp/clockpace.h"
#include "sim/pcidsp/streams.h"
#include "sim/pcidsp/tests/soxi.h"
#include "sim/pcidsp/wavfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace {

// A board without sample memory that writes its name into a shared log at
// every block its engine raises.
class LoggingBoard : public simpcidsp::StreamBoard {
 public:
  LoggingBoard(std::string* log, char name) : m_log(log), m_name(name) {}
  uint64_t StreamMemory() override { return 0; }
  simpcidsp::BoardLock& BusLock() override { return m_lock; }
  void RaiseBlock() override { m_log->push_back(m_name); }
  void AttachEngine(simpcidsp::StreamEngine*) override {}
  uint32_t InputStarts() override { return inputStarts; }
  uint32_t inputStarts = 0;

 private:
  std::string* m_log;
  char m_name;
  simpcidsp::BoardLock m_lock{"test board bus"};
};

constexpr int64_t BlockTime48k = 64 * 10000000 / 48000;  // 100-ns units, rounded down

// Uneven slices, some shorter than a block and some worth many blocks.
const std::vector<int64_t> Slices = {1, 7000, 30000, 13333, 120000, 2, 50000, 999, 64000, 200000, 5, 26667};

TEST(StreamClock, BlocksOfSeveralBoardsRunInTheOrderTheirClocksMadeThem) {
  std::string log;
  LoggingBoard boardA(&log, 'A'), boardB(&log, 'B');
  simpcidsp::StreamEngine a(&boardA, 16), b(&boardB, 16);
  // B's clock is half a block ahead of A's: each of its blocks comes first.
  EXPECT_EQ(b.Advance(BlockTime48k / 2), 0u);
  for (int64_t slice : Slices) simpcidsp::StreamEngine::RunInStep({&a, &b}, slice);
  ASSERT_GE(log.size(), 40u);
  for (size_t i = 0; i + 1 < log.size(); ++i) ASSERT_NE(log[i], log[i + 1]) << i << " " << log;
  EXPECT_EQ(log[0], 'B');
  EXPECT_EQ(a.Blocks() + b.Blocks(), log.size());
}

TEST(StreamClock, BlocksMadeAtTheSameInstantRunInTheEnginesOrder) {
  std::string log;
  LoggingBoard boardA(&log, 'A'), boardB(&log, 'B');
  simpcidsp::StreamEngine a(&boardA, 16), b(&boardB, 16);
  for (int64_t slice : Slices) simpcidsp::StreamEngine::RunInStep({&b, &a}, slice);
  ASSERT_GE(log.size(), 40u);
  for (size_t i = 0; i < log.size(); ++i) ASSERT_EQ(log[i], i % 2 == 0 ? 'B' : 'A') << i << " " << log;
}

TEST(StreamClock, ABoardAtTwiceTheRateRunsTwoBlocksForEachOfTheOther) {
  std::string log;
  LoggingBoard boardA(&log, 'A'), boardB(&log, 'B');
  simpcidsp::StreamEngine a(&boardA, 16), b(&boardB, 16);
  b.rate = 96000;
  EXPECT_EQ(a.Advance(BlockTime48k / 4), 0u);  // A's blocks fall between two of B's
  for (int64_t slice : Slices) simpcidsp::StreamEngine::RunInStep({&a, &b}, slice);
  ASSERT_GE(log.size(), 60u);
  for (size_t i = 0; i + 3 <= log.size(); i += 3) ASSERT_EQ(log.substr(i, 3), "BAB") << i << " " << log;
}

// The late-serve switch fires each time the inputs have run its time again
// since they were last started, before that block's interrupt.
// The clock thread's ticks: time a late or held tick lost is made up over
// the next ticks, the engines never running more than half as fast again
// as the wall clock after the first usual tick's worth, so that a stream
// client is not handed the card's halves faster than the card makes them;
// ticks that are all long (a loaded machine) still run whole; a stall
// longer than the most owed is given up beyond it.
TEST(StreamClock, TimeAHeldTickLostIsMadeUpAtMostHalfAsFastAgain) {
  constexpr int64_t Ms = 10000, Shortest = 2 * Ms, LongestUsual = 20 * Ms, MostOwed = 1000 * Ms;
  const struct {
    const char* what;
    std::vector<int64_t> ticks;  // each repeated `times`
    int times;
  } cases[] = {
      {"usual ticks", {1 * Ms}, 500},
      {"a loaded machine's long ticks", {6 * Ms, 9 * Ms, 3 * Ms}, 200},
      {"a 200 ms hold among 1 ms ticks", {200 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms,
                                          1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms,
                                          1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    simpcidsp::ClockPace pace(Shortest, LongestUsual, MostOwed);
    for (int i = 0; i < 50; ++i) pace.Tick(1 * Ms);  // the thread's usual ticks first
    int64_t passed = 0, ran = 0;
    for (int n = 0; n < c.times; ++n)
      for (int64_t t : c.ticks) {
        passed += t;
        const int64_t step = pace.Tick(t);
        ran += step;
        EXPECT_EQ(ran + pace.Owed(), passed) << "nothing is lost within the bound";
        EXPECT_LE(step, std::max<int64_t>(t, Shortest) * 3 / 2) << "at most half as fast again";
      }
    if (c.times > 1) EXPECT_LT(pace.Owed(), 10 * Ms) << "the long ticks run whole";
  }
  // After the hold, 1 ms ticks make up 0.5 ms each until nothing is owed.
  simpcidsp::ClockPace pace(Shortest, LongestUsual, MostOwed);
  for (int i = 0; i < 50; ++i) pace.Tick(1 * Ms);
  EXPECT_LE(pace.Tick(200 * Ms), 3 * Ms);
  int ticks = 0;
  while (pace.Owed() > 0 && ticks < 2000) {
    const int64_t owed = pace.Owed();
    EXPECT_EQ(pace.Tick(1 * Ms), std::min<int64_t>(3 * Ms / 2, 1 * Ms + owed)) << ticks;
    ++ticks;
  }
  EXPECT_NEAR(ticks, 394, 5);
  // A stall of 3 s: one second of it is owed, the rest given up.
  const int64_t step = pace.Tick(3000 * Ms);
  EXPECT_EQ(pace.Owed(), MostOwed - step);
  // A clock that went back gives nothing new.
  const int64_t owed = pace.Owed();
  EXPECT_EQ(pace.Tick(-5 * Ms), 0);
  EXPECT_EQ(pace.Owed(), owed);
}

TEST(StreamClock, TheLateServeSwitchFiresEachTimeTheInputsRanItsTimeSinceTheirStart) {
  std::string log;
  LoggingBoard board(&log, 'A');
  simpcidsp::StreamEngine e(&board, 16);
  e.lateServeMs = 10;  // 480 frames at 48 kHz: in the 9th block, 960 in the 16th
  e.lateServe = [&log] { log.push_back('L'); };
  for (int i = 0; i < 20; ++i) e.Block();
  board.inputStarts = 1;
  for (int i = 0; i < 20; ++i) e.Block();
  const std::string start = std::string(8, 'A') + "L" + std::string(7, 'A') + "L" + std::string(5, 'A');
  EXPECT_EQ(log, start + start);
}

}  // namespace

namespace {

// A RIFF file: "WAVE", a "fmt " chunk of the given format, channels and
// bits, and a "data" chunk of `data`.
std::string Wav(uint16_t format, uint16_t channels, uint16_t bits, const std::vector<int16_t>& data) {
  std::string b;
  auto put = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(char(v >> (8 * i)));
  };
  b += "RIFF";
  put(uint32_t(36 + data.size() * 2), 4);
  b += "WAVEfmt ";
  put(16, 4), put(format, 2), put(channels, 2), put(48000, 4), put(48000u * channels * bits / 8, 4);
  put(uint32_t(channels * bits / 8), 2), put(bits, 2);
  b += "data";
  put(uint32_t(data.size() * 2), 4);
  for (int16_t v : data) put(uint16_t(v), 2);
  return b;
}

// `wav` with a chunk `id` of `bytes` that says it holds `size` bytes put
// before its "data" chunk (the RIFF size is left as it was).
std::string WithChunk(std::string wav, const char* id, uint32_t size, const std::string& bytes) {
  std::string chunk = id;
  for (int i = 0; i < 4; ++i) chunk.push_back(char(size >> (8 * i)));
  return wav.insert(36, chunk + bytes);
}
// `wav` whose "data" chunk says it holds `size` bytes, and `tail` after it.
std::string DataSays(std::string wav, uint32_t size, const std::string& tail) {
  for (int i = 0; i < 4; ++i) wav[40 + i] = char(size >> (8 * i));
  return wav + tail;
}

// What a card's input file reads as, and why one does not read. Sizes are
// unsigned 32-bit values: a chunk that says it is 4 GB long is skipped as
// such (past the end of the file), never a step back or none.
TEST(WavInputs, A16BitPcmFileReadsByChannelAndOthersSayWhy) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "hrl-wav-inputs";
  std::filesystem::create_directories(folder);
  const std::string stereo = Wav(1, 2, 16, {1, -2, 3, -4, 5, -6});
  const std::string notPcm = "not a WAV file of 16-bit PCM samples";
  std::string fmtHuge = stereo;
  fmtHuge[16] = fmtHuge[17] = fmtHuge[18] = fmtHuge[19] = char(0xFF);
  fmtHuge[16] = char(0xF8);
  const std::vector<std::vector<int16_t>> all = {{1, 3, 5}, {-2, -4, -6}};
  const struct {
    const char* name;
    std::string bytes;  // empty: no such file
    std::string why;    // empty: reads as `channels`
    std::vector<std::vector<int16_t>> channels;
  } cases[] = {
      {"stereo.wav", stereo, "", all},
      {"odd chunk before the data.wav", WithChunk(stereo, "junk", 3, std::string("abc\0", 4)), "", all},
      {"data says one frame, a LIST follows.wav", DataSays(stereo, 4, std::string("LIST\4\0\0\0INFO", 12)), "", {{1}, {-2}}},
      {"data says more than there is.wav", DataSays(stereo, 0xFFFFFFFF, ""), "", all},
      {"missing.wav", "", "no such file", {}},
      {"text.wav", "these are words, not samples\n", notPcm, {}},
      {"24bit.wav", Wav(1, 1, 24, {1, 2, 3}), notPcm, {}},
      {"float.wav", Wav(3, 1, 16, {1, 2}), notPcm, {}},
      {"cut.wav", Wav(1, 1, 16, {1}).substr(0, 30), notPcm, {}},
      {"chunk of 0xFFFFFFF8 bytes.wav", WithChunk(stereo, "junk", 0xFFFFFFF8, ""), notPcm, {}},
      {"chunk of 0xFFFFFFFF bytes.wav", WithChunk(stereo, "junk", 0xFFFFFFFF, ""), notPcm, {}},
      {"fmt of 0xFFFFFFF8 bytes.wav", fmtHuge, notPcm, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / c.name).string();
    std::filesystem::remove(path);
    if (!c.bytes.empty()) {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      std::fclose(f);
    }
    std::vector<std::vector<int16_t>> channels;
    std::string why;
    EXPECT_EQ(simpcidsp::ReadWavChannels(path, &channels, &why), c.why.empty());
    EXPECT_EQ(why, c.why);
    if (c.why.empty()) {
      EXPECT_EQ(channels, c.channels);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// An output file goes on where its samples end, and is begun anew when
// its end lies elsewhere: its end is read as a 64-bit position, so that a
// file past 2 GB (4 GB and 44 bytes reads as 44 in 32 bits, the end of an
// empty file) is told apart. The files are sparse: one byte written at
// the end.
TEST(WavOutputs, TheEndOfAFilePast2GbReadsAsItsWholeLength) {
  const std::string path = ::testing::TempDir() + "hrl-sparse-end.wav";
  for (const int64_t size : {int64_t{44}, (int64_t{1} << 31) + 44, (int64_t{1} << 32) + 44}) {
    SCOPED_TRACE(size);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(simpcidsp::SeekToEnd(f), 0);
#ifdef _WIN32
    ASSERT_EQ(_fseeki64(f, size - 1, SEEK_SET), 0);
#else
    ASSERT_EQ(fseeko(f, off_t(size - 1), SEEK_SET), 0);
#endif
    ASSERT_EQ(std::fputc(0, f), 0);
    ASSERT_EQ(std::fclose(f), 0);
    f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(simpcidsp::SeekToEnd(f), size);
    std::fclose(f);
  }
  std::remove(path.c_str());
}

// The files of what a board plays (written at once, or as it plays) are
// 16-bit PCM that a common tool reads, with every frame the board played.
TEST(WavOutputs, WhatABoardPlaysIsAFileACommonToolReads) {
  if (!SoxiPresent()) GTEST_SKIP() << SoxiAbsence();
  std::string log;
  LoggingBoard board(&log, 'A');
  const std::string played = ::testing::TempDir() + "hrl-played.wav", streamed = ::testing::TempDir() + "hrl-streamed.wav";
  size_t kept = 0;  // frames of the played channels kept (none without sample memory)
  {
    simpcidsp::StreamEngine engine(&board, 4);
    ASSERT_TRUE(engine.PlayTo(streamed));
    for (int i = 0; i < 3; ++i) engine.Block();
    engine.WritePlayed(played);
    kept = engine.Played(0).size();
  }
  // Without sample memory the host started no outputs: the streamed file
  // holds no frames (the mixer tests show it filled).
  for (const auto& [path, frames] : {std::pair<std::string, size_t>{played, kept}, {streamed, 0}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Soxi("-c", path), "4");
    EXPECT_EQ(Soxi("-r", path), "48000");
    EXPECT_EQ(Soxi("-b", path), "16");
    EXPECT_EQ(Soxi("-s", path), std::to_string(frames));
    std::remove(path.c_str());
  }
}

}  // namespace
