// Recorder units through the user-mode side: opening and binding, the
// ownership and time-out codes, host commands and block transfers over
// each port variant, links and group commands, stalls, cancellation, and
// the protocol's buffer rules.
#include "kernel/tests/fixture.h"
#include "sim/units/hostunit.h"
#include "sim/units/parport.h"

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

using simunit::Generation;
using simunit::HostUnit;

namespace {
constexpr uint32_t ReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A pass-through code: host-command nibble, write format, read format.
constexpr uint32_t Dsp(uint32_t nibble, uint32_t write, uint32_t read) {
  // Each field lands in its own bits on top of the fixed base, so Dsp(1, 1, 1) is 0x83AE3000 |
  // 0x100 | 0x20 | 0x4 = 0x83AE3124. The tests expect nibble n to send host command 0x10 + n
  // (nibble 3 gives 0x13, nibble 4 gives 0x14) and nibble 1 to send no command at all.
  return 0x83AE3000 | nibble << 8 | write << 5 | read << 2;
}

// Both counts come back from UmIoControl. The tests read information for a size the driver asks
// for (16 on a short GET_INFO) and for bytes done on a time-out (12 after three words); they read
// returned for the bytes copied on success.
struct Result {
  NTSTATUS status;
  uint32_t returned;
  uintptr_t information;
};

// Zero-initialising r means a field the call leaves untouched reads as 0 rather than garbage.
Result Ioctl(UmHandle h, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen) {
  Result r{};
  r.status = UmIoControl(h, code, in, inLen, out, outLen, &r.returned, &r.information);
  return r;
}

// For codes that take no buffers, so only the status matters.
NTSTATUS Simple(UmHandle h, uint32_t code) { return Ioctl(h, code, nullptr, 0, nullptr, 0).status; }

// With silent set, the unit accepts a written host command but never takes it. The driver then
// times out the next command, as SilentUnitTimesOutItsCommand expects.
simunit::Faults Silent() {
  simunit::Faults f;
  f.silent = true;
  return f;
}
}  // namespace

// Each unit, link, card and port is owned here, so its simulated hardware lives as long as the
// test. Raw pointers handed out by the helpers stay valid until teardown.
class UnitTest : public KernelTest {
 protected:
  // Every test starts with the driver loaded; a failed load stops the test before its body runs.
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(Load(), STATUS_SUCCESS);
  }
  void TearDown() override {
    // Handles still open are closed before the base teardown, so no request or probe is left on a
    // device as it goes. Close() keeps this list free of handles already closed.
    for (UmHandle h : handles) UmClose(h);
    KernelTest::TearDown();
    // The port driver is unloaded only if a test loaded it, and only after the base teardown.
    if (portDriver) km::UnloadDriver(portDriver);
  }

  // A unit on eight I/O ports of a host card; its device is \Device\Qvdev<n>.
  HostUnit* IoUnit(Generation g, uint64_t port = 0x300, bool wide = true) {
    // wide is passed to the unit, which WordFormatsOnEveryPortVariant uses to get an 8-bit and a
    // 16-bit first-generation link. Each unit takes eight ports, so callers space bases 0x10 apart
    // to keep ranges apart.
    units.push_back(std::make_unique<HostUnit>(g, wide));
    links.push_back(std::make_unique<simunit::IoLink>(units.back().get(), port));
    simbus::DeviceNode node;
    node.hardwareIds = simbus::HardwareIdList({u"Qvtke"});
    node.resources.push_back({simbus::ResKind::Port, port, 8, 0, 0, false, false});
    EXPECT_EQ(Arrive(node).startStatus, STATUS_SUCCESS);
    return units.back().get();
  }

  // The two-unit PCI card in a slot; unit1 may be left out. *pdo, when
  // asked, receives the card's node.
  HostUnit* PciUnits(Generation g, bool unit1, uint32_t slot = 3, DEVICE_OBJECT** pdo = nullptr) {
    units.push_back(std::make_unique<HostUnit>(g));
    HostUnit* u0 = units.back().get();
    HostUnit* u1 = nullptr;
    if (unit1) {
      units.push_back(std::make_unique<HostUnit>(g));
      u1 = units.back().get();
    }
    // The card is built over the first resource of the PCI node, so its registers sit at the
    // memory range the node reports. A null u1 gives a card with only unit 0 behind it.
    simbus::DeviceNode node = simbus::PciNode({0x1057, 0x1801, 0x8917, 0x0001}, slot);
    cards.push_back(std::make_unique<simunit::PciCard>(u0, u1, g, node.resources[0].start, node.resources[0].length));
    km::Arrival a = Arrive(node);
    EXPECT_EQ(a.startStatus, STATUS_SUCCESS);
    if (pdo) *pdo = a.pdo;
    return u0;
  }

  // A parallel port n at base with a unit (or none) on its EPP cycles.
  simunit::ParallelPort* Port(uint32_t n, uint64_t base, HostUnit* unit) {
    // Ports must exist before LoadPortDriver runs, since the driver names only the ports made so
    // far.
    ports.push_back(std::make_unique<simunit::ParallelPort>(n, base, unit));
    return ports.back().get();
  }
  // The system's parallel-port driver, which names the ports made so far.
  void LoadPortDriver() {
    // The registry path is the service key the simulated port driver is started with; a failure
    // aborts the calling test.
    ASSERT_EQ(km::LoadDriver(simunit::ParallelPortDriverEntry, u"\\Registry\\Machine\\System\\Parport", &portDriver),
              STATUS_SUCCESS);
  }
  // The EPP unit's node, with a port resource at base or none (base 0).
  NTSTATUS EppNode(uint64_t base) {
    simbus::DeviceNode node;
    node.hardwareIds = simbus::HardwareIdList({u"Qvepp"});
    // With base 0 the node has no port resource, which EppPortNumbersAndAnEmptyPort uses to let
    // the driver pick port 0 or 1 itself.
    if (base) node.resources.push_back({simbus::ResKind::Port, base, 8, 0, 0, false, false});
    return Arrive(node).startStatus;
  }
  // A unit behind system parallel port n (0: 0x378, 1: 0x278).
  HostUnit* EppUnit(Generation g, uint32_t n = 0) {
    // The port driver is loaded on first use only. A second EppUnit call therefore creates its
    // port after the driver has loaded; the driver still has to see that port for the unit's start
    // to succeed.
    if (!portDriver) LoadPortDriver();
    units.push_back(std::make_unique<HostUnit>(g));
    // Port 0 sits at 0x378 and every other n at 0x278, matching the two system ports the EPP node
    // accepts.
    uint64_t base = n ? 0x278 : 0x378;
    Port(n, base, units.back().get());
    EXPECT_EQ(EppNode(base), STATUS_SUCCESS);
    return units.back().get();
  }

  UmHandle Open(const char* name, uint32_t access = ReadWrite) {
    UmHandle h = 0;
    // The handle is recorded even when the open fails, so TearDown closes whatever was returned.
    // The stream of the device name is printed on failure.
    EXPECT_EQ(UmOpen(name, access, ShareAll, &h), STATUS_SUCCESS) << name;
    handles.push_back(h);
    return h;
  }
  void Close(UmHandle h) {
    UmClose(h);
    // Removing the handle from the list stops TearDown from closing it a second time.
    std::erase(handles, h);
  }
  uint32_t Kind(UmHandle h) {
    uint32_t words[3] = {};
    // GET_ID fills three words; the third is the unit kind. The tests see 0 while the unit is not
    // probed and UnitKindPort1/Port2 after an attach.
    EXPECT_EQ(Ioctl(h, IOCTL_QV_GET_ID, nullptr, 0, words, sizeof words).status, STATUS_SUCCESS);
    return words[2];
  }

  // Removes (or surprise-removes) the two-unit card while the worker
  // carries out one request and another waits behind it: the first finishes
  // before the card's registers go, the waiting one and any later one
  // complete with STATUS_DELETE_PENDING, and the handle still closes.
  void RemoveWithARequestQueued(uint8_t minor) {
    DEVICE_OBJECT* pdo = nullptr;
    // Both units are fitted, so the card has more than one device to tear down during the removal.
    HostUnit* u = PciUnits(Generation::Second, true, 3, &pdo);
    UmHandle h = Open("\\\\.\\Qvdev0");
    ASSERT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
    // With the bus held, the Dsp(3) command stalls inside the worker, keeping the first request
    // busy while the second waits in the queue.
    u->HoldBus(true);
    UmRequest* busy = UmIoControlBegin(h, Dsp(3, 0, 0), nullptr, 0, nullptr, 0);
    // This polls for up to about five seconds until the worker is blocked on the bus. Without the
    // wait, the second request could reach the worker first instead of queuing.
    for (int i = 0; i < 5000 && !u->BusWaiters(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(u->BusWaiters(), 1u);
    UmRequest* queued = UmIoControlBegin(h, Dsp(4, 0, 0), nullptr, 0, nullptr, 0);
    // The PnP request runs on its own thread because removal waits for the busy request. That
    // request only finishes after HoldBus(false) below, so issuing it on this thread would block
    // the test.
    std::thread remover([&] { EXPECT_EQ(km::PnpRequest(pdo, minor), STATUS_SUCCESS); });
    // The queued request has to fail while the busy one is still held. This proves removal empties
    // the queue before the held request is let go.
    EXPECT_EQ(UmWait(queued, nullptr), STATUS_DELETE_PENDING);
    u->HoldBus(false);
    EXPECT_EQ(UmWait(busy, nullptr), STATUS_SUCCESS);
    remover.join();
    // Only 0x13 from the busy request reached the unit; the queued Dsp(4) never produced 0x14.
    EXPECT_EQ(u->Commands(), std::vector<uint8_t>{0x13});
    EXPECT_EQ(Simple(h, Dsp(5, 0, 0)), STATUS_DELETE_PENDING);
    EXPECT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_DELETE_PENDING);
    Close(h);
    // After a surprise removal the device is not yet gone, so the test sends the final remove
    // itself before deleting the node.
    if (minor == IRP_MN_SURPRISE_REMOVAL) {
      EXPECT_EQ(km::PnpRequest(pdo, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    }
    km::PnpDeleteNode(pdo);
  }

  std::vector<std::unique_ptr<HostUnit>> units;
  std::vector<std::unique_ptr<simunit::IoLink>> links;
  std::vector<std::unique_ptr<simunit::PciCard>> cards;
  std::vector<std::unique_ptr<simunit::ParallelPort>> ports;
  std::vector<UmHandle> handles;
  DRIVER_OBJECT* portDriver = nullptr;
};

TEST_F(UnitTest, OneOwnerAtATimeAndEveryCloseUnprobes) {
  IoUnit(Generation::First);
  // Both handles share one device; ShareAll in Open lets the second open succeed while the first
  // is held.
  UmHandle a = Open("\\\\.\\Qvdev0"), b = Open("\\\\.\\Qvdev0");
  EXPECT_EQ(Kind(a), 0u);
  EXPECT_EQ(Simple(b, Dsp(3, 0, 0)), STATUS_INVALID_DEVICE_STATE) << "nobody owns the unit";
  EXPECT_EQ(Simple(a, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  // A successful attach probes the unit, so Kind now reports the first-generation port kind.
  EXPECT_EQ(Kind(a), UnitKindPort1);
  EXPECT_EQ(Simple(b, IOCTL_QV_ATTACH), STATUS_DEVICE_BUSY);
  EXPECT_EQ(Simple(b, Dsp(3, 0, 0)), STATUS_DEVICE_BUSY);
  EXPECT_EQ(Simple(b, IOCTL_QV_DETACH), STATUS_SUCCESS) << "detach by a non-owner changes nothing";
  EXPECT_EQ(Simple(b, IOCTL_QV_ATTACH), STATUS_DEVICE_BUSY);
  EXPECT_EQ(Simple(a, IOCTL_QV_DETACH), STATUS_SUCCESS);
  EXPECT_EQ(Simple(b, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  EXPECT_EQ(Simple(a, IOCTL_QV_ATTACH), STATUS_DEVICE_BUSY);
  // Closing the owner frees the unit; closing any handle unprobes it.
  Close(b);
  // Closing b, the owner, drops both ownership and the probe, so a's Kind falls back to 0 even
  // though a stays open.
  EXPECT_EQ(Kind(a), 0u);
  EXPECT_EQ(Simple(a, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  EXPECT_EQ(Kind(a), UnitKindPort1);
  UmHandle c;
  EXPECT_EQ(UmOpen("\\\\.\\Qvdev0", ReadWrite, ShareAll, &c), STATUS_SHARING_VIOLATION)
      << "no new handle while the unit is probed";
}

TEST_F(UnitTest, TimeoutIsClampedAndAnswersThePreviousValue) {
  IoUnit(Generation::First);
  UmHandle h = Open("\\\\.\\Qvdev0");
  struct Case {
    uint32_t set, previous;
  };
  // Each case's previous value is what the case before it left after clamping. The default is
  // 2000; 100 is raised to 2000, 100000 is cut to 60000, 5000 is kept, and 0 is raised to 2000,
  // which the final read shows.
  const Case cases[] = {{100, 2000}, {100000, 2000}, {5000, 60000}, {0, 5000}};
  for (const auto& c : cases) {
    uint32_t old = 0;
    Result r = Ioctl(h, IOCTL_QV_TIMEOUT, &c.set, 4, &old, 4);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.returned, 4u);
    EXPECT_EQ(old, c.previous) << c.set;
  }
  uint32_t now = 0;
  // A call with no input only reads the current value.
  EXPECT_EQ(Ioctl(h, IOCTL_QV_TIMEOUT, nullptr, 0, &now, 4).status, STATUS_SUCCESS);
  EXPECT_EQ(now, 2000u) << "0 is clamped to 2000";
}

TEST_F(UnitTest, BufferRulesOfTheCodes) {
  IoUnit(Generation::First);
  UmHandle h = Open("\\\\.\\Qvdev0");
  uint32_t words[3] = {1, 1, 1};
  // Four bytes of output are enough: only the version word is written, and the rest of words keeps
  // its 1s.
  Result r = Ioctl(h, IOCTL_QV_GET_ID, nullptr, 0, words, 4);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.returned, 4u);
  EXPECT_EQ(words[0], QvInterfaceVersion);
  EXPECT_EQ(words[1], 1u) << "only the first word is written";
  // Three bytes cannot hold one word, so the call is refused outright.
  EXPECT_EQ(Ioctl(h, IOCTL_QV_GET_ID, nullptr, 0, words, 3).status, STATUS_BUFFER_TOO_SMALL);
  r = Ioctl(h, IOCTL_QV_GET_INFO, nullptr, 0, words, 2);
  EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL);
  // On a short buffer GET_INFO reports, in information, the 16 bytes it needs rather than copying
  // part of the data.
  EXPECT_EQ(r.information, 16u) << "the size to offer";

  struct Case {
    uint32_t code;
    uint32_t in, out;
    NTSTATUS status;
  };
  uint8_t buffer[64] = {};
  // Each case sends a length the code cannot take. INVALID_BUFFER_SIZE and INVALID_PARAMETER split
  // a length that is wrong in itself from one whose contents are bad; the buffer is zeroed so
  // every content check sees zeros.
  const Case cases[] = {
      {IOCTL_QV_DSP_MEMORY, 7, 0, STATUS_INVALID_PARAMETER},
      {IOCTL_QV_DEVICE_MODE, 3, 0, STATUS_INVALID_BUFFER_SIZE},
      {IOCTL_QV_DEVICE_MODE, 8, 0, STATUS_INVALID_PARAMETER},  // a zero rate behind the skipped zero word
      {IOCTL_QV_SET_PARAM, 5, 0, STATUS_INVALID_PARAMETER},
      {IOCTL_QV_GET_PARAM, 0, 4, STATUS_BUFFER_TOO_SMALL},
      {IOCTL_QV_WAVE_MESSAGE, 11, 0, STATUS_INVALID_PARAMETER},
      {IOCTL_QV_WAVE_CONTROL, 11, 0, STATUS_INVALID_BUFFER_SIZE},
      {IOCTL_QV_LOAD, 3, 0, STATUS_INVALID_PARAMETER},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ioctl(h, c.code, buffer, c.in, buffer, c.out).status, c.status) << std::hex << c.code;
  // A memory read whose count does not fit the output.
  uint32_t request[2] = {4, 0x100};
  // Per the comment above, the first word 4 is a count the 12-byte output cannot hold.
  EXPECT_EQ(Ioctl(h, IOCTL_QV_DSP_MEMORY, request, 8, buffer, 12).status, STATUS_BUFFER_TOO_SMALL);
}

TEST_F(UnitTest, AccessRulesOfTheHandle) {
  IoUnit(Generation::First);
  // An access of 0 gives a handle that can neither read nor write, yet the open still succeeds.
  UmHandle none = Open("\\\\.\\Qvdev0", 0);
  UmHandle readOnly = Open("\\\\.\\Qvdev0", GENERIC_READ);
  uint32_t word = 0;
  // The I/O manager checks a code's own access bits against the handle.
  EXPECT_EQ(Ioctl(none, 0x83AE6000, nullptr, 0, &word, 4).status, STATUS_ACCESS_DENIED);
  EXPECT_EQ(Ioctl(readOnly, 0x83AEA000, &word, 4, nullptr, 0).status, STATUS_ACCESS_DENIED);
  // The unit's rule: output needs read access, input write access.
  EXPECT_EQ(Ioctl(none, IOCTL_QV_GET_ID, nullptr, 0, &word, 4).status, STATUS_ACCESS_DENIED);
  EXPECT_EQ(Ioctl(readOnly, IOCTL_QV_GET_ID, nullptr, 0, &word, 4).status, STATUS_SUCCESS);
  EXPECT_EQ(Ioctl(readOnly, IOCTL_QV_TIMEOUT, &word, 4, nullptr, 0).status, STATUS_ACCESS_DENIED);
  // ATTACH carries neither input nor output, so neither access rule applies and even the
  // access-less handle may attach.
  EXPECT_EQ(Simple(none, IOCTL_QV_ATTACH), STATUS_SUCCESS) << "no buffers, no access needed";
}

TEST_F(UnitTest, PassThroughWritesThenReadsWithoutCommandOnNibbleOne) {
  HostUnit* u = IoUnit(Generation::First);
  UmHandle h = Open("\\\\.\\Qvdev0");
  ASSERT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  // The queued words are what the unit returns on the read that follows the write.
  u->Queue({0x123456, 0xFEDCBA});
  uint32_t io[2] = {0x0A0B0C, 0x0D0E0F};
  // The same array serves as input and output. The two words sent are checked in Received before
  // io is overwritten by the unit's reply.
  Result r = Ioctl(h, Dsp(1, 1, 1), io, 8, io, 8);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.returned, 8u);
  // Nibble 1 sends data only, so the unit sees no host command.
  EXPECT_TRUE(u->Commands().empty());
  EXPECT_EQ(u->Received(), (std::vector<uint32_t>{0x0A0B0C, 0x0D0E0F}));
  EXPECT_EQ(io[0], 0x123456u);
  EXPECT_EQ(io[1], 0xFEDCBAu);

  // LOAD is pass-through 0x83AE3200: host command 0x12, bytes as format 0.
  const uint8_t image[5] = {1, 2, 3, 4, 0xFF};
  EXPECT_EQ(Ioctl(h, IOCTL_QV_LOAD, image, 5, nullptr, 0).status, STATUS_SUCCESS);
  EXPECT_EQ(u->Commands(), std::vector<uint8_t>{0x12});
  std::vector<uint32_t> got = u->Received();
  // Only the words after the first two the unit received are compared, one word per image byte
  // including 0xFF.
  EXPECT_EQ(std::vector<uint32_t>(got.begin() + 2, got.end()), (std::vector<uint32_t>{1, 2, 3, 4, 0xFF}));
}

TEST_F(UnitTest, WordFormatsOnEveryPortVariant) {
  enum class Link { Io, Pci, Epp };
  struct Variant {
    const char* what;
    Generation g;
    Link link;
    bool wide;
  };
  const Variant variants[] = {{"first, I/O, 8-bit", Generation::First, Link::Io, false},
                              {"first, I/O, 16-bit", Generation::First, Link::Io, true},
                              {"second, I/O", Generation::Second, Link::Io, true},
                              {"first, memory", Generation::First, Link::Pci, true},
                              {"second, memory", Generation::Second, Link::Pci, true},
                              {"first, EPP", Generation::First, Link::Epp, true},
                              {"second, EPP", Generation::Second, Link::Epp, true}};
  struct ReadCase {
    uint32_t format, bytes, want;
  };
  // Every case reads the queued word 0x800001. The test expects format 0 to sign-extend it to
  // 0xFF800001, format 1 to keep it as 0x00800001, formats 2 and 3 to return its upper 16 bits
  // 0x8000, and formats 4 and 5 its lower 16 bits 0x0001.
  const ReadCase reads[] = {{0, 4, 0xFF800001}, {1, 4, 0x00800001}, {2, 2, 0x8000}, {3, 2, 0x8000},
                            {4, 2, 0x0001},     {5, 2, 0x0001}};
  // The first I/O unit lands at 0x310, since the base is raised by 0x10 before each use.
  uint64_t port = 0x300;
  uint32_t slot = 3, n = 0, epp = 0;
  for (const auto& v : variants) {
    SCOPED_TRACE(v.what);
    // PCI cards take successive slots and EPP units take ports 0 and 1. The device names follow in
    // creation order, which the counter n mirrors.
    HostUnit* u = v.link == Link::Pci   ? PciUnits(v.g, false, slot++)
                  : v.link == Link::Epp ? EppUnit(v.g, epp++)
                                        : IoUnit(v.g, port += 0x10, v.wide);
    std::string name = "\\\\.\\Qvdev" + std::to_string(n++);
    UmHandle h = Open(name.c_str());
    ASSERT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
    // The generation alone decides the kind, whichever link carries the unit.
    EXPECT_EQ(Kind(h), v.g == Generation::First ? UnitKindPort1 : UnitKindPort2);
    for (const auto& c : reads) {
      u->Queue({0x800001});
      uint32_t value = 0;
      Result r = Ioctl(h, Dsp(1, 0, c.format), nullptr, 0, &value, c.bytes);
      EXPECT_EQ(r.status, STATUS_SUCCESS) << c.format;
      EXPECT_EQ(value, c.want) << "read format " << c.format;
    }
    // 0x1234 in format 2: high 0x12, middle 0x34, low 0; in format 4: middle
    // 0x12 and low 0x34 with the high byte as the port left it.
    // (A probe of the other generation may have left words on the unit.)
    size_t before = u->Received().size();
    const uint16_t value = 0x1234;
    ASSERT_EQ(Ioctl(h, Dsp(1, 2, 0), &value, 2, nullptr, 0).status, STATUS_SUCCESS);
    ASSERT_EQ(Ioctl(h, Dsp(1, 4, 0), &value, 2, nullptr, 0).status, STATUS_SUCCESS);
    std::vector<uint32_t> got = u->Received();
    ASSERT_EQ(got.size(), before + 2);
    EXPECT_EQ(got[before], 0x123400u);
    // The first generation leaves the high byte of the format-2 write, 0x12, on the port, so
    // format 4 yields 0x121234. The second generation yields 0x001234.
    uint32_t high = v.g == Generation::First ? 0x12 : 0;
    EXPECT_EQ(got[before + 1], high << 16 | 0x1234) << "format 4";
    uint8_t byte = 0;
    // Only the second generation answers read format 6, returning the low byte 0x01 of 0x800001.
    if (v.g == Generation::Second) {
      u->Queue({0x800001});
      EXPECT_EQ(Ioctl(h, Dsp(1, 0, 6), nullptr, 0, &byte, 1).status, STATUS_SUCCESS);
      EXPECT_EQ(byte, 0x01);
    } else {
      EXPECT_EQ(Ioctl(h, Dsp(1, 0, 6), nullptr, 0, &byte, 1).status, STATUS_INVALID_PARAMETER)
          << "no byte mover on the first generation";
    }
  }
}

TEST_F(UnitTest, EppUnitBorrowsItsPortAndGivesItBack) {
  HostUnit* u = EppUnit(Generation::First);
  simunit::ParallelPort* port = ports.back().get();
  // The register is saved before the open so the test can check that closing puts it back exactly.
  const uint8_t ecr = port->Ecr();
  UmHandle h = Open("\\\\.\\Qvdev0");
  EXPECT_TRUE(port->Allocated());
  EXPECT_EQ(port->Ecr() & 0xE0, 0x80) << "EPP mode while open";
  UmHandle second;
  // While the first handle holds the port, a second open is refused with access denied rather than
  // a sharing error.
  EXPECT_EQ(UmOpen("\\\\.\\Qvdev0", ReadWrite, ShareAll, &second), STATUS_ACCESS_DENIED);

  ASSERT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  EXPECT_EQ(Kind(h), UnitKindPort1);
  EXPECT_EQ(Simple(h, IOCTL_QV_BOOT), STATUS_SUCCESS);
  EXPECT_EQ(u->Resets(), 1u) << "the reset line through the address byte";
  // Answer makes the unit reply 0x000102 to host command 0x15, which Dsp(5, 0, 1) sends and then
  // reads back in format 1.
  u->Answer(0x15, {0x000102});
  uint32_t word = 0;
  Result r = Ioctl(h, Dsp(5, 0, 1), nullptr, 0, &word, 4);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(word, 0x000102u);
  EXPECT_EQ(u->Commands(), std::vector<uint8_t>{0x15});

  Close(h);
  EXPECT_EQ(port->Ecr(), ecr) << "the extended control register as before the open";
  EXPECT_FALSE(port->Allocated());
  // InfoHeld of 0 means nothing the driver took from the port while open is still held after the
  // close.
  EXPECT_EQ(port->InfoHeld(), 0u);

  // A port another driver holds, or an information answer too short to
  // hold the port's routines: refused, and nothing kept or changed.
  port->AllocatedElsewhere(true);
  // The failed open leaves second unset; the test does not close it.
  EXPECT_EQ(UmOpen("\\\\.\\Qvdev0", ReadWrite, ShareAll, &second), STATUS_DEVICE_BUSY);
  port->AllocatedElsewhere(false);
  port->ShortInformation(true);
  EXPECT_EQ(UmOpen("\\\\.\\Qvdev0", ReadWrite, ShareAll, &second), STATUS_DEVICE_CONFIGURATION_ERROR);
  EXPECT_EQ(port->InfoHeld(), 0u);
  EXPECT_FALSE(port->Allocated());
  EXPECT_EQ(port->Ecr(), ecr);
}

TEST_F(UnitTest, EppPortNumbersAndAnEmptyPort) {
  LoadPortDriver();
  Port(0, 0x378, nullptr);
  // Units without a port resource take ports 0 and 1; a third has none
  // until one of them leaves. A resource must be one of the two system ports.
  simbus::DeviceNode bare;
  bare.hardwareIds = simbus::HardwareIdList({u"Qvepp"});
  // The first bare node takes port 0 and the second port 1. A third finds both taken and fails to
  // start.
  EXPECT_EQ(Arrive(bare).startStatus, STATUS_SUCCESS);
  km::Arrival second = Arrive(bare);
  EXPECT_EQ(second.startStatus, STATUS_SUCCESS);
  EXPECT_EQ(Arrive(bare).startStatus, STATUS_DEVICE_CONFIGURATION_ERROR);
  // 0x3BC is neither 0x378 nor 0x278, so the resource is refused.
  EXPECT_EQ(EppNode(0x3BC), STATUS_DEVICE_CONFIGURATION_ERROR);
  RemoveNode(second.pdo);
  EXPECT_EQ(Arrive(bare).startStatus, STATUS_SUCCESS) << "port 1 is free again";
  // Port 0 has no unit: both probes fail; the last unit's port 1 does not exist.
  UmHandle h = Open("\\\\.\\Qvdev0");
  // Port 0 exists but has no unit behind it, so both generations' probes fail and the attach
  // reports not ready.
  EXPECT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_DEVICE_NOT_READY);
  UmHandle none;
  EXPECT_NE(UmOpen("\\\\.\\Qvdev4", ReadWrite, ShareAll, &none), STATUS_SUCCESS) << "no port 1 here";
}

TEST_F(UnitTest, StallAfterThreeWordsTimesOutWithTheBytesDone) {
  HostUnit* u = IoUnit(Generation::Second);
  UmHandle h = Open("\\\\.\\Qvdev0");
  ASSERT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  // Ten words are queued, but the unit stops after three. A 40-byte read therefore ends with 12
  // bytes done.
  u->Queue({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  u->StallAfter(3);
  // The log is cleared so the single entry checked below can only come from this time-out.
  km::ClearEventLog();
  km::UseVirtualClock(true);  // the driver's 2 s time-out, in no real time
  int64_t before = km::Now();
  uint32_t out[10];
  Result r = Ioctl(h, Dsp(1, 0, 1), nullptr, 0, out, 40);
  EXPECT_EQ(r.status, STATUS_IO_TIMEOUT);
  EXPECT_EQ(r.information, 12u);
  // The clock counts 100-nanosecond ticks, so 2000 * 10000 ticks is the two-second time-out.
  // Because the clock is virtual, the test does not really wait.
  EXPECT_GE(km::Now() - before, 2000 * 10000);
  auto log = km::EventLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, QvEventTimeout);
  EXPECT_EQ(log[0].status, STATUS_IO_TIMEOUT);
}

TEST_F(UnitTest, BootResetsAndRefusesAnImage) {
  HostUnit* u = IoUnit(Generation::Second);
  UmHandle h = Open("\\\\.\\Qvdev0");
  ASSERT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  uint8_t image[4] = {1, 2, 3, 4};
  // BOOT takes no input; any image passed with it is rejected before the unit is reset.
  EXPECT_EQ(Ioctl(h, IOCTL_QV_BOOT, image, 4, nullptr, 0).status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Simple(h, IOCTL_QV_BOOT), STATUS_SUCCESS);
  EXPECT_EQ(u->Resets(), 1u);
}

TEST_F(UnitTest, ProbesFailAfterTwoSecondsOfVirtualTime) {
  HostUnit* u = IoUnit(Generation::First);
  simunit::Faults f;
  f.initNeverClears = true;
  u->SetFaults(f);
  UmHandle h = Open("\\\\.\\Qvdev0");
  km::UseVirtualClock(true);  // two seconds of probes, in no real time
  int64_t before = km::Now();
  EXPECT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_DEVICE_NOT_READY);
  // Dividing by 10000 turns ticks into milliseconds. The window of 2000 to under 2100 ms shows the
  // probes give up just after two seconds.
  int64_t waited = (km::Now() - before) / 10000;
  EXPECT_GE(waited, 2000);
  EXPECT_LT(waited, 2100);
  EXPECT_EQ(Kind(h), 0u);

  f = {};
  f.wrongProbe = true;
  u->SetFaults(f);
  // A unit that answers the probe wrongly is also refused. Once the faults are cleared, the same
  // handle can attach after both failures.
  EXPECT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_DEVICE_NOT_READY);
  u->SetFaults({});
  EXPECT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
}

TEST_F(UnitTest, SilentUnitTimesOutItsCommand) {
  HostUnit* u = IoUnit(Generation::First);
  UmHandle h = Open("\\\\.\\Qvdev0");
  ASSERT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  u->SetFaults(Silent());
  km::UseVirtualClock(true);  // the driver's time-out, in no real time
  // The command is written into the unit, so the request succeeds even though the unit never takes
  // it.
  EXPECT_EQ(Simple(h, Dsp(5, 0, 0)), STATUS_SUCCESS) << "written; the unit never takes it";
  // The next command waits for the unit to take the previous one and times out. Neither command
  // appears in Commands.
  EXPECT_EQ(Simple(h, Dsp(6, 0, 0)), STATUS_IO_TIMEOUT);
  EXPECT_TRUE(u->Commands().empty());
}

TEST_F(UnitTest, TwoUnitCardBindsByName) {
  HostUnit* u0 = PciUnits(Generation::Second, true);
  UmHandle h;
  // Only the suffixes Unit0 and Unit1 bind. UNIT2 and a bare Unit have no such unit on this card.
  EXPECT_EQ(UmOpen("\\\\.\\Qvdev0\\UNIT2", ReadWrite, ShareAll, &h), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(UmOpen("\\\\.\\Qvdev0\\Unit", ReadWrite, ShareAll, &h), STATUS_NO_SUCH_DEVICE);
  UmHandle card = Open("\\\\.\\Qvdev0");
  // The name match ignores case, so QVDEV0\UNIT1 binds to the card's second unit.
  UmHandle one = Open("\\\\.\\QVDEV0\\UNIT1");
  ASSERT_EQ(Simple(card, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  ASSERT_EQ(Simple(one, IOCTL_QV_ATTACH), STATUS_SUCCESS) << "the units have owners of their own";
  // A name without a suffix binds to unit 0, so 0x14 reaches u0 and 0x16 reaches units[1].
  EXPECT_EQ(Simple(card, Dsp(4, 0, 0)), STATUS_SUCCESS);
  EXPECT_EQ(Simple(one, Dsp(6, 0, 0)), STATUS_SUCCESS);
  EXPECT_EQ(u0->Commands(), std::vector<uint8_t>{0x14});
  EXPECT_EQ(units[1]->Commands(), std::vector<uint8_t>{0x16});
  EXPECT_EQ(cards[0]->BoardRegister(), 0) << "the second-generation probe clears the card register";
}

TEST_F(UnitTest, FirstGenerationCardHasNoSecondUnit) {
  PciUnits(Generation::First, true);
  UmHandle zero = Open("\\\\.\\Qvdev0\\Unit0");
  // Opening Unit1 succeeds even on a first-generation card; the missing unit shows only when the
  // attach probes it.
  UmHandle one = Open("\\\\.\\Qvdev0\\Unit1");
  ASSERT_EQ(Simple(zero, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  EXPECT_EQ(Kind(zero), UnitKindPort1);
  EXPECT_EQ(Simple(one, IOCTL_QV_ATTACH), STATUS_DEVICE_NOT_READY);
}

TEST_F(UnitTest, LinkRulesAndGroupCommandUnlinks) {
  HostUnit* a = IoUnit(Generation::First, 0x300);
  HostUnit* b = IoUnit(Generation::Second, 0x310);
  UmHandle ha = Open("\\\\.\\Qvdev0"), hb = Open("\\\\.\\Qvdev1");
  ASSERT_EQ(Simple(ha, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  ASSERT_EQ(Simple(hb, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  uint32_t cookie = 0, bogus = 0x1234;
  // A cookie that no LINK call handed out is refused, and a 3-byte input is too short to hold one.
  EXPECT_EQ(Ioctl(hb, IOCTL_QV_LINK, &bogus, 4, nullptr, 0).status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Ioctl(hb, IOCTL_QV_LINK, &bogus, 3, nullptr, 0).status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Ioctl(ha, IOCTL_QV_LINK, nullptr, 0, &cookie, 2).status, STATUS_BUFFER_TOO_SMALL);
  // LINK needs one buffer or the other, so a call with neither fails.
  EXPECT_EQ(Simple(ha, IOCTL_QV_LINK), STATUS_INVALID_PARAMETER);
  // A LINK with output hands out a cookie; a LINK with that cookie as input, on another handle,
  // joins the group.
  Result r = Ioctl(ha, IOCTL_QV_LINK, nullptr, 0, &cookie, 4);
  ASSERT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.returned, 4u);
  ASSERT_EQ(Ioctl(hb, IOCTL_QV_LINK, &cookie, 4, nullptr, 0).status, STATUS_SUCCESS);
  uint32_t word = 0;
  // Once linked, a command carrying data is refused.
  EXPECT_EQ(Ioctl(hb, Dsp(3, 1, 1), &word, 4, nullptr, 0).status, STATUS_INVALID_PARAMETER)
      << "a linked unit takes bare commands only";

  // A bare command through either member goes to every unit in the group, here 0x13 to both a and
  // b.
  EXPECT_EQ(Simple(hb, Dsp(3, 0, 0)), STATUS_SUCCESS);
  EXPECT_EQ(a->Commands(), std::vector<uint8_t>{0x13});
  EXPECT_EQ(b->Commands(), std::vector<uint8_t>{0x13});
  // The group went with the command: the next one reaches one unit.
  EXPECT_EQ(Simple(ha, Dsp(4, 0, 0)), STATUS_SUCCESS);
  EXPECT_EQ(a->Commands(), (std::vector<uint8_t>{0x13, 0x14}));
  EXPECT_EQ(b->Commands(), std::vector<uint8_t>{0x13});

  // Unlinking with cookie 0.
  ASSERT_EQ(Ioctl(ha, IOCTL_QV_LINK, nullptr, 0, &cookie, 4).status, STATUS_SUCCESS);
  ASSERT_EQ(Ioctl(hb, IOCTL_QV_LINK, &cookie, 4, nullptr, 0).status, STATUS_SUCCESS);
  const uint32_t zero = 0;
  // Cookie 0 takes hb out of the new group, so the following command from ha reaches a alone and
  // b's list stays at 0x13.
  ASSERT_EQ(Ioctl(hb, IOCTL_QV_LINK, &zero, 4, nullptr, 0).status, STATUS_SUCCESS);
  EXPECT_EQ(Simple(ha, Dsp(4, 0, 0)), STATUS_SUCCESS);
  EXPECT_EQ(b->Commands(), std::vector<uint8_t>{0x13});
  // A member whose last command is still pending makes the group not ready.
  b->SetFaults(Silent());
  // b never takes this command, so b still has a command pending when the next group forms.
  EXPECT_EQ(Simple(hb, Dsp(6, 0, 0)), STATUS_SUCCESS);
  ASSERT_EQ(Ioctl(ha, IOCTL_QV_LINK, nullptr, 0, &cookie, 4).status, STATUS_SUCCESS);
  ASSERT_EQ(Ioctl(hb, IOCTL_QV_LINK, &cookie, 4, nullptr, 0).status, STATUS_SUCCESS);
  uint32_t seen = static_cast<uint32_t>(a->Commands().size());
  // The whole group command fails when one member is not ready. No member, a included, receives
  // it.
  EXPECT_EQ(Simple(ha, Dsp(5, 0, 0)), STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(a->Commands().size(), seen) << "nobody gets the command";
}

TEST_F(UnitTest, GroupCommandsOfTwoMembersAtOnceComplete) {
  IoUnit(Generation::First, 0x300);
  IoUnit(Generation::Second, 0x310);
  UmHandle ha = Open("\\\\.\\Qvdev0"), hb = Open("\\\\.\\Qvdev1");
  ASSERT_EQ(Simple(ha, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  ASSERT_EQ(Simple(hb, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  // Each round links the two units and starts a command on each handle at once. Both group
  // commands must complete for the round to pass.
  auto run = std::async(std::launch::async, [&] {
    for (int i = 0; i < 200; ++i) {
      uint32_t cookie = 0;
      if (Ioctl(ha, IOCTL_QV_LINK, nullptr, 0, &cookie, 4).status != STATUS_SUCCESS) return false;
      if (Ioctl(hb, IOCTL_QV_LINK, &cookie, 4, nullptr, 0).status != STATUS_SUCCESS) return false;
      UmRequest* first = UmIoControlBegin(ha, Dsp(3, 0, 0), nullptr, 0, nullptr, 0);
      UmRequest* second = UmIoControlBegin(hb, Dsp(3, 0, 0), nullptr, 0, nullptr, 0);
      NTSTATUS s1 = UmWait(first, nullptr), s2 = UmWait(second, nullptr);
      if (!NT_SUCCESS(s1) || !NT_SUCCESS(s2)) return false;
    }
    return true;
  });
  // Sixty seconds bounds the 200 rounds; reaching it counts as a deadlock.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "group commands deadlocked";
  EXPECT_TRUE(run.get());
}

TEST_F(UnitTest, QueuedRequestsAreCancelledAndFlushedAtClose) {
  HostUnit* u = IoUnit(Generation::Second);
  UmHandle h = Open("\\\\.\\Qvdev0");
  ASSERT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  u->HoldBus(true);
  UmRequest* busy = UmIoControlBegin(h, Dsp(3, 0, 0), nullptr, 0, nullptr, 0);
  // The worker is inside the first request, waiting for the bus.
  for (int i = 0; i < 5000 && !u->BusWaiters(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(u->BusWaiters(), 1u);
  // The second request has to wait behind the busy one, so it is still pending when cancellation
  // comes.
  UmRequest* queued = UmIoControlBegin(h, Dsp(4, 0, 0), nullptr, 0, nullptr, 0);
  EXPECT_FALSE(UmIsDone(queued));
  // Cancellation ends the queued request but not the one the worker is already carrying out, which
  // succeeds once the bus is released.
  UmCancelIo(h);
  EXPECT_EQ(UmWait(queued, nullptr), STATUS_CANCELLED);
  u->HoldBus(false);
  EXPECT_EQ(UmWait(busy, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(u->Commands(), std::vector<uint8_t>{0x13});

  // Closing the handle flushes what is still queued.
  u->HoldBus(true);
  busy = UmIoControlBegin(h, Dsp(5, 0, 0), nullptr, 0, nullptr, 0);
  for (int i = 0; i < 5000 && !u->BusWaiters(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  queued = UmIoControlBegin(h, Dsp(6, 0, 0), nullptr, 0, nullptr, 0);
  // Closing the handle completes the queued request as cancelled. The busy one still finishes with
  // success afterwards.
  Close(h);
  EXPECT_EQ(UmWait(queued, nullptr), STATUS_CANCELLED);
  u->HoldBus(false);
  EXPECT_EQ(UmWait(busy, nullptr), STATUS_SUCCESS);
}

TEST_F(UnitTest, RemovalEndsTheQueuedRequestsBeforeTheCardGoes) { RemoveWithARequestQueued(IRP_MN_REMOVE_DEVICE); }
TEST_F(UnitTest, SurpriseRemovalEndsTheQueuedRequestsBeforeTheCardGoes) {
  RemoveWithARequestQueued(IRP_MN_SURPRISE_REMOVAL);
}

TEST_F(UnitTest, ChannelMapChecks) {
  // The wave device needs no unit, so no unit is created before opening it.
  UmHandle w = Open("\\\\.\\Qvwave");
  struct Case {
    const char* what;
    uint32_t length;
    qvChannelMap map;
    NTSTATUS status;
  };
  const Case cases[] = {
      {"12 bytes", 12, {4, 1, 1, 0, 128, 0x1000, {0}}, STATUS_INVALID_BUFFER_SIZE},
      {"no channels", 13, {4, 0x80, 0x80, 0, 128, 0x1000, {0}}, STATUS_INVALID_PARAMETER},
      {"buffer at 0", 14, {4, 1, 1, 0, 128, 0, {0}}, STATUS_INVALID_PARAMETER},
      {"100 frames", 14, {4, 1, 1, 0, 100, 0x1000, {0}}, STATUS_INVALID_USER_BUFFER},
      {"lists beyond the buffer", 13, {4, 2, 2, 0, 128, 0x1000, {0}}, STATUS_INVALID_BUFFER_SIZE},
      {"3 bytes a sample", 14, {3, 1, 1, 0, 128, 0x1000, {0}}, STATUS_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // The map is copied into a zeroed 32-byte array, so a length longer than the structure reads
    // zeros.
    uint8_t bytes[32] = {};
    std::memcpy(bytes, &c.map, sizeof c.map);
    EXPECT_EQ(Ioctl(w, IOCTL_QV_WAVE_MAP, bytes, c.length, nullptr, 0).status, c.status) << c.what;
  }
}

TEST_F(UnitTest, ChannelBasesFollowTheRing) {
  ArriveBoard(TavrionId(), 1);
  // The first board gets 16 inputs and 8 outputs, so the second board's channels are numbered from
  // input 16 and output 8.
  Board(u"\\Device\\Qvtvr0")->SetChannels(16, 8);
  ArriveBoard(TavrionId(), 2);
  CBoardDevice* second = Board(u"\\Device\\Qvtvr1");
  EXPECT_EQ(Board(u"\\Device\\Qvtvr0")->FirstInput(), 0u);
  EXPECT_EQ(second->FirstInput(), 16u);
  EXPECT_EQ(second->FirstOutput(), 8u);
  // The second board is cut to 4 inputs after it has arrived; the channel query below shows the
  // new count.
  second->SetChannels(4, 4);
  UmHandle w = Open("\\\\.\\Qvwave");
  qvChannelInfo info{};
  uint8_t n = 1;
  // A one-byte input picks a board by number; with no input, the answer covers all boards.
  Result r = Ioctl(w, IOCTL_QV_WAVE_MAP, &n, 1, &info, sizeof info);
  ASSERT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.returned, 36u);
  EXPECT_EQ(info.firstInput, 16);
  EXPECT_EQ(info.inputs, 4);
  EXPECT_EQ(info.boardId, BoardIdTvr);
  EXPECT_EQ(Ioctl(w, IOCTL_QV_WAVE_MAP, nullptr, 0, &info, sizeof info).status, STATUS_SUCCESS);
  // All boards together give 16 + 4 = 20 inputs.
  EXPECT_EQ(info.inputs, 20);
  EXPECT_EQ(info.sampleRate, 44100u);
  n = 2;
  // Board 2 does not exist, so the query reports no more entries rather than failing on its
  // parameters.
  EXPECT_EQ(Ioctl(w, IOCTL_QV_WAVE_MAP, &n, 1, &info, sizeof info).status, STATUS_NO_MORE_ENTRIES);
}

TEST_F(UnitTest, EppUnitOnAPciCardUsesTheSystemPortAtTheCardsAddress) {
  // The system's parallel-port driver serves the card's port among its own.
  Port(0, 0x378, nullptr);
  units.push_back(std::make_unique<HostUnit>(Generation::Second));
  HostUnit* u = units.back().get();
  // The card's port is made before the port driver loads, so the driver serves it as port 1 next
  // to the system port 0 at 0x378.
  simunit::ParallelPort* card = Port(1, 0xD000, u);
  LoadPortDriver();
  simbus::DeviceNode node = simbus::PciNode({0x1415, 0x8403, 0x1415, 0x0000}, 4);
  node.resources = {{simbus::ResKind::Port, 0xD000, 8, 0, 0, false, false},
                    {simbus::ResKind::Port, 0xD400, 3, 0, 0, false, false}};
  ASSERT_EQ(Arrive(node).startStatus, STATUS_SUCCESS);
  // Starting the card already puts its port into EPP mode, before any handle is open.
  EXPECT_EQ(card->Ecr() & 0xE0, 0x80) << "the card's start selects EPP mode";

  UmHandle h = Open("\\\\.\\Qvdev0");
  EXPECT_TRUE(card->Allocated());
  // The unit takes only the port at the card's address, 0xD000; port 0 stays free.
  EXPECT_FALSE(ports[0]->Allocated());
  ASSERT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_SUCCESS);
  EXPECT_EQ(Kind(h), UnitKindPort2);
  EXPECT_EQ(Simple(h, Dsp(7, 0, 0)), STATUS_SUCCESS);
  EXPECT_EQ(u->Commands(), std::vector<uint8_t>{0x17});
  Close(h);
  EXPECT_FALSE(card->Allocated());
  EXPECT_EQ(card->InfoHeld(), 0u);

  // Without a system port at the card's address the unit cannot open.
  km::UnloadDriver(portDriver);
  portDriver = nullptr;
  // Dropping the card's port and reloading the driver leaves no system port at 0xD000. The open
  // then fails by name, and port 0 is still not taken.
  ports.pop_back();
  LoadPortDriver();
  UmHandle none;
  EXPECT_EQ(UmOpen("\\\\.\\Qvdev0", ReadWrite, ShareAll, &none), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_FALSE(ports[0]->Allocated());
}

TEST_F(UnitTest, BoardMemoryHandleMapsTheCardAndAnswersItsConfiguration) {
  // The card sits in slot 5; the board below has the same IDs and device number 5.
  PciUnits(Generation::Second, true, 5);
  simbus::PciFunction& config = simbus::AddPciBoard(0, 5, {0x1057, 0x1801, 0x8917, 0x0001}, 0xE0500000, 0, 11);
  UmHandle h = Open("\\\\.\\Qvdev0\\Unit1");
  uint8_t small[3];
  EXPECT_EQ(Ioctl(h, IOCTL_QV_PCI_CONFIG_GET, nullptr, 0, small, 3).status, STATUS_BUFFER_TOO_SMALL);
  // A request refused for a short buffer maps nothing.
  EXPECT_EQ(km::ViewCount(), 0u);

  // No memory for the handle: the request fails and maps nothing.
  uint8_t out[16 + 80] = {};
  // The first allocation succeeds and the second fails. Even so, no view is left mapped.
  km::FailPoolAfter(1);  // the request's own buffer first, then the handle object
  EXPECT_EQ(Ioctl(h, IOCTL_QV_PCI_CONFIG_GET, nullptr, 0, out, sizeof out).status, STATUS_NO_MEMORY);
  km::FailPoolAfter(-1);
  EXPECT_EQ(km::ViewCount(), 0u);

  // The four location words, then the configuration space that fits.
  Result r = Ioctl(h, IOCTL_QV_PCI_CONFIG_GET, nullptr, 0, out, sizeof out);
  ASSERT_EQ(r.status, STATUS_SUCCESS);
  // The four location words are 16 bytes. Only 64 bytes of the configuration space are copied,
  // though 80 would fit in the buffer.
  EXPECT_EQ(r.returned, 16u + 64u);
  uint32_t words[4];
  std::memcpy(words, out, sizeof words);
  // The first word is the view's address in this process, used by the memory reads and writes
  // below.
  EXPECT_NE(words[0], 0u);
  EXPECT_EQ(words[1], 0x10000u) << "the card's memory range";
  EXPECT_EQ(words[2], uint32_t(PCIBus));
  EXPECT_EQ(words[3], 5u) << "the PCI device number";
  EXPECT_EQ(std::memcmp(out + 16, config.config, 64), 0);
  EXPECT_EQ(km::ViewCount(), 1u);

  // The view reaches the card: its own register at +0x200.
  uint32_t value = 0;
  ASSERT_TRUE(UmMemoryWrite(words[0] + 0x200, 1, 0x5A));
  EXPECT_EQ(cards[0]->BoardRegister(), 0x5A);
  ASSERT_TRUE(UmMemoryRead(words[0] + 0x200, 1, &value));
  EXPECT_EQ(value, 0x5Au);
  // The view covers 0x10000 bytes from words[0], so the offset 0x10000 falls just past its end.
  EXPECT_FALSE(UmMemoryRead(words[0] + 0x10000, 1, &value)) << "beyond the view";

  // Short buffers get the words they hold; the handle answers nothing else.
  r = Ioctl(h, IOCTL_QV_PCI_CONFIG_GET, nullptr, 0, out, 6);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  // Six bytes hold one whole word, so four bytes come back and the call still succeeds.
  EXPECT_EQ(r.information, 4u);
  const uint8_t latency = 0x40;
  uint8_t header[14] = {};
  std::memcpy(header, config.config, 13);
  // Offset 13 of the standard PCI header is the latency timer. The first 13 bytes are written back
  // as read, and only that byte changes.
  header[13] = latency;
  EXPECT_EQ(Ioctl(h, IOCTL_QV_PCI_CONFIG_SET, header, 14, nullptr, 0).status, STATUS_SUCCESS);
  EXPECT_EQ(config.config[13], latency);
  // A handle that has mapped the card takes no unit commands.
  EXPECT_EQ(Simple(h, IOCTL_QV_ATTACH), STATUS_UNSUCCESSFUL);
  // The second GET request above did not add a view, so each handle keeps one view.
  EXPECT_EQ(km::ViewCount(), 1u) << "one view per handle";
  Close(h);
  EXPECT_EQ(km::ViewCount(), 0u) << "the view goes with the handle";
}
