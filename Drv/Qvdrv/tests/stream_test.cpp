// CQvWave streaming through \\.\Qvwave on two simulated boards of the
// machine: the second board's inputs are cabled to the first board's
// outputs, a stream plays on the first and records on the second, and what
// comes back is exactly what was played.
#include "Drv/Qvdrv/qvdrv.h"
#include "sim/machine/simmachine.h"
#include "sim/pcidsp/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t Frames = 8192, Half = Frames / 2;

// Keeps every recorded half the stream hands over, with its place in the
// stream. The card fills the halves in turn; when the stream's thread comes
// late (a loaded machine), the card has gone on past halves that were never
// handed over, and only the half just filled is still whole: it is kept,
// and the halves passed over are counted.
class Recorder final : public CQvWave {
 public:
  void* Delete(unsigned flags) override { return DeleteAs(this, flags); }
  BOOL WINAPI Block() override {
    // The thread held up, as on a loaded machine. Real time must pass here:
    // the card goes on by its clock, and the position the thread reads is
    // the one of its wake, so there is no event of the card to wait for.
    if (halves == late_at) Sleep(200);
    const uint32_t now = m_status[0] / Half;  // the half the card is filling
    if (now == 0 || now - 1 < next) return TRUE;  // none filled yet, or kept already
    const uint32_t filled = now - 1;  // the half just filled, counted from the start
    const uint32_t* in = runs + (filled % 2) * Half;
    std::vector<uint32_t> samples(in, in + Half);
    ++halves;
    // Once the card has gone on into the half after, it is writing over
    // this one: what was read may be torn, and counts as passed over.
    if (m_status[0] / Half != now) return TRUE;
    passed_over += filled - next;
    next = filled + 1;
    pieces.push_back({filled, std::move(samples)});
    return TRUE;
  }
  struct Piece {
    uint32_t half;
    std::vector<uint32_t> samples;
  };
  uint32_t* runs = nullptr;  // the input run, then the output run
  std::vector<Piece> pieces;
  std::atomic<uint32_t> halves{0};
  uint32_t next = 0, passed_over = 0;
  uint32_t late_at = UINT32_MAX;  // the handover held up for about two halves
};

uint32_t Pattern(uint32_t frame) { return 0x00100000u + frame * 0x300u; }

class Stream : public ::testing::Test {
 protected:
  void TearDown() override {
    wave.reset();  // stops and closes the stream on the machine
    if (runs) VirtualFree(runs, 0, MEM_RELEASE);
    simmachine::Shutdown();
    EXPECT_EQ(simmachine::LockOrderInversions(), "") << "locks taken in two orders";
  }
  // Plays the output run on the first board and records the second board's
  // inputs, cabled to the first's outputs, for at least twelve handovers.
  void Loopback();
  std::unique_ptr<Recorder> wave = std::make_unique<Recorder>();
  uint32_t* runs = nullptr;
};

}  // namespace

void Stream::Loopback() {
  simmachine::Reset();
  simmachine::CheckLockOrder();
  simpcidsp::StreamEngine* player = simmachine::AddPciBoard(BoardIdMio);
  simpcidsp::StreamEngine* listener = simmachine::AddPciBoard(BoardIdMio);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(listener, nullptr);
  // Mixer I/O boards come up unbooted, and the library carries no image for them.
  ASSERT_TRUE(simmachine::BootPciBoard(0));
  ASSERT_TRUE(simmachine::BootPciBoard(1));
  listener->cable = player;
  listener->input = simpcidsp::StreamEngine::Input::Cable;

  // The buffer's address travels as 32 bits.
  for (uintptr_t a = 0x20000000; !runs && a < 0x80000000u; a += 0x01000000)
    runs = static_cast<uint32_t*>(VirtualAlloc(reinterpret_cast<void*>(a), Frames * 8, MEM_RESERVE | MEM_COMMIT,
                                               PAGE_READWRITE));
  ASSERT_NE(runs, nullptr);
  for (uint32_t f = 0; f < Frames; ++f) runs[Frames + f] = Pattern(f);

  Recorder& wave = *this->wave;
  wave.runs = runs;
  ASSERT_TRUE(wave.Open("Qvwave", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, nullptr));
  // Input: channel 1 of the second board (17); output: channel 1 of the first.
  uint8_t bytes[14] = {4, 1, 1, 0};
  std::memcpy(bytes + 4, &Frames, 4);
  uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(runs));
  std::memcpy(bytes + 8, &address, 4);
  bytes[12] = 17;
  bytes[13] = 1;
  qvChannelInfo info{};
  ASSERT_TRUE(wave.Map(reinterpret_cast<qvChannelMap*>(bytes), &info)) << GetLastError();
  EXPECT_EQ(info.sampleRate, 44100u);
  ASSERT_TRUE(wave.Start());
  for (int i = 0; i < 1000 && wave.halves < 12; ++i) Sleep(10);
  ASSERT_TRUE(wave.Stop()) << "the wait ended by the stop: " << GetLastError();
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  ASSERT_GE(wave.halves, 12u);
  // A half passed over is the machine's lateness, not the library's: the
  // halves handed over are compared, each at its place in the stream, and
  // most of the stream must have been handed over.
  if (wave.passed_over) std::printf("halves passed over by a late thread: %u\n", wave.passed_over);
  EXPECT_LE(wave.passed_over, wave.halves / 2) << "most halves are handed over";

  // What was recorded is the played sequence, from its first sample on: the
  // first played sample's value and place in the stream fix where the played
  // samples begin, and so where each later one lies.
  size_t start = SIZE_MAX;  // the stream's frame where the played samples begin
  for (const Recorder::Piece& piece : wave.pieces) {
    for (uint32_t i = 0; i < Half; ++i) {
      const size_t frame = size_t(piece.half) * Half + i;
      const uint32_t sample = piece.samples[i];
      if (start == SIZE_MAX) {
        if (sample == 0) continue;
        ASSERT_TRUE(sample >= Pattern(0) && (sample - Pattern(0)) % 0x300u == 0) << "a played sample: " << sample;
        const uint32_t played = (sample - Pattern(0)) / 0x300u;  // its frame in the output run
        ASSERT_GE(frame, size_t(played)) << "a played sample before the stream began";
        // The played samples arrive within the first two halves; the
        // first cycle of the output run may have been passed over.
        start = (frame - played) % Frames;
      }
      ASSERT_EQ(sample, Pattern(uint32_t((frame - start) % Frames))) << "frame " << frame;
    }
  }
  EXPECT_NE(start, SIZE_MAX) << "the played samples came back";

  // The lock-order check watched the clock thread's path: the blocks under
  // its lock, their interrupts, and the DPCs they ran on it, which take the
  // cancel lock.
  const std::string seen = simmachine::LockOrdersSeen();
  const auto saw = [&seen](const char* held, const char* taken) {
    for (size_t at = 0; at < seen.size();) {
      const size_t end = std::min(seen.find('\n', at), seen.size());
      const std::string line = seen.substr(at, end - at);
      if (line.rfind(held, 0) == 0 && line.find(std::string(" then ") + taken) != std::string::npos) return true;
      at = end + 1;
    }
    return false;
  };
  EXPECT_TRUE(saw("clock lock", "board bus")) << seen;
  EXPECT_TRUE(saw("clock lock", "interrupt lock")) << seen;
  EXPECT_TRUE(saw("interrupt lock", "board registers")) << seen;
  EXPECT_TRUE(saw("clock lock", "running DPCs")) << seen;
  EXPECT_TRUE(saw("running DPCs", "cancel lock")) << seen;
}

TEST_F(Stream, LoopbackAcrossTwoBoardsIsSampleExact) {
  ASSERT_NO_FATAL_FAILURE(Loopback());
}

// A stream thread held up for about two halves loses at most the halves the
// card went on past (how many depends on the machine's load); what it hands
// over is still exact, each half at its place.
TEST_F(Stream, AHeldUpThreadHandsOverOnlyExactHalves) {
  wave->late_at = 3;
  ASSERT_NO_FATAL_FAILURE(Loopback());
}

// Boards come up with no program running. Opening one through the library
// boots it from the images the library carries, through the driver; a
// board for which the library has no image stays closed until it is booted
// some other way.
TEST_F(Stream, OpeningAnUnbootedBoardBootsItFromTheLibrarysImages) {
  simmachine::Reset();
  simmachine::CheckLockOrder();
  ASSERT_NE(simmachine::AddPciBoard(BoardIdTvr), nullptr);
  ASSERT_NE(simmachine::AddPciBoard(BoardIdCbl), nullptr);
  ASSERT_NE(simmachine::AddPciBoard(BoardIdMio), nullptr);
  for (const char* name : {"Qvtvr0", "Qvcbl0"}) {
    QVDEVHANDLE h = qvDevOpen(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name << " " << GetLastError();
    EXPECT_EQ(GetLastError(), 0u);
    // The firmware reports what the boot image named.
    uint32_t info[8] = {};
    DWORD got = 0;
    ASSERT_TRUE(qvDevIoControl(h, IOCTL_QV_GET_INFO, nullptr, 0, info, sizeof info, &got, nullptr))
        << name << " " << GetLastError();
    EXPECT_EQ(info[5], 0x00070430u) << name;
    qvDevClose(h);
  }
  EXPECT_EQ(qvDevOpen("Qvmio0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BUS_RESET));
  ASSERT_TRUE(simmachine::BootPciBoard(2));
  QVDEVHANDLE h = qvDevOpen("Qvmio0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  qvDevClose(h);
}
