// The library's portable parts: device names to paths, image framing and
// DSP memory records, the clock's arithmetic, the processor-feature decision
// from scripted CPUID answers, the converters' values and clipping, and the
// ASIO driver's sizes, channel tables, map record and switch counts, and the
// keyed hash of the remote service's access key.
#include "Drv/Qvcom/asiocore.h"
#include "Drv/Qvdrv/accesskey.h"
#include "Drv/Qvdrv/clock.h"
#include "Drv/Qvdrv/cpufeat.h"
#include "Drv/Qvdrv/devname.h"
#include "Drv/Qvdrv/relayframe.h"
#include "Drv/Qvdrv/remotewire.h"
#include "kernel/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(DeviceNames, NamesBecomePaths) {
  struct Case {
    const char* name;
    qvname::PathKind kind;
    const char* path;
    const char* server;
  };
  const Case cases[] = {
      {"Qvtvr0", qvname::PathKind::Local, "\\\\.\\Qvtvr0", ""},
      {"\\Qvtvr0", qvname::PathKind::Local, "\\\\.\\Qvtvr0", ""},
      {"\\\\.\\Qvdev0", qvname::PathKind::Local, "\\\\.\\Qvdev0", ""},
      {"\\\\?\\Qvdev0", qvname::PathKind::Local, "\\\\?\\Qvdev0", ""},
      {"\\\\studio\\Qvdev1", qvname::PathKind::Remote, "\\\\.\\Qvdev1", "studio"},
      {"\\\\studio", qvname::PathKind::BadRemote, "", ""},
      {"\\\\studio\\", qvname::PathKind::BadRemote, "", ""},
  };
  for (const Case& c : cases) {
    qvname::DevicePath p = qvname::PathOfName(c.name);
    EXPECT_EQ(p.kind, c.kind) << c.name;
    EXPECT_STREQ(p.path, c.path) << c.name;
    EXPECT_STREQ(p.server, c.server) << c.name;
  }
}

TEST(DeviceNames, LongNamesAreCutNotOverrun) {
  std::string name(400, 'x');
  qvname::DevicePath p = qvname::PathOfName(name.c_str());
  EXPECT_EQ(std::strlen(p.path), sizeof p.path - 1);
  std::string remote = "\\\\" + std::string(300, 's') + "\\dev";
  p = qvname::PathOfName(remote.c_str());
  EXPECT_EQ(p.kind, qvname::PathKind::Remote);
  EXPECT_EQ(std::strlen(p.server), sizeof p.server - 1);
  EXPECT_STREQ(p.path, "\\\\.\\dev");
}

TEST(BoardFraming, ProgramFilesLoseMarkAndTailOthersGoWhole) {
  const uint8_t program[] = {0x10, 0xF3, 0x29, 1, 2, 3, 4, 0xEE, 0xFF};
  qvframe::ImageFrame f = qvframe::FrameImage(program, sizeof program);
  EXPECT_EQ(f.kind, qvframe::ImageKind::ProgramFile);
  EXPECT_EQ(f.offset, 3u);
  EXPECT_EQ(f.length, sizeof program - 5);
  // Five bytes: mark and tail only, an empty load.
  f = qvframe::FrameImage(program, 5);
  EXPECT_EQ(f.kind, qvframe::ImageKind::ProgramFile);
  EXPECT_EQ(f.length, 0u);
  // Shorter than mark and tail: the whole image as a boot image, never a
  // negative length.
  f = qvframe::FrameImage(program, 4);
  EXPECT_EQ(f.kind, qvframe::ImageKind::BootImage);
  EXPECT_EQ(f.length, 4u);
  const uint8_t raw[] = {8, 0, 0, 0, 2, 0, 0, 0};
  f = qvframe::FrameImage(raw, sizeof raw);
  EXPECT_EQ(f.kind, qvframe::ImageKind::BootImage);
  EXPECT_EQ(f.offset, 0u);
  EXPECT_EQ(f.length, sizeof raw);
}

TEST(BoardFraming, DumpClearsAndLoadSetsTheWriteBit) {
  qvframe::MemoryRequest d = qvframe::DumpRequest(0x800003);
  EXPECT_EQ(d.control, 3u);
  EXPECT_EQ(d.inBytes, 8u);
  EXPECT_EQ(d.outBytes, 12u);
  qvframe::MemoryRequest l = qvframe::LoadRequest(3);
  EXPECT_EQ(l.control, 0x800003u);
  EXPECT_EQ(l.inBytes, 20u);
  EXPECT_EQ(l.outBytes, 0u);
  // Bits above the count do not count as words.
  EXPECT_EQ(qvframe::DumpRequest(0xFF000002).outBytes, 8u);
}

TEST(Clock, ScaleAndTimeFromInjectedFrequency) {
  // 10 MHz: one count is one 100-ns unit.
  uint32_t scale = qvclock::ScaleFor(10000000);
  EXPECT_EQ(scale, 268435456u);
  EXPECT_EQ(qvclock::TimeOf(12345, scale, 10000000), 12345u);
  // 3.579545 MHz: a second of counts is 10^7 units, give or take the
  // quotient's truncation.
  scale = qvclock::ScaleFor(3579545);
  uint64_t t = qvclock::TimeOf(3579545, scale, 3579545);
  EXPECT_NEAR(static_cast<double>(t), 1e7, 2.0);
  // Counts above 32 bits keep their high part.
  t = qvclock::TimeOf(uint64_t{3579545} * 5000, scale, 3579545);
  EXPECT_NEAR(static_cast<double>(t), 5e10, 1e4);
  // A frequency with zero low bits leaves the scale 0.
  EXPECT_EQ(qvclock::ScaleFor(uint64_t{1} << 32), 0u);
}

TEST(Clock, SlowCountersFallBackToTheFrequency) {
  EXPECT_EQ(qvclock::ScaleFor(625000), 0u);
  EXPECT_EQ(qvclock::ScaleFor(1000), 0u);
  EXPECT_EQ(qvclock::TimeOf(1500, 0, 1000), 15000000u);
  EXPECT_EQ(qvclock::TimeOf(1500, 0, 0), 0u);
}

TEST(Clock, DeltaAcrossTheWrapIsSmallAndPositive) {
  EXPECT_EQ(qvclock::Delta(0x100000005ull, 0xFFFFFFFBu), 10u);
  EXPECT_EQ(qvclock::Delta(1000, 400), 600u);
}

// CPUID answers by leaf.
class ScriptedCpu : public qvcpu::CpuidSource {
 public:
  bool present = true;
  std::map<uint32_t, qvcpu::CpuidRegs> leaves;
  int queries = 0;
  bool Present() override { return present; }
  qvcpu::CpuidRegs Query(uint32_t leaf) override {
    ++queries;
    auto it = leaves.find(leaf);
    return it == leaves.end() ? qvcpu::CpuidRegs{} : it->second;
  }
  void Vendor(const char (&name)[13]) {
    qvcpu::CpuidRegs r{};
    std::memcpy(&r.ebx, name, 4);
    std::memcpy(&r.edx, name + 4, 4);
    std::memcpy(&r.ecx, name + 8, 4);
    leaves[0] = r;
  }
};

constexpr uint32_t Mmx = 1u << 23, Sse = 1u << 25, Sse2 = 1u << 26, Htt = 1u << 28, Amd3dNow = 1u << 31;

TEST(CpuFeatures, DecisionTable) {
  struct Case {
    const char* vendor;
    uint32_t leaf1Edx;
    uint32_t logical;  // EBX bits 16-23 of leaf 1
    uint32_t maxExtended;
    uint32_t extEdx;
    uint32_t expected;
  };
  const Case cases[] = {
      {"GenuineIntel", Mmx | Sse | Sse2, 1, 0, 0, 0x07},
      {"GenuineIntel", Mmx | Sse | Sse2 | Htt, 2, 0, 0, 0x87},
      {"GenuineIntel", Mmx | Sse | Sse2 | Htt, 1, 0, 0, 0x07},
      {"GenuineIntel", Mmx | Sse | Sse2, 2, 0, 0, 0x07},
      {"GenuineIntel", Mmx | Sse, 1, 0, 0, 0x06},
      {"GenuineIntel", Sse | Sse2, 1, 0, 0, 0},  // no MMX
      {"AuthenticAMD", Mmx | Sse | Sse2 | Htt, 2, 0x80000008, Mmx | Amd3dNow, 0x0E},
      {"AuthenticAMD", Mmx, 4, 0x80000008, Mmx, 0x06},
      {"AuthenticAMD", Mmx | Sse2 | Htt, 2, 0x80000000, 0, 0x85},  // no extended leaf: the standard path
      {"AuthenticAMD", Mmx, 1, 0x80000001, Amd3dNow, 0},           // no MMX in the extended leaf
      {"CentaurHauls", Mmx | Sse | Sse2, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ScriptedCpu cpu;
    cpu.Vendor(reinterpret_cast<const char(&)[13]>(*c.vendor));
    cpu.leaves[1] = {0, c.logical << 16, 0, c.leaf1Edx};
    cpu.leaves[0x80000000] = {c.maxExtended, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, 0, c.extEdx};
    EXPECT_EQ(qvcpu::FeaturesFrom(cpu), c.expected) << c.vendor << " edx " << std::hex << c.leaf1Edx;
  }
  ScriptedCpu none;
  none.present = false;
  EXPECT_EQ(qvcpu::FeaturesFrom(none), 0u);
}

TEST(CpuFeatures, CachesANonZeroWordAndProbesAZeroOneAgain) {
  qvcpu::ForgetCpuFeatures();
  ScriptedCpu cpu;
  cpu.Vendor("GenuineIntel");
  cpu.leaves[1] = {0, 0, 0, Sse | Sse2};  // no MMX: 0
  EXPECT_EQ(qvcpu::GetCpuFeatures(cpu), 0u);
  EXPECT_EQ(qvcpu::InstalledConverters().toInt, qvcpu::ConvertersOf(qvcpu::PairPortable).toInt);
  int before = cpu.queries;
  cpu.leaves[1] = {0, 0, 0, Mmx | Sse};
  EXPECT_EQ(qvcpu::GetCpuFeatures(cpu), 0x06u);
  EXPECT_GT(cpu.queries, before);
  EXPECT_EQ(qvcpu::InstalledConverters().toInt, qvcpu::ConvertersOf(qvcpu::PairSse).toInt);
  before = cpu.queries;
  EXPECT_EQ(qvcpu::GetCpuFeatures(cpu), 0x06u);
  EXPECT_EQ(cpu.queries, before);
  qvcpu::ForgetCpuFeatures();
}

struct alignas(16) Samples {
  int32_t ints[8];
  float floats[8];
};

class Converters : public ::testing::TestWithParam<qvcpu::ConverterPair> {};

TEST_P(Converters, IntegerToFloat) {
  Samples s{{0x40000000, INT32_MIN, 0, -0x40000000, INT32_MAX, 1, -1, 0x20000000}, {}};
  qvcpu::ConvertersOf(GetParam()).toFloat(8, s.ints, s.floats);
  const float expected[8] = {0.5f, -1.0f, 0.0f, -0.5f, 1.0f, 1.0f / 2147483648.0f, -1.0f / 2147483648.0f, 0.25f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.floats[i], expected[i]) << i;
}

TEST_P(Converters, FloatToIntegerRoundsAndClips) {
  bool portable = GetParam() == qvcpu::PairPortable;
  Samples s{{}, {1.0f, -2.0f, 0.5f, -1.0f, 0.0f, 4.0f, 0.25f, -0.25f}};
  qvcpu::ConvertersOf(GetParam()).toInt(8, s.floats, s.ints);
  const int32_t top = portable ? INT32_MAX : 2147483520;
  const int32_t expected[8] = {top, INT32_MIN, 0x40000000, INT32_MIN, 0, top, 0x20000000, -0x20000000};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.ints[i], expected[i]) << i;
}

TEST_P(Converters, RoundTripKeepsTwentyFourBitSamples) {
  Samples s{};
  for (int i = 0; i < 8; ++i) s.ints[i] = (i * 0x123457 - 0x400000) << 8;
  Samples back = s;
  qvcpu::ConverterTable t = qvcpu::ConvertersOf(GetParam());
  t.toFloat(8, s.ints, s.floats);
  t.toInt(8, s.floats, back.ints);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.ints[i], s.ints[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(EveryPair, Converters,
                         ::testing::Values(qvcpu::PairPortable, qvcpu::PairSse, qvcpu::PairSse2));


TEST(Asio, BufferSizesAndMasks) {
  const uint32_t sizes[][2] = {{100, 128}, {0, 64}, {70000, 65536}, {64, 64}, {129, 192}, {0xFFFFFFFF, 65536}};
  for (const auto& s : sizes) EXPECT_EQ(AsioBufferSize(s[0]), s[1]) << s[0];

  uint8_t mask[32];
  const uint8_t all4[4] = {0xFF, 0xFF, 0xFF, 0xFF}, two[2] = {0x21, 0x80};
  AsioMaskOfStored(nullptr, 0, mask);
  EXPECT_EQ(mask[31], 0xFF);
  AsioMaskOfStored(all4, 4, mask);
  EXPECT_EQ(mask[31], 0xFF) << "four 0xFF bytes mean every channel";
  AsioMaskOfStored(two, 2, mask);
  EXPECT_EQ(mask[0], 0x21);
  EXPECT_EQ(mask[1], 0x80);
  EXPECT_EQ(mask[2], 0);

  uint8_t table[254];
  // Bits 0, 5 and 15: whole stereo pairs for the outputs, single inputs.
  EXPECT_EQ(AsioOutputTable(mask, table, 254), 6u);
  EXPECT_EQ(std::vector<uint8_t>(table, table + 6), (std::vector<uint8_t>{0, 1, 4, 5, 14, 15}));
  EXPECT_EQ(AsioInputTable(mask, table, 254), 3u);
  EXPECT_EQ(std::vector<uint8_t>(table, table + 3), (std::vector<uint8_t>{0, 5, 15}));
  // Every bit: 254 channels, but a stream carries at most 127 per direction.
  std::memset(mask, 0xFF, 32);
  EXPECT_EQ(AsioInputTable(mask, table, 254), 254u);
  EXPECT_EQ(table[253], 253);
  EXPECT_EQ(AsioInputTable(mask, table, AsioStreamChannels), 127u);
  EXPECT_EQ(AsioOutputTable(mask, table, AsioStreamChannels), 126u) << "whole pairs only";
}

TEST(Asio, ChannelMapImage) {
  uint8_t map[12 + 254];
  const uint8_t ins[2] = {3, 5}, outs[2] = {0, 1};
  ASSERT_EQ(AsioBuildMap(map, sizeof map, 4, ins, 2, outs, 2, 256, 0x12345678), 16u);
  const uint8_t image[16] = {4, 2, 2, 0, 0x00, 0x02, 0, 0, 0x78, 0x56, 0x34, 0x12, 3, 5, 0, 1};
  EXPECT_EQ(std::memcmp(map, image, 16), 0) << "buffer length covers both halves; inputs first";
  // 127 channels fit the 7-bit count; 128 would read as an exclusive map.
  uint8_t many[128] = {};
  EXPECT_EQ(AsioBuildMap(map, sizeof map, 2, many, 127, nullptr, 0, 64, 1), 139u);
  EXPECT_EQ(map[1], 127);
  EXPECT_EQ(AsioBuildMap(map, sizeof map, 2, many, 128, nullptr, 0, 64, 1), 0u);
  EXPECT_EQ(AsioBuildMap(map, sizeof map, 2, nullptr, 0, many, 128, 64, 1), 0u);
  EXPECT_EQ(AsioBuildMap(map, 15, 4, ins, 2, outs, 2, 256, 1), 0u) << "room for the record";
}

TEST(Asio, SwitchPositionsRatesAndMonitorRecords) {
  // The stream's 32-bit counter words, extended near the host's position.
  const struct {
    uint64_t near;
    uint32_t low;
    uint64_t full;
  } extend[] = {{0, 768, 768}, {0xFFFFFE00u, 0x100, 0x100000100ull}, {0x100000100ull, 0xFFFFFF00u, 0xFFFFFF00u},
                {5ull << 32, 0, 5ull << 32}, {5, 0xFFFFFFF0u, 0xFFFFFFF0u}};
  for (const auto& c : extend) EXPECT_EQ(AsioExtend(c.near, c.low), c.full) << c.near << " " << c.low;
  const struct {
    uint64_t host, block;
    uint32_t size;
    bool inStep;
  } steps[] = {{0, 768, 256, true}, {0, 100, 256, false}, {1024, 512, 256, false}, {0, 0, 256, true}, {0, 256, 0, false}};
  for (const auto& c : steps) EXPECT_EQ(AsioInStep(c.host, c.block, c.size), c.inStep) << c.host << " " << c.block;
  // A switch at position q hands over the half the stream moves through
  // again from q + 2 buffers: lost once the counter has gone past that.
  const struct {
    uint64_t position, counter;
    uint32_t size;
    bool lost;
  } lost[] = {{0, 1024, 512, false}, {0, 1088, 512, true}, {0, 512, 512, false}, {4096, 1024, 512, false},
              {0xFFFFFE00u, 0x100000440ull, 512, true}};
  for (const auto& c : lost)
    EXPECT_EQ(AsioSwitchLost(c.position, c.counter, c.size), c.lost) << c.position << " " << c.counter;
  // The rates the boards' clocks run.
  const struct {
    uint32_t board;
    double rate;
    bool runs;
  } rates[] = {{BoardIdCbl, 44100, true}, {BoardIdCbl, 96000.2, true}, {BoardIdCbl, 192000, false},
               {BoardIdCbl, 1, false},    {BoardIdTvr, 192000, true},  {BoardIdDnv, 32000, true},
               {BoardIdTv2, 1e6, false},  {BoardIdMio, 44100, false},  {BoardIdTvr, -44100, false}};
  for (const auto& c : rates) EXPECT_EQ(AsioBoardRuns(c.board, c.rate), c.runs) << c.board << " " << c.rate;

  const uint8_t ins[2] = {3, 5}, outs[2] = {2, 3};
  AsioMonitorRecord r;
  ASSERT_TRUE(AsioMonitor(5, 3, 0x20000000, 1, 77, ins, 2, outs, 2, &r));
  EXPECT_EQ(r.input, 1);
  EXPECT_EQ(r.output, 1);
  EXPECT_EQ(r.gain, 0x40000000u);
  EXPECT_EQ(r.pan, 77u);
  ASSERT_TRUE(AsioMonitor(-1, 2, 0x40000000, 1, 0, ins, 2, outs, 2, &r));
  EXPECT_EQ(r.input, 255) << "every input";
  EXPECT_EQ(r.gain, 0x7FFFFFFFu);
  ASSERT_TRUE(AsioMonitor(3, 2, 0x40000000, 0, 0, ins, 2, outs, 2, &r));
  EXPECT_EQ(r.gain, 0u) << "monitor off";
  EXPECT_FALSE(AsioMonitor(4, 2, 0, 1, 0, ins, 2, outs, 2, &r)) << "not a stream input";
  EXPECT_FALSE(AsioMonitor(3, 9, 0, 1, 0, ins, 2, outs, 2, &r)) << "not a stream output";
  EXPECT_FALSE(AsioMonitor(-1, 2, 0, 1, 0, ins, 0, outs, 2, &r)) << "no inputs to monitor";
}

std::string Hex(const uint8_t* d, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", d[i]);
    s += two;
  }
  return s;
}

TEST(AccessKey, HashesMatchThePublishedVectors) {
  uint8_t d[qvkey::kDigestSize];
  struct Hash {
    std::string message;
    const char* digest;
  } hashes[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Hash& h : hashes) {
    qvkey::Sha256 sha;
    sha.Add(h.message.data(), h.message.size());
    sha.Finish(d);
    EXPECT_EQ(Hex(d, sizeof d), h.digest) << h.message;
  }
  // A million 'a's in uneven pieces crosses every block edge.
  qvkey::Sha256 sha;
  std::string piece(997, 'a');
  size_t left = 1000000;
  while (left) {
    size_t n = left < piece.size() ? left : piece.size();
    sha.Add(piece.data(), n);
    left -= n;
  }
  sha.Finish(d);
  EXPECT_EQ(Hex(d, sizeof d), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  struct Keyed {
    std::string key, message;
    const char* digest;
  } keyed[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Keyed& k : keyed) {
    qvkey::HmacSha256(k.key.data(), k.key.size(), k.message.data(), k.message.size(), d);
    EXPECT_EQ(Hex(d, sizeof d), k.digest) << k.message;
  }
}

TEST(AccessKey, AProofHoldsOnlyForItsKeyNonceAndOpen) {
  uint8_t nonce[qvkey::kNonceSize] = {1, 2, 3};
  uint8_t proof[qvkey::kDigestSize], other[qvkey::kDigestSize];
  qvkey::OpenProof("sixteen-char-key", nonce, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, proof);
  qvkey::OpenProof("sixteen-char-key", nonce, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, other);
  EXPECT_TRUE(qvkey::SameDigest(proof, other));
  qvkey::OpenProof("sixteen-char-kez", nonce, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, other);
  EXPECT_FALSE(qvkey::SameDigest(proof, other));
  qvkey::OpenProof("sixteen-char-key", nonce, "\\\\.\\Qvtvr1", 0xC0000000, 3, 0, other);
  EXPECT_FALSE(qvkey::SameDigest(proof, other));
  qvkey::OpenProof("sixteen-char-key", nonce, "\\\\.\\Qvtvr0", 0xC0000000, 3, 1, other);
  EXPECT_FALSE(qvkey::SameDigest(proof, other));
  nonce[31] = 1;
  qvkey::OpenProof("sixteen-char-key", nonce, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, other);
  EXPECT_FALSE(qvkey::SameDigest(proof, other));
}

TEST(AccessKey, OnlyLoopbackAddressesAreLocal) {
  for (const char* a : {"127.0.0.1", "127.255.3.9", "::1", "::ffff:127.0.0.1"}) EXPECT_TRUE(qvkey::IsLoopbackAddress(a)) << a;
  for (const char* a : {"", "10.0.0.1", "128.0.0.1", "127.0.0", "127.0.0.1.5", "127.0.0.256", "127.0.0.1x", "::2",
                        "::ffff:10.0.0.1", "localhost", "1127.0.0.1"})
    EXPECT_FALSE(qvkey::IsLoopbackAddress(a)) << a;
  EXPECT_FALSE(qvkey::IsLoopbackAddress(nullptr));
}

// A call's binding as the RPC runtime writes it: local RPC and loopback
// addresses are this computer, any other address (a second address of this
// computer included) is not.
TEST(AccessKey, OnlyLocalRpcAndLoopbackBindingsAreLocal) {
  for (const char* b : {"ncalrpc:", "ncalrpc:[lrpc42]", "NCALRPC:", "ncacn_ip_tcp:127.0.0.1[4000]",
                        "ncacn_ip_tcp:127.0.0.2", "ncacn_ip_tcp:::1[4000]",
                        "AFDA9740-1B01-11D0-93A3-0020AFF7C19B@ncacn_ip_tcp:127.0.0.1[4000,Security=x]"})
    EXPECT_TRUE(qvkey::IsLocalStringBinding(b)) << b;
  for (const char* b : {"", "ncacn_ip_tcp", "ncacn_ip_tcp:10.66.0.1[4000]", "ncacn_ip_tcp:192.168.1.7",
                        "ncacn_ip_tcp:[4000]", "ncacn_ip_tcp:localhost[4000]", "ncacn_np:\\\\studio[\\pipe\\x]",
                        "ncacn_ip_tcp:fe80::1[4000]", "127.0.0.1"})
    EXPECT_FALSE(qvkey::IsLocalStringBinding(b)) << b;
  EXPECT_FALSE(qvkey::IsLocalStringBinding(nullptr));
}

// An I/O control request as it comes over the wire: the context handle,
// the code, the in buffer (pointer word, count, bytes, padding), in length,
// out length, reserved; each word in the client's byte order.
std::vector<uint8_t> IoControlRequest(bool littleEndian, bool hasIn, uint32_t count, uint32_t dataBytes,
                                      uint32_t inLength, uint32_t outLength) {
  std::vector<uint8_t> b(qvwire::ContextHandleBytes, 0xAB);
  auto word = [&](uint32_t v) {
    while (b.size() % 4) b.push_back(0);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (littleEndian ? 8 * i : 24 - 8 * i)));
  };
  word(0x83AE2004);
  word(hasIn ? 0x20000 : 0);
  if (hasIn) {
    word(count);
    b.insert(b.end(), dataBytes, 0x5A);
  }
  word(inLength);
  word(outLength);
  word(7);
  return b;
}

TEST(RemoteRequests, AnAcceptedIoControlNamesItsInBufferInsideWhatArrived) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little);
    std::vector<uint8_t> r = IoControlRequest(little, true, 3, 3, 3, 16);
    qvwire::IoControlFields f{};
    ASSERT_EQ(qvwire::CheckIoControl(r.data(), r.size(), little, &f), qvwire::Accepted);
    EXPECT_EQ(f.code, 0x83AE2004u);
    EXPECT_TRUE(f.hasIn);
    EXPECT_EQ(f.inAt, 32u);
    EXPECT_EQ(f.inLength, 3u);
    EXPECT_EQ(f.outLength, 16u);
    EXPECT_EQ(f.reserved, 7u);
    EXPECT_EQ(r[f.inAt], 0x5A);
    // Read in the other byte order the lengths disagree or pass the bound.
    EXPECT_NE(qvwire::CheckIoControl(r.data(), r.size(), !little, nullptr), qvwire::Accepted);
    for (size_t cut = 0; cut < r.size(); ++cut)
      EXPECT_EQ(qvwire::CheckIoControl(r.data(), cut, little, nullptr), qvwire::BadStubData) << cut;
  }
  std::vector<uint8_t> none = IoControlRequest(true, false, 0, 0, 0, 0);
  qvwire::IoControlFields f{};
  EXPECT_EQ(qvwire::CheckIoControl(none.data(), none.size(), true, &f), qvwire::Accepted);
  EXPECT_FALSE(f.hasIn);
  EXPECT_EQ(qvwire::CheckIoControl(nullptr, 0, true, nullptr), qvwire::BadStubData);
}


// PDUs of the connection-oriented protocol, made here byte by byte: the
// common header, then a request's or an answer's header and its body.
struct Pdu {
  bool little = true;
  std::vector<uint8_t> b;
  void Word(uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * (little ? i : bytes - 1 - i))));
  }
};
std::vector<uint8_t> MakePdu(uint8_t type, uint8_t flags, uint32_t call, const std::vector<uint8_t>& afterHeader,
                             bool little = true, uint16_t authLength = 0) {
  Pdu p;
  p.little = little;
  p.b = {5, 0, type, flags, static_cast<uint8_t>(little ? 0x10 : 0), 0, 0, 0};
  p.Word(static_cast<uint32_t>(16 + afterHeader.size()), 2);
  p.Word(authLength, 2);
  p.Word(call, 4);
  p.b.insert(p.b.end(), afterHeader.begin(), afterHeader.end());
  return p.b;
}
// A request fragment: allocation hint, context 0, procedure, stub data.
std::vector<uint8_t> Request(uint8_t flags, uint32_t call, uint32_t hint, uint16_t procedure, size_t stub,
                             bool little = true, uint16_t authLength = 0) {
  Pdu p;
  p.little = little;
  p.Word(hint, 4);
  p.Word(0, 2);
  p.Word(procedure, 2);
  for (size_t i = 0; i < stub; ++i) p.b.push_back(static_cast<uint8_t>(call + i));
  return MakePdu(qvrelay::PduRequest, flags, call, p.b, little, authLength);
}
// A request of procedure `procedure` whose stub data begins with the
// context handle `uuidByte` repeated.
std::vector<uint8_t> CallOn(uint32_t call, uint16_t procedure, uint8_t uuidByte) {
  Pdu p;
  p.Word(64, 4);
  p.Word(0, 2);
  p.Word(procedure, 2);
  p.Word(0, 4);
  p.b.resize(p.b.size() + 16, uuidByte);
  p.b.resize(p.b.size() + 44, 0);
  return MakePdu(qvrelay::PduRequest, 3, call, p.b);
}
// An answer to an open: the context handle (attributes, UUID) and status.
std::vector<uint8_t> OpenAnswer(uint32_t call, uint8_t uuidByte, uint32_t status) {
  Pdu p;
  p.Word(24, 4);
  p.Word(0, 4);
  p.Word(0, 4);
  for (int i = 0; i < 16; ++i) p.b.push_back(uuidByte);
  p.Word(status, 4);
  return MakePdu(qvrelay::PduResponse, 3, call, p.b);
}
// A bind, or the answer to one, naming an association group: the bind
// offers `items` context items of `syntaxes` transfer syntaxes each (the
// answer's bytes past its group are not read).
std::vector<uint8_t> BindPdu(uint8_t type, uint32_t call, uint32_t group, size_t items = 1, uint8_t syntaxes = 1,
                             uint16_t fragmentSize = 5840) {
  Pdu p;
  p.Word(fragmentSize, 2);
  p.Word(fragmentSize, 2);
  p.Word(group, 4);
  p.Word(static_cast<uint32_t>(items), 4);  // its low byte is the count
  for (size_t i = 0; i < items; ++i) {
    p.Word(static_cast<uint32_t>(i), 2);
    p.Word(syntaxes, 2);
    p.b.resize(p.b.size() + 20 + 20 * size_t{syntaxes}, 0x11);
  }
  return MakePdu(type, 3, call, p.b);
}
std::vector<uint8_t> Bind(uint32_t call, uint32_t group = 0) { return BindPdu(qvrelay::PduBind, call, group); }
std::vector<uint8_t> BindAck(uint32_t call, uint32_t group) { return BindPdu(qvrelay::PduBindAck, call, group); }
uint32_t GroupOf(const std::vector<uint8_t>& bind) { return qvrelay::Word32(bind.data() + 20); }

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& pdu) { to.insert(to.end(), pdu.begin(), pdu.end()); }

// Numbers in order: the relay's numbers for groups are whatever its source
// gives, so a test sees which.
uint32_t g_nextNumber = 0x5000;
uint32_t NextNumber() { return g_nextNumber++; }

// A relayed connection and what passed it each way, a message a fragment.
struct Relayed {
  explicit Relayed(qvrelay::GroupNames& names) : c(names) {}
  qvrelay::Connection c;
  std::vector<std::vector<uint8_t>> toRuntime, toClient;
  // Hands `stream` over in pieces of every size from 1 to `piece` bytes in
  // turn; whether the connection is still open.
  bool FromClient(const std::vector<uint8_t>& stream, size_t piece) {
    for (size_t at = 0, n = 1; at < stream.size(); at += n, n = n % piece + 1) {
      n = std::min(n, stream.size() - at);
      if (!c.FromClient(stream.data() + at, n, [&](const uint8_t* f, size_t size) {
            toRuntime.emplace_back(f, f + size);
            return true;
          }))
        return false;
    }
    return true;
  }
  bool FromService(const std::vector<uint8_t>& stream, size_t piece) {
    for (size_t at = 0; at < stream.size(); at += piece)
      if (!c.FromService(stream.data() + at, std::min(piece, stream.size() - at), [&](const uint8_t* f, size_t size) {
            toClient.emplace_back(f, f + size);
            return true;
          }))
        return false;
    return true;
  }
};

// The fragments of `stream`, each as it was made.
std::vector<std::vector<uint8_t>> Fragments(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at + 16 <= stream.size();) {
    const size_t n = qvrelay::Word16(stream.data() + at + 8);
    if (n < 16 || n > stream.size() - at) break;
    out.emplace_back(stream.begin() + at, stream.begin() + at + n);
    at += n;
  }
  return out;
}

// A client's I/O control with a 1 MB in buffer in the fragments a standard
// client sends (4,280 bytes), then a small call: each
// fragment reaches the runtime whole, as one message, exactly as sent,
// whatever pieces the bytes came in over TCP.
TEST(RelayedConnection, EveryFragmentPassesWholeAsOneMessage) {
  std::vector<uint8_t> stream = Bind(1);
  for (uint32_t call : {2u}) {
    size_t left = 0x100000 + 40;  // the largest in buffer and the words of the I/O control
    for (bool first = true; left; first = false) {
      const size_t n = std::min<size_t>(left, 4280 - 24);
      left -= n;
      const uint8_t flags = (first ? qvrelay::FirstFragment : 0) | (left ? 0 : qvrelay::LastFragment);
      Append(stream, Request(flags, call, 0x100000 + 40, 2, n));
    }
  }
  Append(stream, Request(3, 4, 0, 4, 300));
  const auto sent = Fragments(stream);
  for (size_t piece : {size_t{3}, size_t{4280}, size_t{9000}, size_t{16384}, size_t{70000}}) {
    SCOPED_TRACE(piece);
    qvrelay::GroupNames names{NextNumber};
    Relayed r(names);
    EXPECT_TRUE(r.FromClient(stream, piece));
    EXPECT_TRUE(r.toRuntime == sent);
  }
}

// A request that never ends (a first fragment, then middle fragments with
// no last one) is refused as soon as its stub data passes the bound of its
// procedure: what reached the runtime is whole fragments within the bound,
// and nothing of the fragment that passed it, or of what came after.
TEST(RelayedConnection, ARequestThatNeverEndsIsRefusedAtItsProceduresBound) {
  for (uint16_t procedure : {uint16_t{2}, uint16_t{0}, uint16_t{5}, uint16_t{0x1234}})
    for (size_t piece : {size_t{3}, size_t{5000}, size_t{70000}}) {
      SCOPED_TRACE(testing::Message() << procedure << " " << piece);
      std::vector<uint8_t> stream = Bind(1);
      Append(stream, Request(qvrelay::FirstFragment, 2, 0x1000, procedure, 4000));
      const size_t bound = qvrelay::RequestBound(procedure);
      while (stream.size() < bound + 3 * 4024) Append(stream, Request(0, 2, 0x1000, procedure, 4000));
      qvrelay::GroupNames names{NextNumber};
      Relayed r(names);
      EXPECT_FALSE(r.FromClient(stream, piece));
      EXPECT_TRUE(r.c.refused());
      const size_t requests = r.toRuntime.size() - 1;  // behind the bind
      EXPECT_LE(requests * 4000, bound);
      EXPECT_GT((requests + 1) * 4000, bound);
      const auto sent = Fragments(stream);
      EXPECT_TRUE(std::equal(r.toRuntime.begin(), r.toRuntime.end(), sent.begin()));
      EXPECT_FALSE(r.FromClient(Bind(9), 100));  // nothing passes any more
      EXPECT_EQ(r.toRuntime.size(), requests + 1);
    }
  EXPECT_EQ(qvrelay::RequestBound(2), 0x100000u + 0x10000u);
  EXPECT_EQ(qvrelay::RequestBound(4), 0x4000u);
}

// Every breach is refused where it stands: what came before it passed,
// nothing of it or after it did. Among them the PDUs whose lengths the
// runtime would read otherwise than the relay: another byte order, an
// authentication trailer longer than the fragment.
TEST(RelayedConnection, EveryBreachIsRefusedAndNothingOfItPasses) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> pdus;
  };
  std::vector<uint8_t> notAPdu = Bind(1), minor = Bind(1), tooShort = Bind(1);
  notAPdu[0] = 4;
  minor[1] = 1;
  tooShort[8] = 15;
  tooShort[9] = 0;
  const Case cases[] = {
      {"hint past the I/O control's bound", {Request(3, 2, 0x110001, 2, 100)}},
      {"hint past a small procedure's bound", {Request(3, 2, 0x100000, 0, 100)}},
      {"hint near 2 GB", {Request(3, 2, 0x7FFFFFF0, 2, 8)}},
      {"another call's fragment", {Request(1, 2, 0, 2, 100), Request(0, 3, 0, 2, 100)}},
      {"a first fragment before the last", {Request(1, 2, 0, 2, 100), Request(1, 3, 0, 2, 100)}},
      {"a bind between a request's fragments", {Request(1, 2, 0, 2, 100), Bind(3)}},
      {"a middle fragment of no request", {Request(2, 2, 0, 2, 100)}},
      {"a request without its header", {MakePdu(qvrelay::PduRequest, 3, 2, std::vector<uint8_t>(4))}},
      {"big-endian, lengths the runtime reads otherwise", {Request(3, 2, 0, 2, 100, false, 0xFF00)}},
      {"big-endian, whatever its lengths", {Request(3, 2, 0, 2, 100, false)}},
      {"an authentication trailer past the fragment", {Request(3, 2, 0, 2, 100, true, 0x00FF)}},
      {"an answer from the client", {OpenAnswer(2, 1, 0)}},
      {"not this protocol's version", {notAPdu}},
      {"a minor version the runtime does not speak", {minor}},
      {"shorter than its own header", {tooShort}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> before = Bind(1);
    Append(before, Request(3, 7, 0, 2, 24));
    std::vector<uint8_t> stream = before;
    for (const auto& p : k.pdus) Append(stream, p);
    Append(stream, Request(3, 9, 0, 2, 10));
    qvrelay::GroupNames names{NextNumber};
    Relayed r(names);
    EXPECT_FALSE(r.FromClient(stream, 4096));
    EXPECT_TRUE(r.c.refused());
    // The fragments before the breach, of those that make it.
    const auto sent = Fragments(stream);
    ASSERT_LE(r.toRuntime.size(), 2 + k.pdus.size() - 1);
    EXPECT_TRUE(std::equal(r.toRuntime.begin(), r.toRuntime.end(), sent.begin()));
    EXPECT_GE(r.toRuntime.size(), 2u);
  }
}

// A bind is judged before the runtime sees it: the shapes a client of the
// one interface sends pass (one item, or a standard client's three, with
// or without an authentication trailer); every other shape is refused
// with a bind_nak to its call (an alteration of the context with a close
// alone) and nothing of it reaches the runtime.
TEST(RelayedConnection, OnlyABindShapedForTheInterfacePasses) {
  auto withAuth = [](std::vector<uint8_t> bind, uint16_t length) {
    bind.resize(bind.size() + 8 + length, 0);
    bind[8] = static_cast<uint8_t>(bind.size());
    bind[9] = static_cast<uint8_t>(bind.size() >> 8);
    bind[10] = static_cast<uint8_t>(length);
    return bind;
  };
  std::vector<uint8_t> cut = BindPdu(qvrelay::PduBind, 1, 0, 1, 2);
  cut.resize(cut.size() - 20);  // its last transfer syntax past the fragment
  cut[8] = static_cast<uint8_t>(cut.size());
  // Two items, the second under a trailer of 8 + 40 bytes.
  std::vector<uint8_t> under = BindPdu(qvrelay::PduBind, 1, 0, 2);
  under[10] = 40;
  struct Case {
    const char* what;
    std::vector<uint8_t> bind;
    bool passes;
  } const cases[] = {
      {"one item", Bind(1), true},
      {"a standard client's three items", BindPdu(qvrelay::PduBind, 1, 0, 3), true},
      {"the most items and syntaxes", BindPdu(qvrelay::PduBind, 1, 0, 4, 4), true},
      {"with an authentication trailer", withAuth(Bind(1), 16), true},
      {"no item", BindPdu(qvrelay::PduBind, 1, 0, 0), false},
      {"five items", BindPdu(qvrelay::PduBind, 1, 0, 5), false},
      {"180 items", BindPdu(qvrelay::PduBind, 1, 0, 180), false},
      {"1,000 items, counted in a byte", BindPdu(qvrelay::PduBind, 1, 0, 1000), false},
      {"an item without a transfer syntax", BindPdu(qvrelay::PduBind, 1, 0, 1, 0), false},
      {"five transfer syntaxes", BindPdu(qvrelay::PduBind, 1, 0, 1, 5), false},
      {"an item past the fragment", cut, false},
      {"an item under the authentication trailer", under, false},
      {"fragments smaller than every peer takes", BindPdu(qvrelay::PduBind, 1, 0, 1, 1, 1431), false},
      {"an alteration with 180 items", BindPdu(qvrelay::PduAlterContext, 1, 0, 180), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> stream = k.bind;
    Append(stream, Request(3, 2, 0, 3, 8));
    qvrelay::GroupNames names{NextNumber};
    Relayed r(names);
    EXPECT_EQ(r.FromClient(stream, 4096), k.passes);
    EXPECT_EQ(r.toRuntime.size(), k.passes ? 2u : 0u);
    const bool told = !k.passes && k.bind[2] == qvrelay::PduBind;
    ASSERT_EQ(r.c.refusal().size(), told ? 24u : 0u);
    if (told) {
      const std::vector<uint8_t>& nak = r.c.refusal();
      EXPECT_EQ(nak[2], qvrelay::PduBindNak);
      EXPECT_EQ(qvrelay::Word16(nak.data() + 8), 24u);
      EXPECT_EQ(qvrelay::Word32(nak.data() + 12), 1u);  // the bind's call
      EXPECT_EQ(qvrelay::Word16(nak.data() + 16), 2u);  // the local limit
    }
  }
}

// The runtime's association groups are named to the clients by the relay's
// numbers: the bind's answer carries the relay's number, a bind naming it
// joins the runtime's group, and a bind naming any other number (the
// runtime's own, counted in order, or one forgotten) is refused.
TEST(RelayedConnection, AGroupIsJoinedOnlyByTheNumberTheRelayGave) {
  qvrelay::GroupNames names{NextNumber};
  Relayed first(names);
  ASSERT_TRUE(first.FromClient(Bind(1), 7));
  EXPECT_TRUE(first.c.bindAwaited());
  ASSERT_TRUE(first.FromService(BindAck(1, 0x11), 5));
  EXPECT_FALSE(first.c.bindAwaited());
  EXPECT_EQ(first.c.group(), 0x11u);
  ASSERT_EQ(first.toClient.size(), 1u);
  const uint32_t told = GroupOf(first.toClient[0]);
  EXPECT_NE(told, 0x11u);
  EXPECT_EQ(names.Outward(0x11), told);

  Relayed second(names);
  ASSERT_TRUE(second.FromClient(Bind(1, told), 3));
  ASSERT_EQ(second.toRuntime.size(), 1u);
  EXPECT_EQ(GroupOf(second.toRuntime[0]), 0x11u);

  for (uint32_t other : {0x11u, 0x12u, told + 1}) {
    SCOPED_TRACE(other);
    Relayed stranger(names);
    EXPECT_FALSE(stranger.FromClient(Bind(1, other), 100));
    EXPECT_TRUE(stranger.toRuntime.empty());
  }
  names.Forget(0x11);
  Relayed late(names);
  EXPECT_FALSE(late.FromClient(Bind(1, told), 100));
}

// What the relay learns of a connection: the context handles opens over it
// gave (an open's answer with status 0 and a handle, to the call it names
// or, where it names none, to the oldest call awaited), the ones its own
// requests named (a close, an I/O control, a renewal), and whether it waits
// for an answer.
TEST(RelayedConnection, TheContextsOpenedAndNamedAreLearned) {
  struct Answer {
    uint32_t call;
    uint8_t uuid;
    uint32_t status;
  };
  // Calls 2-6: four opens and, as call 5, an I/O control whose answer has
  // the shape of an open's.
  const Answer answers[] = {{2, 0xA1, 0}, {3, 0xA2, 5}, {4, 0x00, 0}, {5, 0xA5, 0}, {6, 0xA6, 0}};
  for (bool named : {true, false}) {
    SCOPED_TRACE(named);
    qvrelay::GroupNames names{NextNumber};
    Relayed r(names);
    std::vector<uint8_t> asked = Bind(1);
    for (uint32_t call = 2; call <= 6; ++call) Append(asked, Request(3, call, 0, call == 5 ? 2 : 4, 64));
    ASSERT_TRUE(r.FromClient(asked, 3000));
    EXPECT_TRUE(r.c.awaiting());
    std::vector<uint8_t> said = BindAck(1, 0x4321);
    // Named, they come in another order than the calls.
    const size_t order[2][5] = {{0, 1, 2, 3, 4}, {4, 1, 0, 3, 2}};
    for (size_t i : order[named]) {
      const Answer& a = answers[i];
      Append(said, OpenAnswer(named ? a.call : 1, a.uuid, a.status));
    }
    ASSERT_TRUE(r.FromService(said, 5));
    // Every answer passes as it came, the bind's with the relay's number.
    const auto answered = Fragments(said);
    ASSERT_EQ(r.toClient.size(), answered.size());
    EXPECT_TRUE(std::equal(r.toClient.begin() + 1, r.toClient.end(), answered.begin() + 1));
    EXPECT_FALSE(r.c.awaiting());
    auto opened = r.c.TakeOpened();
    ASSERT_EQ(opened.size(), 2u);
    std::sort(opened.begin(), opened.end());
    qvrelay::Connection::Uuid a1, a6;
    a1.fill(0xA1);
    a6.fill(0xA6);
    EXPECT_EQ(opened[0], a1);
    EXPECT_EQ(opened[1], a6);
    EXPECT_TRUE(r.c.TakeOpened().empty());
    EXPECT_EQ(r.c.TakeNamed().size(), 1u);  // the I/O control's; opens name none

    std::vector<uint8_t> calls;
    for (uint16_t procedure : {1, 2, 5, 3}) Append(calls, CallOn(10 + procedure, procedure, 0xB0 + procedure));
    ASSERT_TRUE(r.FromClient(calls, 100));
    const auto namedHandles = r.c.TakeNamed();
    ASSERT_EQ(namedHandles.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(namedHandles[i][0], 0xB1 + (i == 2 ? 4 : i));
  }
}

}  // namespace
