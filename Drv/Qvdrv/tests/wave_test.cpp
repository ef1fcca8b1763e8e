// CQvWave on a scripted stream device of the simulated machine: start,
// blocks handed to the callback, pause and resume on the same thread, stop
// codes, and a stream whose thread ended being started afresh.
#include "Drv/Qvdrv/qvdrv.h"
#include "Drv/Qvdrv/tests/scripted.h"
#include "sim/machine/simmachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>

namespace {

class CountingWave : public CQvWave {
 public:
  void* Delete(unsigned flags) override { return DeleteAs(this, flags); }
  BOOL WINAPI Block() override {
    positions[blocks % 16] = m_status[0];
    if (blocks + 1 == holdAt) {
      // Held inside the callback until the test lets it go (bounded).
      SetEvent(held);
      WaitForSingleObject(release, 10000);
    }
    ++blocks;
    if (blocks != stopAfter) return TRUE;
    SetLastError(endWith);
    return FALSE;
  }
  std::atomic<uint32_t> blocks{0};
  uint32_t stopAfter = 0;  // 0: never
  DWORD endWith = 0;       // the thread's exit code when the callback ends it
  uint32_t positions[16] = {};
  uint32_t holdAt = 0;  // the block (from 1) whose callback waits for `release`; 0: none
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~CountingWave() {
    SetEvent(release);
    Stop();
    CloseHandle(held);
    CloseHandle(release);
  }
};

// Stop, run on a thread of its own so that a stream thread that never ends
// fails the test instead of hanging it: after 10 s the test reports it and
// sends the stop request once more, which cancels a wait sent after the
// first one. Finish returns Stop's result and its last error.
class StopCall {
 public:
  explicit StopCall(CQvWave& w) : m_w(&w) {
    m_thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    if (!m_thread) ADD_FAILURE() << "no thread for Stop";
  }
  ~StopCall() { Finish(); }
  BOOL Finish() {
    if (!m_thread) return m_ok;
    if (WaitForSingleObject(m_thread, 10000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "Stop still waits for the stream thread after 10 s: a wait sent after the stop request "
                       "was never completed";
      m_w->IoControl(IOCTL_QV_WAVE_STOP, nullptr, 0, nullptr, 0, nullptr);
      WaitForSingleObject(m_thread, 10000);
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
    return m_ok;
  }
  DWORD Error() const { return m_error; }

 private:
  static DWORD WINAPI Run(LPVOID p) {
    auto* c = static_cast<StopCall*>(p);
    c->m_ok = c->m_w->Stop();
    c->m_error = GetLastError();
    return 0;
  }
  CQvWave* m_w;
  HANDLE m_thread = nullptr;
  BOOL m_ok = FALSE;
  DWORD m_error = 0;
};

size_t Count(const char* name, uint32_t code, bool withInput) {
  size_t n = 0;
  for (const scripted::Request& r : scripted::StreamRequests(name))
    n += r.code == code && (r.input.empty() != withInput);
  return n;
}

class Wave : public ::testing::Test {
 protected:
  void SetUp() override {
    simmachine::Reset();
    scripted::Load();
  }
  void TearDown() override {
    scripted::Unload();
    simmachine::Shutdown();
  }
  static void WaitFor(const std::atomic<uint32_t>& v, uint32_t at_least) {
    for (int i = 0; i < 500 && v < at_least; ++i) Sleep(10);
  }
};

TEST_F(Wave, StartPauseResumeStop) {
  scripted::AddStream("Qvstream", 3);
  CountingWave w;
  ASSERT_TRUE(w.Open("Qvstream", GENERIC_READ | GENERIC_WRITE, 0, 0, nullptr));
  ASSERT_TRUE(w.Start());
  HANDLE thread = w.m_thread;
  ASSERT_NE(thread, nullptr);
  WaitFor(w.blocks, 3);
  EXPECT_EQ(w.blocks, 3u);
  EXPECT_EQ(w.positions[2], 3u * 128);
  EXPECT_EQ(w.m_previous[0], 3u * 128);
  // The thread's start request carries its handle and the driver priority 24.
  std::vector<scripted::Request> r = scripted::StreamRequests("Qvstream");
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].code, IOCTL_QV_WAVE_START);
  ASSERT_EQ(r[0].input.size(), 8u);
  EXPECT_EQ(r[0].input[4], 24);

  EXPECT_TRUE(w.Pause());
  EXPECT_TRUE(w.Start());  // resumes: no second thread, one start without input
  EXPECT_EQ(w.m_thread, thread);
  EXPECT_EQ(Count("Qvstream", IOCTL_QV_WAVE_START, false), 1u);
  EXPECT_EQ(Count("Qvstream", IOCTL_QV_WAVE_START, true), 1u);

  // Stopping cancels the pending wait: the thread ends with 995 and Stop
  // reports success.
  StopCall stop(w);
  EXPECT_TRUE(stop.Finish());
  EXPECT_EQ(stop.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(w.m_thread, nullptr);
  EXPECT_TRUE(w.Stop());  // no thread: nothing to do
  w.Close();
  EXPECT_EQ(w.m_device, INVALID_HANDLE_VALUE);
}

TEST_F(Wave, ACallbackEndsTheThreadAndTheNextStartRunsANewOne) {
  scripted::AddStream("Qvstream", 0);
  CountingWave w;
  w.stopAfter = 1;
  w.endWith = STILL_ACTIVE;  // an exit code that must not read as a running thread
  ASSERT_TRUE(w.Open("\\\\.\\Qvstream", GENERIC_READ | GENERIC_WRITE, 0, 0, nullptr));
  ASSERT_TRUE(w.Start());
  HANDLE first = w.m_thread;
  scripted::AddBlocks("Qvstream", 1);
  ASSERT_EQ(WaitForSingleObject(first, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(w.blocks, 1u);

  // The thread is gone: Start runs a new one instead of resuming nobody.
  w.stopAfter = 0;
  ASSERT_TRUE(w.Start());
  EXPECT_NE(w.m_thread, nullptr);
  EXPECT_EQ(Count("Qvstream", IOCTL_QV_WAVE_START, true), 2u);
  scripted::AddBlocks("Qvstream", 4);
  WaitFor(w.blocks, 5);
  EXPECT_EQ(w.blocks, 5u);
  EXPECT_TRUE(StopCall(w).Finish());
  w.Close();
}

// The stream thread is still in its callback when the stream is paused,
// resumed and stopped: its next wait reaches the device after the stop
// request, and is cancelled there instead of waiting for a stream that no
// longer runs.
TEST_F(Wave, AWaitSentAfterTheStopIsCancelled) {
  scripted::AddStream("Qvstream", 3);
  CountingWave w;
  w.holdAt = 3;
  ASSERT_TRUE(w.Open("Qvstream", GENERIC_READ | GENERIC_WRITE, 0, 0, nullptr));
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(WaitForSingleObject(w.held, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(w.Pause());
  EXPECT_TRUE(w.Start());
  StopCall stop(w);
  // The callback returns once the stop request has reached the device.
  for (int i = 0; i < 1000 && Count("Qvstream", IOCTL_QV_WAVE_STOP, false) == 0; ++i) Sleep(10);
  ASSERT_EQ(Count("Qvstream", IOCTL_QV_WAVE_STOP, false), 1u);
  SetEvent(w.release);
  EXPECT_TRUE(stop.Finish());
  EXPECT_EQ(stop.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(w.blocks, 3u);
  EXPECT_EQ(scripted::StreamWaitsServed("Qvstream"), 3u);
}

TEST_F(Wave, StopAfterTheCallbackEndedReportsTheThreadsCode) {
  scripted::AddStream("Qvstream", 0);
  CountingWave w;
  w.stopAfter = 1;
  ASSERT_TRUE(w.Open("Qvstream", GENERIC_READ | GENERIC_WRITE, 0, 0, nullptr));
  ASSERT_TRUE(w.Start());
  scripted::AddBlocks("Qvstream", 1);
  ASSERT_EQ(WaitForSingleObject(w.m_thread, 5000), WAIT_OBJECT_0);
  // The thread ended on its own with code 0, which is not a stop.
  EXPECT_FALSE(w.Stop());
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(w.m_thread, nullptr);
}

TEST_F(Wave, AFailingWaitEndsTheThreadWithItsReason) {
  scripted::AddStream("Qvstream", 0);
  scripted::FailStreamWaits("Qvstream");
  CountingWave w;
  ASSERT_TRUE(w.Open("Qvstream", GENERIC_READ | GENERIC_WRITE, 0, 0, nullptr));
  // The thread started the stream and ended on its first wait, either before
  // Start looked or after.
  BOOL started = w.Start();
  if (!started) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  }
  EXPECT_FALSE(w.Stop());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(w.blocks, 0u);
}

TEST_F(Wave, MapSendsTheHeaderAndOneByteperChannel) {
  scripted::AddStream("Qvstream", 0);
  CountingWave w;
  ASSERT_TRUE(w.Open("Qvstream", GENERIC_READ | GENERIC_WRITE, 0, 0, nullptr));
  alignas(4) uint8_t bytes[32] = {4, 3, 2, 0};
  auto* map = reinterpret_cast<qvChannelMap*>(bytes);
  qvChannelInfo info{};
  EXPECT_TRUE(w.Map(map, &info));
  bytes[1] = 0x83;  // bit 7 (exclusive) does not count
  bytes[2] = 0x82;
  EXPECT_TRUE(w.Map(map, nullptr));
  EXPECT_TRUE(w.Map(nullptr, nullptr));
  std::vector<size_t> lengths;
  for (const scripted::Request& r : scripted::StreamRequests("Qvstream"))
    if (r.code == IOCTL_QV_WAVE_MAP) lengths.push_back(r.input.size());
  EXPECT_EQ(lengths, (std::vector<size_t>{17, 17, 0}));
}

TEST(SysTime, ClockRunsIn100NsUnits) {
  CSysTime::Init();
  EXPECT_NE(CSysTime::m_scale, 0u);
  ULONGLONG a = CSysTime::Timer();
  // The clock is measured against real time, which must pass.
  Sleep(50);
  DWORD d = CSysTime::Delta(static_cast<DWORD>(a));
  EXPECT_GE(d, 400000u);
  EXPECT_LT(d, 50000000u);
}

}  // namespace

#if defined(__i386__)
// Programs built elsewhere reach CQvWave by virtual slot (the object as
// first argument: slot 0 in ECX with the flags on the stack, the others on
// the stack) and read its members by offset.
namespace {
class ProbeWave : public CQvWave {
 public:
  explicit ProbeWave(bool* gone) : m_gone(gone) {}
  ~ProbeWave() { *m_gone = true; }
  void* Delete(unsigned flags) override { return DeleteAs(this, flags); }
  BOOL WINAPI Block() override { return 7; }
  bool* m_gone;
};
}  // namespace

TEST(WaveContract, SlotsAndOffsetsOfTheExportedClass) {
  bool gone = false;
  auto* wave = new ProbeWave(&gone);
  void** slots = *reinterpret_cast<void***>(wave);
  using BlockSlot = BOOL(WINAPI*)(CQvWave*);
  using DeleteSlot = void*(__attribute__((thiscall)) *)(CQvWave*, unsigned);
  EXPECT_EQ(reinterpret_cast<BlockSlot>(slots[2])(wave), 7) << "slot 2: the block callback";
  // A pointer to a virtual member holds 1 + the slot's byte offset.
  DWORD(WINAPI CQvWave::*thread)() = &CQvWave::Thread;
  uintptr_t raw;
  std::memcpy(&raw, &thread, sizeof raw);
  EXPECT_EQ(raw, 1u + 1 * sizeof(void*)) << "slot 1: Thread";

  auto at = [wave](const void* member) { return uintptr_t(member) - uintptr_t(static_cast<CQvWave*>(wave)); };
  EXPECT_EQ(at(&wave->m_device), 4u);
  EXPECT_EQ(at(&wave->m_thread), 8u);
  EXPECT_EQ(at(&wave->m_ready), 12u);
  EXPECT_EQ(at(&wave->m_lock), 16u);
  EXPECT_EQ(at(&wave->m_overlapped), 40u);
  EXPECT_EQ(at(wave->m_previous), 60u);
  EXPECT_EQ(at(wave->m_status), 72u);
  EXPECT_EQ(at(&wave->m_spare), 104u);
  EXPECT_EQ(at(&wave->m_maxWake), 108u);
  EXPECT_EQ(at(&wave->m_maxDone), 112u);
  EXPECT_EQ(sizeof(CQvWave), 116u);

  // Slot 0 without bit 0 runs the destructor only; with it, the memory goes too.
  alignas(ProbeWave) unsigned char place[sizeof(ProbeWave)];
  bool placedGone = false;
  auto* placed = new (place) ProbeWave(&placedGone);
  void** placedSlots = *reinterpret_cast<void***>(placed);
  EXPECT_EQ(reinterpret_cast<DeleteSlot>(placedSlots[0])(placed, 0), static_cast<void*>(placed));
  EXPECT_TRUE(placedGone);
  reinterpret_cast<DeleteSlot>(slots[0])(wave, 1);
  EXPECT_TRUE(gone) << "slot 0: the subclass's destructor ran";
}
#endif
