// The play/record engine through its host calls and the ports' services,
// on one thread: play blocks with loops, chase and all notes off, recording
// with loop passes, conversion into logs, port filters and module loading.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "logs/qvMidRec/engine_private.h"
#include "logs/qvMidRec/tests/engine_fixture.h"

namespace {


// Each helper puts one view over [0, 1000000) at log offset 0 on a track, in a list of kind 0 for
// playing (TrackLog) or kind 1 for recording (RecordInto), so a log position equals a time-line
// position on that track.
class EngineTest : public MidiEngineTest {
 protected:
  // The log's events become what the play pump reads for that track once MidiBuildPlaylists runs.
  MidiLogHandle TrackLog(uint32_t track, const std::vector<MidiLogEvent>& events) {
    const MidiLogHandle log = MakeLog(0, events);
    MakeList(track, 0, {MidiView{0, 1000000, 0, log}});
    return log;
  }
  // A record view list on track over [0, 1000000) into a fresh log.
  MidiLogHandle RecordInto(uint32_t track) {
    const MidiLogHandle log = MakeLog(0);
    MakeList(track, 1, {MidiView{0, 1000000, 0, log}});
    return log;
  }
};

// Loop [1000, 2000) with finish 2000; the note at 1960 lasts 10, the one at 1020 lasts 100, and
// the controller at 500 lies before the loop start, so only the loop-chase list brings it back.
TEST_F(EngineTest, BlockAcrossTheLoopEndWrapsToTheLoopStart) {
  TrackLog(0, {Ev(500, kMidiControl, 7, 10), Note(1020, 62, 90, 100), Ev(1500, kMidiControl, 7, 20),
               Note(1960, 60, 100, 10)});
  MidiPort* port = MakePort(0, 1, 1);
  MidiSetSeamlessLoopParams(1, 1000, 2000, 2000);
  MidiBuildPlaylists();
  Drain(port);
  MidiStartPlayRec();

  uint64_t pos = 0;
  // Trace: p = 1950 < end, so m = 1950 and e = min(2050, 2000) = 2000; e reaches the end, so all
  // notes off is stamped 2000, the offset grows to 1000, and rest = 100 - 50 = 50 plays [1000,
  // 1050) shifted by 1000. A note-off is written as a note-on with velocity 0.
  const Block first = Read(port, 1950, 100, 512, &pos);
  const Block expected = {
      {1960, Msg(0x90, 60, 100)}, {1970, Msg(0x90, 60)},  // [1950, 2000) as they are
      {2000, AllNotesOff(0)},                              // the loop's end
      {2000, Msg(0xB0, 7, 10)},                            // the controllers at the loop start
      {2020, Msg(0x90, 62, 90)},                           // [1000, 1050) shifted by 1000
  };
  EXPECT_EQ(first, expected);
  EXPECT_EQ(pos, 1950u);

  // p = 2050 - 1000 = 1050, so [1050, 1150) holds only the release at 1120, stamped 1120 + 1000.
  const Block second = Read(port, 2050, 100, 512, &pos);
  EXPECT_EQ(pos, 1050u) << "the next block maps to loop position 1050";
  EXPECT_EQ(second, (Block{{2120, Msg(0x90, 62)}}));

  // Far past the loop: whole loops are skipped at once.
  const Block later = Read(port, 2050 + 10 * 1000 + 70, 10, 512, &pos);
  // p = 12120 - 1000 = 11120 lies past the end: wraps = (11120 - 2000) / 1000 + 1 = 10, so p
  // becomes 1120 and the offset 11000, and the release at 1120 is stamped 12120.
  EXPECT_EQ(pos, 1120u);
  EXPECT_EQ(later, (Block{{12120, Msg(0x90, 62)}}));
}

// The offset is subtracted from the block's position to find the time-line position and added back
// to every stamp.
TEST_F(EngineTest, TimeCodeOffsetShiftsTheBlockAndEveryStamp) {
  TrackLog(0, {Note(100, 60, 100, 10)});
  MidiPort* port = MakePort(0, 1, 1);
  MidiSetTimeCodeOffset(5000);
  MidiBuildPlaylists();
  Drain(port);
  MidiStartPlayRec();
  uint64_t pos = 0;
  // p = 5050 - 5000 = 50 and e = 150, so the note at 100 and its release at 110 come out stamped
  // 5100 and 5110; *blockPos receives 50.
  EXPECT_EQ(Read(port, 5050, 100, 512, &pos), (Block{{5100, Msg(0x90, 60, 100)}, {5110, Msg(0x90, 60)}}));
  EXPECT_EQ(pos, 50u);
}

// Omni from track 4 plays 12 tracks (room 16 - 4), so a stop silences channels 0..11; channel 5 is
// one track on channel index 4; a filter change asks for all 16 whatever the filter.
TEST_F(EngineTest, AllNotesOffOnTheRequestedChannels) {
  struct {
    const char* what;
    uint32_t first, count, channel;
    bool filterChange;  // else a stop
    std::vector<uint32_t> channels;
  } const cases[] = {
      {"stop, omni from track 4", 4, 16, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"stop, channel 5", 3, 16, 5, false, {4}},
      {"filter change", 3, 16, 5, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MidiPort* port = MakePort(0, 1, 1);
    // For a filter change the port is drained first, so the request left is the filter's own; in
    // the stop cases the filter's request is drained and the stop's is the one read.
    if (c.filterChange) {
      Drain(port);
      ASSERT_EQ(MidiSetPortFilter(port, c.first, c.count, c.channel), 1);
    } else {
      ASSERT_EQ(MidiSetPortFilter(port, c.first, c.count, c.channel), 1);
      Drain(port);
      MidiStopPlayRec();
    }
    const uint32_t n = static_cast<uint32_t>(c.channels.size());
    // With capacity below the channel count the pump returns before clearing the request, so the
    // request is still there for the next read.
    EXPECT_EQ(Read(port, 777, 64, n - 1), Block{}) << "too little room: nothing";
    Block expected;
    for (uint32_t ch : c.channels) expected.push_back({777, AllNotesOff(ch)});
    EXPECT_EQ(Read(port, 777, 64, n), expected) << "the request waited for room";
    // The pump clears the request with a compare-exchange on the value it served, so it is served
    // once.
    EXPECT_EQ(Read(port, 777, 64), Block{}) << "once only";
    MidiDeletePort(port);
    ports_.clear();
  }
}

// The port plays track 0 on channel 2, so its base channel index is 1 and every message reads as
// channel 1; the controller at 900 lies past 600 and the note ends at 530, so neither is chased.
TEST_F(EngineTest, PreparedStartChasesControllersOnceAtTheFirstBlock) {
  TrackLog(0, {Ev(10, kMidiControl, 7, 1), Ev(20, kMidiProgram, 0, 5), Note(30, 60, 100, 500),
               Ev(40, kMidiControl, 7, 2), Ev(900, kMidiControl, 7, 3)});
  MidiPort* port = MakePort(0, 1, 2);
  MidiBuildPlaylists();
  Drain(port);
  MidiPrepPlayBufs(600);
  // Chased even before the transport runs; stamped at the block's position.
  EXPECT_EQ(Read(port, 600, 0), (Block{{600, Msg(0xB1, 7, 2)}, {600, Msg(0xC1, 5)}}));
  // The first read cleared the pending flag while holding the chase list, so a second read finds
  // nothing to chase.
  EXPECT_EQ(Read(port, 600, 0), Block{});

  MidiPrepPlayBufs(5);  // nothing before 5: no chase
  EXPECT_EQ(Read(port, 5, 0), Block{});

  MidiPrepPlayBufs(600);
  MidiStopPlayRec();  // withdraws the chase list
  // With the chase list withdrawn, Acquire yields 0 and nothing is chased; only the stop's all
  // notes off on the port's single channel comes out.
  EXPECT_EQ(Read(port, 600, 0), (Block{{600, AllNotesOff(1)}}));
}

// Up to 16 tracks (one with a channel), ending at the sixteenth; from a
// first track of 17 on the room is not counted, so only the count limits.
TEST_F(EngineTest, FilterLimitsTracksToTheChannelsThereAre) {
  // For a first track of 0xFFFFFFFF the unsigned room is 16 - 0xFFFFFFFF = 17, just over 16, so
  // the count of 16 stands.
  struct {
    uint32_t first, count, channel, tracks;
  } const cases[] = {
      {0, 16, 0, 16}, {4, 16, 0, 12}, {15, 16, 0, 1},            {16, 16, 0, 0},
      {17, 16, 0, 16}, {17, 20, 0, 16}, {0xFFFFFFFFu, 16, 0, 16}, {40, 3, 0, 3},
      {3, 16, 5, 1},  {16, 1, 5, 0},  {17, 4, 5, 1},             {0, 0, 0, 0}, {2, 3, 0, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MidiPortTrackLimit(c.first, c.count, c.channel), c.tracks)
        << "first " << c.first << " count " << c.count << " channel " << c.channel;
  }
}

// Each track t holds one controller at 100 + t with value t, so a stamp shows which track played
// and the status byte which channel.
TEST_F(EngineTest, PortPlaysOnlyItsTracksOnItsChannels) {
  for (uint32_t t : {2u, 3u, 4u, 15u, 16u, 17u}) TrackLog(t, {Ev(100 + t, kMidiControl, 1, static_cast<int16_t>(t))});
  struct {
    const char* what;
    uint32_t first, count, channel;
    Block expected;
  } const cases[] = {
      {"channel 5 from track 3", 3, 16, 5, {{103, Msg(0xB4, 1, 3)}}},
      {"omni from track 4", 4, 16, 0, {{104, Msg(0xB0, 1, 4)}, {115, Msg(0xBB, 1, 15)}}},
      {"first track 16", 16, 16, 0, {}},
      {"first track 17", 17, 2, 0, {{117, Msg(0xB0, 1, 17)}}},
  };
  // The transport runs before any port exists; ports made in the loop stay alive until the
  // fixture's teardown.
  MidiStartPlayRec();
  for (const auto& c : cases) {
    // Omni from track 4 is limited to tracks 4..15 on channel indices 0..11, so track 15 appears
    // as 0xBB and track 16 is left out; from track 17 the room does not limit, and track 17 plays
    // on channel index 0.
    MidiPort* port = MakePort(c.first, c.count, c.channel);
    Drain(port);
    EXPECT_EQ(Read(port, 0, 1000), c.expected) << c.what;
  }
}

// Loop [1000, 2000) with finish 4000: length 1000, span 3000, passes 3, so the pass bits are
// 0b111.
TEST_F(EngineTest, LoopRecordingReplacesEachPassWhenItComesRoundAgain) {
  const MidiLogHandle log = RecordInto(0);
  MidiPort* port = MakePort(0, 1, 1);
  MidiSetSeamlessLoopParams(1, 1000, 2000, 4000);  // three passes
  MidiStartPlayRec();
  const auto cc = [](uint64_t at, uint32_t v) { return MipMidiEvent{at, Msg(0xB0, 7, v)}; };
  EXPECT_EQ(Record(port, {cc(1100, 1), cc(2100, 2), cc(3100, 3), {3500, Msg(0x90, 60, 100)}}), 4u);
  // Past the finish the recording starts again at the loop start (offset
  // 3000): each pass reached again loses what it held.
  EXPECT_EQ(Record(port, {cc(4100, 4)}), 1u);
  // The event at 4100 gives p = 1100 after one wrap (offset 3000) and sets all three pass bits;
  // pass 0 is cleared, removing the value 1 at 1100. The event at 5200 gives p = 2200, so pass 1
  // is cleared, removing the 2100 event; pass 2 keeps 3100 and the note.
  EXPECT_EQ(Record(port, {cc(5200, 5)}), 1u);
  MidiStopPlayRec();
  MidiConvertRecordlistsIntoLogs(0);
  const std::vector<MidiLogEvent> expected = {
      Ev(1100, kMidiControl, 7, 4), Ev(2200, kMidiControl, 7, 5), Ev(3100, kMidiControl, 7, 3),
      Note(3500, 60, 100, 500),  // never released: ends at the loop finish
  };
  EXPECT_EQ(Stored(log), expected);
}

// The two cases show the unreleased note ending at whichever comes first: the end of the last
// block played or the end location.
TEST_F(EngineTest, UnreleasedNoteEndsWhereThePlayingEnded) {
  struct {
    uint32_t playRecEnd;
    uint32_t length;
  } const cases[] = {{5000, 500}, {800, 300}};
  for (const auto& c : cases) {
    const MidiLogHandle log = RecordInto(0);
    MidiPort* port = MakePort(0, 1, 1);
    MidiSetTimeCodeOffset(100);
    MidiSetPlayRecEndLoc(c.playRecEnd);
    MidiStartPlayRec();
    // blockEnd is 100 + 1000 = 1100, which is 1000 once the time-code offset of 100 is removed;
    // recorded positions lose the same 100, so 600 becomes 500.
    Read(port, 100, 1000);  // the last block played ends at 1000 on the time line
    EXPECT_EQ(Record(port, {{600, Msg(0x90, 60, 100)}, {700, Msg(0xB0, 1, 1)}}), 2u);
    MidiStopPlayRec();
    MidiConvertRecordlistsIntoLogs(0);
    // A length of 500 ends the note at 1000, the block's end; a length of 300 ends it at the end
    // location 800.
    EXPECT_EQ(Stored(log), (std::vector<MidiLogEvent>{Note(500, 60, 100, c.length), Ev(600, kMidiControl, 1, 1)}))
        << "end location " << c.playRecEnd;
    MidiDeleteAllViewLists(1);
    MidiDeletePort(port);
    ports_.clear();
  }
}

TEST_F(EngineTest, DiscardEmptiesTheRecordListsAndWritesNothing) {
  const MidiLogHandle log = RecordInto(0);
  MidiPort* port = MakePort(0, 1, 1);
  MidiStartPlayRec();
  Record(port, {{10, Msg(0xB0, 7, 1)}, {20, Msg(0xB0, 7, 2)}});
  // Converting with 1 empties the record lists without writing; the conversion with 0 after it
  // then finds nothing to store.
  MidiConvertRecordlistsIntoLogs(1);
  MidiConvertRecordlistsIntoLogs(0);
  EXPECT_EQ(Count(log), 0);
}

// Track 5's views are [0, 100) at log offset 0 and [200, 300) at log offset 1000, so a message at
// 250 lands at 250 - 200 + 1000 = 1050.
TEST_F(EngineTest, RecordedMessagesGoToTheViewsOfTheirChannelsTrack) {
  const MidiLogHandle track3 = RecordInto(3);
  const MidiLogHandle track5 = MakeLog(0);
  MakeList(5, 1, {MidiView{0, 100, 0, track5}, MidiView{200, 100, 1000, track5}});
  // Channel index c maps to track 3 + c, so 0xB2 goes to track 5 and 0xB1 to track 4.
  MidiPort* port = MakePort(3, 16, 0);  // tracks 3.. on channels 1..
  MidiStartPlayRec();
  Record(port, {{10, Msg(0xB0, 1, 1)},    // channel 1: track 3
                {20, Msg(0xB2, 1, 2)},    // channel 3: track 5, first view
                {150, Msg(0xB2, 1, 3)},   // between the views: nowhere
                {250, Msg(0xB2, 1, 4)},   // second view, log position 1050
                {30, Msg(0xB1, 1, 5)}});  // channel 2: track 4 has no record list
  MidiConvertRecordlistsIntoLogs(0);
  EXPECT_EQ(Stored(track3), (std::vector<MidiLogEvent>{Ev(10, kMidiControl, 1, 1)}));
  EXPECT_EQ(Stored(track5), (std::vector<MidiLogEvent>{Ev(20, kMidiControl, 1, 2), Ev(1050, kMidiControl, 1, 4)}));
}

// The record pump counts nothing while stopped, nothing while it cannot take the record lock, and
// nothing for a null port.
TEST_F(EngineTest, RecordPumpTakesNothingStoppedOrWhileTheHostConverts) {
  const MidiLogHandle log = RecordInto(0);
  MidiPort* port = MakePort(0, 1, 1);
  const Block one = {{10, Msg(0xB0, 7, 1)}};
  EXPECT_EQ(Record(port, one), 0u) << "stopped";
  MidiStartPlayRec();
  {
    // The host converting on its own thread (a critical section lets its
    // owner in again, so the holder must be another thread).
    std::atomic<int> step{0};
    // The step handshake holds the lock until the pump has been tried: 1 means the lock is held, 2
    // lets the thread release it.
    std::thread host([&] {
      MidiOsLockEnter(port->recordLock);
      step.store(1);
      while (step.load() != 2) std::this_thread::yield();
      MidiOsLockLeave(port->recordLock);
    });
    while (step.load() != 1) std::this_thread::yield();
    EXPECT_EQ(Record(port, one), 0u) << "record lock held";
    step.store(2);
    host.join();
  }
  EXPECT_EQ(Record(port, one), 1u);
  EXPECT_EQ(MidiRecordEvents(nullptr, one.data(), 1), 0u);
  MidiConvertRecordlistsIntoLogs(0);
  EXPECT_EQ(Count(log), 1);
}

// The first block-full of messages uses up the spare carved at start-up and queues a request; the
// slot stays 0 until the allocator thread carves another block.
TEST_F(EngineTest, RecordNodesComeFromSpareBlocksTheAllocatorPrepares) {
  MidiPort* port = MakePort(0, 1, 1);
  MidiStartPlayRec();
  Block block;
  for (uint32_t i = 0; i < kPlayNodesPerBlock; ++i) block.push_back({i, Msg(0xB0, 7, i & 0x7F)});
  ASSERT_EQ(Record(port, block), kPlayNodesPerBlock);
  // Taking the first spare block asked for the next one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The allocator runs on its own thread, so the test polls the slot rather than assuming when the
  // block arrives.
  while (Engine().spare.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(Engine().spare.load(), 0u);
  ASSERT_EQ(Record(port, block), kPlayNodesPerBlock);
  MidiPortInfo info{};
  ASSERT_EQ(MidiGetPortInfo(port, &info), 1);
  EXPECT_EQ(info.recorded, 2 * kPlayNodesPerBlock);
}

// The heap may grow by one block, the spare carved when the first port came up, so every later
// carve fails.
TEST_F(EngineTest, RecordedMessagesAreDroppedWhenNoNodeCanBeHad) {
  // One block of play nodes: the first spare block, and no more.
  MidiSetHeapBlockLimit(MidiHeapKind::kPlayNodes, 1);
  MidiPort* port = MakePort(0, 1, 1);
  MidiStartPlayRec();
  Block block;
  for (uint32_t i = 0; i < kPlayNodesPerBlock + 10; ++i) block.push_back({i, Msg(0xB0, 7, 1)});
  // The return counts every message offered, dropped ones included; only the port info shows that
  // 10 found no node.
  EXPECT_EQ(Record(port, block), kPlayNodesPerBlock + 10);
  MidiPortInfo info{};
  ASSERT_EQ(MidiGetPortInfo(port, &info), 1);
  EXPECT_EQ(info.recorded, kPlayNodesPerBlock);
}

TEST_F(EngineTest, PortCallsRefuseWhatIsNotAPort) {
  MidiPort* port = MakePort(0, 1, 1);
  // An address 8 bytes into a real port is not in the port chain, so every call that checks the
  // chain refuses it.
  MidiPort* stranger = reinterpret_cast<MidiPort*>(reinterpret_cast<uintptr_t>(port) + 8);
  EXPECT_EQ(MidiDeletePort(stranger), 0);
  EXPECT_EQ(MidiSetPortFilter(stranger, 0, 1, 1), 0);
  EXPECT_EQ(MidiSetPortFilter(port, 0, 1, 17), 0) << "no channel 17";
  uint64_t pos = 0;
  MipMidiEvent out[1];
  EXPECT_EQ(MidiReadBlock(nullptr, &pos, 10, out, 1), 0u);
  EXPECT_EQ(MidiReadBlock(port, nullptr, 10, out, 1), 0u);
}

// ---- Module loading ----

// Fake module files: each name selects a set of entry points.
struct FakeModules {
  std::vector<std::string> loaded;
  std::vector<std::string> unloaded;
  std::vector<uint32_t> connected;  // indices passed to connect
  int disconnects = 0;
  std::vector<std::pair<uint32_t, uint32_t>> enables;
};
// Module handles are 1-based indices into gNames: FakeLoad returns the list's size after
// appending, and FakeBind and FakeUnload subtract 1.
FakeModules* gFake = nullptr;
std::vector<std::string> gNames;

// Checks what the engine passes every module, then reports the version given by the wrapper that
// was bound.
int32_t QVMIV_CALLBACK Connect(uint32_t index, const MIPHOSTFUNCS* host, MIPMODINFO* info, uint32_t tracks,
                               uint32_t flag, uint32_t version) {
  gFake->connected.push_back(index);
  EXPECT_EQ(host->size, 24u);
  EXPECT_EQ(tracks, 128u);
  EXPECT_EQ(flag, 0u);
  *info = MIPMODINFO{12, 0, version};
  return 1;
}
int32_t QVMIV_CALLBACK Connect100(uint32_t i, const MIPHOSTFUNCS* h, MIPMODINFO* m, uint32_t t, uint32_t f) {
  return Connect(i, h, m, t, f, 100);
}
int32_t QVMIV_CALLBACK Connect101(uint32_t i, const MIPHOSTFUNCS* h, MIPMODINFO* m, uint32_t t, uint32_t f) {
  return Connect(i, h, m, t, f, 101);
}
int32_t QVMIV_CALLBACK Disconnect() {
  ++gFake->disconnects;
  return 1;
}
int32_t QVMIV_CALLBACK Enable(uint32_t element, uint32_t enable) {
  gFake->enables.push_back({element, enable});
  return 1;
}

// A handle of 0 is the load failure, so broken.dll is never recorded as loaded.
uintptr_t FakeLoad(void*, const char* path) {
  if (std::string(path) == "broken.dll") return 0;
  gFake->loaded.push_back(path);
  gNames.push_back(path);
  return gNames.size();
}
// v101.dll binds the version-101 connect; noenable.dll lacks the input-enable entry, and every
// other file has all three.
void* FakeBind(void*, uintptr_t module, const char* name) {
  const std::string& file = gNames[module - 1];
  const std::string n = name;
  if (n == "_QVMIP_ConnectModule@20") {
    return file == "v101.dll" ? reinterpret_cast<void*>(Connect101) : reinterpret_cast<void*>(Connect100);
  }
  if (n == "_QVMIP_DisconnectModule@0") return reinterpret_cast<void*>(Disconnect);
  if (n == "_QVMIP_EnableMidiMsgInput@8") return file == "noenable.dll" ? nullptr : reinterpret_cast<void*>(Enable);
  return nullptr;
}
void FakeUnload(void*, uintptr_t module) { gFake->unloaded.push_back(gNames[module - 1]); }

class ModuleTest : public MidiEngineTest {
 protected:
  void SetUp() override {
    MidiEngineTest::SetUp();
    gFake = &fake_;
    gNames.clear();
  }
  void TearDown() override {
    MidiEngineTest::TearDown();
    gFake = nullptr;
  }
  uint32_t Load(std::vector<const char*> files) {
    return MidiLoadModules(MipLoader{nullptr, FakeLoad, FakeBind, FakeUnload}, files.data(),
                           static_cast<uint32_t>(files.size()));
  }
  FakeModules fake_;
};

// Order: a kept, v101 connected then disconnected and unloaded, noenable unloaded without a
// connect, broken never loaded, b to e kept; with five kept, f is not opened.
TEST_F(ModuleTest, OnlyModulesOfVersion100WithEveryEntryPointStayAndAtMostFive) {
  EXPECT_EQ(Load({"a.dll", "v101.dll", "noenable.dll", "broken.dll", "b.dll", "c.dll", "d.dll", "e.dll", "f.dll"}),
            5u);
  EXPECT_EQ(fake_.loaded, (std::vector<std::string>{"a.dll", "v101.dll", "noenable.dll", "b.dll", "c.dll",
                                                     "d.dll", "e.dll"}))
      << "the sixth good file is not even opened";
  // Each connect receives the count of modules kept plus one, so v101 and then b both receive 2.
  EXPECT_EQ(fake_.connected, (std::vector<uint32_t>{1, 2, 2, 3, 4, 5})) << "indices count modules kept";
  EXPECT_EQ(fake_.disconnects, 1) << "only the module of version 101, which was connected";
  EXPECT_EQ(fake_.unloaded, (std::vector<std::string>{"v101.dll", "noenable.dll"}));

  EXPECT_EQ(MidiQuit(), 1);
  // Quitting unloads the five kept modules, bringing the unloaded total to 7.
  EXPECT_EQ(fake_.unloaded.size(), 7u);
  EXPECT_EQ(fake_.disconnects, 1) << "quitting does not disconnect";
  EXPECT_EQ(MidiModuleCount(), 0u);
}

// Track 5 has a record list and lies in the first port's tracks 2..5; track 6 has only a play
// list; the third port names module 3, which was never loaded.
TEST_F(ModuleTest, RecordEnableTellsEachPortsModule) {
  Load({"a.dll"});
  MidiPort* withList = MidiCreatePort(1, 41);
  MidiPort* without = MidiCreatePort(1, 42);
  MidiPort* noModule = MidiCreatePort(3, 43);
  ports_ = {withList, without, noModule};
  MidiSetPortFilter(withList, 2, 4, 0);  // tracks 2..5
  MidiSetPortFilter(without, 6, 1, 1);
  MidiSetPortFilter(noModule, 5, 1, 1);
  MakeList(5, 1);
  MakeList(5, 0);
  MakeList(6, 0);  // a play list does not enable recording
  MidiSetRecordEnable();
  // Only ports whose module is loaded are told, each with its element and 1 or 0 for whether one
  // of its tracks has a record list.
  EXPECT_EQ(fake_.enables, (std::vector<std::pair<uint32_t, uint32_t>>{{41, 1}, {42, 0}}));
}

}  // namespace
