// The PCI DSP boards on the simulated host interface, through the
// user-mode side: boot, mailbox errors and flush, the interrupt and its
// DPC, the stream interface's channel count, device mode and streams, and
// the families' commands.
#include "kernel/pciboard.h"
#include "kernel/striface.h"
#include "kernel/tests/fixture.h"
#include "sim/pcidsp/hostif.h"

#include <cstring>
#include <functional>
#include <thread>

namespace {
// Passed to every UmOpen in this file: each handle asks for both reading and writing and lets
// readers and writers share the device.
constexpr uint32_t ReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The firmware number that every default boot builds its image for. The boot test expects it back
// in the event log text "Firmware 70430 post data", and GET_STATUS returns it as its first word.
constexpr uint32_t Firmware = 0x70430;

// Matches TavrionId and CorbelleId in its first three words and puts the board id's low 16 bits
// last, so any higher bits of boardId never reach the simulated bus.
simbus::PciIdentity Identity(uint32_t boardId) { return {0x1057, 0x1801, 0x89AB, uint16_t(boardId & 0xFFFF)}; }
// Both Tavrion ids share one user-mode name, Corbelle has its own, and every other id, BoardIdMio
// included, falls to the default. Each name ends in 0 because a test's first board takes instance
// 0; the second Tavrion in AFirstStartServesTheBoardWhoseStreamsRunFirst opens Qvtvr1 by hand.
const char* UserName(uint32_t boardId) {
  switch (boardId) {
    case BoardIdTvr:
    case BoardIdTv2: return "\\\\.\\Qvtvr0";
    case BoardIdCbl: return "\\\\.\\Qvcbl0";
    default: return "\\\\.\\Qvmio0";
  }
}
// The kernel-side names of the same devices, in the same order as UserName. Board() and Dsp() look
// these up to reach the driver's own objects behind a handle.
const char16_t* KernelName(uint32_t boardId) {
  switch (boardId) {
    case BoardIdTvr:
    case BoardIdTv2: return u"\\Device\\Qvtvr0";
    case BoardIdCbl: return u"\\Device\\Qvcbl0";
    default: return u"\\Device\\Qvmio0";
  }
}

// Defaults describe a request with no input and no output. When the caller does not want the byte
// count, it lands in a local, so UmIoControl always has somewhere to write it.
NTSTATUS Ioctl(UmHandle h, uint32_t code, const void* in = nullptr, uint32_t inLen = 0, void* out = nullptr,
               uint32_t outLen = 0, uint32_t* got = nullptr) {
  uint32_t dummy = 0;
  return UmIoControl(h, code, in, inLen, out, outLen, got ? got : &dummy);
}

// The commands of one code the firmware received.
std::vector<simpcidsp::Command> Of(const simpcidsp::HostInterface& hi, uint32_t code) {
  // Keeps the order in which the firmware received the commands, so front() and back() of the
  // result are the first and last command of that code.
  std::vector<simpcidsp::Command> found;
  for (const auto& c : hi.commands)
    if (c.code == code) found.push_back(c);
  return found;
}
}  // namespace

// Each test drives one simulated host interface, placed on the bus under the PCI node's memory
// window. Tests that loop over families call TearDown and SetUp themselves between rounds.
class PciHostTest : public KernelTest {
 protected:
  // Also between the rounds of one test, each on a fresh machine.
  void TearDown() override {
    // The handle goes first and the node next, so the base TearDown unloads a driver with no
    // device left before it checks the pool and the lock order. The host interface stays placed
    // until that unload is done.
    if (handle) UmClose(handle);
    if (pdo) RemoveNode(pdo);
    KernelTest::TearDown();
    if (hi) simbus::Unplace(hi.get());
    // Every field is reset so the next round's Arrive starts from nothing. driver is cleared
    // because the base TearDown only unloads when it is set: a test that already tore down does
    // not unload twice when gtest calls TearDown again.
    hi.reset();
    handle = 0;
    pdo = nullptr;
    driver = nullptr;
  }
  // One board of the family on its simulated host interface; opened and
  // attached; booted unless asked not to.
  void Arrive(uint32_t boardId, bool boot = true, uint32_t channelCount = 0) {
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    id = boardId;
    // The model must exist and be placed at the node's first resource, its memory window, before
    // the arrival. Otherwise the driver's start would find no registers to talk to.
    hi = std::make_unique<simpcidsp::HostInterface>(boardId);
    simbus::DeviceNode node = simbus::PciNode(Identity(boardId), 1);
    simbus::Place(simbus::ResKind::Memory, node.resources[0].start, node.resources[0].length, hi.get());
    // The node's interrupt vector. The interrupt tests raise it with an offset of 0x30 to reach
    // the connected service routine.
    vector = node.resources[1].vector;
    // A non-zero count is written as ChannelCount under the first simulated node's Device
    // Parameters before the arrival, because the pdo and its DeviceKey do not exist yet and the
    // start reads the value. A count of 0 writes nothing and leaves the board's own default.
    if (channelCount)
      km::RegWriteDword(u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\SIM\\0\\Device Parameters",
                        u"ChannelCount", channelCount);
    km::Arrival a = KernelTest::Arrive(node);
    ASSERT_EQ(a.startStatus, STATUS_SUCCESS);
    pdo = a.pdo;
    // The open must succeed. The attach's status is not checked, so a test of an unattached board
    // would need its own open.
    ASSERT_EQ(UmOpen(UserName(boardId), ReadWrite, ShareAll, &handle), STATUS_SUCCESS);
    Ioctl(handle, IOCTL_QV_ATTACH);
    // Boot-error tests arrive unbooted and send their own images.
    if (boot) {
      ASSERT_EQ(Boot(Firmware), STATUS_SUCCESS);
    }
  }
  NTSTATUS Boot(uint32_t firmware) {
    // The image is built for the arriving family (id) and the given firmware number, and it is
    // sent whole as the BOOT request's input.
    std::vector<uint8_t> image = simpcidsp::BootImageBytes(id, firmware);
    return Ioctl(handle, IOCTL_QV_BOOT, image.data(), uint32_t(image.size()));
  }
  // Requires a successful Arrive: id picks the kernel name, and Board returns null when no such
  // device exists.
  CPciDsp* Dsp() { return static_cast<CPciBoardDevice*>(Board(KernelName(id)))->Dsp(); }
  // Packs the three words the DEVICE_MODE request takes. Callers pass a negative vari-speed
  // through uint16_t, so it arrives zero-extended. The Corbelle case 48000/-100 expecting 47952
  // shows the driver reading the low half as signed.
  NTSTATUS DeviceMode(uint32_t rate, uint32_t variSpeed, uint32_t flags) {
    uint32_t record[3] = {rate, variSpeed, flags};
    return Ioctl(handle, IOCTL_QV_DEVICE_MODE, record, sizeof record);
  }

  // Set by Arrive; chooses the boot image's family and the names for Dsp().
  uint32_t id = 0;
  std::unique_ptr<simpcidsp::HostInterface> hi;
  DEVICE_OBJECT* pdo = nullptr;
  UmHandle handle = 0;
  uint32_t vector = 0;
};

// ---- boot ----------------------------------------------------------------------------------------

TEST_F(PciHostTest, BootStartsTheFirmwareAndABootWhileRunningResetsItFirst) {
  // Arrives unbooted, so the bootstrap words come from the start alone. A boot request with no
  // image then leaves the DSP reset with STATUS_BUS_RESET.
  Arrive(BoardIdTvr, false);
  EXPECT_EQ(hi->bootstrapPrograms.size(), 6u) << "the start words went to the bootstrap";
  EXPECT_EQ(hi->bootstrapPrograms[2], 0x08F4BDu);
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_BOOT), STATUS_BUS_RESET) << "an empty boot leaves the DSP reset";
  // Cleared so that log.back() is the entry the next boot writes, not one left by the start.
  km::ClearEventLog();
  ASSERT_EQ(Boot(Firmware), STATUS_SUCCESS);
  EXPECT_TRUE(hi->Running());
  EXPECT_EQ(hi->Firmware(), Firmware);
  EXPECT_EQ(hi->Pending(), 0u) << "the post words are drained";
  auto log = km::EventLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().code, 0x40060003u);
  EXPECT_EQ(log.back().text, u"Firmware 70430 post data");
  EXPECT_EQ(log.back().dump.size(), 8u);

  // Cleared so that front() is the first register write of the second boot. On a running board,
  // that write is the same one every rejected image below ends with.
  hi->hcvrWrites.clear();
  ASSERT_EQ(Boot(0x70431), STATUS_SUCCESS);
  ASSERT_FALSE(hi->hcvrWrites.empty());
  EXPECT_EQ(hi->hcvrWrites.front(), 0x806Du) << "the running firmware is reset first";
  EXPECT_EQ(hi->Firmware(), 0x70431u);
  uint32_t words[3] = {};
  // GET_ID's second word is the firmware now running, so the reboot's new number is visible
  // through the request, not only in the model.
  Ioctl(handle, IOCTL_QV_GET_ID, nullptr, 0, words, sizeof words);
  EXPECT_EQ(words[1], 0x70431u);
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_BOOT), STATUS_BUS_RESET) << "an empty boot resets a running DSP too";
  EXPECT_FALSE(hi->Running());
}

// No memory for the stream block (the common buffer): the board does not
// start, with STATUS_NO_MEMORY.
TEST_F(PciHostTest, NoMemoryForTheStreamBlockFailsTheStart) {
  // Builds the arrival by hand because Arrive asserts a successful start. Common buffers fail only
  // around the arrival, so TearDown's removal runs with normal allocation. The pdo is still stored
  // so that the failed node is removed.
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  hi = std::make_unique<simpcidsp::HostInterface>(BoardIdTvr);
  simbus::DeviceNode node = simbus::PciNode(Identity(BoardIdTvr), 1);
  simbus::Place(simbus::ResKind::Memory, node.resources[0].start, node.resources[0].length, hi.get());
  km::FailCommonBuffers(true);
  km::Arrival a = KernelTest::Arrive(node);
  km::FailCommonBuffers(false);
  pdo = a.pdo;
  EXPECT_EQ(a.startStatus, STATUS_NO_MEMORY);
  // Pins the status code's value itself, not only its name.
  EXPECT_EQ(uint32_t(STATUS_NO_MEMORY), 0xC0000017u);
}

TEST_F(PciHostTest, BadImagesAndAStartThatNeverComesLeaveTheDspReset) {
  Arrive(BoardIdTvr, false);
  std::vector<uint8_t> good = simpcidsp::BootImageBytes(BoardIdTvr, Firmware);
  // Each case gives a truncated or foreign image and the status it must fail with. Reading the
  // case text, 20 bytes hold words 0 to 4, and 23 bytes still lack the last byte of word 5.
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    NTSTATUS status;
  };
  std::vector<uint8_t> other = simpcidsp::BootImageBytes(BoardIdMio, Firmware);
  const Case cases[] = {
      {"20 bytes cannot hold word 5", std::vector<uint8_t>(good.begin(), good.begin() + 20), STATUS_BUFFER_TOO_SMALL},
      {"23 bytes neither", std::vector<uint8_t>(good.begin(), good.begin() + 23), STATUS_BUFFER_TOO_SMALL},
      {"another board's image", other, STATUS_INVALID_PARAMETER},
  };
  // Every rejected image must still end with a write to the host control register, so no bad image
  // leaves the DSP running.
  for (const auto& c : cases) {
    hi->hcvrWrites.clear();
    EXPECT_EQ(Ioctl(handle, IOCTL_QV_BOOT, c.image.data(), uint32_t(c.image.size())), c.status) << c.what;
    ASSERT_FALSE(hi->hcvrWrites.empty()) << c.what;
    EXPECT_EQ(hi->hcvrWrites.back(), 0x806Du) << c.what;
  }
  // One boot is made to time out; the next one is expected to go through, so the model's count is
  // used up by the first attempt.
  hi->failBoots = 1;
  EXPECT_EQ(Boot(Firmware), STATUS_IO_TIMEOUT);
  EXPECT_FALSE(hi->Running());
  EXPECT_EQ(Boot(Firmware), STATUS_SUCCESS) << "the next boot goes through";
}

// ---- the mailbox -----------------------------------------------------------------------------------

TEST_F(PciHostTest, MailboxErrorsAreReportedAndFlushedBeforeTheNextCommand) {
  Arrive(BoardIdTvr);
  const uint32_t code = 0x83AE3224;  // command 0x800011
  uint32_t word = 7, reply = 0, got = 0;

  // With the model's error header set, the driver returns an error status (0xC0060081) instead of
  // a reply.
  hi->errorHeader = 0x810000;
  EXPECT_EQ(Ioctl(handle, code, &word, 4, &reply, 4), NTSTATUS(0xC0060081));

  // An overlong reply fails with STATUS_DATA_ERROR. The driver must also drain the rest of it and
  // answer the firmware's flush request before returning.
  hi->overlong = true;
  EXPECT_EQ(Ioctl(handle, code, &word, 4, &reply, 4), STATUS_DATA_ERROR);
  EXPECT_EQ(hi->Pending(), 0u) << "the reply's rest is flushed";
  EXPECT_GE(hi->flushes, 1u) << "the firmware asked for the flush";

  // The same command with got captured: a success must report four bytes and echo the word sent.
  ASSERT_EQ(Ioctl(handle, code, &word, 4, &reply, 4, &got), STATUS_SUCCESS) << "the next command starts clean";
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(reply, 7u);

  // silence is cleared before stall is set, so the second timeout comes from the stall alone.
  hi->silence = true;
  EXPECT_EQ(Ioctl(handle, code, &word, 4, &reply, 4), STATUS_IO_TIMEOUT);
  hi->silence = false;
  hi->stall = true;
  EXPECT_EQ(Ioctl(handle, code, &word, 4, &reply, 4), STATUS_IO_TIMEOUT);
}

TEST_F(PciHostTest, PassThroughCommandsPerFamily) {
  struct Case {
    uint32_t boardId, command;
  };
  // The same request code becomes a different firmware command on each family. Each round gets a
  // fresh machine through TearDown and SetUp, because Arrive loads the driver again.
  for (Case c : {Case{BoardIdTvr, 0x800011}, Case{BoardIdMio, 0x800089}}) {
    SCOPED_TRACE(c.boardId);
    Arrive(c.boardId);
    uint32_t words[2] = {0x11, 0x22};
    ASSERT_EQ(Ioctl(handle, 0x83AE3224, words, 8), STATUS_SUCCESS);
    ASSERT_FALSE(hi->commands.empty());
    const auto& sent = hi->commands.back();
    EXPECT_EQ(sent.code, c.command);
    EXPECT_EQ(sent.count, 4u);
    EXPECT_EQ(sent.words, (std::vector<uint32_t>{0x11, 0x22}));
    TearDown();
    SetUp();
  }
}

TEST_F(PciHostTest, DspMemoryWritesBeyondTheMailboxGoInPieces) {
  Arrive(BoardIdTvr);
  // A write request: a header word carrying 25, the start address 100, then 25 data words.
  std::vector<uint32_t> in = {0x800000 | 25, 100};
  for (uint32_t i = 0; i < 25; ++i) in.push_back(0x1000 + i);
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_DSP_MEMORY, in.data(), uint32_t(in.size() * 4)), STATUS_SUCCESS);
  auto sent = Of(*hi, 2);
  // The 25 words arrive in three commands of code 2, none with a count above 14. Addresses 100 and
  // 124 hold the first and last word written.
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& c : sent) EXPECT_LE(c.count, 14u);
  EXPECT_EQ(hi->DspMemory(100), 0x1000u);
  EXPECT_EQ(hi->DspMemory(124), 0x1000u + 24);
  // A read of two words from address 123 returns eight bytes. out[1] is address 124, the last word
  // the write put there.
  uint32_t read[2] = {2, 123}, out[2] = {};
  uint32_t got = 0;
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_DSP_MEMORY, read, 8, out, 8, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(out[1], 0x1000u + 24);
}

TEST_F(PciHostTest, LoadSendsTheProgramBytesAndAppliesTheModeAgain) {
  Arrive(BoardIdTvr);
  // The board's 16 inputs are known from its start, before any program is loaded. Its WDM
  // interface stays off until a load switches it on.
  auto* board = static_cast<CPciBoardDevice*>(Board(KernelName(id)));
  EXPECT_EQ(board->Inputs(), 16u) << "the board's channels are known from its start";
  EXPECT_FALSE(board->WdmOn());
  std::vector<uint8_t> program = simpcidsp::LoadImage(0x70430, 3, 4);
  // Cleared so that commands[0] is the load's own command (code 1), followed by the device mode
  // sent again (code 10).
  hi->commands.clear();
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_LOAD, program.data(), uint32_t(program.size())), STATUS_SUCCESS);
  EXPECT_EQ(hi->UnitWord(), 0x70430u);
  ASSERT_GE(hi->commands.size(), 2u);
  EXPECT_EQ(hi->commands[0].code, 1u);
  EXPECT_EQ(hi->commands[1].code, 10u) << "the device mode is applied again";
  EXPECT_TRUE(board->WdmOn()) << "a loaded program switches the board's interfaces on";
  EXPECT_TRUE(board->GsifOn());
  // A three-byte program is refused with STATUS_INVALID_PARAMETER.
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_LOAD, program.data(), 3), STATUS_INVALID_PARAMETER);
}

// ---- the interrupt -----------------------------------------------------------------------------------

namespace {
// A Tavrion whose stream engine reports a given state byte.
struct EngineProbe : CBoardTvr {
  // Built with no device object and started only on mapped registers. The overrides let the test
  // choose the state byte the service routine sees and count the DPC runs.
  EngineProbe() : CBoardTvr(nullptr) {}
  uint8_t InterruptStep() override { return state; }
  void DpcStep() override { ++dpcs; }
  uint8_t state = 0;
  int dpcs = 0;
};
}  // namespace

TEST_F(PciHostTest, TheInterruptIgnoresOtherBoardsAndQueuesTheDpcOnlyOnAChange) {
  // A board model with no PnP node, placed at a fixed base and mapped directly, so the service
  // routine runs without any arrival or connected interrupt.
  simpcidsp::HostInterface board(BoardIdTvr);
  constexpr uint64_t Base = 0xE8000000;
  simbus::Place(simbus::ResKind::Memory, Base, 0x10000, &board);
  void* regs = MmMapIoSpace(Base, 0x10000, 0);
  ASSERT_NE(regs, nullptr);
  {
    EngineProbe probe;
    // Only the first register window is given; the second HwRegs is empty.
    probe.CDspDevice::Start(HwRegs{reinterpret_cast<uintptr_t>(regs), false}, HwRegs{});
    probe.InitBoardDpcs();
    // Called with no raised block and a null interrupt object, the routine must decline the
    // interrupt and record nothing.
    EXPECT_FALSE(CPciDsp::BoardIsr(nullptr, &probe)) << "bit 6 clear: another board's interrupt";
    EXPECT_EQ(probe.LastInterrupt(), 0);

    struct Step {
      uint8_t state;
      int dpcs;
    };
    // The DPC clears the last state, so the same state after it runs counts
    // as a change again; a state the DPC has not seen yet does not.
    const Step steps[] = {{0, 0}, {1, 1}, {1, 2}, {2, 3}};
    for (const Step& s : steps) {
      probe.state = s.state;
      board.RaiseBlock();
      EXPECT_TRUE(CPciDsp::BoardIsr(nullptr, &probe));
      EXPECT_FALSE(board.InterruptPending()) << "acknowledged";
      // Flushed after every raise, so the DPC count is exact per step before the next state is
      // set.
      KeFlushQueuedDpcs();
      EXPECT_EQ(probe.dpcs, s.dpcs) << int(s.state);
    }
    EXPECT_NE(probe.LastInterrupt(), 0);
    // The probe is stopped inside the scope, before it is destroyed and before the registers it
    // used are unmapped.
    probe.CDspDevice::Stop();
  }
  MmUnmapIoSpace(regs, 0x10000);
  simbus::Unplace(&board);
}

TEST_F(PciHostTest, TheConnectedInterruptServesOnlyItsOwnBoard) {
  Arrive(BoardIdTvr);
  // Hooks the model's interrupt line to the simulated kernel, so a raised block reaches the
  // driver's connected service routine, not a direct call.
  hi->interruptLine = [this] { km::RaiseInterrupt(vector + 0x30); };
  hi->RaiseForeign();
  EXPECT_EQ(Dsp()->LastInterrupt(), 0) << "this board shows no request";
  hi->RaiseBlock();
  EXPECT_FALSE(hi->InterruptPending());
  EXPECT_NE(Dsp()->LastInterrupt(), 0);
}

// ---- the stream interface --------------------------------------------------------------------------------

TEST_F(PciHostTest, ChannelCountLowersTheBoardRoundedUpToEven) {
  struct Case {
    uint32_t value;
    uint8_t channels;
  };
  // Traced: 7 rounds up to 8, 2 and 16 stay, and 40 and 0xFFFFFFFF are held at the board's 16.
  // Each value needs a fresh machine, since ChannelCount is read at the start.
  for (Case c : {Case{7, 8}, Case{2, 2}, Case{16, 16}, Case{40, 16}, Case{0xFFFFFFFF, 16}}) {
    Arrive(BoardIdTvr, false, c.value);
    EXPECT_EQ(Dsp()->Stream()->ChannelCount(), c.channels) << c.value;
    TearDown();
    SetUp();
  }
}

TEST_F(PciHostTest, DeviceModeChangesAreFlaggedStoredAndSentOnce) {
  Arrive(BoardIdTvr);
  CStrIface* s = Dsp()->Stream();
  // Each case changes one field from the previous one, so the flags expected are those of that
  // field alone.
  DeviceModeRecord base = s->Mode();
  struct Case {
    const char* what;
    uint32_t rate;
    int16_t variSpeed;
    uint32_t flags;
    uint32_t changes;
  };
  const uint32_t f = base.flags;
  const Case cases[] = {
      {"the same record", base.rate, base.variSpeed, f, 0},
      {"rate", 48000, base.variSpeed, f, ModeRateChanged},
      {"vari-speed", 48000, 100, f, ModeRateChanged},
      {"frame word", 48000, 100, (f & ~0xFFFFu) | 30000, ModeFrameChanged},
      {"bit 31", 48000, 100, ((f & ~0xFFFFu) | 30000) | ModeSystemRate, ModeSyncChanged},
      {"nibbles", 48000, 100, ((f & ~0xFFFFu) | 30000) | ModeSystemRate | 0x00350000,
       ModeNibbleHighChanged | ModeNibbleLowChanged},
      {"rate with bit 31", 96000, 100, ((f & ~0xFFFFu) | 30000) | ModeSystemRate | 0x00350000, ModeRateChanged},
  };
  for (const auto& c : cases) {
    size_t before = hi->commands.size();
    // Seeded with 99 so that a call which never writes the flags fails the comparison.
    uint32_t changes = 99;
    // SetDeviceMode is called directly here, so the test takes the DSP's lock around it itself.
    Dsp()->Lock();
    EXPECT_EQ(s->SetDeviceMode({c.rate, c.variSpeed, c.flags, {}}, &changes), STATUS_SUCCESS) << c.what;
    Dsp()->Unlock();
    EXPECT_EQ(changes, c.changes) << c.what;
    // Exactly one command per call that changed something, and none for the unchanged record.
    EXPECT_EQ(hi->commands.size(), before + (c.changes ? 1 : 0)) << c.what;
  }
  auto rate = Of(*hi, 10);
  ASSERT_FALSE(rate.empty());
  // Traced: 96000 + 96000 × 100 / 100000 = 96096.
  EXPECT_EQ(rate.back().words, (std::vector<uint32_t>{96000, 96096, 0})) << "rate + rate x vari-speed / 100000";
  // Bit 31 set: "DeviceMode" written back, and the rates are the system's.
  auto* board = static_cast<CPciBoardDevice*>(Board(KernelName(id)));
  ASSERT_NE(board->ModeLink(), nullptr);
  HANDLE key;
  ASSERT_EQ(KsOpenInterfaceKey(board->ModeLink(), &key), STATUS_SUCCESS);
  uint32_t mode = 0;
  EXPECT_EQ(KsRegReadDword(key, u"DeviceMode", &mode), STATUS_SUCCESS);
  KsRegClose(key);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(QvDriver().Wave->SampleRate(), 96000u) << "bit 31: the board's rate is the system's";

  // Through the request: the same record sends nothing; rate 0 is refused.
  size_t before = hi->commands.size();
  const DeviceModeRecord& now = s->Mode();
  EXPECT_EQ(DeviceMode(now.rate, uint16_t(now.variSpeed), now.flags), STATUS_SUCCESS);
  EXPECT_EQ(hi->commands.size(), before);
  EXPECT_EQ(DeviceMode(0, 0, 0), STATUS_INVALID_PARAMETER);
  uint32_t out[3] = {};
  uint32_t got = 0;
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_DEVICE_MODE, nullptr, 0, out, sizeof out, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 12u);
  EXPECT_EQ(out[0], 96000u);
}

TEST_F(PciHostTest, StreamsSendTheActiveBlocksWordAndTheLastStopSendsThree) {
  // Arrives booted with the board's default channel count.
  Arrive(BoardIdTvr, true, 0);
  CStrIface* s = Dsp()->Stream();
  // Cleared so that the expected list below holds only the stream commands.
  hi->commands.clear();
  Dsp()->Lock();
  EXPECT_EQ(s->StreamStart(0, 0), STATUS_SUCCESS);
  EXPECT_EQ(s->StreamStart(0, 0), STATUS_SUCCESS) << "same word: nothing sent";
  EXPECT_EQ(s->StreamStart(0, 1), STATUS_SUCCESS);
  EXPECT_EQ(s->StreamStop(0, 1), STATUS_SUCCESS);
  EXPECT_EQ(s->StreamStop(0, 0), STATUS_SUCCESS);
  EXPECT_EQ(s->StreamStop(0, 0), STATUS_SUCCESS);
  EXPECT_EQ(s->StreamStop(0, 0), STATUS_INVALID_PARAMETER) << "no stream left";
  EXPECT_EQ(s->StreamStart(1, 0), STATUS_INVALID_PARAMETER) << "a block the board does not have";
  Dsp()->Unlock();
  std::vector<std::pair<uint32_t, uint32_t>> sent;
  for (const auto& c : hi->commands) sent.push_back({c.code, c.words.empty() ? 0xFFFFFFFF : c.words[0]});
  // Traced: the first start sends word 2, and its repeat is counted but sends nothing. Direction 1
  // moves the word to 3, and its stop moves it back to 2. Direction 0 then needs two stops, the
  // second sending command 3 with 0.
  EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}, {4, 3}, {4, 2}, {3, 0}}));
  EXPECT_EQ(s->RunningStreams(), 0u);
}

// ---- the families ------------------------------------------------------------------------------------------

TEST_F(PciHostTest, SecondGenerationClockWords) {
  Arrive(BoardIdTv2);
  struct Case {
    uint32_t rate, flags, c, t;
  };
  // Per rate, the rate command's second word (c) and the clock command's fourth word (t). The
  // clock command's second word changes above 100000: 96000 and 192000 give 48000 as c.
  const Case cases[] = {{96000, 0, 48000, 0xA00A3}, {44100, 0, 44100, 0xA3}, {192000, 0, 48000, 0xE00A3},
                        {22050, 0, 22050, 0x100A3}};
  for (const auto& k : cases) {
    hi->commands.clear();
    ASSERT_EQ(DeviceMode(k.rate, 0, k.flags), STATUS_SUCCESS) << k.rate;
    auto rate = Of(*hi, 10), clock = Of(*hi, 11);
    ASSERT_EQ(rate.size(), 1u) << k.rate;
    ASSERT_EQ(clock.size(), 1u) << k.rate;
    EXPECT_EQ(rate[0].words[1], k.c) << k.rate;
    EXPECT_EQ(clock[0].words[3], k.t) << k.rate;
    EXPECT_EQ(clock[0].words[1], k.rate < 100000 ? 0x240021u : 0x400021u) << k.rate;
  }
  hi->commands.clear();
  ASSERT_EQ(DeviceMode(48000, 0, 0), STATUS_SUCCESS);
  // The clock word sent for internal sync at 48000, kept to compare with the ModeSystemRate word
  // below.
  uint32_t internal = Of(*hi, 11).at(0).words[0];
  hi->commands.clear();
  ASSERT_EQ(DeviceMode(48000, 0, ModeSystemRate), STATUS_SUCCESS);
  auto clock = Of(*hi, 11);
  ASSERT_EQ(clock.size(), 1u);
  EXPECT_NE(clock[0].words[0], internal) << "external sync sends its own word";
  EXPECT_TRUE(clock[0].words[0] & 0x1000);

  // SET_PARAM stores both words as "DeviceConfig".
  uint32_t words[2] = {0x800064, 0x801064}, out[2] = {};
  uint32_t got = 0;
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_SET_PARAM, words, 8, out, 8, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(out[0], 0x800064u & CBoardTv2::ClockMask);
  uint32_t status[4] = {};
  // A two-byte status buffer is refused with STATUS_BUFFER_TOO_SMALL. Sixteen bytes succeed, and
  // the model records four clock words.
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_GET_PARAM, nullptr, 0, status, 2, &got), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_GET_PARAM, nullptr, 0, status, 16, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 16u);
  EXPECT_EQ(hi->clockWords.size(), 4u);

  // Lost clocks that the stored words select (sources 4 and 5) are re-armed
  // by one word; another lost clock is left alone.
  uint32_t sources[2] = {0x000400, 0x000500};
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_SET_PARAM, sources, 8), STATUS_SUCCESS);
  // Bits 5 and 7 both lost. Only bit 5 is re-armed by the poll, and the model then clears it. Bit
  // 7 stays, and a second poll sends no clock command at all.
  hi->status[1] = (1u << 5) | (1u << 7);
  hi->commands.clear();
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_PARAM, nullptr, 0, status, 16, &got), STATUS_SUCCESS);
  auto rearm = Of(*hi, 11);
  ASSERT_EQ(rearm.size(), 1u);
  EXPECT_EQ(rearm[0].words, std::vector<uint32_t>{1u << 5});
  EXPECT_EQ(hi->status[1], 1u << 7);
  hi->commands.clear();
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_PARAM, nullptr, 0, status, 16, &got), STATUS_SUCCESS);
  EXPECT_TRUE(Of(*hi, 11).empty());
}

TEST_F(PciHostTest, ExpansionQuerySpreadsTheValueAndChecksTheAnswer) {
  Arrive(BoardIdTvr);
  uint32_t value = 0x12345, answer = 0, got = 0;
  uint32_t eight[2] = {1, 2};
  // Both the input and the output must be exactly four bytes: an eight-byte input or output is
  // refused with STATUS_INVALID_BUFFER_SIZE.
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_EXT_QUERY, eight, 8, &answer, 4), STATUS_INVALID_BUFFER_SIZE);
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_EXT_QUERY, &value, 4, eight, 8), STATUS_INVALID_BUFFER_SIZE);
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_EXT_QUERY, &value, 4, &answer, 4, &got), STATUS_SUCCESS);
  EXPECT_EQ(Of(*hi, 9).back().words[0], 0xF12345u) << "the carries go above the 20 bits";
  EXPECT_EQ(answer, 0x12345u);
  EXPECT_EQ(got, 4u);
  // The model's answer is replaced by one that does not match the value sent, which the driver
  // reports as STATUS_DATA_ERROR.
  hi->extAnswer = [](uint32_t) { return 0x00300000u; };
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_EXT_QUERY, &value, 4, &answer, 4), STATUS_DATA_ERROR);
}

TEST_F(PciHostTest, CorbelleBootIsTriedFiveTimesWhileTheFirmwareRefusesItsStart) {
  Arrive(BoardIdCbl, false);
  // -1 makes the model refuse every start: five commands of code 0 are sent, then
  // STATUS_DATA_ERROR. With 2, two starts are refused and the third is taken, so three commands
  // are seen.
  hi->refuseStarts = -1;
  EXPECT_EQ(Boot(Firmware), STATUS_DATA_ERROR);
  EXPECT_EQ(Of(*hi, 0).size(), 5u);
  hi->commands.clear();
  hi->refuseStarts = 2;
  EXPECT_EQ(Boot(Firmware), STATUS_SUCCESS);
  EXPECT_EQ(Of(*hi, 0).size(), 3u);
  EXPECT_EQ(hi->hctr, 0x4920u) << "the stream program runs";
  // The expansion object exists only after a successful boot.
  ASSERT_NE(static_cast<CBoardCbl*>(Dsp())->Expansion(), nullptr);
}

// Only the expansion and Mixer I/O cards' boots start the stream program
// with the common buffer's address (command 0). The Tavrion classes boot
// without it: their firmware never learns where the sample memory is, so
// the board moves no audio through it and their streams hear silence.
TEST_F(PciHostTest, OnlyTheExpansionAndMixerIoBootsHandTheFirmwareTheCommonBuffer) {
  struct Case {
    uint32_t boardId;
    bool started;
  } cases[] = {{BoardIdTvr, false}, {BoardIdTv2, false}, {BoardIdCbl, true}, {BoardIdMio, true}};
  // One fresh machine per family, since each Arrive loads the driver.
  for (const Case& c : cases) {
    Arrive(c.boardId);
    EXPECT_EQ(Of(*hi, 0).size(), c.started ? 1u : 0u) << std::hex << c.boardId;
    EXPECT_EQ(hi->StreamMemory() != 0, c.started) << std::hex << c.boardId;
    if (c.started) {
      EXPECT_EQ(hi->StreamMemory(), Dsp()->Stream()->CommonBufferAddress());
    }
    TearDown();
    SetUp();
  }
}

TEST_F(PciHostTest, TheRunningStreamProgramTakesCommandsInTheSharedMailbox) {
  Arrive(BoardIdMio);
  // On this board there must be one common buffer, and the driver's global DMA operations must
  // stay empty.
  EXPECT_EQ(g_KsDmaOperations.Size, 0u) << "Plug and Play kernels use the adapters' own operations";
  EXPECT_EQ(km::CommonBufferCount(), 1u);
  ASSERT_TRUE(hi->StreamProgram());
  EXPECT_EQ(hi->CommonBuffer(), Dsp()->Stream()->CommonBufferAddress()) << "command 0 gave the bus address";
  uint32_t word = 0x55, reply = 0, got = 0;
  // This request code reaches the running stream program's shared mailbox: the shared command
  // count becomes 1 and the word is echoed.
  ASSERT_EQ(Ioctl(handle, 0x83AE3004, &word, 4, &reply, 4, &got), STATUS_SUCCESS);
  EXPECT_EQ(hi->sharedCommands, 1u);
  EXPECT_EQ(reply, 0x55u);
  EXPECT_EQ(got, 4u);
  hi->errorHeader = 0x810000;
  EXPECT_EQ(Ioctl(handle, 0x83AE3004, &word, 4, &reply, 4), NTSTATUS(0xC0060081));
  // A silent program times out. The driver must then write 0x8069 to the host control register,
  // the last write recorded.
  hi->silence = true;
  hi->hcvrWrites.clear();
  EXPECT_EQ(Ioctl(handle, 0x83AE3004, &word, 4, &reply, 4), STATUS_IO_TIMEOUT);
  EXPECT_EQ(hi->hcvrWrites.back(), 0x8069u) << "a timed-out program is stopped";
  hi->silence = false;
  // Torn down here so that the removal can be seen releasing the common buffer and the DMA
  // adapter. The following SetUp leaves a fresh machine for gtest's own TearDown.
  TearDown();
  EXPECT_EQ(km::CommonBufferCount(), 0u);
  EXPECT_EQ(km::DmaAdapterCount(), 0u);
  SetUp();
}

TEST_F(PciHostTest, CorbelleDestinations) {
  struct Case {
    uint8_t type, index;
    uint32_t destination;
  };
  // Expected destinations written as the sums the test uses. For example type 0, index 5 gives 26
  // + 1 + 16 = 43, and type 2, index 0 gives 0.
  const Case cases[] = {{0, 0, 16}, {0, 5, 26 + 1 + 16}, {1, 7, 26 + 3 + 20}, {2, 0, 0},
                        {2, 3, 1 + 26}, {9, 31, 1 + 15 * 26 + 14}, {0, 63, 15 * 26 + 3 + 16}};
  for (const auto& c : cases)
    EXPECT_EQ(CBoardCbl::Destination(c.type, c.index), c.destination) << int(c.type) << "/" << int(c.index);
}

TEST_F(PciHostTest, CorbelleRoutesAreCheckedFirstAndSentTenToACommand) {
  Arrive(BoardIdCbl);
  // Packs one route entry: type in bits 0-7, index in bits 8-15, value in bits 16-31.
  auto entry = [](uint8_t type, uint8_t index, uint16_t value) {
    return uint32_t(type) | uint32_t(index) << 8 | uint32_t(value) << 16;
  };
  // Twelve bank-0 routes: types 2 and 3, sources 5 (twice, neighbours), then 6..
  std::vector<uint32_t> routes;
  for (uint8_t i = 0; i < 12; ++i) routes.push_back(entry(2, i, i < 2 ? 5 : uint16_t(4 + i)));
  std::vector<uint32_t> bad = routes;
  bad.push_back(entry(2, 32, 1));  // index beyond 31
  hi->commands.clear();
  // One bad entry refuses the whole list: not even the twelve good routes are sent.
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_SET_ROUTES, bad.data(), uint32_t(bad.size() * 4)), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Of(*hi, 6).empty()) << "nothing changed";

  ASSERT_EQ(Ioctl(handle, IOCTL_QV_SET_ROUTES, routes.data(), uint32_t(routes.size() * 4)), STATUS_SUCCESS);
  auto sent = Of(*hi, 6);
  // Twelve routes go out as one command of ten words and one of two.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].words.size(), 10u);
  EXPECT_EQ(sent[1].words.size(), 2u);
  // Destinations 0 and 1 both from source 5: the first starts it, the
  // second follows its neighbour.
  EXPECT_EQ(sent[0].words[0], ((0u | 0x2000) << 8 | 5) | 0x80000 | 0x40000);
  EXPECT_EQ(sent[0].words[1], ((1u | 0x2000) << 8 | 5) | 0x80000 | 0x20000);
  for (uint8_t i = 0; i < 12; ++i) {
    // The model's router must hold every route as on, from the source given: 5 for the first two
    // destinations, 4 + i after.
    const auto& r = hi->router[0][CBoardCbl::Destination(2, i)];
    EXPECT_TRUE(r.on) << int(i);
    EXPECT_EQ(r.source, i < 2 ? 5 : 4 + i) << int(i);
  }
  // A bank-1 route that is off.
  hi->commands.clear();
  // Type 3, value 0xC000 | 9: the route must be sent with 0xFF in the source byte, and the model
  // shows it off in bank 1.
  uint32_t off = entry(3, 0, 0xC000 | 9);
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_SET_ROUTES, &off, 4), STATUS_SUCCESS);
  sent = Of(*hi, 6);
  ASSERT_EQ(sent.size(), 1u);
  uint32_t d = CBoardCbl::Destination(3, 0);
  EXPECT_EQ(sent[0].words, (std::vector<uint32_t>{(((d | 0x4000) << 8) | 0xFF) | 0x20000}));
  EXPECT_FALSE(hi->router[1][d].on);
}

TEST_F(PciHostTest, CorbelleParametersFromTheOwner) {
  // Arrives unbooted so that the boot can be checked separately, before the parameters are set.
  Arrive(BoardIdCbl, false);
  uint32_t word = 0x40F0210;
  ASSERT_EQ(Boot(Firmware), STATUS_SUCCESS);
  ASSERT_TRUE(hi->Running());
  uint32_t out = 0, got = 0;
  // SET_PARAM must return the word as given, and GET_PARAM must fill all sixteen bytes.
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_SET_PARAM, &word, 4, &out, 4, &got), STATUS_SUCCESS);
  EXPECT_EQ(out, word);
  uint32_t status[4] = {};
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_PARAM, nullptr, 0, status, 16, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 16u);
  // The expansion setting is one byte in and one byte back, echoed.
  uint8_t mode = 1, back = 0;
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_EXP_SETTING, &mode, 1, &back, 1), STATUS_SUCCESS);
  EXPECT_EQ(back, 1);
}

// The second word follows the other boards' rule: the halved rate (from
// 50000 on) adjusted by the vari-speed.
TEST_F(PciHostTest, CorbelleRateCommandKeepsTheVariSpeed) {
  Arrive(BoardIdCbl);
  struct Case {
    uint32_t rate;
    int16_t variSpeed;
    uint32_t second;
  };
  // Traced: 96000 halves to 48000, plus 48000 × 100 / 100000 = 48048. 48000 with -100 gives 47952.
  // 50000 halves to 25000, and 44100 is left whole.
  for (Case c : {Case{96000, 100, 48048}, Case{48000, -100, 47952}, Case{50000, 0, 25000}, Case{44100, 0, 44100}}) {
    hi->commands.clear();
    ASSERT_EQ(DeviceMode(c.rate, uint16_t(c.variSpeed), 25025), STATUS_SUCCESS) << c.rate;
    auto rate = Of(*hi, 10);
    ASSERT_EQ(rate.size(), 1u) << c.rate;
    EXPECT_EQ(rate[0].words[0], c.rate);
    EXPECT_EQ(rate[0].words[1], c.second) << c.rate;
    EXPECT_EQ(rate[0].words[2], 25025u) << "25025 ^ (25025 >> 4) ^ ((25025 << 8) >> 12)";
  }
}

// The converter is configured again only when the rate or the external
// sync changes, not for a new frame-rate word or vari-speed.
TEST_F(PciHostTest, CorbelleConverterFollowsOnlyTheRateAndTheExternalSync) {
  Arrive(BoardIdCbl);
  // Bit 30 set in the parameter word; the status poll that follows must make the converter answer,
  // which shows as flag bit 28.
  uint32_t external = 0x40000000 | 0xF0210;
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_SET_PARAM, &external, 4), STATUS_SUCCESS);
  uint32_t status[4] = {};
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_PARAM, nullptr, 0, status, 16), STATUS_SUCCESS) << "the status poll";
  CblExpansion* x = static_cast<CBoardCbl*>(Dsp())->Expansion();
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(x->flags & (1u << 28)) << "the converter answered its status poll";
  struct Case {
    uint32_t rate, variSpeed, flags;
    bool configured;
  } cases[] = {{32000, 0, 25, true}, {32000, 0, 30, false}, {32000, 100, 30, false},
               {96000, 100, 30, true}, {96000, 100, 30 | ModeSystemRate, true}};
  for (const Case& c : cases) {
    // Forgotten, so that a configuration shows whether it was made.
    std::memset(x->lastConfig, 0, sizeof x->lastConfig);
    hi->commands.clear();
    ASSERT_EQ(DeviceMode(c.rate, c.variSpeed, c.flags), STATUS_SUCCESS) << c.rate << "/" << c.flags;
    size_t configs = 0;
    for (const auto& cmd : Of(*hi, 9))
      if (!cmd.words.empty() && cmd.words[0] == 0xA10000) ++configs;
    EXPECT_EQ(configs, c.configured ? 1u : 0u) << c.rate << "/" << c.variSpeed << "/" << c.flags;
  }
}

TEST_F(PciHostTest, CorbelleConverterRoutesGoInBatchesOfTenPairs) {
  Arrive(BoardIdCbl);
  uint32_t external = 0x40000000 | 0xF0210;
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_SET_PARAM, &external, 4), STATUS_SUCCESS);
  // Released and taken again: the converter's configuration is pending.
  Ioctl(handle, IOCTL_QV_DETACH);
  Ioctl(handle, IOCTL_QV_ATTACH);
  std::vector<uint32_t> routes;
  // Twelve entries of type 64, index i, value 0x4000 | (0x40 + i). The model must then hold source
  // 0x40 + i for each of the twelve routes and 0x7F past them.
  for (uint8_t i = 0; i < 12; ++i) routes.push_back(64u | uint32_t(i) << 8 | uint32_t(0x4000 | (0x40 + i)) << 16);
  hi->commands.clear();
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_SET_ROUTES, routes.data(), uint32_t(routes.size() * 4)), STATUS_SUCCESS);
  std::vector<simpcidsp::Command> batches;
  for (const auto& c : Of(*hi, 9))
    if (!c.words.empty() && c.words[0] == 6) batches.push_back(c);
  // Split into batches of ten and two pairs. Per the test's messages, the second word is 9 for ten
  // pairs and 1 for two. A batch is always 12 words long, and only the short one ends with word 5.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].words[1], 9u) << "ten pairs";
  EXPECT_EQ(batches[1].words[1], 1u) << "two pairs";
  EXPECT_EQ(batches[1].words.size(), 12u) << "a batch always carries ten entries";
  EXPECT_EQ(hi->converterBatchEnds, 1u) << "only the short batch is followed by the word 5";
  for (uint8_t i = 0; i < 12; ++i) EXPECT_EQ(hi->converterRoutes[i], 0x40 + i) << int(i);
  EXPECT_EQ(hi->converterRoutes[12], 0x7F);

  hi->commands.clear();
  // The same table again changes nothing, so only the end word 5 is sent.
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_SET_ROUTES, routes.data(), uint32_t(routes.size() * 4)), STATUS_SUCCESS);
  auto again = Of(*hi, 9);
  ASSERT_EQ(again.size(), 1u) << "an unchanged table sends an empty batch's end alone";
  EXPECT_EQ(again[0].words, std::vector<uint32_t>{5});
}

// ---- stream starts -----------------------------------------------------------------------------------

namespace {
// The stream engine's side, recorded; `onReset` runs inside the reset.
struct RecordingEngine : CStreamEngineLink {
  // Every call is recorded so the tests can see which engine steps ran, with what positions, and
  // in what order.
  std::vector<std::pair<int32_t, int32_t>> resets;
  int started = 0;
  bool bound = false;
  uint8_t state = 0;
  int steps = 0, dpcs = 0;
  // Runs inside ResetPosition, where the test captures what the other board had received at that
  // moment.
  std::function<void()> onReset;
  uint8_t InterruptStep() override {
    ++steps;
    return state;
  }
  void DpcStep() override { ++dpcs; }
  void ResetPosition(int32_t in, int32_t out) override {
    resets.push_back({in, out});
    if (onReset) onReset();
  }
  void FirstStartDone() override { ++started; }
  bool StreamBound(FILE_OBJECT*) override { return bound; }
};
// The machine-wide key the first start reads its MtcInpOffset and MtcOutOffset values from.
const std::u16string SharedKey = u"\\Registry\\Machine\\Software\\Quorvale\\MultiMedia";
}  // namespace

TEST_F(PciHostTest, TheInterruptRunsTheStreamEnginesSteps) {
  Arrive(BoardIdTvr);
  RecordingEngine engine;
  engine.state = 3;
  // The engine is detached again before the end of the test, because it lives on the stack and the
  // board would still hold it.
  Dsp()->Stream()->SetEngine(&engine);
  hi->interruptLine = [this] { km::RaiseInterrupt(vector + 0x30); };
  hi->RaiseBlock();
  KeFlushQueuedDpcs();
  // One raised block runs one interrupt step. The DPC runs because state 3 differs from the last
  // state.
  EXPECT_EQ(engine.steps, 1);
  EXPECT_EQ(engine.dpcs, 1) << "the state byte changed";
  Dsp()->Stream()->SetEngine(nullptr);
}

TEST_F(PciHostTest, TheFirstStreamResetsThePositionAndClearsTheSampleMemory) {
  Arrive(BoardIdTvr);
  km::RegWriteDword(SharedKey, u"MtcInpOffset", 12);
  // Stored as a dword of -7; the reset's expected {12, -7} shows the driver reading it back as
  // signed.
  km::RegWriteDword(SharedKey, u"MtcOutOffset", uint32_t(-7));
  CStrIface* s = Dsp()->Stream();
  RecordingEngine engine;
  s->SetEngine(&engine);
  uint8_t* memory = s->BlockMemory(0);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(s->BlockRecord(0).busAddress, s->CommonBufferAddress());
  EXPECT_EQ(s->BlockRecord(0).channels, 16u);
  // The block's memory is filled with 0x5A so that the first start's clearing of all BlockBytes
  // can be seen at both ends.
  std::memset(memory, 0x5A, CStrIface::BlockBytes);
  ASSERT_NE(s->Scratch(), nullptr);

  EXPECT_EQ(s->StreamStart(0, 0), STATUS_SUCCESS);
  EXPECT_EQ(engine.resets, (std::vector<std::pair<int32_t, int32_t>>{{12, -7}}));
  EXPECT_EQ(engine.started, 1);
  EXPECT_EQ(memory[0], 0) << "the sample memory is cleared";
  EXPECT_EQ(memory[CStrIface::BlockBytes - 1], 0);
  EXPECT_EQ(CStrIface::FirstBoard(), s);
  // Refilled after the first start: the second start must leave it alone, because only the first
  // start clears.
  std::memset(memory, 0x5A, 16);
  EXPECT_EQ(s->StreamStart(0, 1), STATUS_SUCCESS);
  EXPECT_EQ(engine.resets.size(), 1u) << "only the first start resets";
  EXPECT_EQ(memory[0], 0x5A);
  UmClose(handle);
  handle = 0;
  // With the handle closed but streams still running, the removal query must fail with
  // STATUS_UNSUCCESSFUL.
  EXPECT_EQ(km::PnpRequest(pdo, IRP_MN_QUERY_REMOVE_DEVICE), STATUS_UNSUCCESSFUL) << "streams run";
  EXPECT_EQ(s->StreamStop(0, 1), STATUS_SUCCESS);
  EXPECT_EQ(s->StreamStop(0, 0), STATUS_SUCCESS);
  // The last stop clears FirstBoard.
  EXPECT_EQ(CStrIface::FirstBoard(), nullptr);
  ASSERT_EQ(UmOpen(UserName(id), ReadWrite, ShareAll, &handle), STATUS_SUCCESS);
  Ioctl(handle, IOCTL_QV_ATTACH);

  // A first start on a board that runs no program changes nothing.
  Ioctl(handle, IOCTL_QV_BOOT);
  EXPECT_EQ(s->StreamStart(0, 0), STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(s->RunningStreams(), 0u);
  EXPECT_EQ(engine.started, 1);
  EXPECT_EQ(CStrIface::FirstBoard(), nullptr);
  s->SetEngine(nullptr);
}

TEST_F(PciHostTest, TheFirstStartReadsTheSystemRateAndTheStoredMode) {
  Arrive(BoardIdTvr);
  ASSERT_NE(QvDriver().Wave, nullptr);
  // Machine-wide rate 48000 with frame word 30000. The first start adopts both before the stream
  // runs and sends the rate command once.
  QvDriver().Wave->StoreRates(48000, 0, 30000);
  CStrIface* s = Dsp()->Stream();
  hi->commands.clear();
  EXPECT_EQ(s->StreamStart(0, 0), STATUS_SUCCESS);
  EXPECT_EQ(s->Mode().rate, 48000u);
  EXPECT_EQ(s->Mode().flags & 0xFFFF, 30000u);
  auto rates = Of(*hi, 10);
  ASSERT_EQ(rates.size(), 1u) << "the new rate went to the board before the stream started";
  EXPECT_EQ(rates[0].words[0], 48000u);
  EXPECT_EQ(s->StreamStop(0, 0), STATUS_SUCCESS);
  hi->commands.clear();
  EXPECT_EQ(s->StreamStart(0, 0), STATUS_SUCCESS);
  EXPECT_TRUE(Of(*hi, 10).empty()) << "an unchanged mode sends nothing";
  EXPECT_EQ(s->StreamStop(0, 0), STATUS_SUCCESS);
  // A rate its owner set (without bit 31: not the system's) holds at the
  // next first start; a change of the system-wide values is taken then.
  ASSERT_EQ(DeviceMode(96000, 0, s->Mode().flags), STATUS_SUCCESS);
  hi->commands.clear();
  EXPECT_EQ(s->StreamStart(0, 0), STATUS_SUCCESS);
  EXPECT_EQ(s->Mode().rate, 96000u);
  EXPECT_TRUE(Of(*hi, 10).empty()) << "the owner's rate stays on the board";
  EXPECT_EQ(s->StreamStop(0, 0), STATUS_SUCCESS);
  QvDriver().Wave->StoreRates(32000, 0, 30000);
  hi->commands.clear();
  EXPECT_EQ(s->StreamStart(0, 0), STATUS_SUCCESS);
  EXPECT_EQ(s->Mode().rate, 32000u);
  ASSERT_EQ(Of(*hi, 10).size(), 1u) << "the system's new rate went to the board";
  EXPECT_EQ(s->StreamStop(0, 0), STATUS_SUCCESS);
}

TEST_F(PciHostTest, AFirstStartServesTheBoardWhoseStreamsRunFirst) {
  Arrive(BoardIdTvr);
  // A second Tavrion beside the first.
  simpcidsp::HostInterface hi2(BoardIdTvr);
  simbus::DeviceNode node = simbus::PciNode(Identity(BoardIdTvr), 2);
  simbus::Place(simbus::ResKind::Memory, node.resources[0].start, node.resources[0].length, &hi2);
  km::Arrival a = KernelTest::Arrive(node);
  ASSERT_EQ(a.startStatus, STATUS_SUCCESS);
  UmHandle h2 = 0;
  ASSERT_EQ(UmOpen("\\\\.\\Qvtvr1", ReadWrite, ShareAll, &h2), STATUS_SUCCESS);
  Ioctl(h2, IOCTL_QV_ATTACH);
  std::vector<uint8_t> image = simpcidsp::BootImageBytes(BoardIdTvr, Firmware);
  ASSERT_EQ(Ioctl(h2, IOCTL_QV_BOOT, image.data(), uint32_t(image.size())), STATUS_SUCCESS);
  CStrIface* first = Dsp()->Stream();
  CStrIface* second = static_cast<CPciBoardDevice*>(Board(u"\\Device\\Qvtvr1"))->Dsp()->Stream();
  EXPECT_EQ(Board(u"\\Device\\Qvtvr1")->FirstInput(), 16u) << "numbered behind the first board's channels";

  // Either board may be the one whose streams run first: the locks are
  // taken in one order whichever it is.
  struct Round {
    CStrIface *runs, *starts;
    simpcidsp::HostInterface *runsHi, *startsHi;
  };
  // Two rounds with the roles swapped: the board whose stream runs first stays FirstBoard while
  // the other starts.
  for (Round r : {Round{first, second, hi.get(), &hi2}, Round{second, first, &hi2, hi.get()}}) {
    ASSERT_EQ(r.runs->StreamStart(0, 0), STATUS_SUCCESS);
    EXPECT_EQ(CStrIface::FirstBoard(), r.runs);
    r.runsHi->commands.clear();
    RecordingEngine engine;
    size_t servedBefore = 0;
    // Counts the running board's code-4 commands at the moment the starting board resets. One
    // means the running board got its word 2 again first, and the starting board then sends 1.
    engine.onReset = [&] { servedBefore = Of(*r.runsHi, 4).size(); };
    r.starts->SetEngine(&engine);
    ASSERT_EQ(r.starts->StreamStart(0, 1), STATUS_SUCCESS);
    EXPECT_EQ(servedBefore, 1u) << "the running board got its word again before this one started";
    EXPECT_EQ(Of(*r.runsHi, 4)[0].words[0], 2u);
    EXPECT_EQ(Of(*r.startsHi, 4).back().words[0], 1u);
    EXPECT_EQ(CStrIface::FirstBoard(), r.runs);
    r.starts->SetEngine(nullptr);
    EXPECT_EQ(r.starts->StreamStop(0, 1), STATUS_SUCCESS);
    EXPECT_EQ(r.runs->StreamStop(0, 0), STATUS_SUCCESS);
  }

  // Both boards starting and stopping at once, each serving the other in
  // turn: taken in one order, their locks never wait on each other.
  auto churn = [](CStrIface* s, uint32_t direction, int* failures) {
    for (int i = 0; i < 50; ++i) {
      if (!NT_SUCCESS(s->StreamStart(0, direction)) || !NT_SUCCESS(s->StreamStop(0, direction))) ++*failures;
    }
  };
  int failures[2] = {};
  std::thread one(churn, first, 0, &failures[0]), two(churn, second, 1, &failures[1]);
  one.join();
  two.join();
  EXPECT_EQ(failures[0] + failures[1], 0);
  EXPECT_EQ(first->RunningStreams() + second->RunningStreams(), 0u);
  EXPECT_EQ(CStrIface::FirstBoard(), nullptr);
  UmClose(h2);
  RemoveNode(a.pdo);
  simbus::Unplace(&hi2);
}

TEST_F(PciHostTest, ChannelRecordsAndTheBoardsChannelInfo) {
  // Mixer I/O with ChannelCount 6.
  Arrive(BoardIdMio, true, 6);
  CStrIface* s = Dsp()->Stream();
  s->SetChannelValues(5, 0x1234, 0x5678);
  // Channel 6 is past the board's six channels, which are numbered 0 to 5.
  s->SetChannelValues(6, 1, 1);  // beyond the board's channels: ignored
  uint16_t values[8][2] = {};
  uint32_t got = 0;
  // Six channels take 6 × 4 = 24 bytes, so a 20-byte buffer is too small and the full buffer
  // reports 24.
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_GET_CHANNELS, nullptr, 0, values, 20, &got), STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_CHANNELS, nullptr, 0, values, sizeof values, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 24u);
  EXPECT_EQ(values[5][0], 0x1234);
  EXPECT_EQ(values[5][1], 0x5678);

  qvChannelInfo info{};
  // The channel info fills 36 bytes and reports six inputs and outputs, starting at input 0, with
  // the board's rate. A one-byte input of 0 is taken; 1 is refused.
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_WAVE_MAP, nullptr, 0, &info, sizeof info, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 36u);
  EXPECT_EQ(info.firstInput, 0);
  EXPECT_EQ(info.inputs, 6);
  EXPECT_EQ(info.outputs, 6);
  EXPECT_EQ(info.minFrames, 128u);
  EXPECT_EQ(info.maxFrames, 0x100000u);
  EXPECT_EQ(info.sampleRate, s->Mode().rate);
  EXPECT_EQ(info.boardId, uint32_t(BoardIdMio));
  uint8_t zero = 0, one = 1;
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_WAVE_MAP, &zero, 1, &info, sizeof info), STATUS_SUCCESS);
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_WAVE_MAP, &one, 1, &info, sizeof info), STATUS_INVALID_PARAMETER);
}

TEST_F(PciHostTest, ALoadIsRefusedWhileAStreamIsBoundToTheHandle) {
  Arrive(BoardIdTvr);
  RecordingEngine engine;
  // With a stream bound to the handle, the load must fail with STATUS_DEVICE_BUSY before any
  // command 1 reaches the board. After unbinding, the same load succeeds.
  engine.bound = true;
  Dsp()->Stream()->SetEngine(&engine);
  std::vector<uint8_t> program = simpcidsp::LoadImage(Firmware, 1, 2);
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_LOAD, program.data(), uint32_t(program.size())), STATUS_DEVICE_BUSY);
  EXPECT_TRUE(Of(*hi, 1).empty()) << "nothing reached the board";
  engine.bound = false;
  EXPECT_EQ(Ioctl(handle, IOCTL_QV_LOAD, program.data(), uint32_t(program.size())), STATUS_SUCCESS);
  Dsp()->Stream()->SetEngine(nullptr);
}

// ---- status and information -----------------------------------------------------------------------------

TEST_F(PciHostTest, StatusAndInformationWordsFromTheRunningProgram) {
  Arrive(BoardIdTvr);
  hi->status[0] = 0x11;
  hi->status[1] = 0x22;
  hi->status[2] = 0x33;
  uint32_t words[8] = {}, got = 0;
  // 24 bytes: the first three words hold the identity (the firmware first, the board id third),
  // and the last three hold the model's status words.
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_STATUS, nullptr, 0, words, 24, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 24u);
  EXPECT_EQ(words[0], 0x70430u);
  EXPECT_EQ(words[2], uint32_t(BoardIdTvr));
  EXPECT_EQ(words[3], 0x11u) << "command 7's words from +12";
  EXPECT_EQ(words[5], 0x33u);
  hi->commands.clear();
  // Twelve bytes leave room for the identity only, so no command is sent to the board.
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_STATUS, nullptr, 0, words, 12, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 12u);
  EXPECT_TRUE(hi->commands.empty()) << "no room for status words: nothing asked";

  uint32_t info[8] = {};
  // An eight-byte request is answered from the kept words without a command. Before any 32-byte
  // request they are zero; after one, the kept words show the firmware.
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_INFO, nullptr, 0, info, 8, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(info[0], 0u) << "nothing reported yet";
  EXPECT_TRUE(hi->commands.empty()) << "a short request is answered at once";
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_INFO, nullptr, 0, info, 32, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 32u);
  EXPECT_EQ(info[0], uint32_t(BoardIdTvr));
  EXPECT_EQ(info[4], uint32_t(BoardIdTvr)) << "command 12's words from +16";
  EXPECT_EQ(info[5], 0x70430u);
  std::memset(info, 0, sizeof info);
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_INFO, nullptr, 0, info, 8, &got), STATUS_SUCCESS);
  EXPECT_EQ(info[1], 0x70430u) << "the information words are kept";

  // An empty boot stops the program, so even a 24-byte status request returns only the 12 identity
  // bytes.
  Ioctl(handle, IOCTL_QV_BOOT);
  ASSERT_EQ(Ioctl(handle, IOCTL_QV_GET_STATUS, nullptr, 0, words, 24, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 12u) << "a board that runs nothing gives its identity alone";
}
