// The unit table, the unit operations and the 9-pin senders over a
// recording fake of the device calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kernel/protocol.h"
#include "mixer/model/timecode.h"
#include "mixer/model/settings.h"
#include "mixer/units/ninepin.h"
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"
#include "mixer/units/unitops.h"
#include "mixer/units/unitscan.h"
#include "mixer/units/unittable.h"
#include "tests/fakes/host_fake.h"

namespace {

// One pass-through call as FakeIoctl saw it: the handle, the control code, a copy of the input
// bytes (empty when the input pointer was null) and the reply size the caller offered; tests
// compare these with the requests they expect.
struct Call {
  UnitHandle h;
  uint32_t code;
  std::vector<uint8_t> in;
  uint32_t outLen;
};

// A device per path: its GET_ID words and what its other calls answer.
struct FakeDevice {
  // The third word is the board type, which Dev overwrites; lowering the first word to 0x70429
  // makes the open refuse the device as an old driver (see the message 151 test).
  uint32_t id[3] = {0x70430, 0, kUnitTypeHost};
  // FakeIoctl copies the smaller of this and the caller's buffer, so 11 gives a reply one byte
  // short of a 12-byte buffer, which the open refuses.
  uint32_t idBytes = 12;
  // Word 3 chooses the card's DSP positions: 0x0A, with bits 1 and 3 set, gives positions 1 and 3;
  // 0 gives a card with no DSPs.
  uint32_t status[45] = {};
  // Word 0 comes back through UnitStreamCount: 200 reads as 128 and 64 as 64 in the population
  // test.
  uint32_t map[9] = {};
};

// All the state the plain fake functions share through the global pointer; each fixture owns one,
// so nothing recorded carries over to the next test.
struct Fake {
  std::map<std::string, FakeDevice> devices;
  std::vector<std::string> handles;  // handle n -> path
  std::vector<Call> calls;
  // Every (handle, code) pair handed to the fatal report, in order; a test that expects no failure
  // checks that this stays empty.
  std::vector<std::pair<UnitHandle, int>> fatals;
  std::vector<UnitHandle> closed;
  uint32_t lastError = 0;
  // The sleeps are only added up, never waited, so the bounded wait loops finish at once and the
  // total can be checked (10000 ms in the busy test).
  uint32_t slept = 0;  // ms
  // The time-out exchange swaps this value: the caller reads the old one and writes the new one.
  uint32_t timeout = 2000;  // the device's time-out in ms
  // Answers the pass-through calls; default: success with a zeroed reply.
  std::function<int(const Call&, void*, uint32_t*)> answer;
};
// Set by each SetUp to that test's Fake, so the fixed function pointers in kFakeApi reach per-test
// state.
Fake* fake;

// Checks that the unit layer passes its fixed access, share and flag values, refuses any path with
// no registered device, and otherwise returns the new handle, which is the list size after the
// push: 1 for the first open, 2 for the second. Opening one path twice yields two handles.
UnitHandle FakeOpen(const char* path, uint32_t access, uint32_t share, uint32_t flags) {
  EXPECT_EQ(access, 0u);
  EXPECT_EQ(share, 3u);
  EXPECT_EQ(flags, 0x4000000u);
  if (!fake->devices.count(path)) return kNoUnitHandle;
  fake->handles.push_back(path);
  return fake->handles.size();
}

// Records each call before answering, so failed calls are seen too. It then serves GET_ID, status
// and wave map from the device behind a valid handle, the time-out swap for any handle, and
// anything else through the answer hook or as a zeroed success.
int FakeIoctl(UnitHandle h, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
              uint32_t* returned) {
  Call c{h, code, {}, outLen};
  if (in) c.in.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLen);
  fake->calls.push_back(c);
  *returned = 0;
  // Handles outside 1..handles.size(), such as the 42 used by the slot tests, skip the device
  // replies and get only the generic answers below.
  if (h >= 1 && h <= fake->handles.size()) {
    FakeDevice& d = fake->devices[fake->handles[h - 1]];
    if (code == kIoGetId) {
      // For example idBytes 11 against a 12-byte buffer copies and reports 11 bytes.
      uint32_t n = d.idBytes < outLen ? d.idBytes : outLen;
      std::memcpy(out, d.id, n);
      *returned = n;
      return 1;
    }
    if (code == kIoGetStatus) return std::memcpy(out, d.status, outLen), *returned = outLen, 1;
    if (code == kIoWaveMap) return std::memcpy(out, d.map, outLen), *returned = outLen, 1;
  }
  // Answered before the hook for every handle, so a hook that fails all calls still lets a
  // time-out succeed; that is why slots 10 and 24 fail on their second call.
  if (code == kIoTimeout) {
    // The driver's rule: the previous value out, the new one in.
    if (out && outLen >= 4) std::memcpy(out, &fake->timeout, 4), *returned = 4;
    if (in && inLen >= 4) std::memcpy(&fake->timeout, in, 4);
    return 1;
  }
  // The reply is zeroed first, so a hook fills only the words it cares about and the rest read as
  // 0.
  if (out) std::memset(out, 0, outLen);
  if (fake->answer) return fake->answer(c, out, returned);
  *returned = outLen;
  // With no hook, every other call succeeds and reports the whole reply as returned.
  return 1;
}

int FakeClose(UnitHandle h) {
  fake->closed.push_back(h);
  return 1;
}
const char* FakeText() { return "fake error"; }
void FakeSetLastError(uint32_t e) { fake->lastError = e; }
void FakeSleep(uint32_t ms) { fake->slept += ms; }
// Records the report and returns 0 rather than ending the program, so the failing operation goes
// on to return its own failure value.
int FakeFatal(UnitHandle h, int code) {
  fake->fatals.push_back({h, code});
  return 0;
}
// Every handle reports I/O type 1, which UnitIoType returns for a card-only unit below.
uint32_t FakeIoType(UnitHandle) { return 1; }

// The order must follow the fields of UnitDevApi; the eighth entry is left null.
const UnitDevApi kFakeApi = {FakeOpen, FakeIoctl, FakeClose, FakeText, FakeSetLastError,
                             FakeSleep, FakeFatal, nullptr,  FakeIoType};

class Units : public ::testing::Test {
 protected:
  // Points the global at this test's Fake before installing the fake calls, and clears the host's
  // message boxes so BoxIds sees only this test's messages.
  void SetUp() override {
    fake = &f;
    SetUnitDevApi(&kFakeApi);
    Host().Reset();
  }
  // Closing the table after each test keeps units opened here out of the next test.
  void TearDown() override { CloseUnitTable(); }
  // Creates or finds the device for a path and sets its board type; the returned reference lets a
  // test adjust its id, status or map before opening.
  FakeDevice& Dev(const std::string& path, uint32_t type = kUnitTypeHost) {
    FakeDevice& d = f.devices[path];
    d.id[2] = type;
    return d;
  }
  // Opens the host list and the card list into the table, filling numbers with the unit numbers
  // and multiPc with the one-PC result; returns the number of units opened.
  int Open(const char* hosts, const char* cards) { return OpenUnitsFrom(hosts, cards, numbers, &multiPc); }
  std::vector<uint32_t> BoxIds() {
    std::vector<uint32_t> ids;
    for (auto& b : Host().boxes) ids.push_back(b.id);
    return ids;
  }
  Fake f;
  int numbers[4] = {};
  // Starts at -1, so a test can tell whether the open set it; the one-PC cases expect 0 or 1.
  int multiPc = -1;
};

TEST_F(Units, FivePathsOpenFourUnitsAndRepeatedBlanksAreOneSeparator) {
  for (const char* p : {"\\\\.\\Qvdev0", "\\\\.\\Qvdev1", "\\\\.\\Qvdev2", "\\\\.\\Qvdev3", "\\\\.\\Qvdev4"})
    Dev(p);
  EXPECT_EQ(Open("  \\\\.\\Qvdev0    \\\\.\\Qvdev1 \\\\.\\Qvdev2   \\\\.\\Qvdev3 \\\\.\\Qvdev4", ""), 4);
  EXPECT_EQ(std::vector<int>(numbers, numbers + 4), (std::vector<int>{1, 2, 3, 4}));
  // Only four handles were given out, so the fifth path was never opened: the table stops at four
  // units, and leading or repeated blanks add no units.
  EXPECT_EQ(f.handles.size(), 4u);
  EXPECT_EQ(CountHostUnits(), 4);
  EXPECT_TRUE(Host().boxes.empty());
  // Each accepted device got the 2000 ms time-out.
  int timeouts = 0;
  // Exactly one time-out call per accepted device, each carrying the value 2000 low byte first.
  for (auto& c : f.calls) {
    if (c.code != kIoTimeout) continue;
    ++timeouts;
    EXPECT_EQ(c.in, (std::vector<uint8_t>{0xD0, 0x07, 0, 0}));
  }
  EXPECT_EQ(timeouts, 4);
}

TEST_F(Units, AFailedPathIsReportedAndTheNextTriesTheSameSlot) {
  Dev("B");
  // A has no device, so its open fails and shows the host-open message; B is still opened and
  // becomes unit 1.
  EXPECT_EQ(Open("A B", ""), 1);
  ASSERT_EQ(Host().boxes.size(), 1u);
  EXPECT_EQ(Host().boxes[0].id, kMsgHostOpen);
  // A got no handle from FakeOpen, so B's handle is 1.
  EXPECT_EQ(UnitDevHandle(1), 1u);
  EXPECT_EQ(FirstHostUnit(), 1);
}

TEST_F(Units, AnOldDriverEndsTheHostScanWithMessage151) {
  Dev("A").id[0] = 0x70429;
  Dev("B");
  // The old driver stops the host scan: no units, one message, A's handle closed again and B never
  // opened.
  EXPECT_EQ(Open("A B", ""), 0);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{kMsgOldDriver}));
  EXPECT_EQ(f.closed, (std::vector<UnitHandle>{1}));
  EXPECT_EQ(f.handles.size(), 1u);  // B was never tried
}

TEST_F(Units, ElevenByteIdOrWrongBoardIsRefusedAsNotOpened) {
  Dev("A").idBytes = 11;
  Dev("C", kUnitTypeCorbelle);
  uint32_t error = 0;
  EXPECT_EQ(OpenUnitDevice("A", kUnitTypeHost, &error), kNoUnitHandle);
  EXPECT_EQ(error, kMsgHostOpen);
  EXPECT_EQ(OpenUnitDevice("C", kUnitTypeHost, &error), kNoUnitHandle);
  EXPECT_EQ(error, kMsgHostOpen);
  EXPECT_EQ(OpenUnitDevice("A", kUnitTypeCorbelle, &error), kNoUnitHandle);
  EXPECT_EQ(error, kMsgCardOpen);
  // All three refused opens closed their handles; the message follows the type asked for
  // (host-open or card-open), whatever the reason for the refusal.
  EXPECT_EQ(f.closed.size(), 3u);
}

// The scan keeps what the table's open accepts under each stem (a card
// under the host stem, an old driver and a gap in the numbers included),
// closes all it opened, and shows nothing; its lists open as written.
TEST_F(Units, TheScanListsWhatTheTableWouldOpenAndItsListsOpenAsWritten) {
  // Qvdev1 is a card under the host stem and Qvdev3 has an old driver, so neither is listed as a
  // host; Qvdev15 is still found after the gap in the numbers, while Qvdev16, though registered,
  // is not listed.
  Dev("Qvdev0");
  Dev("Qvdev2");
  Dev("Qvdev1", kUnitTypeCorbelle);
  Dev("Qvdev3").id[0] = 0x70429;
  Dev("Qvcbl0", kUnitTypeCorbelle);
  Dev("Qvdnv1", kUnitTypeDunvell);
  // A Dunvell under the Corbelle stem is left out of the card list, while a Corbelle under its own
  // stem and a Dunvell under its own stem are kept.
  Dev("Qvcbl1", kUnitTypeDunvell);
  Dev("Qvdev15");
  Dev("Qvdev16");
  const UnitScan scan = ScanUnitDevices();
  EXPECT_EQ(scan.hosts, (std::vector<std::string>{"Qvdev0", "Qvdev2", "Qvdev15"}));
  EXPECT_EQ(scan.cards, (std::vector<std::string>{"Qvcbl0", "Qvdnv1"}));
  // The scan closes each handle it opened and shows no message.
  EXPECT_EQ(f.closed.size(), f.handles.size());
  EXPECT_TRUE(Host().boxes.empty());

  EXPECT_EQ(SplitUnitPaths("  Qvdev0   Qvdev2 "), (std::vector<std::string>{"Qvdev0", "Qvdev2"}));
  EXPECT_TRUE(SplitUnitPaths(nullptr).empty());
  // Joined back into lists, the scan's results open as written: three host units, Qvcbl0 on unit 1
  // and the Dunvell Qvdnv1 on unit 2.
  EXPECT_EQ(Open(JoinUnitPaths(scan.hosts).c_str(), JoinUnitPaths(scan.cards).c_str()), 3);
  EXPECT_EQ(CountHostUnits(), 3);
  EXPECT_NE(UnitCardHandle(1), kNoUnitHandle);
  EXPECT_EQ(UnitCardIsDunvell(2), 1u);
}

TEST_F(Units, UnitZeroAndOneOfOnePcAreOnePcAnotherHostIsNot) {
  struct Case {
    const char* paths;
    int multi;
  } cases[] = {
      {"\\\\studio\\QVDEV\\UNIT0 \\\\STUDIO\\qvdev\\unit1", 0},
      {"\\\\studio\\QVDEV\\UNIT0 \\\\studio\\QVDEV\\UNIT0", 0},
      {"\\\\studio\\QVDEV\\UNIT0 \\\\booth\\QVDEV\\UNIT1", 1},
      {"\\\\studio\\QVDEV\\UNIT0 \\\\studio\\QVDEV\\UNIT2", 1},
  };
  // Each case starts from an empty device map and handle list, so the two paths get handles 1 and
  // 2 again.
  for (auto& c : cases) {
    f.devices.clear();
    f.handles.clear();
    std::string all = c.paths;
    size_t space = all.find(' ');
    // Registers both space-separated paths of the case as host devices.
    Dev(all.substr(0, space));
    Dev(all.substr(space + 1));
    // Same machine name in any letter case with units 0 and 1, or one path given twice, counts as
    // one PC (0); another machine or unit 2 counts as more than one (1).
    EXPECT_EQ(Open(c.paths, ""), 2) << c.paths;
    EXPECT_EQ(multiPc, c.multi) << c.paths;
  }
}

TEST_F(Units, CardPopulationStreamCountAndSlots) {
  Dev("H");
  Dev("H2");
  FakeDevice& card = Dev("\\\\.\\Qvcbl0", kUnitTypeCorbelle);
  card.status[3] = 0x0A;  // DSPs at positions 1 and 3
  card.map[0] = 200;
  card.map[1] = 0x1234;
  FakeDevice& dnv = Dev("\\\\.\\qvdnv0", kUnitTypeDunvell);
  dnv.status[3] = 0x01;
  dnv.map[0] = 64;
  // Two blanks: the empty word between them moves on while below the host
  // count, so the Dunvell goes to unit 3 and three slots were walked.
  EXPECT_EQ(Open("H H2", "\\\\.\\Qvcbl0  \\\\.\\qvdnv0"), 3);
  // Status word 3 = 0x0A gives two DSPs, at positions 1 and 3.
  EXPECT_EQ(UnitMixDspCount(1), 2u);
  EXPECT_EQ(UnitMixDspSlot(1, 0), 1u);
  EXPECT_EQ(UnitMixDspSlot(1, 1), 3u);
  // A slot index at or past the DSP count reads as 0.
  EXPECT_EQ(UnitMixDspSlot(1, 2), 0u);  // beyond the count
  EXPECT_EQ(UnitStreamCount(1), 128u);
  EXPECT_EQ(UnitStreamCount(3), 64u);
  EXPECT_EQ(UnitCardIsDunvell(3), 1u);
  EXPECT_STREQ(UnitCardPath(3), "\\\\.\\qvdnv0");
  // Unit 2 has no card: the empty word between the two blanks used up its slot because 2 is still
  // within the host count.
  EXPECT_EQ(UnitCardHandle(2), kNoUnitHandle);
  EXPECT_TRUE(UnitIsCardOnly(3));
  EXPECT_EQ(UnitIoType(3), 1u);
  EXPECT_EQ(FirstCardOnlyUnit(), 3);
  EXPECT_EQ(FirstUnitWithMixDsps(), 1);
  // Three units fill three entries of numbers; the fourth stays 0.
  EXPECT_EQ(std::vector<int>(numbers, numbers + 4), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_TRUE(Host().boxes.empty());
}

TEST_F(Units, CardWithoutDspsOrPastTheHostCountAndClose) {
  Dev("H");
  Dev("C1", kUnitTypeCorbelle);
  Dev("C2", kUnitTypeCorbelle).status[3] = 1;
  // Past the host count empty words move nothing: C2 lands in slot 2.
  EXPECT_EQ(Open("H", "C1   C2 X"), 3);
  EXPECT_NE(UnitCardHandle(2), kNoUnitHandle);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{kMsgNoDsps, kMsgCardOpen}));
  // The no-DSP message names unit 1, the unit C1 went to.
  EXPECT_EQ(Host().boxes[0].text, "RQ7/Corbelle unit 1: no DSP's found!");
  // Closing here, before TearDown, lets the test count the closes and see that no host unit is
  // left.
  CloseUnitTable();
  // The host unit closes through its operation table, the cards directly.
  EXPECT_EQ(f.closed.size(), 3u);
  EXPECT_EQ(FirstHostUnit(), 0);
}

// The stop also puts each card's expansion link back to its default
// setting (byte 0); a card that refuses it (no expansion link) stops
// nothing else.
TEST_F(Units, StopResetsEveryCardsExpansionSetting) {
  Dev("H");
  Dev("\\\\.\\Qvcbl0", kUnitTypeCorbelle);
  Dev("\\\\.\\qvdnv0", kUnitTypeDunvell);
  // Two cards on one host unit still give a count of 2: the cards go to units 1 and 2.
  ASSERT_EQ(Open("H", "\\\\.\\Qvcbl0 \\\\.\\qvdnv0"), 2);
  const UnitHandle cards[2] = {UnitCardHandle(1), UnitCardHandle(2)};
  // Only the first card refuses the expansion setting; everything else succeeds.
  f.answer = [&cards](const Call& c, void*, uint32_t*) {
    return c.code == IOCTL_QV_EXP_SETTING && c.h == cards[0] ? 0 : 1;
  };
  // Clears the calls from the open, so only the stop's calls are inspected.
  f.calls.clear();
  UnitsStop();
  std::vector<UnitHandle> reset;
  for (const Call& c : f.calls) {
    if (c.code != IOCTL_QV_EXP_SETTING) continue;
    EXPECT_EQ(c.in, std::vector<uint8_t>{0});
    reset.push_back(c.h);
  }
  // Both cards got the reset, in card order, even though the first refused it, and the refusal is
  // not sent to the fatal report.
  EXPECT_EQ(reset, std::vector<UnitHandle>(cards, cards + 2));
  EXPECT_TRUE(f.fatals.empty());
}

// Every slot's requests: the code and the input bytes of each call.
struct Expect {
  // The control code one call must carry.
  uint32_t code;
  // The exact input bytes of that call; an empty vector means no input.
  std::vector<uint8_t> in;
};
// Packs each word low byte first, four bytes per word: W({2000}) gives D0 07 00 00, the same bytes
// as a uint32_t array passed as input on the tests' host.
std::vector<uint8_t> W(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}

// One unit operation: its slot number labels failures, run calls it on a handle, and calls lists
// the pass-through requests it must make, in order.
struct SlotCase {
  int slot;
  std::function<void(UnitHandle)> run;
  std::vector<Expect> calls;
  int fatal;  // the code a failure of the first call hands to the fatal report (0: none)
};

// The buffers are static so they outlive this function and stay valid in the lambdas it returns.
std::vector<SlotCase> SlotCases() {
  const UnitOps& o = kUnitOps;
  static uint32_t u32[16];
  static uint8_t bytes[549504];
  // Parameters 1..9 let each forwarded word show which parameter it came from.
  static const uint32_t params[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  static UnitFlags flags;
  static int64_t loc;
  static uint16_t u16;
  static char text[32];
  // Short names that keep the table's family and play requests readable.
  const uint32_t F = kPtFamily, P = kPtPlay;
  // Worked encodings: slot 33 sends rate 48000 as code 5 and speed 10000 as 8388608; slot 40
  // splits 0x123456789AB into its low 24 bits 0x6789AB and the bits above, 0x12345; slot 44 splits
  // 0x2000001 into 1 and 2; slot 60 sends -2 as 0xFFFFFFFE; slots 10 and 24 wrap their request in
  // a 40000 time-out and then set 2000 back.
  return {
      {1, [&](UnitHandle h) { o.UnitOpReset(h); }, {{kIoBoot, {}}}, 0},
      {2, [&](UnitHandle h) { o.UnitOpGetHwVersion(h, u32); }, {{kPtHwVersion, W({0})}}, 0},
      {6, [&](UnitHandle h) { o.UnitOpMemTest(h); }, {{kPtCommand, W({17})}}, 0},
      {7, [&](UnitHandle h) { o.UnitOpCmd18(h, u32, u32 + 1); }, {{kPtCommand, W({18})}}, 5},
      {8, [&](UnitHandle h) { o.UnitOpReadWords(h, 0x100, u32, 4); },
       {{kPtReadWords, W({16, 0x100, 4})}, {kPtCompletion, {}}}, 0},
      {9, [&](UnitHandle h) { o.UnitOpWriteBlock(h, params, bytes); },
       {{F, W({1, 2, 3})}, {kPtSize, std::vector<uint8_t>(256)}, {kPtCompletion, {}}}, 0},
      {10, [&](UnitHandle h) { o.blkSetup(h); },
       {{kIoTimeout, W({40000})}, {kPtBlockCmd, W({0, 0})}, {kIoTimeout, W({2000})}, {kPtCompletion, {}}}, 10},
      {11, [&](UnitHandle h) { o.blkWrite(h, 7, bytes); },
       {{kPtBlockCmd, W({2, 7})}, {kPtBlockWrite, std::vector<uint8_t>(512)}, {kPtCompletion, {}}}, 30},
      {12, [&](UnitHandle h) { o.blkRead(h, 7, bytes); }, {{kPtBlockCmd, W({3, 7})}, {kPtBlockRead, {}}}, 40},
      {13, [&](UnitHandle h) { o.blk4(h, 1); }, {{kPtBlockCmd, W({4, 1})}}, 50},
      {14, [&](UnitHandle h) { o.blkReadN(h, 7, 2, bytes); }, {{kPtBlockCmd, W({5, 7, 2})}, {kPtBlockRead, {}}}, 60},
      {15, [&](UnitHandle h) { o.blk6(h, 1); }, {{kPtBlockCmd, W({6, 1})}}, 70},
      {16, [&](UnitHandle h) { o.blk7(h, 1); }, {{kPtBlockCmd, W({7, 1})}}, 80},
      {17, [&](UnitHandle h) { o.UnitOpGetStatus(h, u32); }, {{kPtStatus, {}}}, 90},
      {18, [&](UnitHandle h) { o.UnitOpWaitIdle(h); }, {{kPtStatus, {}}}, 90},
      {19, [&](UnitHandle h) { o.UnitOpGetFlags(h, &flags); }, {{kPtCommand, W({1})}}, 100},
      {20, [&](UnitHandle h) { o.UnitOpGetCloc(h, &loc); }, {{kPtCloc, {}}}, 110},
      {21, [&](UnitHandle h) { o.UnitOpGetExpandedCloc(h, &loc); }, {{kPtCommand, W({4})}}, 111},
      {22, [&](UnitHandle h) { o.UnitOpReadN(h, u32, 3); }, {{kPtCommand, W({15, 3})}}, 120},
      {23, [&](UnitHandle h) { o.UnitOpGetSerial(h, text, sizeof text); }, {{kPtCommand, W({0})}}, 130},
      {24, [&](UnitHandle h) { o.UnitOpLockedTransfer(h, params, 8, u32, 4); },
       {{kIoTimeout, W({40000})}, {kPtLocked, W({1, 2})}, {kIoTimeout, W({2000})}}, 150},
      {25, [&](UnitHandle h) { o.UnitOpGetSyncStatus(h, u32); }, {{kPtCommand, W({2})}}, 160},
      {26, [&](UnitHandle h) { o.UnitOpCmd13(h); }, {{kPtCommand, W({13})}}, 180},
      {27, [&](UnitHandle h) { o.UnitOpGetInfo264(h, bytes); }, {{kPtCommand, W({16})}}, 185},
      {28, [&](UnitHandle h) { o.UnitOpCmd18b(h, u32); }, {{kPtCommand, W({18})}}, 187},
      {30, [&](UnitHandle h) { o.UnitOpGetDebugStatus(h, u32); }, {{kPtCommand, W({3})}}, 186},
      {31, [&](UnitHandle h) { o.cmdList(h, params, 1); },
       {{F, W({31, 1, 0, 0, 0})}, {kPtSize, W({1, 2, 3, 4})}}, 0},
      {32, [&](UnitHandle h) { o.UnitOpSendCmdList(h, params, bytes, 1); },
       {{F, W({1, 2, 3, 4, 5})}, {kPtSize, std::vector<uint8_t>(16)}}, 190},
      {33, [&](UnitHandle h) { o.UnitOpSetSrate(h, 1, 48000, 10000); }, {{F, W({5, 1, 5, 8388608})}}, 200},
      {34, [&](UnitHandle h) { o.UnitOpSetVideoSync(h, 9); }, {{F, W({6, 1})}}, 210},
      {35, [&](UnitHandle h) { o.UnitOpSetOptionFlags(h, 0x10, 1); }, {{F, W({1, 0x12})}}, 220},
      {36, [&](UnitHandle h) { o.UnitOpSetSync(h, params); }, {{F, W({0, 1, 2, 3, 4, 5, 6, 7})}}, 230},
      {37, [&](UnitHandle h) { o.UnitOpSetSyncMode(h, 3, 4); }, {{F, W({2, 3, 4})}}, 240},
      {38, [&](UnitHandle h) { o.UnitOpCmd4(h); }, {{F, W({4})}}, 250},
      {39, [&](UnitHandle h) { o.UnitOpSetPlayFlags(h, 0x81); }, {{F, W({7, 0x81})}}, 260},
      {40, [&](UnitHandle h) { o.UnitOpLocate(h, 0x123456789AB); }, {{F, W({3, 0x6789AB, 0x12345})}}, 270},
      {41, [&](UnitHandle h) { o.UnitOpCmd8(h); }, {{F, W({8})}}, 265},
      {42, [&](UnitHandle h) { o.UnitOpCmd11Block(h, params, 8); }, {{F, W({11, 8})}, {kPtSize, W({1, 2})}}, 280},
      {43, [&](UnitHandle h) { o.UnitOpCmd23(h); }, {{kPtStatus, {}}, {F, W({23})}}, 90},
      {44, [&](UnitHandle h) { o.UnitOpSetPlayRecEndLoc(h, 0x2000001); }, {{F, W({17, 1, 2})}}, 355},
      {45, [&](UnitHandle h) { o.UnitOpSetLoop(h, params); }, {{F, W({18, 1, 2, 3, 4, 5, 6, 7, 8})}}, 356},
      {47, [&](UnitHandle h) { o.UnitOpPrepPlayBufs(h, params); },
       {{kPtStatus, {}}, {P, W({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})}}, 90},
      {48, [&](UnitHandle h) { o.UnitOpStartPlayRec(h); }, {{P, W({1})}}, 370},
      {49, [&](UnitHandle h) { u32[0] = 0x55; o.UnitOpLink(h, u32, 0); }, {{kIoLink, W({0x55})}}, 380},
      {50, [&](UnitHandle h) { o.UnitOpGo(h); }, {{kPtGo, {}}}, 390},
      {51, [&](UnitHandle h) { o.UnitOpCmdA3(h); }, {{P, W({3})}}, 395},
      {52, [&](UnitHandle h) { o.UnitOpTimeCodeSlaveArm(h, params); }, {{P, W({2, 1, 2, 3})}}, 400},
      {53, [&](UnitHandle h) { o.UnitOpStop(h); }, {{kPtStop, {}}}, 420},
      {54, [&](UnitHandle h) { o.UnitOpCmd9Read(h, u32, 2); }, {{kPtCmdRead, W({9})}}, 650},
      {55, [&](UnitHandle h) { o.UnitOpCmd10Read(h, bytes); }, {{kPtCommand, W({10})}, {kPtCompletion, {}}}, 0},
      {56, [&](UnitHandle h) { o.UnitOpCmdA7(h); }, {{P, W({7})}}, 660},
      {57, [&](UnitHandle h) { o.UnitOpCmdA8(h, params); }, {{P, W({8, 1, 2, 3, 4, 5, 6})}}, 670},
      {58, [&](UnitHandle h) { o.UnitOpCmdA9(h, params); }, {{P, W({9, 1, 2, 3, 4})}}, 671},
      {59, [&](UnitHandle h) { o.UnitOpCmdA10(h, params); }, {{P, W({10, 1, 2, 3, 4, 5, 6, 7})}}, 680},
      {60, [&](UnitHandle h) { o.UnitOpSetScrubLoc(h, 0x1000005, -2); }, {{F, W({16, 5, 1, 0xFFFFFFFE})}}, 720},
      {61, [&](UnitHandle h) { o.UnitOpPrepScrubBufs(h); }, {{P, W({11})}}, 730},
      {62, [&](UnitHandle h) { o.UnitOpStartScrub(h); }, {{P, W({12})}}, 740},
      {63, [&](UnitHandle h) { o.UnitOpMixDspWrite(h, 0x40, 0x1234, &u16); }, {{kPtMixWrite, W({0x40, 0x1234})}}, 330},
      {64, [&](UnitHandle h) { o.UnitOpMixDspRead(h, bytes); }, {{kPtMixRead, {}}}, 340},
  };
}

TEST_F(Units, EverySlotSendsItsRequestBytes) {
  for (auto& c : SlotCases()) {
    f.calls.clear();
    // Handle 42 belongs to no opened device, so every call gets the fake's generic success with a
    // zeroed reply.
    c.run(42);
    // The count is checked first because the loop below indexes the recorded calls by the expected
    // list.
    ASSERT_EQ(f.calls.size(), c.calls.size()) << "slot " << c.slot;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      EXPECT_EQ(f.calls[i].h, 42u) << "slot " << c.slot;
      EXPECT_EQ(f.calls[i].code, c.calls[i].code) << "slot " << c.slot << " call " << i;
      EXPECT_EQ(f.calls[i].in, c.calls[i].in) << "slot " << c.slot << " call " << i;
    }
  }
  EXPECT_TRUE(f.fatals.empty());
}

TEST_F(Units, AFailingSlotHandsItsCodeToTheFatalReport) {
  // Every call fails except the time-out swap, which FakeIoctl answers before the hook.
  f.answer = [](const Call&, void*, uint32_t*) { return 0; };
  for (auto& c : SlotCases()) {
    if (c.calls[0].code == kIoTimeout && c.slot != 10 && c.slot != 24) continue;
    f.fatals.clear();
    c.run(42);
    // Slots with fatal 0 must return their failure without reporting it.
    if (!c.fatal) {
      EXPECT_TRUE(f.fatals.empty()) << "slot " << c.slot;
      continue;
    }
    ASSERT_FALSE(f.fatals.empty()) << "slot " << c.slot;
    // Slots 10 and 24 start with the time-out, which the fake accepts.
    int expected = c.slot == 10 ? 11 : c.slot == 24 ? 151 : c.fatal;
    EXPECT_EQ(f.fatals[0], (std::pair<UnitHandle, int>{42, expected})) << "slot " << c.slot;
  }
  uint32_t kind = 0;
  // These start-up operations report no fatal; they return the unit-communication message instead,
  // as their callers expect.
  EXPECT_EQ(kUnitOps.UnitOpReset(42), kMsgUnitComm);
  EXPECT_EQ(kUnitOps.UnitOpGetHwVersion(42, &kind), kMsgUnitComm);
  uint8_t reply[16];
  EXPECT_EQ(kUnitOps.UnitOpCmd10Read(42, reply), kMsgUnitComm);
}

TEST_F(Units, LockedTransferPutsBackThePreviousTimeOut) {
  // With 7000 or 60000 as the device's earlier time-out, a fixed restore of 2000 would fail the
  // last check; the transfer must put back whatever it read.
  for (uint32_t previous : {2000u, 7000u, 60000u}) {
    f.calls.clear();
    f.timeout = previous;
    uint32_t word = 0;
    // The word buffer serves as both request and reply; handle 42 reaches only the generic
    // answers.
    ASSERT_TRUE(kUnitOps.UnitOpLockedTransfer(42, &word, 4, &word, 4));
    ASSERT_EQ(f.calls.size(), 3u);
    EXPECT_EQ(f.calls[0].outLen, 4u);  // the first call reads the old value back
    // The third call writes the value the first call read.
    EXPECT_EQ(f.calls[2].in, W({previous}));
    EXPECT_EQ(f.timeout, previous);
  }
}

TEST_F(Units, RepliesAreSplitAndJoined) {
  f.answer = [](const Call& c, void* out, uint32_t* n) {
    uint32_t* w = static_cast<uint32_t*>(out);
    // Cloc joins the low 24 bits of word 0 with word 1 shifted up by 24: 0x123456 + (0x12 << 24) =
    // 0x12123456.
    if (c.code == kPtCloc) w[0] = 0xAB123456, w[1] = 0x000012;  // bits above 24 ignored
    // Flags: value joins word 2 shifted by 24 with the low 24 bits of word 1, giving 0x2812 << 24
    // | 0x345678 = 0x2812345678.
    if (c.code == kPtCommand && c.in[0] == 1) w[0] = 7, w[1] = 0x00345678, w[2] = 0x2812;
    // The serial prints word 0 in hex, then word 1 in six hex digits: "ABCDEF1" + "000023".
    if (c.code == kPtCommand && c.in[0] == 0) w[0] = 0xABCDEF1, w[1] = 0x23;
    // The hook answers 4098 when the request's first byte is 0 and 2 otherwise; the operation ends
    // with kind 3 and returns 0.
    if (c.code == kPtHwVersion) w[0] = c.in[0] ? 2 : 4098;
    *n = c.outLen;
    return 1;
  };
  int64_t loc = 0;
  // No unit is open in this test, so handle 1 also gets only the hook's replies.
  ASSERT_TRUE(kUnitOps.UnitOpGetCloc(1, &loc));
  EXPECT_EQ(loc, 0x12123456);
  UnitFlags fl{};
  ASSERT_TRUE(kUnitOps.UnitOpGetFlags(1, &fl));
  EXPECT_EQ(fl.flag, 7u);
  EXPECT_EQ(fl.value, 0x2812345678ull);
  EXPECT_EQ(fl.field, 5u);
  char serial[16];
  ASSERT_TRUE(kUnitOps.UnitOpGetSerial(1, serial, sizeof serial));
  EXPECT_STREQ(serial, "ABCDEF1000023");
  uint32_t kind = 0;
  EXPECT_EQ(kUnitOps.UnitOpGetHwVersion(1, &kind), 0u);
  EXPECT_EQ(kind, 3u);
}

TEST_F(Units, ProgramFilesGoDownWithTheirTimeOutOrAreRefused) {
  const char* name = "units_test_program.l56";
  // Writes the given bytes as the whole program file, replacing any earlier content.
  auto write = [&](std::vector<uint8_t> bytes) {
    std::FILE* file = std::fopen(name, "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  };
  write({0x10, 0xF3, 0x29, 1, 2, 3, 4, 5, 6});
  // A time-out argument of 0 makes the load send 300000 first and restore 2000 last.
  EXPECT_EQ(kUnitOps.UnitOpLoadL56(5, name, 0), 0u);
  ASSERT_EQ(f.calls.size(), 4u);
  EXPECT_EQ(f.calls[0].in, W({300000}));
  EXPECT_EQ(f.calls[1].code, kPtLoadL56);
  // The six body bytes after the three-byte header count as 2 in the load request, 3 bytes each,
  // and are then sent as the data call.
  EXPECT_EQ(f.calls[1].in, W({2}));
  EXPECT_EQ(f.calls[2].code, kPtData);
  EXPECT_EQ(f.calls[2].in, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(f.calls[3].in, W({2000}));

  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t id;
  } cases[] = {
      {{0x10, 0xF3, 0x28, 1, 2, 3}, kMsgDspFile},  // no mark
      {{0x10, 0xF3, 0x29, 1, 2}, kMsgDspFile},     // a ragged word
      {{0x10, 0xF3, 0x29}, kMsgDspFile},           // no body
  };
  for (auto& c : cases) {
    write(c.bytes);
    f.calls.clear();
    EXPECT_EQ(kUnitOps.UnitOpLoadL56(5, name, 1000), c.id);
    EXPECT_EQ(kUnitOps.UnitOpLoadL56Boot(5, name), c.id);
    // A refused file is checked before any device call, by both the plain and the boot load.
    EXPECT_TRUE(f.calls.empty());
  }
  std::remove(name);
  // After removal, opening the file fails and the same file message comes back.
  EXPECT_EQ(kUnitOps.UnitOpLoadL56(5, name, 0), kMsgDspFile);  // no file
  f.answer = [](const Call&, void*, uint32_t*) { return 0; };
  write({0x10, 0xF3, 0x29, 1, 2, 3});
  // With every call failing, both loads return the communication message, and the final check
  // shows that no fatal was reported.
  EXPECT_EQ(kUnitOps.UnitOpLoadL56(5, name, 0), kMsgUnitComm);
  EXPECT_EQ(kUnitOps.UnitOpLoadProgram(5, name), kMsgUnitComm);
  std::remove(name);
  EXPECT_TRUE(f.fatals.empty());  // start-up slots report, they do not end the program
}

TEST_F(Units, RateCodesAndSpeedWord) {
  const uint32_t rates[] = {22050, 32000, 44056, 44100, 47952, 48000, 64000, 88112, 88200, 95904, 96000};
  // The rate code is the rate's index in this list of eleven; any other rate gives -1.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(UnitRateCode(rates[i]), i);
  EXPECT_EQ(UnitRateCode(192000), -1);
  // 10000 maps to 8388608 (2^23), so 1 maps to 838.86, which rounds up to 839.
  EXPECT_EQ(UnitSpeedWord(10000), 8388608u);
  EXPECT_EQ(UnitSpeedWord(1), 839u);  // 838.86 rounds up
  // An unknown rate is refused before any call: the operation returns 0 and sets the
  // invalid-parameter error.
  EXPECT_EQ(kUnitOps.UnitOpSetSrate(1, 0, 12345, 10000), 0);
  EXPECT_EQ(f.lastError, kErrorInvalidParameter);
  EXPECT_TRUE(f.calls.empty());
}

TEST_F(Units, BusyStatusLowSixBitsWaitsIdle) {
  int reads = 0;
  f.answer = [&](const Call& c, void* out, uint32_t* n) {
    // 0x41 has bit 0 set in its low six bits and reads as busy; 0x40 has those bits clear and
    // reads as idle, so the third read ends the wait.
    if (c.code == kPtStatus) *static_cast<uint32_t*>(out) = ++reads < 3 ? 0x41 : 0x40;
    *n = c.outLen;
    return 1;
  };
  EXPECT_TRUE(kUnitOps.UnitOpWaitIdle(1));
  EXPECT_EQ(reads, 3);
}

// A unit that stays busy is waited for a bounded time, then reported as a
// failed status read.
TEST_F(Units, WaitIdleGivesUpOnAUnitThatStaysBusy) {
  int reads = 0;
  f.answer = [&](const Call& c, void* out, uint32_t* n) {
    if (c.code == kPtStatus) *static_cast<uint32_t*>(out) = 1, ++reads;
    *n = c.outLen;
    return 1;
  };
  // The unit never goes idle, so after the bound the wait fails and reports code 90, the status
  // read's code.
  EXPECT_EQ(kUnitOps.UnitOpWaitIdle(1), 0);
  EXPECT_EQ(f.fatals, (std::vector<std::pair<UnitHandle, int>>{{1, 90}}));
  // The bound shows as 10000 ms of requested sleep and two thousand status reads.
  EXPECT_EQ(f.slept, 10000u);
  EXPECT_EQ(reads, 1000 + 1000);
}

// The transport's movements on two open units: each goes to unit 1, then
// unit 2, as the pass-through calls below (code and first request word,
// the command number of a family).
class Motion : public Units {
 protected:
  // Opens U1 and U2 as units 1 and 2 with handles 1 and 2, then drops the open's calls so each
  // case sees only its own.
  void SetUp() override {
    Units::SetUp();
    Dev("U1");
    Dev("U2");
    ASSERT_EQ(Open("U1 U2", ""), 2);
    f.calls.clear();
  }
  // The calls as "handle:code/command" ("handle:code" without a request).
  std::vector<std::string> Sent() {
    // Each call becomes "handle:code/first word" with the code in hex and the first word read low
    // byte first; the list is cleared so the next case starts empty.
    std::vector<std::string> out;
    for (const Call& c : f.calls) {
      char text[48];
      if (c.in.size() >= 4) {
        uint32_t first = 0;
        std::memcpy(&first, c.in.data(), 4);
        std::snprintf(text, sizeof text, "%u:%X/%u", unsigned(c.h), unsigned(c.code), unsigned(first));
      } else {
        std::snprintf(text, sizeof text, "%u:%X", unsigned(c.h), unsigned(c.code));
      }
      out.push_back(text);
    }
    f.calls.clear();
    return out;
  }
  // The input of one recorded call as 32-bit words; bytes past the last whole word are dropped.
  std::vector<uint32_t> Words(size_t call) {
    std::vector<uint32_t> w(f.calls[call].in.size() / 4);
    std::memcpy(w.data(), f.calls[call].in.data(), w.size() * 4);
    return w;
  }
};

TEST_F(Motion, EveryMovementReachesEachUnitInOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void()> run;
    V sent;
  };
  // Each movement finishes its whole sequence on unit 1 before starting unit 2; a multi-step one
  // such as scrub prepare reads status and then sends 17, 16 and 11 to one unit before the next.
  const std::vector<Case> cases = {
      {"stop", [] { UnitsStop(); }, V{"1:83AE3C00", "2:83AE3C00"}},
      {"locate", [] { UnitsLocate(0x1234567); }, V{"1:83AE3920/3", "2:83AE3920/3"}},
      {"prepare", [] { UnitsPrepPlayBufs(1000); },
       V{"1:83AE3704", "1:83AE3A20/0", "2:83AE3704", "2:83AE3A20/0"}},
      {"start", [] { EXPECT_EQ(UnitsStartPlayRec(1), 1); }, V{"1:83AE3A20/1", "2:83AE3A20/1"}},
      {"wind", [] { UnitsWind(-6553); }, V{"1:83AE3920/16", "2:83AE3920/16"}},
      {"end", [] { UnitsSetPlayRecEndLoc(9000); }, V{"1:83AE3920/17", "2:83AE3920/17"}},
      {"loop", [] { UnitsSetLoop(1, 1, 0); }, V{"1:83AE3920/18", "2:83AE3920/18"}},
      {"scrub prepare", [] { UnitsPrepScrubBufs(5000, 0x7FFF05FF); },
       V{"1:83AE3704", "1:83AE3920/17", "1:83AE3920/16", "1:83AE3A20/11", "2:83AE3704", "2:83AE3920/17",
         "2:83AE3920/16", "2:83AE3A20/11"}},
      {"scrub start", [] { UnitsStartScrub(1); }, V{"1:83AE3A20/12", "2:83AE3A20/12"}},
      {"idle", [] { EXPECT_EQ(UnitsAllIdle(), 1); }, V{"1:83AE3704", "2:83AE3704"}},
      {"wait until idle", [] { UnitsWaitUntilIdle(); }, V{"1:83AE3704", "2:83AE3704"}},
  };
  // The locators give the loop, end and scrub cases values that fit the time line, so none of them
  // shows a message.
  Locs().LeftLoc = 1000;
  Locs().RightLoc = 0x2000000;
  Locs().NowLoc = 0x1000001;
  for (const Case& c : cases) {
    c.run();
    EXPECT_EQ(Sent(), c.sent) << c.name;
  }
  EXPECT_TRUE(f.fatals.empty());
  EXPECT_TRUE(Host().boxes.empty());
}

TEST_F(Motion, PositionsTravelAsLow24BitsAndTheBitsAbove) {
  Settings().PlayRecMode = kModeLoop | kModePreRoll;
  Locs().LeftLoc = 0x1000002;
  Locs().RightLoc = 0x3000004;
  Locs().NowLoc = 0x2000003;
  UnitsLocate(0x1234567);
  // 0x1234567 travels as its low 24 bits 0x234567 followed by the bits above, 1.
  EXPECT_EQ(Words(0), (std::vector<uint32_t>{3, 0x234567, 1}));
  f.calls.clear();
  UnitsPrepPlayBufs(0x5000006);
  // Words after the command: the position 0x5000006 as 6 and 5, the mode, left 0x1000002 as 2 and
  // 1, right 0x3000004 as 4 and 3, then two zeros.
  EXPECT_EQ(Words(1), (std::vector<uint32_t>{0, 6, 5, kModeLoop | kModePreRoll, 2, 1, 4, 3, 0, 0}));
  f.calls.clear();
  UnitsWind(-6553);  // rewinding from the now position
  // Winding starts from the now position 0x2000003, sent as 3 and 2, followed by the speed.
  EXPECT_EQ(Words(0), (std::vector<uint32_t>{16, 3, 2, static_cast<uint32_t>(-6553)}));
  f.calls.clear();
  UnitsWind(0);  // parked
  // A zero speed sends 0xFFFFFF and 0xFFFFFFFF in place of a position.
  EXPECT_EQ(Words(0), (std::vector<uint32_t>{16, 0xFFFFFF, 0xFFFFFFFF, 0}));
  f.calls.clear();
  UnitsSetLoop(2, 1, 7);
  // After the command and the two loop arguments come left and right as low and high halves, then
  // 7 and a closing 0.
  EXPECT_EQ(Words(0), (std::vector<uint32_t>{18, 2, 1, 2, 1, 4, 3, 7, 0}));
  // The mode is put back so later tests start with no mode set.
  Settings().PlayRecMode = 0;
}

// A unit that refuses the start (its call fails: fatal in the program, a
// return here) leaves every unit stopped; a loop that cannot be looped is
// refused with 343 and sent switched off.
TEST_F(Motion, ARefusedStartStopsEveryUnitAndAnImpossibleLoopIsOff) {
  // Only unit 2's start request (play command 1) fails; every other call succeeds.
  f.answer = [](const Call& c, void*, uint32_t* n) {
    *n = c.outLen;
    uint32_t first = 0;
    if (c.in.size() >= 4) std::memcpy(&first, c.in.data(), 4);
    return c.h == 2 && c.code == kPtPlay && first == 1 ? 0 : 1;
  };
  EXPECT_EQ(UnitsStartPlayRec(1), 0);
  // Both units were asked to start, then both were stopped, unit 1 first.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"1:83AE3A20/1", "2:83AE3A20/1", "1:83AE3C00", "2:83AE3C00"}));
  ASSERT_EQ(f.fatals.size(), 1u);
  EXPECT_EQ(f.fatals[0], (std::pair<UnitHandle, int>{2, 370}));

  Locs().LeftLoc = 1000;
  Locs().RightLoc = 0x7FFF0600;
  UnitsSetLoop(1, 1, 0);
  // A right locator at 0x7FFF0600 makes the loop impossible: message 343 is shown and the loop is
  // still sent, with its switch word 0.
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{343});
  EXPECT_EQ(Words(0)[2], 0u);  // off
}

// A seamless loop recording lays its passes one after the other from the
// loop's start (less the pre-roll), each as long as the loop with its rolls:
// the stack of passes must end before 0x7FFF0600, the end of the time line,
// or the recording is refused with 343. A plain loop or no loop fits.
TEST_F(Motion, ASeamlessRecordLoopStackMustEndBeforeTheEndOfTheTimeLine) {
  struct Case {
    uint32_t mode;
    int32_t left, right, passes;
    uint32_t preRoll, postRoll;
    int fits;
  };
  constexpr uint32_t kSeamless = kModeLoop | kModeSeamless;
  constexpr int32_t kLimit = 0x7FFF0600;
  const Case cases[] = {
      // Three passes of 1000 samples (right + 1 - left) from 0x7FFF0600 - 3000.
      {kSeamless, kLimit - 3000, kLimit - 2001, 3, 0, 0, 0},
      {kSeamless, kLimit - 3001, kLimit - 2002, 3, 0, 0, 1},
      // The rolls lengthen every pass: 2 x (1000 + 10 + 20) from the pre-rolled start.
      {kSeamless | kModePreRoll | kModePostRoll, kLimit - 2050, kLimit - 1051, 2, 10, 20, 0},
      {kSeamless | kModePreRoll | kModePostRoll, kLimit - 2051, kLimit - 1052, 2, 10, 20, 1},
      // Rolls that are not switched on count for nothing.
      {kSeamless, kLimit - 2001, kLimit - 1002, 2, 10, 20, 1},
      // Not seamless: the passes all start at the left locator.
      {kModeLoop, kLimit - 3000, kLimit - 2001, 9, 0, 0, 1},
      {0, kLimit - 3000, kLimit - 2001, 9, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // The message boxes are cleared for each case, so BoxIds shows only that case's result.
    Host().Reset();
    Settings().PlayRecMode = c.mode;
    Settings().PreRoll = c.preRoll;
    Settings().PostRoll = c.postRoll;
    Locs().LeftLoc = c.left;
    Locs().RightLoc = c.right;
    // Worked case one: 1000-sample passes (right + 1 - left) times 3 from 0x7FFF0600 - 3000 end
    // exactly at the limit and are refused; starting one sample earlier fits.
    EXPECT_EQ(UnitsRecLoopStackFits(c.passes), c.fits) << std::hex << c.mode << " " << c.left;
    EXPECT_EQ(BoxIds(), c.fits ? std::vector<uint32_t>{} : std::vector<uint32_t>{343});
  }
  // The mode and the rolls are put back so later tests start without them.
  Settings().PlayRecMode = 0;
  Settings().PreRoll = Settings().PostRoll = 0;
}

// The 9-pin engine behind the fake: each exchange is answered from a script
// of replies {kind, data...}.
class NinePin : public Units {
 protected:
  // Opens one unit, U1, and answers its 9-pin calls from the script; every request call counts as
  // an exchange, and every reply is read in two calls, the head first, then the data.
  void SetUp() override {
    Units::SetUp();
    Dev("U1");
    ASSERT_EQ(Open("U1", ""), 1);
    f.calls.clear();
    f.answer = [this](const Call& c, void* out, uint32_t* n) {
      // failAll makes every call fail, the time-out swap aside, since FakeIoctl answers that
      // before the hook.
      if (failAll) return 0;
      if (c.code == kPtNinePin) {
        ++exchanges;
        return 1;
      }
      if (c.code != kPtNinePinReply) return 1;
      // With the script used up, the last reply repeats without end, which models a unit that
      // stays busy.
      const std::vector<uint8_t>& r = script.empty() ? last : script.front();
      uint8_t* o = static_cast<uint8_t*>(out);
      if (headNext) {
        o[0] = r[0];
        // The head carries the reply's kind and its data length, the size less the kind byte.
        o[1] = static_cast<uint8_t>(r.size() - 1);
        *n = 2;
        // A reply with no data is finished at the head, so the next reply call starts a new head.
        headNext = r.size() == 1;
        if (headNext && !script.empty()) script.erase(script.begin());
        return 1;
      }
      std::memcpy(o, r.data() + 1, r.size() - 1);
      *n = static_cast<uint32_t>(r.size() - 1);
      headNext = true;
      if (!script.empty()) script.erase(script.begin());
      return 1;
    };
  }
  // Replies still to give, in order; each is {kind, data...}.
  std::vector<std::vector<uint8_t>> script;
  std::vector<uint8_t> last = {0};
  bool headNext = true;
  bool failAll = false;
  // Counts the request calls, which the retry tests use to count attempts.
  int exchanges = 0;
};

TEST_F(NinePin, ExchangeBytesAndTimeCode) {
  TcRec tc{12, 34, 56, 7, 99};
  int status = -1;
  EXPECT_EQ(NinePinSendTimecode(0x30, tc, &status), 1);
  ASSERT_EQ(f.calls.size(), 2u);
  EXPECT_EQ(f.calls[0].code, kPtNinePin);
  // The request carries 19, the command 0x30 and 4, the number of bytes that follow in the second
  // call.
  EXPECT_EQ(f.calls[0].in, (std::vector<uint8_t>{19, 0x30, 4}));
  EXPECT_EQ(f.calls[1].code, kPtNinePinReply);
  // The time code goes out as one byte per field in BCD digits (12 as 0x12); SubFrames 99 is not
  // sent.
  EXPECT_EQ(f.calls[1].in, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x07}));
  EXPECT_EQ(status, -1);  // untouched on success

  script = {{0, 0x01, 0x02, 0x03}};
  uint32_t value = 9;
  EXPECT_EQ(NinePinQueryValue(0x0F, &value, &status), 1);
  // Data bytes 01 02 03 join low byte first into 0x030201.
  EXPECT_EQ(value, 0x030201u);
  script = {{0}};
  EXPECT_EQ(NinePinQueryValue(0x0F, &value, &status), 1);
  EXPECT_EQ(value, 0u);  // kind 0 without data

  script = {{0, 0x23, 0x59, 0x58, 0x29}};
  TcRec got{};
  // BCD bytes 0x23 and 0x29 read as hours 23 and frames 29; the reply has no subframe byte, so
  // SubFrames is 0.
  EXPECT_EQ(NinePinQueryTimecode(0x3F, &got, nullptr), 1);
  EXPECT_EQ(got.Hours, 23);
  EXPECT_EQ(got.Frames, 29);
  EXPECT_EQ(got.SubFrames, 0);

  script = {{0, 0x12, 0x34}};
  int32_t v19 = 0;
  EXPECT_EQ(NinePinQuery19(&v19, nullptr), 1);
  // Query 19 joins its two bytes high byte first, while 4F below joins the same bytes low byte
  // first.
  EXPECT_EQ(v19, 0x1234);
  script = {{0, 0x12, 0x34}};
  uint32_t v4f = 0;
  EXPECT_EQ(NinePinQuery4F(&v4f, nullptr), 1);
  EXPECT_EQ(v4f, 0x3412u);

  // 0x9F: five data bytes at most; the time code starts at the second.
  script = {{0, 0xA1, 0x12, 0x34, 0x56, 0x07}};
  uint8_t a = 0, b = 0;
  EXPECT_EQ(NinePinQuery9F(&a, &b, &got, nullptr), 1);
  EXPECT_EQ(a, 0xA1);
  EXPECT_EQ(b, 0x12);
  EXPECT_EQ(got.Hours, 12);
  EXPECT_EQ(got.Minutes, 34);
  EXPECT_EQ(got.Seconds, 56);
  EXPECT_EQ(got.Frames, 7);
  // Six data bytes do not fit: refused, everything 0.
  script = {{0, 0xA1, 0x12, 0x34, 0x56, 0x07, 0x08}};
  int status9F = 0;
  // The refusal sets status 255, records the too-long error and zeroes every output, including
  // those the reply would have filled.
  EXPECT_EQ(NinePinQuery9F(&a, &b, &got, &status9F), 0);
  EXPECT_EQ(status9F, 255);
  EXPECT_EQ(UnitNinePinError(), kNinePinTooLong);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(got.Hours, 0);
  EXPECT_EQ(got.Frames, 0);

  f.calls.clear();
  EXPECT_EQ(NinePinSend80(0xBEEF, nullptr), 1);
  // 0xBEEF goes out high byte first.
  EXPECT_EQ(f.calls[1].in, (std::vector<uint8_t>{0xBE, 0xEF}));
  f.calls.clear();
  EXPECT_EQ(NinePinSend39(1, 1, nullptr), 1);
  // The two arguments 1 and 1 go out as the single byte 3.
  EXPECT_EQ(f.calls[1].in, (std::vector<uint8_t>{3}));
  f.calls.clear();
  EXPECT_EQ(NinePinSend0D(5, 6, nullptr), 1);
  EXPECT_EQ(f.calls[0].in, (std::vector<uint8_t>{19, 0x0D, 3}));
  // 5 and 6 go out after a leading 0, so the request announces 3 bytes.
  EXPECT_EQ(f.calls[1].in, (std::vector<uint8_t>{0, 5, 6}));
}

TEST_F(NinePin, BusyRetriesAndStatuses) {
  // A busy reply (kind 1) is retried: 1000 busy replies and one good one take 1001 exchanges.
  script.assign(1000, {1, 5});
  script.push_back({0});
  int status = -1;
  EXPECT_EQ(NinePinSend(0x20, &status), 1);
  EXPECT_EQ(exchanges, 1001);

  exchanges = 0;
  script.clear();
  last = {1, 5};
  // A unit that stays busy is given up after 1001 exchanges, with its busy status byte 5 as the
  // status.
  EXPECT_EQ(NinePinSend(0x20, &status), 0);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(exchanges, 1001);

  // For queries, a kind-1 reply is a final status: one exchange, the value 0 and the status from
  // the reply's data byte.
  for (uint8_t s : {1, 2, 3, 4}) {
    exchanges = 0;
    last = {1, s};
    uint32_t value = 7;
    EXPECT_EQ(NinePinQueryValue(0x0F, &value, &status), 0);
    EXPECT_EQ(status, s);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(exchanges, 1);  // never retried
  }
  last = {1, 2};
  int32_t v19 = 0;
  // With no status pointer the failure still returns 0, and the query's value reads -1.
  EXPECT_EQ(NinePinQuery19(&v19, nullptr), 0);  // null status pointer
  EXPECT_EQ(v19, -1);
}

TEST_F(NinePin, FailuresReadAsStatus255WithoutEndingTheProgram) {
  // More data than the query's four bytes: refused in the unit layer.
  script = {{0, 1, 2, 3, 4, 5}};
  uint32_t value = 0;
  int status = 0;
  EXPECT_EQ(NinePinQueryValue(0x0F, &value, &status), 0);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(UnitNinePinError(), kNinePinTooLong);
  EXPECT_EQ(f.lastError, kErrorInvalidParameter);

  failAll = true;
  // A failed I/O call reads as status 255 with the I/O-failed error and reaches no fatal report.
  EXPECT_EQ(NinePinSend(0x20, &status), 0);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(UnitNinePinError(), kNinePinIoFailed);
  EXPECT_TRUE(f.fatals.empty());

  // With the table closed there is no unit 1, so the send fails with status 255 before any device
  // call.
  CloseUnitTable();  // no unit 1
  failAll = false;
  f.calls.clear();
  EXPECT_EQ(NinePinSend(0x20, &status), 0);
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(f.calls.empty());
}

TEST(NinePinText, DeviceNameAndStatusLine) {
  char name[16] = "x";
  NinePinDeviceName(-1, name, sizeof name);
  // -1 gives an empty name, overwriting the "x" that was in the buffer.
  EXPECT_STREQ(name, "");
  NinePinDeviceName(0x1A34, name, sizeof name);
  EXPECT_STREQ(name, "1034");  // second-highest nibble ignored
  NinePinDeviceName(0xF5FF, name, sizeof name);
  EXPECT_STREQ(name, "Quorvale");

  struct Case {
    int cls;
    uint32_t code;
    const char* text;
    uint32_t color;
    int hold;
  } cases[] = {
      {3, 1, "APP ERR: Unknown Command or Invalid Parameters!", 0x0000FF, 40},
      {3, 4, "No tape!", 0, 40},
      {3, 255, "FIRMW ERR: Unknown code! (0x000000FF)", 0x0000FF, 40},
      {4, 0x1242, "Initializing device (Time sense)", 0, 0},
      {4, 0x1234E6, "Invalid device response! (0x001234) -> Inactive", 0x0000FF, 0},
      {4, 0xE5, "Device response: Time out!", 0, 40},
      {4, 0x77, "FIRMW ERR: Unknown status code! (0x00000077)", 0x0000FF, 40},
      {5, 2, "Device PLAY command adopted.", 0xFF0000, 40},
      {6, 0, "Inactive", 0, 0},
  };
  for (auto& c : cases) {
    // Each call returns the class it showed; the line's text, colour and hold ticks come from the
    // class and the code together.
    EXPECT_EQ(NinePinShowStatus(c.cls, c.code, nullptr), c.cls);
    EXPECT_STREQ(NinePinStatus().text, c.text);
    EXPECT_EQ(NinePinStatus().color, c.color) << c.text;
    EXPECT_EQ(NinePinStatus().hold, c.hold) << c.text;
  }
  // A hold runs out after its ticks and clears the line.
  NinePinShowStatus(5, 0, nullptr);
  // A hold of 40 counts down on each class-1 tick: the first 39 keep class 5 showing, and the 40th
  // clears it to 0.
  for (int i = 0; i < 39; ++i) EXPECT_EQ(NinePinShowStatus(1, 0, nullptr), 5);
  EXPECT_EQ(NinePinShowStatus(1, 0, nullptr), 0);
  // An "-> Inactive" message is kept; others give way to "Inactive".
  NinePinShowStatus(4, 211, nullptr);
  // Class 4 with code 211 counts as an "-> Inactive" message, so class 7 keeps it (returns 4); the
  // class-3 message gives way to class 6, "Inactive".
  EXPECT_EQ(NinePinShowStatus(7, 0, nullptr), 4);
  NinePinShowStatus(3, 2, nullptr);
  EXPECT_EQ(NinePinShowStatus(7, 0, nullptr), 6);
  EXPECT_STREQ(NinePinStatus().text, "Inactive");
}

}  // namespace

// Before start-up installs the device library's calls (or in a program that
// never opens units), the unit layer's readers find no device rather than a
// missing table: the idle wait returns, an open fails, a request fails.
TEST(UnitsBeforeStartUp, FindNoDeviceAndWaitForNothing) {
  // With no device calls installed, the unit layer falls back to calls that find no device; the
  // fixture's SetUp installs the fake again for later tests.
  SetUnitDevApi(nullptr);
  UnitsWaitUntilIdle();
  EXPECT_EQ(UnitDev().open("\\\\.\\Qvdev0", 0, 3, 0), kNoUnitHandle);
  uint32_t got = 7;
  uint8_t out[4];
  // The request fails with 0 and sets the returned count to 0, although it started at 7.
  EXPECT_EQ(UnitDev().ioctl(kNoUnitHandle, kIoGetId, nullptr, 0, out, sizeof out, &got), 0);
  EXPECT_EQ(got, 0u);
  // Even without a device library there is some error text to show.
  EXPECT_STRNE(UnitDev().lastErrorText(), "");
}
