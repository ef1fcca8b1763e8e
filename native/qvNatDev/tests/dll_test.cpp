// The library as the program loads it: every export bound by its exact
// decorated name, the recorder library bound underneath, and a device
// opened, given a play list, asked and closed through those bindings.
#include <windows.h>

#include <gtest/gtest.h>

#include "native/qvNatDev/natdev.h"

namespace {

const char* const kExports[] = {
#define NATDEV_EXPORT(name, bytes) "_" #name "@" #bytes,
#include "native/qvNatDev/tests/exports.inc"
#undef NATDEV_EXPORT
};

// Stands in for the disk read: each sample's upper 16 bits hold its own position, so an envelope
// point's maximum is the last position it covers and its minimum the first.
int32_t ReadRamp(int32_t, uint64_t position, int32_t count, uint32_t* ring, uint32_t, uint32_t, void*) {
  for (int32_t i = 0; i < count; ++i) ring[i] = static_cast<uint32_t>(position + i) << 16;
  return 1;
}
int32_t NoWrite(int32_t, uint64_t, int32_t, uint32_t*, uint32_t, uint32_t, void*) { return 0; }

// Loads the library fresh for each test and unloads it afterwards, so no binding outlives its
// test.
class Dll : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = LoadLibraryA("qvNatDev.dll");
    ASSERT_NE(lib, nullptr);
  }
  void TearDown() override { FreeLibrary(lib); }
  template <class Fn>
  Fn Bind(const char* name) {
    // GetProcAddress gives a generic procedure pointer, which goes through void* to become the
    // typed function pointer; a missing name gives null.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
  }
  HMODULE lib = nullptr;
};

TEST_F(Dll, BindsEveryExportByName) {
  // The export table must list exactly 34 decorated names.
  EXPECT_EQ(sizeof(kExports) / sizeof(kExports[0]), 34u);
  for (const char* name : kExports) EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
}

TEST_F(Dll, OpensPlaysAsksAndCloses) {
  // Each binding takes its type from the header's declaration, so the call through it uses the
  // same signature and calling convention as a direct call.
  auto open = Bind<decltype(&OpenNatDevice)>("_OpenNatDevice@12");
  auto close = Bind<decltype(&CloseNatDevice)>("_CloseNatDevice@4");
  auto status = Bind<decltype(&NatXGetStatus)>("_NatXGetStatus@4");
  auto list = Bind<decltype(&Nat1SetAudPlayList)>("_Nat1SetAudPlayList@28");
  auto envelopes = Bind<decltype(&Nat1GetEnvelopes)>("_Nat1GetEnvelopes@28");
  auto gates = Bind<decltype(&Nat1GetNoiseGateOnList)>("_Nat1GetNoiseGateOnList@8");
  // Any missing export stops the test before a null pointer is called.
  ASSERT_TRUE(open && close && status && list && envelopes && gates);
  const RecorderDiskCallbacks disk{ReadRamp, NoWrite};
  int32_t error = 0;
  NatDevice* dev = open(0, &disk, &error);
  ASSERT_NE(dev, NatBadDevice());
  EXPECT_EQ(status(dev), kNatDevIdle);

  PlayEvent events[2] = {};
  events[0].Take = 5;
  events[0].Length = 1000;
  events[0].GainStart = events[0].GainEnd = kPlayUnity;
  events[1].Length = kPlayListEnd - 1000;
  // Track 1 takes the two-event lane, whose second event runs to kPlayListEnd; track 129 lies
  // beyond the 128 tracks and is refused with 0.
  EXPECT_EQ(list(dev, 0, 1, 2, events, 0, nullptr), 1);
  EXPECT_EQ(list(dev, 0, 129, 2, events, 0, nullptr), 0);

  NatEnvelopePoint points[2];
  // Two points of 10 samples from position 100 of take 5: with ReadRamp the first covers 100..109,
  // so its maximum is 109, and the second starts at 110, its minimum.
  ASSERT_EQ(envelopes(dev, 2, 10, 5, 100, 0, points), 1);
  EXPECT_EQ(points[0].maximum, 109);
  EXPECT_EQ(points[1].minimum, 110);

  HGLOBAL block = gates(dev, &error);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(GlobalFlags(block) & 0xFF00, 0xFF00u);  // a live handle
  // No gate scan has run, so the block's first word, read here as a count, is 0.
  EXPECT_EQ(static_cast<int32_t*>(GlobalLock(block))[0], 0);
  GlobalUnlock(block);
  GlobalFree(block);
  EXPECT_EQ(close(dev), 1);
}

}  // namespace
