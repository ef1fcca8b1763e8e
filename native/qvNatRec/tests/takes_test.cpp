// The recorder over the real Take store: a 24-bit Take played through the
// engine arrives as left-justified words, and audio recorded through the
// record list lands in a 16-bit Take's file.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/stat.h>
#include <sys/statvfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mixer/model/take.h"
#include "mixer/units/takedisk.h"
#include "native/qvNatRec/tests/natrec_support.h"
#include "tests/smalldisk.h"

namespace {

class TakeDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / "hrl-natrec-takes";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(TakeStoreOpen(), 1);
    rec = OpenRecorder(0, &kTakeDiskCallbacks);
    ASSERT_NE(rec, nullptr);
  }
  void TearDown() override {
    CloseRecorder(rec);
    TakeStoreClose();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  TakeRec* Make(const char* name, uint32_t bytesPerSample, uint32_t samples) {
    uint32_t error = 0;
    const std::string dir = folder.string() + "\\";
    return TakeCreateAudio(dir.c_str(), bytesPerSample, samples, 0, 48000, 25, 0, name, nullptr,
                           nullptr, nullptr, &error);
  }
  std::string FileOf(const char* name) { return (folder / (std::string(name) + ".ATAK")).string(); }

  VirtualClock clock;
  std::filesystem::path folder;
  Recorder* rec = nullptr;
};

TEST_F(TakeDisk, PlaysAndRecordsTakeFiles) {
  const uint32_t n = 50000;
  TakeRec* source = Make("Source", 3, n);
  TakeRec* dest = Make("Dest", 2, n);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(dest, nullptr);
  {
    std::vector<uint8_t> bytes(n * 3);
    for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    FILE* f = std::fopen(FileOf("Source").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, kTakeDataOffset, SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const int32_t src = static_cast<int32_t>(TakeRef(source));
  const int32_t dst = static_cast<int32_t>(TakeRef(dest));
  RingClient client(rec, 0);
  const RecSeg play[] = {DiskSeg(0, src, 100), DiskSeg(n - 100, 0, 0, true)};
  const RecSeg record[] = {DiskSeg(0, dst, 0), DiskSeg(n, 0, 0, true)};
  ASSERT_EQ(RecorderSetDisk0List(rec, 0, 2, play), 1);
  ASSERT_EQ(RecorderSetDiskRList(rec, 0, 2, record), 1);
  ASSERT_EQ(RecorderSetPlayRecEndLoc(rec, 30000), 1);
  ASSERT_EQ(RecorderPrepAudPlayBufs(rec, 0), 1);
  ASSERT_TRUE(WaitIdleFor(rec));
  ASSERT_EQ(RecorderStartPlayRec(rec), 1);
  std::vector<int32_t> out(30000), in(30000);
  for (uint32_t i = 0; i < in.size(); ++i) in[i] = static_cast<int32_t>(i * 0x10000u + 0x1234);
  ASSERT_EQ(PlayFor(client, 30000, out.data(), in.data()), 30000u);
  ASSERT_TRUE(WaitIdleFor(rec));
  for (uint32_t t : {0u, 1u, 2u, 12345u, 29999u}) {
    const uint32_t at = (t + 100) * 3;
    const uint32_t b0 = (at * 7 + 1) & 0xFF, b1 = ((at + 1) * 7 + 1) & 0xFF, b2 = ((at + 2) * 7 + 1) & 0xFF;
    EXPECT_EQ(static_cast<uint32_t>(out[t]), b2 << 24 | b1 << 16 | b0 << 8) << t;
  }
  // The 16-bit Take keeps the upper half of each recorded word.
  FILE* f = std::fopen(FileOf("Dest").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> got(n * 2);
  std::fseek(f, kTakeDataOffset, SEEK_SET);
  ASSERT_EQ(std::fread(got.data(), 1, got.size(), f), got.size());
  std::fclose(f);
  for (uint32_t t : {0u, 7u, 29999u}) EXPECT_EQ(got[t * 2] | got[t * 2 + 1] << 8, static_cast<int>(t & 0xFFFF));
  EXPECT_EQ(got[30000 * 2], 0);
  int32_t take = 0;
  EXPECT_EQ(RecorderGetDiskErrorStat(rec, &take), 0);
}

// A Take file cut shorter than its header while it plays: the engine's
// disk-error status names the Take (the program shows its message).
TEST_F(TakeDisk, ATakeCutShortIsADiskError) {
  const uint32_t n = 50000;
  TakeRec* source = Make("Cut", 3, n);
  ASSERT_NE(source, nullptr);
  std::filesystem::resize_file(FileOf("Cut"), kTakeDataOffset + 3 * 20000);
  const int32_t src = static_cast<int32_t>(TakeRef(source));
  RingClient client(rec, 0);
  const RecSeg play[] = {DiskSeg(0, src, 0), DiskSeg(n, 0, 0, true)};
  ASSERT_EQ(RecorderSetDisk0List(rec, 0, 2, play), 1);
  ASSERT_EQ(RecorderSetPlayRecEndLoc(rec, 30000), 1);
  ASSERT_EQ(RecorderPrepAudPlayBufs(rec, 0), 1);
  ASSERT_TRUE(WaitIdleFor(rec));
  ASSERT_EQ(RecorderStartPlayRec(rec), 1);
  std::vector<int32_t> out(30000);
  ASSERT_EQ(PlayFor(client, 30000, out.data()), 30000u);
  RecorderStop(rec);
  ASSERT_TRUE(WaitIdleFor(rec));
  int32_t take = 0;
  EXPECT_EQ(RecorderGetDiskErrorStat(rec, &take), 1);
  EXPECT_EQ(take, src);
}

#ifdef __linux__
// The bytes a file holds on its file system (holes take none).
uint64_t Allocated(const std::string& path) {
  struct stat s{};
  return stat(path.c_str(), &s) == 0 ? uint64_t(s.st_blocks) * 512 : 0;
}

// Two tracks record into two Takes on a file system that fills a third of
// the way through: the engine names the failing Takes, records on to the
// end without holding up the stream, and each Take keeps, sample for
// sample, everything the disk took; what lies beyond is a hole, not
// something else.
TEST(TakeDiskFull, ARecordingKeepsEverySampleTheDiskTook) {
  constexpr uint32_t kDiskBytes = 1 << 20;
  constexpr uint32_t kLength = 800000;  // 1.6 MB a Take at 2 bytes a sample
  constexpr uint32_t kStreamEnd = kLength + 4096;
  SmallDisk disk(kDiskBytes);
  if (!disk.mounted) GTEST_SKIP() << "no small file system to fill: " << disk.error;
  // The recorder's workers are started after the namespace, so they write
  // into the small disk too.
  ASSERT_EQ(TakeStoreOpen(), 1);
  Recorder* rec = OpenRecorder(0, &kTakeDiskCallbacks);
  ASSERT_NE(rec, nullptr);
  const std::string dir = disk.folder.string() + "\\";
  int32_t refs[2] = {};
  std::vector<int32_t> in[2];
  for (int t = 0; t < 2; ++t) {
    uint32_t error = 0;
    const std::string name = "Track " + std::to_string(t + 1);
    TakeRec* take = TakeCreateAudio(dir.c_str(), 2, kLength, 0, 48000, 25, 0, name.c_str(), nullptr, nullptr,
                                    nullptr, &error);
    ASSERT_NE(take, nullptr) << error;
    refs[t] = static_cast<int32_t>(TakeRef(take));
    // Never 0, so that a sample the disk lost cannot pass for one it kept.
    // The stream runs a block past the recording, so that the recording
    // is taken in by both before the stream ends.
    in[t].assign(kStreamEnd, 0);
    for (uint32_t i = 0; i < kLength; ++i)
      in[t][i] = static_cast<int32_t>((1 + (i * 3 + uint32_t(t) * 12345) % 65535) << 16);
    const RecSeg record[] = {DiskSeg(0, refs[t], 0), DiskSeg(kLength, 0, 0, true)};
    ASSERT_EQ(RecorderSetDiskRList(rec, t, 2, record), 1);
  }
  std::unique_ptr<RingClient> clients[2] = {std::make_unique<RingClient>(rec, 0),
                                            std::make_unique<RingClient>(rec, 1)};
  ASSERT_EQ(RecorderSetPlayRecEndLoc(rec, kStreamEnd), 1);
  ASSERT_EQ(RecorderPrepAudPlayBufs(rec, 0), 1);
  ASSERT_TRUE(WaitIdleFor(rec));
  ASSERT_EQ(RecorderStartPlayRec(rec), 1);
  // Both tracks in step, as one stream callback moves them.
  uint32_t done[2] = {};
  std::vector<int32_t> out(4096);
  const auto began = std::chrono::steady_clock::now();
  while ((done[0] < kStreamEnd || done[1] < kStreamEnd) &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
    uint32_t moved = 0;
    for (int t = 0; t < 2; ++t) {
      const uint32_t n = clients[t]->Advance(std::min<uint32_t>(kStreamEnd - done[t], 4096), out.data(),
                                             in[t].data() + done[t]);
      done[t] += n;
      moved += n;
    }
    if (moved == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(done[0], kStreamEnd);
  EXPECT_EQ(done[1], kStreamEnd);
  ASSERT_TRUE(WaitIdleFor(rec));
  // Every recorded sample went through the write callback, failed or not:
  // a wait for the last audio to reach the disk ends.
  int64_t handed[128] = {};
  RecorderGetAudioRecTfrLocs(rec, handed);
  EXPECT_GE(handed[0], int64_t{kLength});
  EXPECT_GE(handed[1], int64_t{kLength});
  // The disk is full, and both Takes are named as failed, one at a time.
  EXPECT_LT(disk.FreeBytes(), 64u * 1024);
  int32_t failed[2] = {};
  EXPECT_EQ(RecorderGetDiskErrorStat(rec, &failed[0]), 1);
  EXPECT_EQ(RecorderGetDiskErrorStat(rec, &failed[1]), 1);
  int32_t none = 0;
  EXPECT_EQ(RecorderGetDiskErrorStat(rec, &none), 0);
  EXPECT_EQ(std::min(failed[0], failed[1]), std::min(refs[0], refs[1]));
  EXPECT_EQ(std::max(failed[0], failed[1]), std::max(refs[0], refs[1]));
  clients[0].reset();
  clients[1].reset();
  CloseRecorder(rec);

  uint64_t kept = 0;
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t + 1);
    const std::string file = (disk.folder / ("Track " + std::to_string(t + 1) + ".ATAK")).string();
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(size_t{kTakeDataOffset} + size_t{kLength} * 2);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The file keeps the size it was made with.
    ASSERT_EQ(got, bytes.size());
    uint32_t same = 0;
    auto sample = [&](uint32_t i) {
      return static_cast<uint16_t>(bytes[kTakeDataOffset + 2 * i] | bytes[kTakeDataOffset + 2 * i + 1] << 8);
    };
    while (same < kLength && sample(same) == static_cast<uint16_t>(in[t][same] >> 16)) ++same;
    EXPECT_GT(same, 0u);
    EXPECT_LT(same, kLength);
    uint32_t other = 0;
    for (uint32_t i = same; i < kLength; ++i) other += sample(i) != 0;
    EXPECT_EQ(other, 0u) << "beyond the kept samples from " << same;
    // What the disk holds of the file is its header and the kept samples.
    const uint64_t used = kTakeDataOffset + uint64_t{same} * 2;
    EXPECT_LE(Allocated(file), (used + 4095) / 4096 * 4096);
    kept += used;
  }
  // Between them the Takes took the disk.
  EXPECT_GT(kept, kDiskBytes - 64u * 1024);
  TakeStoreClose();
}
#endif

TEST(TakeDiskCallbacks, UnknownTakeIsSilenceAndAFailure) {
  ASSERT_EQ(TakeStoreOpen(), 1);
  std::vector<uint32_t> ring(8, 0xFFFFFFFFu);
  std::vector<uint8_t> scratch(24);
  EXPECT_EQ(TakeDiskRead(12345, 0, 8, ring.data(), 8, 0, scratch.data()), 0);
  EXPECT_EQ(ring, std::vector<uint32_t>(8, 0));
  EXPECT_EQ(TakeDiskWrite(12345, 0, 8, ring.data(), 8, 0, scratch.data()), 0);
  TakeStoreClose();
}

}  // namespace
