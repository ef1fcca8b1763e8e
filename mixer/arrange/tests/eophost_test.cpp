// The external module host against a fixture arrangement over real Take
// files: the module scan, every service slot with its error codes, and
// whole runs of the time module (linked Parts cut alike, undo, a failed or
// aborted run leaving the arrangement and the Take folder as they were).
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "edit_fixture.h"
#include "mixer/arrange/eophost.h"
#include "mixer/model/options.h"
#include "mixer/arrange/partcmds.h"
#include "mixer/arrange/procdrv.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/takeio.h"
#include "mixer/model/undo.h"
#include "timemodule/tmmodule.h"

namespace fs = std::filesystem;

namespace {

// ---- In-process modules ----

struct FakeModule {
  // Reported by FakeGetModuleInfo as the module's version; the scan test gives one module 101
  // instead and sees it freed, so a module meant to be kept needs 102.
  uint32_t version = 102;
  // Reported by FakeGetModuleInfo as the module's revision; no test here changes it.
  uint32_t revision = 8;
  // Each pair becomes one plug-in record: the vector's size is the ProcessCount FakeGetModuleInfo
  // reports, and FakeGetPlugInInfo serves entry index as Kind and ProcessId.
  std::vector<std::pair<uint32_t, uint32_t>> processes;  // {kind, id}
  // When set, Bind gives no address for the plug-in info entry; the scan test's M2 carries it and
  // ends up among the freed modules.
  bool missingEntry = false;
};
// Keyed by bare file name, the form TestPlatform::Load cuts from the path it is handed; a name
// absent here fails to load.
std::map<std::string, FakeModule> g_modules;
// g_loaded gets every name Load is asked for, found or not; g_freed gets the name of each module
// passed to Free, in call order.
std::vector<std::string> g_loaded, g_freed;
// Set by FakeProcess to the table it was last called with.
const EOPHOSTFUNCS* g_host = nullptr;
// The body of every process run: FakeProcess forwards index, flag and table to it, and with none
// installed a run reports 0. SetUp clears it so a hook never outlives its test.
std::function<int32_t(uint32_t, uint32_t, const EOPHOSTFUNCS*)> g_process;

// Every fake module answers through these three, reading the module last
// bound (the test loads one at a time).
FakeModule* g_bound = nullptr;
// Answers from g_bound, so it must be called after the Load of the module in question;
// ProcessCount for the time module is 3. It always reports success.
int32_t EOP_CALL FakeGetModuleInfo(EOPMODINFO* info) {
  info->Revision = g_bound->revision;
  info->Version = g_bound->version;
  info->ProcessCount = static_cast<uint32_t>(g_bound->processes.size());
  return 1;
}
std::vector<FakeModule*> g_byModule;  // kept modules, in order
// Declared ahead because TestPlatform::Bind takes its address before the definition further down,
// which needs g_only.
int32_t EOP_CALL FakeGetPlugInInfo(uint32_t index, EOPPLUGININFO* info);
// The window handle is dropped; the host table is kept in g_host and the call goes to g_process.
int32_t EOP_CALL FakeProcess(uint32_t index, uintptr_t window, uint32_t flag, const EOPHOSTFUNCS* host) {
  g_host = host;
  return g_process ? g_process(index, flag, host) : 0;
}

// Serves the host's platform calls from the globals above: ListModules returns names whatever
// folder is asked, Load resolves a file name in g_modules, Bind hands out the three entry points,
// and Free and the window calls leave records the tests check.
class TestPlatform : public EopPlatform {
 public:
  std::vector<std::string> names;
  std::vector<std::string> ListModules(const std::string&) override { return names; }
  void* Load(const std::string& path) override {
    // For "C:\\Mods\\M0.DLL" the cut starts after the last backslash and gives "M0.DLL"; a path
    // with no backslash makes find_last_of return npos, and npos + 1 wraps to 0, keeping the whole
    // string.
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    g_loaded.push_back(name);
    auto it = g_modules.find(name);
    // NOTAMODULE.DLL takes this exit: it is still recorded in g_loaded, but g_bound keeps the
    // module bound before it.
    if (it == g_modules.end()) return nullptr;
    g_bound = &it->second;
    return &it->second;
  }
  // Entry names carry the stdcall decoration, the byte count of the arguments after the @: one
  // pointer (4), two 32-bit values (8), four (16). Any other name gets nullptr.
  void* Bind(void* lib, const char* name) override {
    auto* m = static_cast<FakeModule*>(lib);
    if (std::string(name) == "_QVEOP_GetModuleInfo@4") return reinterpret_cast<void*>(&FakeGetModuleInfo);
    if (std::string(name) == "_QVEOP_GetPlugInInfo@8") return m->missingEntry ? nullptr : reinterpret_cast<void*>(&FakeGetPlugInInfo);
    if (std::string(name) == "_QVEOP_Process@16") return reinterpret_cast<void*>(&FakeProcess);
    return nullptr;
  }
  // Load returned the address of a map value, so comparing addresses finds the name again; an
  // address not in g_modules records nothing.
  void Free(void* lib) override {
    for (auto& [n, m] : g_modules)
      if (&m == lib) g_freed.push_back(n);
  }
  // Logged so tests can look for the call, as the stretch run does for EnableWindows(0).
  void EnableWindows(int e) override { FakeLog("EnableWindows(%d)", e); }
  // What ToolMenu returns; -1 picks nothing, and the runner test sets 1 to pick the second
  // process.
  int toolMenuPick = -1;
  // Logs button and position but not the window, e.g. "ToolMenu(1, 10, 20)".
  int ToolMenu(int button, uintptr_t, int x, int y) override {
    FakeLog("ToolMenu(%d, %d, %d)", button, x, y);
    return toolMenuPick;
  }
};

// The plug-in records come from the one module the tests keep.
FakeModule* g_only = nullptr;
// Reads g_only, not g_bound, and reports 0 while no module is kept or when index is past the last
// pair. The name is cut to the field's size by snprintf, e.g. "Process 2".
int32_t EOP_CALL FakeGetPlugInInfo(uint32_t index, EOPPLUGININFO* info) {
  if (g_only == nullptr || index >= g_only->processes.size()) return 0;
  info->Kind = g_only->processes[index].first;
  info->ProcessId = g_only->processes[index].second;
  std::snprintf(info->Name, sizeof info->Name, "Process %u", index);
  return 1;
}

// The time module behind a test UI: a fixed length from its dialog, the
// blocks run at once, an abort after some blocks.
class RunUi : public tmod::TmUi {
 public:
  // Returned by every ParamDialog call whatever the parameters; the stretch test's 50000 comes
  // back as both Parts' new length, while the rate conversion test leaves it 0.
  int32_t answer = 0;
  // Pump reports 1 on the call whose count equals this; the default -1 is never reached, and 1
  // aborts at the first pump.
  int abortAfter = -1;
  int pumps = 0;
  // Texts the module shows; the stretch test prints the first one when its run fails.
  std::vector<std::string> messages;
  int32_t ParamDialog(tmod::TmParams&, const std::string&) override { return answer; }
  void Message(const std::string& text, const std::string&) override { messages.push_back(text); }
  // Processes every block inside this call, passing this object so each block goes through Pump
  // and can be aborted.
  int32_t Progress(const tmod::TmRun& run, const EOPHOSTFUNCS& host) override {
    return tmod::TmProcessBlocks(run, host, *this);
  }
  // The count is raised before the comparison, so pumps also tells how many pumps ran before an
  // abort.
  int Pump() override { return ++pumps == abortAfter; }
};

// Each test gets an arrangement with src and proc folders, the fixture platform installed and the
// host table in h; the helpers build Takes and Parts and read results back by handle.
class EopHost : public FolderFixture {
 protected:
  TestPlatform platform;
  void SetUp() override {
    EditFixture::SetUp();
    MakeFolder("eophost_", {"src", "proc"}, "proc");
    // 40884 is the audio setting the purge test's first case uses to keep every Take, so runs in
    // the other tests do not recycle Audio Takes that lose their last Part.
    ProcOpts().delUnRefATk = 40884;
    // The module globals live at file scope, so each test starts them empty.
    g_modules.clear();
    g_loaded.clear();
    g_freed.clear();
    g_process = nullptr;
    EopSetPlatform(&platform);
    // GetInfo code 0 reads this rate back as 48000.
    Settings().SampleRate = 48000;
    // The table pointer is taken once; tests call every service through it.
    h = &EopHostFuncs();
  }
  void TearDown() override {
    // Modules go before the platform: freeing calls the platform's Free, which is how the scan
    // test sees g_freed grow.
    EopFreeModules();
    EopSetPlatform(nullptr);
    // Cleared so a later test's scan sees no plug-in records from this one.
    g_only = nullptr;
    FolderFixture::TearDown();
  }
  // One time module with its three processes, loaded.
  void LoadTimeModule() {
    // One module named QVEOLP1.DLL at version 102 and revision 8, with three processes of kind 2
    // and ids 200, 201 and 202.
    g_modules["QVEOLP1.DLL"] = FakeModule{102, 8, {{2, 200}, {2, 201}, {2, 202}}};
    platform.names = {"QVEOLP1.DLL"};
    ASSERT_EQ(EopScanModules("C:\\Mods\\"), 1);
    // The plug-in records are served only from here on; the scan itself ran with g_only still
    // null.
    g_only = &g_modules["QVEOLP1.DLL"];
  }
  // A 24-bit Audio Take of n samples whose sample i is fn(i) (32-bit words).
  template <typename F> uint32_t Source(const char* name, uint32_t n, F fn, uint32_t bps = 3) {
    uint32_t error = 0;
    // The Take goes in the src folder with bps bytes a sample and n samples at 48000, named name;
    // a creation error lands in error and is printed with the failed check.
    TakeRec* t = TakeCreateAudio((ModelPath(root_ / "src") + "\\").c_str(), bps, n, 0, 48000, 0, 1, name, "", nullptr,
                                 nullptr, &error);
    EXPECT_NE(t, nullptr) << error;
    std::vector<uint32_t> ring(n);
    // scratch gets four bytes per sample, room for the widest 32-bit sample form.
    std::vector<uint8_t> scratch(size_t{n} * 4);
    // Each word is fn(i); with Plain's i << 8, sample 10 reads back as 2560 (10 << 8), as the Take
    // test checks.
    for (uint32_t i = 0; i < n; ++i) ring[i] = static_cast<uint32_t>(fn(static_cast<int32_t>(i)));
    EXPECT_EQ(TakeWriteSamples(t, 0, static_cast<int32_t>(n), ring.data(), n, 0, scratch.data()), 1);
    // Returns the Take's reference number, the value Parts and host calls use.
    return TakeRef(t);
  }
  uint32_t Plain(const char* name, uint32_t n) {
    // The index shifted into the upper 24 bits of the word, so every sample differs and reads back
    // exactly.
    return Source(name, n, [](int32_t i) { return i << 8; });
  }
  // Handles are indices plus one so that 0 can mean no Part, as the walking calls return it; a
  // Part at index 4 has handle 5.
  uint32_t AddPart(uint32_t track, int32_t start, int32_t offset, int32_t length, uint32_t take,
                   uint32_t flags = kPartSelected) {
    PartRec p = NewPart(start, length, take, kTakeAudio, flags);
    p.Offset = offset;
    return Add(track, p) + 1;  // the handle
  }
  // Turns a handle back into the fixture's index; handle 0 must not be passed.
  PartRec& H(uint32_t handle) { return P(handle - 1); }
  // Paths are relative to root_/sub with forward slashes, which is how the purge test can match
  // the "qvReBin/" prefix on any platform.
  std::set<std::string> Files(const char* sub) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_ / sub))
      if (e.is_regular_file()) names.insert(fs::relative(e.path(), root_ / sub).generic_string());
    return names;
  }
  // Reads the whole Take as 32-bit words and returns them signed, its length taken from the Take's
  // own length attribute.
  std::vector<int32_t> Samples(uint32_t take) {
    TakeRec* t = TakeFromRef(take);
    const uint32_t n = static_cast<uint32_t>(TakeGetAttr(t, kTakeAttrLength));
    std::vector<uint32_t> ring(n);
    std::vector<uint8_t> scratch(size_t{n} * 4);
    TakeReadSamples(t, 0, static_cast<int32_t>(n), ring.data(), n, 0, scratch.data());
    return std::vector<int32_t>(ring.begin(), ring.end());
  }
  const EOPHOSTFUNCS* h = nullptr;
};

TEST_F(EopHost, ScanKeepsThirtyTwoModulesOfVersion102) {
  // Thirty-six modules with one process each, all valid except M1 at version 101 and M2 without
  // the plug-in info entry.
  for (int i = 0; i < 36; ++i) {
    const std::string name = "M" + std::to_string(i) + ".DLL";
    FakeModule m{102, 8, {{1, 300}}};
    if (i == 1) m.version = 101;
    if (i == 2) m.missingEntry = true;
    g_modules[name] = m;
    platform.names.push_back(name);
  }
  // Put before M3, so loads run M0, M1, M2, NOTAMODULE, M3 and on; the 35 texts are M0..M33 (34)
  // plus the unloadable name.
  platform.names.insert(platform.names.begin() + 3, "NOTAMODULE.DLL");
  Host().Reset();
  // Kept are M0 and M3..M33, 1 + 31 = 32; M34 and M35 are never even loaded.
  EXPECT_EQ(EopScanModules("C:\\Mods\\"), 32);
  // Each file tried is named on the start-up window as it loads.
  ASSERT_EQ(Host().startupTexts.size(), 35u);
  EXPECT_EQ(Host().startupTexts[0], "Loading Exvora library M0.DLL...");
  EXPECT_EQ(Host().startupTexts[3], "Loading Exvora library NOTAMODULE.DLL...");
  // One process per module, so 32 plug-ins in all.
  EXPECT_EQ(EopPlugInCount(), 32);
  // Loaded until 32 were kept: M0, M3..M33 (M1 and M2 freed), nothing after.
  EXPECT_EQ(g_loaded.back(), "M33.DLL");
  EXPECT_EQ(g_freed, (std::vector<std::string>{"M1.DLL", "M2.DLL"}));
  int index = -1;
  // Plug-in 5 is the single process of the sixth kept module, so its index there is 0; 32 is one
  // past the last plug-in.
  EXPECT_EQ(EopFindPlugIn(5, &index), 5);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(EopFindPlugIn(32, &index), -1);
  EopFreeModules();
  // The 32 kept modules freed now plus M1 and M2 freed during the scan make 34.
  EXPECT_EQ(g_freed.size(), 34u);
  EXPECT_EQ(EopPlugInCount(), 0);
}

TEST_F(EopHost, TableAndErrorTexts) {
  // The size word matches the struct, and each of the kEopHostSlots pointers from GetInfo on is
  // set; the walk treats the slots as one array of pointers.
  EXPECT_EQ(h->Size, sizeof(EOPHOSTFUNCS));
  const void* const* slots = reinterpret_cast<const void* const*>(&h->GetInfo);
  for (int i = 0; i < kEopHostSlots; ++i) EXPECT_NE(slots[i], nullptr) << i;
  char text[80];
  // Each known code has its text; 0 gets a text of its own, and codes with none, such as -6 and
  // -10000, share the unspecified one. ErrorText itself returns 0.
  const std::pair<int32_t, const char*> texts[] = {
      {-20, "Some Parts could not be crossfaded!"},
      {-19, "Parts on the same layer cannot overlap!"},
      {-16, "Function only supported on Parts that have Audio Take references!"},
      {-15, "Not allowed during playback!"},
      {-14, "No (valid) recording/processing folder available!"},
      {-13, "Not enough space on disk!"},
      {-11, "Maximum number of Parts reached!"},
      {-10, "Some Parts could not be Multi-Channel Linked!"},
      {-9, "Timelocked Part(s) cannot be moved in time, slipped or deleted!"},
      {-8, "Internal code error: invalid Audio Take reference!"},
      {-7, "Parts cannot be dropped out of range!"},
      {-4, "Internal code error: invalid parameter!"},
      {-3, "Internal code error: unknown infocode!"},
      {-2, "Internal code error: invalid handle!"},
      {-1, "Heap alloc failed!"},
      {0, "Internal code error: no error!"},
      {-6, "Unspecified error!"},
      {-10000, "Unspecified error!"},
  };
  for (auto [code, want] : texts) {
    EXPECT_EQ(h->ErrorText(code, text, sizeof text), 0);
    EXPECT_STREQ(text, want) << code;
  }
  // Only the start of this text is checked.
  h->ErrorText(-5, text, sizeof text);
  EXPECT_EQ(std::string(text).rfind("A name cannot contain any of the folowing characters:", 0), 0u);
  // Eight bytes hold seven letters and the terminator.
  h->ErrorText(-13, text, 8);  // cut to the buffer
  EXPECT_STREQ(text, "Not eno");
  // A reserved slot answers with the unknown-code result.
  EXPECT_EQ(h->Reserved16(), kEopUnknownCode);
}

TEST_F(EopHost, ProjectInformation) {
  // Settings that the GetInfo codes below read back, one or two words each.
  Settings().Tempo = 13050;
  Settings().MeterNum = 3;
  Settings().MeterDen = 8;
  Settings().CurFrameRate = kFr25;
  // 48000 × 3600 samples is one hour at the 48000 rate, so code 1 reports Hours 1; kFr25 is
  // reported as frame type 1.
  Settings().TcOffset = 48000 * 3600;
  Locs().LeftLoc = 10;
  Locs().RightLoc = 20;
  ProcOpts().rec24Bit = 0;
  // Two words, since code 8 fills both: meter numerator, then denominator.
  uint32_t w[2] = {};
  const std::pair<uint32_t, uint32_t> words[] = {{0, 48000}, {2, 256}, {3, 0x7fff05fe}, {4, 1}, {5, 192},
                                                 {6, 1},     {7, 13050}, {10, 1},     {12, 10}, {13, 20}, {15, 16}};
  for (auto [code, want] : words) {
    ASSERT_EQ(h->GetInfo(code, w), 0) << code;
    EXPECT_EQ(w[0], want) << code;
  }
  ASSERT_EQ(h->GetInfo(8, w), 0);
  EXPECT_EQ(w[0], 3u);
  EXPECT_EQ(w[1], 8u);
  EopTimeCode tc{};
  ASSERT_EQ(h->GetInfo(1, &tc), 0);
  EXPECT_EQ(tc.Hours, 1);
  EXPECT_EQ(tc.FrameType, 1);
  // Code 16 is unknown.
  EXPECT_EQ(h->GetInfo(16, w), kEopUnknownCode);

  // Slot 17: the project rate and the time-code start.
  EXPECT_EQ(h->SetProjectTime(0, 12345), kEopBadParam);
  // Rate 12345 is refused; 44100 is accepted and applied at once.
  EXPECT_EQ(h->SetProjectTime(0, 44100), 0);
  EXPECT_EQ(Settings().SampleRate, 44100u);
  // Frame type 6 is refused; with type 0 it becomes kFr24, and the 2 in the third field becomes
  // 88200, which is 2 × 44100 at the rate just set.
  EopTimeCode start{0, 0, 2, 0, 0, 6};
  EXPECT_EQ(h->SetProjectTime(1, reinterpret_cast<uintptr_t>(&start)), kEopBadParam);
  start.FrameType = 0;
  EXPECT_EQ(h->SetProjectTime(1, reinterpret_cast<uintptr_t>(&start)), 0);
  EXPECT_EQ(Settings().CurFrameRate, uint32_t{kFr24});
  EXPECT_EQ(Settings().TcOffset, 88200u);
  // Code 2 is unknown to this slot.
  EXPECT_EQ(h->SetProjectTime(2, 0), kEopUnknownCode);
}

TEST_F(EopHost, WalkingParts) {
  // Ten thousand samples, enough for every Part below.
  const uint32_t take = Plain("T", 10000);
  const uint32_t a = AddPart(3, 0, 0, 100, take);          // ends before 500
  const uint32_t b = AddPart(3, 200, 0, 100, take, 0);     // unselected
  const uint32_t c = AddPart(5, 0, 0, 100, take, 0);       // later track, unselected
  const uint32_t d = AddPart(6, 0, 0, 100, take);          // later track, selected
  uint32_t out = 99;
  EopTrackLoc at{3, 500};
  // a ends at 100 and b at 300, both before 500, so the search leaves track 3; with mode 1 it
  // passes unselected c on track 5 and stops at d on track 6.
  EXPECT_EQ(h->PartAtLoc(&at, 1, &out), 0);
  EXPECT_EQ(out, d);
  EXPECT_EQ(h->PartAtLoc(&at, 0, &out), 0);
  EXPECT_EQ(out, c);
  // 50 lies inside a, so a is found on its own track.
  at.Position = 50;
  EXPECT_EQ(h->PartAtLoc(&at, 0, &out), 0);
  EXPECT_EQ(out, a);
  // Track 256, a negative track and EndOfTime as a position are refused, as is mode 2 below.
  for (EopTrackLoc bad : {EopTrackLoc{256, 0}, EopTrackLoc{-1, 0}, EopTrackLoc{0, EndOfTime}})
    EXPECT_EQ(h->PartAtLoc(&bad, 0, &out), kEopBadParam);
  EXPECT_EQ(h->PartAtLoc(&at, 2, &out), kEopBadParam);
  // No Part on track 7 or after: success with 0.
  at = EopTrackLoc{7, 0};
  EXPECT_EQ(h->PartAtLoc(&at, 0, &out), 0);
  EXPECT_EQ(out, 0u);

  // NxtPart goes in arrangement order: b after a on track 3; with mode 1 only selected Parts
  // count, so b and c are passed over for d; after d there is nothing.
  EXPECT_EQ(h->NxtPart(a, 0, &out), 0);
  EXPECT_EQ(out, b);
  EXPECT_EQ(h->NxtPart(a, 1, &out), 0);
  EXPECT_EQ(out, d);
  EXPECT_EQ(h->NxtPart(d, 0, &out), 0);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(h->NxtPart(0, 0, &out), kEopBadHandle);
  EXPECT_EQ(h->NxtPart(999, 0, &out), kEopBadHandle);
  EXPECT_EQ(h->NxtPart(a, 3, &out), kEopBadParam);
  // Once the slot is freed its handle is refused as a bad handle rather than reported empty.
  ArrUnlinkPart(CurArr, b - 1, 3);
  EXPECT_EQ(h->NxtPart(b, 0, &out), kEopBadHandle);  // a freed slot
}

TEST_F(EopHost, PartItems) {
  // other holds 500 samples, so later Take checks can be exact.
  const uint32_t take = Plain("T", 10000);
  const uint32_t other = Plain("U", 500);
  const uint32_t a = AddPart(0, 1000, 100, 1000, take);
  const uint32_t b = AddPart(1, 1000, 100, 1000, take);
  // a and b form a two-channel group, a on track 0 linked forward to b on track 1.
  H(a).Flags |= kPartLinkNext;
  H(b).Flags |= kPartLinkPrev;
  // Adding 192 marks the channel muted; the host reports channel 3 as 2, and below stores 9 as 10,
  // so host channels are one lower.
  H(a).PlayChannel = 3 + 192;
  uint32_t w[2] = {};
  char name[64];
  // Codes read one or two words: 0 length, 1 track and start, 2 Take and offset, 3 channel, 6
  // mute, 9 and 8 the next and previous linked Part, 4 the name into a buffer.
  ASSERT_EQ(h->GetPartInfo(a, 0, w), 0);
  EXPECT_EQ(w[0], 1000u);
  ASSERT_EQ(h->GetPartInfo(b, 1, w), 0);
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[1], 1000u);
  ASSERT_EQ(h->GetPartInfo(a, 2, w), 0);
  EXPECT_EQ(w[0], take);
  EXPECT_EQ(w[1], 100u);
  ASSERT_EQ(h->GetPartInfo(a, 3, w), 0);
  EXPECT_EQ(w[0], 2u);  // muted channel 3
  ASSERT_EQ(h->GetPartInfo(a, 6, w), 0);
  EXPECT_EQ(w[0], 1u);
  ASSERT_EQ(h->GetPartInfo(a, 9, w), 0);
  EXPECT_EQ(w[0], b);
  ASSERT_EQ(h->GetPartInfo(b, 8, w), 0);
  EXPECT_EQ(w[0], a);
  ASSERT_EQ(h->GetPartInfo(a, 4, name), 0);
  EXPECT_STREQ(name, "P1000");
  ASSERT_EQ(h->GetPartInfo(a, 17, w), 0);
  EXPECT_EQ(h->GetPartInfo(a, 22, w), kEopUnknownCode);
  EXPECT_EQ(h->GetPartInfo(77, 0, w), kEopBadHandle);

  // Length: for the whole group, checked against the Takes, timelock, the
  // end of time.
  EXPECT_EQ(h->SetPartInfo(a, 0, 0), kEopBadParam);
  // Offset 100 plus 9901 is 10001, one past the Take's 10000 samples; 9900 just fits, and b, as a
  // group member, takes it too.
  EXPECT_EQ(h->SetPartInfo(a, 0, 9901), kEopBadParam);  // 100 + 9901 > 10000
  EXPECT_EQ(h->SetPartInfo(a, 0, 9900), 0);
  EXPECT_EQ(H(b).Length, 9900);
  // A timelocked member blocks the change for the whole group; code 7 with 0 clears the lock on
  // every member.
  H(b).Flags |= kPartTimelocked;
  EXPECT_EQ(h->SetPartInfo(a, 0, 500), kEopTimelocked);
  EXPECT_EQ(h->SetPartInfo(a, 7, 0), 0);  // unlock the group
  EXPECT_EQ(H(b).Flags & kPartTimelocked, 0u);
  EXPECT_EQ(h->SetPartInfo(a, 0, 500), 0);

  // Take: an open Audio Take with the Part's length after the offset; a
  // member left with another Take size stops being a partner.
  EopTakeLoc tl{other, 0};
  // The Part's length is 500 by now and other has 500 samples: offset 0 fits, offset 1 needs 501.
  EXPECT_EQ(h->SetPartInfo(a, 2, reinterpret_cast<uintptr_t>(&tl)), 0);  // 500 samples fit
  tl.Offset = 1;
  EXPECT_EQ(h->SetPartInfo(a, 2, reinterpret_cast<uintptr_t>(&tl)), kEopBadTake);
  tl = EopTakeLoc{12345, 0};
  EXPECT_EQ(h->SetPartInfo(a, 2, reinterpret_cast<uintptr_t>(&tl)), kEopBadTake);

  // Audio track, mute, name, gains, curves, windows.
  EXPECT_EQ(h->SetPartInfo(a, 3, 192), kEopBadParam);
  EXPECT_EQ(h->SetPartInfo(a, 3, 9), 0);
  EXPECT_EQ(H(a).PlayChannel, 10 + 192);  // stays muted
  EXPECT_EQ(h->SetPartInfo(a, 6, 0), 0);
  EXPECT_EQ(H(a).PlayChannel, 10);
  // The name is trimmed of surrounding spaces; a slash makes it refused.
  EXPECT_EQ(h->SetPartInfo(a, 4, reinterpret_cast<uintptr_t>("  Lead  ")), 0);
  EXPECT_STREQ(H(a).Name, "Lead");
  EXPECT_EQ(h->SetPartInfo(a, 4, reinterpret_cast<uintptr_t>("a/b")), kEopBadName);
  // Code 10 allows at most 32768; codes 12, 16 and 17 refuse 8, 255 and 256.
  EXPECT_EQ(h->SetPartInfo(a, 10, 32769), kEopBadParam);
  EXPECT_EQ(h->SetPartInfo(a, 10, 32768), 0);
  EXPECT_EQ(h->SetPartInfo(a, 12, 8), kEopBadParam);
  EXPECT_EQ(h->SetPartInfo(a, 19, 7), 0);
  EXPECT_EQ(h->SetPartInfo(a, 16, 255), kEopBadParam);  // begin below end
  EXPECT_EQ(h->SetPartInfo(a, 17, 256), kEopBadParam);
  EXPECT_EQ(h->SetPartInfo(a, 22, 0), kEopUnknownCode);

  // Layer: not one a group member's overlapping neighbour holds.
  const uint32_t c = AddPart(0, 1200, 0, 100, take);
  H(c).Layer = 4;
  EXPECT_EQ(h->SetPartInfo(a, 13, 4), kEopLayerTaken);
  EXPECT_EQ(h->SetPartInfo(a, 13, 32767), kEopBadParam);
  EXPECT_EQ(h->SetPartInfo(a, 13, 5), 0);
  EXPECT_EQ(H(a).Layer, 5);

  // Links: only channel partners on the neighbouring track.
  EXPECT_EQ(h->SetPartInfo(a, 9, 0), 0);
  EXPECT_EQ(H(b).Flags & kPartLinkPrev, 0u);
  // c is on a's own track and d two tracks on, so neither can become a's next partner.
  EXPECT_EQ(h->SetPartInfo(a, 9, c), kEopNotLinked);
  const uint32_t d = AddPart(2, 1000, 0, 500, other);
  EXPECT_EQ(h->SetPartInfo(a, 9, d), kEopNotLinked);  // not on the next track

  // Crossfade partners: geometry, and Audio only.
  const uint32_t e = AddPart(4, 0, 0, 1200, take);
  const uint32_t f = AddPart(4, 1000, 0, 1000, take);
  EXPECT_EQ(h->SetPartInfo(e, 14, f), kEopNoXfade);  // f does not start before e
  EXPECT_EQ(h->SetPartInfo(f, 14, e), 0);
  EXPECT_EQ(H(e).XfadeOutPartner, f - 1);
  ASSERT_EQ(h->GetPartInfo(e, 18, w), 0);
  EXPECT_EQ(w[0], f);
  // 0 clears the partnership.
  EXPECT_EQ(h->SetPartInfo(f, 14, 0), 0);
  EXPECT_EQ(H(e).XfadeOutPartner, kArrNoLink);
  // A MIDI Part is refused for the Take, crossfade and channel codes alike.
  PartRec midi = NewPart(0, 100, 0, kTakeMidi, kPartSelected);
  const uint32_t m = Add(9, midi) + 1;
  EXPECT_EQ(h->GetPartInfo(m, 2, w), kEopAudioOnly);
  EXPECT_EQ(h->SetPartInfo(m, 14, e), kEopAudioOnly);
  EXPECT_EQ(h->SetPartInfo(m, 3, 1), kEopAudioOnly);

  // Moving the group.
  int32_t to[2] = {6, 5000};
  EXPECT_EQ(h->SetPartInfo(c, 1, reinterpret_cast<uintptr_t>(to)), 0);
  to[0] = 256;
  EXPECT_EQ(h->SetPartInfo(c, 1, reinterpret_cast<uintptr_t>(to)), kEopBadParam);
  // Onto a track that records Audio on record track 17: the play channel
  // follows only with AdoptVtrkOutput, and only when the track changes.
  uint32_t lone = AddPart(20, 0, 0, 100, take);
  // Tracks 20 and 21 record Audio on record tracks 18 and 17.
  CurArr->Trk[21].RecTrack = 17;
  CurArr->Trk[21].RecKind = kTakeAudio;
  CurArr->Trk[20].RecTrack = 18;
  CurArr->Trk[20].RecKind = kTakeAudio;
  struct {
    int32_t adopt, track, channel;
  } moves[] = {{0, 21, 3}, {1, 21, 3}, {1, 20, 18}, {1, 21, 17}};
  for (const auto& mv : moves) {
    H(lone).PlayChannel = 3;
    AdoptVtrkOutput = mv.adopt;
    int32_t dest[2] = {mv.track, 0};
    ASSERT_EQ(h->SetPartInfo(lone, 1, reinterpret_cast<uintptr_t>(dest)), 0);
    // The Part is looked up again at its destination, and that handle is used for the next move.
    uint32_t found = 0;
    EopTrackLoc at{mv.track, 0};
    ASSERT_EQ(h->PartAtLoc(&at, 0, &found), 0);
    ASSERT_NE(found, 0u);
    EXPECT_EQ(H(found).PlayChannel, mv.channel) << mv.adopt << " " << mv.track;
    lone = found;
  }
  // AdoptVtrkOutput is global, so it goes back to 0 for other tests.
  AdoptVtrkOutput = 0;
}

TEST_F(EopHost, OldRevisionsSeePairs) {
  // Four Parts on tracks 0..3 chained into one group by next and previous links.
  const uint32_t take = Plain("T", 10000);
  uint32_t p[4];
  for (uint32_t i = 0; i < 4; ++i) {
    p[i] = AddPart(i, 0, 0, 100, take);
    H(p[i]).Flags |= (i > 0 ? uint32_t{kPartLinkPrev} : 0u) | (i < 3 ? uint32_t{kPartLinkNext} : 0u);
  }
  // Under this run the chain reads as pairs (p0, p1) and (p2, p3): p1 shows no next partner and p2
  // no previous one.
  eophost::BeginRun(0, 7, 200);
  uint32_t w = 0;
  ASSERT_EQ(h->GetPartInfo(p[1], 9, &w), 0);
  EXPECT_EQ(w, 0u);  // odd position: its pair is the previous one
  ASSERT_EQ(h->GetPartInfo(p[1], 8, &w), 0);
  EXPECT_EQ(w, p[0]);
  ASSERT_EQ(h->GetPartInfo(p[2], 8, &w), 0);
  EXPECT_EQ(w, 0u);
  // A change to a Part of a four-channel group breaks it into pairs.
  EXPECT_EQ(h->SetPartInfo(p[2], 10, 100), 0);
  EXPECT_EQ(eophost::Run().linksBroken, 1);
  EXPECT_EQ(H(p[1]).Flags & kPartLinkNext, 0u);
  EXPECT_NE(H(p[2]).Flags & kPartLinkNext, 0u);
  // Closes the run begun above.
  eophost::EndRun();
}

TEST_F(EopHost, CreatingAndDeletingParts) {
  const uint32_t take = Plain("T", 1000);
  // A selected Part that the second CreateParts uses as its template.
  const uint32_t sel = AddPart(0, 0, 0, 10, take);
  uint32_t out = 0;
  EopTrackLoc at{2, 300};
  EopTakeLoc tl{take, 100};
  // Length 0 and an unknown template handle are refused; 900 samples from offset 100 are refused
  // as a bad Take.
  EXPECT_EQ(h->CreateParts(0, &at, &tl, 0, &out), kEopBadParam);
  EXPECT_EQ(h->CreateParts(900, &at, &tl, 0, &out), kEopBadTake);  // needs more than 900 after 100
  EXPECT_EQ(h->CreateParts(100, &at, &tl, 4444, &out), kEopBadHandle);
  // Without a template the new Part is placed at the given track and position with the given
  // offset and length, named after its Take and left unselected; the existing selection stays.
  ASSERT_EQ(h->CreateParts(100, &at, &tl, 0, &out), 0);
  ASSERT_NE(out, 0u);
  EXPECT_EQ(H(out).Start, 300);
  EXPECT_EQ(H(out).Offset, 100);
  EXPECT_EQ(H(out).Length, 100);
  EXPECT_EQ(H(out).Flags & kPartSelected, 0u);  // no template: not selected
  EXPECT_STREQ(H(out).Name, "T");
  EXPECT_NE(H(sel).Flags & kPartSelected, 0u);  // the selection stays
  uint32_t withTemplate = 0;
  at.Position = 600;
  // With sel as template the Part gets sel's name "P0" and is selected.
  ASSERT_EQ(h->CreateParts(50, &at, &tl, sel, &withTemplate), 0);
  EXPECT_STREQ(H(withTemplate).Name, "P0");
  EXPECT_NE(H(withTemplate).Flags & kPartSelected, 0u);

  // A timelocked Part cannot be deleted; once deleted, its handle is refused.
  H(out).Flags |= kPartTimelocked;
  EXPECT_EQ(h->DeletePart(out), kEopTimelocked);
  H(out).Flags &= ~kPartTimelocked;
  EXPECT_EQ(h->DeletePart(out), 0);
  EXPECT_EQ(h->DeletePart(out), kEopBadHandle);
}

TEST_F(EopHost, TakeServices) {
  // Creating Takes needs a run; this one is begun with kEopIdRateConvert.
  LoadTimeModule();
  const uint32_t src = Plain("Src", 1000);
  const uint32_t used = AddPart(0, 0, 0, 1000, src);
  (void)used;
  eophost::BeginRun(0, 8, kEopIdRateConvert);
  uint32_t t = 0;
  // Refused: 20 bits, first value 1 with 16 bits, length 0, a length of 0x60000000 samples, and
  // template 999.
  EXPECT_EQ(h->CreateTake(0, 0, 20, 100, 0, &t), kEopBadParam);
  EXPECT_EQ(h->CreateTake(1, 0, 16, 100, 0, &t), kEopBadParam);
  EXPECT_EQ(h->CreateTake(0, 0, 24, 0, 0, &t), kEopBadParam);
  EXPECT_EQ(h->CreateTake(0, 0, 24, 0x60000000u, 0, &t), kEopBadParam);  // 6 GB
  EXPECT_EQ(h->CreateTake(0, 0, 24, 100, 999, &t), kEopBadHandle);
  // A recording folder that does not exist gives kEopNoFolder; the proc folder is restored before
  // the next call.
  ProcOpts().folder = ModelPath(root_ / "none") + "\\";
  EXPECT_EQ(h->CreateTake(0, 0, 24, 100, src, &t), kEopNoFolder);
  ProcOpts().folder = ModelPath(root_ / "proc") + "\\";
  // The new Take is listed as this run's, and its name is the template's "Src" with " #01".
  ASSERT_EQ(h->CreateTake(0, 0, 16, 100, src, &t), 0);
  EXPECT_EQ(EopRunTakes(), std::vector<uint32_t>{t});
  TakeRec* rec = TakeFromRef(t);
  EXPECT_EQ(TakeGetAttr(rec, kTakeAttrCreatorValue), 1500u);
  uint32_t w = 0;
  char name[64];
  ASSERT_EQ(h->GetTakeInfo(t, 0, &w), 0);
  EXPECT_EQ(w, 16u);
  ASSERT_EQ(h->GetTakeInfo(t, 3, &w), 0);
  EXPECT_EQ(w, 100u);
  ASSERT_EQ(h->GetTakeInfo(t, 4, name), 0);
  EXPECT_STREQ(name, "Src #01");
  ASSERT_EQ(h->GetTakeInfo(t, 6, &w), 0);
  EXPECT_EQ(w, 48000u);
  EXPECT_EQ(h->GetTakeInfo(t, 10, &w), kEopUnknownCode);
  EXPECT_EQ(h->GetTakeInfo(0, 0, &w), kEopBadHandle);

  // Reads and writes: 16-bit words for a 2-byte Take, 32-bit words for 3.
  int16_t words[4] = {1, -2, 300, -32768};
  // 97 + 4 = 101 runs past the 100 samples; 96 + 4 = 100 ends exactly at the end.
  EXPECT_EQ(h->WriteTake(t, 97, 4, words), kEopBadParam);
  EXPECT_EQ(h->WriteTake(t, 96, 4, words), 0);
  int16_t back[4] = {};
  EXPECT_EQ(h->ReadTake(t, 96, 4, back), 0);
  EXPECT_EQ(std::vector<int16_t>(back, back + 4), std::vector<int16_t>(words, words + 4));
  int32_t big[2] = {};
  // src is 24-bit, so each read word is the full 32-bit value Plain wrote: 10 << 8.
  EXPECT_EQ(h->ReadTake(src, 10, 2, big), 0);
  EXPECT_EQ(big[0], 10 << 8);
  EXPECT_EQ(h->ReadTake(src, 0, 0, big), kEopBadParam);
  // Only Takes created in the run can be written, changed or deleted; src is refused each time.
  EXPECT_EQ(h->WriteTake(src, 0, 1, big), kEopBadHandle);  // not made in this run

  // Changes: only Takes of this run.
  EXPECT_EQ(h->SetTakeInfo(src, 5, reinterpret_cast<uintptr_t>("x")), kEopBadHandle);
  EXPECT_EQ(h->SetTakeInfo(t, 2, 0), kEopUnknownCode);
  // Code 6 sets the rate, with the same 12345 refusal as the project rate.
  EXPECT_EQ(h->SetTakeInfo(t, 6, 12345), kEopBadParam);
  EXPECT_EQ(h->SetTakeInfo(t, 6, 44100), 0);
  ASSERT_EQ(h->GetTakeInfo(t, 6, &w), 0);
  EXPECT_EQ(w, 44100u);
  // Frame type 9 is refused and 1 accepted; the other fields read back as set.
  EopTimeCode stamp{1, 2, 3, 4, 5, 9};
  EXPECT_EQ(h->SetTakeInfo(t, 7, reinterpret_cast<uintptr_t>(&stamp)), kEopBadParam);
  stamp.FrameType = 1;
  EXPECT_EQ(h->SetTakeInfo(t, 7, reinterpret_cast<uintptr_t>(&stamp)), 0);
  EopTimeCode got{};
  ASSERT_EQ(h->GetTakeInfo(t, 7, &got), 0);
  EXPECT_EQ(got.Minutes, 2);
  EXPECT_EQ(got.SubFrames, 5);
  EXPECT_EQ(got.FrameType, 1);
  EXPECT_EQ(h->SetTakeInfo(t, 4, reinterpret_cast<uintptr_t>("bad:name")), kEopBadName);
  // Code 3 only shortens: the current 100 is refused.
  EXPECT_EQ(h->SetTakeInfo(t, 3, 100), kEopBadParam);  // not shorter
  // A Part plays the first 80 samples: not below that.
  uint32_t part = 0;
  EopTrackLoc at{1, 0};
  EopTakeLoc tl{t, 0};
  ASSERT_EQ(h->CreateParts(80, &at, &tl, 0, &part), 0);
  // 79 is below the 80 samples the Part plays from offset 0; 90 lies between 80 and 100 and is
  // accepted.
  EXPECT_EQ(h->SetTakeInfo(t, 3, 79), kEopBadTake);
  EXPECT_EQ(h->SetTakeInfo(t, 3, 90), 0);
  // While a Part plays it, the Take stays open and cannot be deleted; once it is deleted it leaves
  // the run's list.
  EXPECT_EQ(h->DeleteTake(t), kEopBadTake);  // a Part uses it
  EXPECT_TRUE(TakeIsOpen(TakeFromRef(t)));
  ASSERT_EQ(h->DeletePart(part), 0);
  EXPECT_EQ(h->DeleteTake(t), 0);
  EXPECT_TRUE(EopRunTakes().empty());
  EXPECT_EQ(h->DeleteTake(src), kEopBadHandle);

  // A transfer the file refuses fails with the code whose text names the
  // file; the first such file stays named.
  char text[300] = {};
  // Before any failure the text is the plain one.
  h->ErrorText(kEopUnspecified, text, sizeof text);
  EXPECT_STREQ(text, "Unspecified error!");
  ASSERT_EQ(h->CreateTake(0, 0, 16, 100, src, &t), 0);
  const std::string lost = TakeFromRef(t)->path;
  // The Take's file is deleted under it, so the next write and read fail, and the text for
  // kEopUnspecified then names that path.
  ASSERT_EQ(FioDelete(lost.c_str()), 1);
  EXPECT_EQ(h->WriteTake(t, 0, 4, words), kEopUnspecified);
  EXPECT_EQ(h->ReadTake(t, 0, 4, back), kEopUnspecified);
  h->ErrorText(kEopUnspecified, text, sizeof text);
  EXPECT_EQ(std::string(text), "Audio Take '" + lost + "' read/write error!");
  eophost::EndRun();
}

TEST_F(EopHost, Audition) {
  const uint32_t take = Plain("T", 1000);
  // Entry fields are Take, offset, length, track and Zero; the second entry has Take 0.
  EopPlayEntry list[2] = {{take, 0, 500, 3, 0}, {0, 0, 300, 3, 0}};
  list[1].Zero = 1;
  // Each refusal comes before anything is stopped: Zero set, 1001 samples of a 1000-sample Take,
  // track 192, and an unknown Take.
  EXPECT_EQ(h->PlayTakes(2, list), kEopBadParam);
  EXPECT_FALSE(Services().Called("UnitsStop()"));
  list[1].Zero = 0;
  list[0].Length = 1001;
  EXPECT_EQ(h->PlayTakes(2, list), kEopBadParam);
  list[0].Length = 500;
  list[0].Track = 192;
  EXPECT_EQ(h->PlayTakes(2, list), kEopBadParam);
  list[0].Track = 3;
  list[0].Take = 777;
  EXPECT_EQ(h->PlayTakes(2, list), kEopBadHandle);
  list[0].Take = take;
  Services().ClearLog();
  ASSERT_EQ(h->PlayTakes(2, list), 0);
  EXPECT_EQ(EopAuditionIsPlaying(), 1);
  // Every channel silenced, track 3 (engine track 4) sent its two entries in
  // order, the transport started from 0 to the longest track's end.
  const std::string log = Services().Joined();
  // The three log entries are looked up and their offsets compared to check the order.
  const size_t silence = log.find("SoloSilenceAll()"), send = log.find("SoloPlayTakeList(4, 2)"),
               start = log.find("TransportStartAudition(0, 800)");
  ASSERT_NE(start, std::string::npos);
  EXPECT_LT(silence, send);
  EXPECT_LT(send, start);
  EXPECT_NE(log.find("entry(" + std::to_string(take) + ", 0, 500)"), std::string::npos);
  EXPECT_NE(log.find("entry(0, 0, 300)"), std::string::npos);
  // While the audition plays, a second PlayTakes and creating a Take are refused with kEopPlaying.
  EXPECT_EQ(h->PlayTakes(2, list), kEopPlaying);
  uint32_t t = 0;
  EXPECT_EQ(h->CreateTake(0, 0, 16, 10, 0, &t), kEopPlaying);
  int32_t pos = 0;
  // PlayPos reports the location with kEopPlaying while 400 is before the end; reaching 800 stops
  // the transport and returns 0.
  Startup().currentLoc = 400;
  EXPECT_EQ(h->PlayPos(&pos, 0), kEopPlaying);
  EXPECT_EQ(pos, 400);
  Startup().currentLoc = 800;  // the end: 500 + 300
  EXPECT_EQ(h->PlayPos(&pos, 0), 0);
  EXPECT_TRUE(Services().Called("TransportStopAudition()"));
  EXPECT_EQ(EopAuditionIsPlaying(), 0);
  EXPECT_EQ(h->PlayPos(&pos, 0), 0);
  EXPECT_EQ(pos, 800);
  // A transport that cannot start: nothing plays, the normal lists are back.
  Services().auditionStarts = 0;
  Services().ClearLog();
  EXPECT_EQ(h->PlayTakes(2, list), kEopUnspecified);
  EXPECT_EQ(EopAuditionIsPlaying(), 0);
  EXPECT_TRUE(Services().Called("TransportStopAudition()"));
  EXPECT_NE(Services().Joined().find("RebuildAllPlayLists("), std::string::npos);
  // Restored for later tests.
  Services().auditionStarts = 1;
}

TEST_F(EopHost, Markers) {
  uint32_t n = 0;
  // Marker numbers must be above 0 and the position before EndOfTime; a number in use is refused.
  EXPECT_EQ(h->MrkAdd(0, 10, &n), kEopBadParam);
  EXPECT_EQ(h->MrkAdd(3, EndOfTime, &n), kEopBadParam);
  ASSERT_EQ(h->MrkAdd(3, 100, &n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(h->MrkAdd(3, 200, &n), kEopMarkerExists);
  ASSERT_EQ(h->MrkAdd(7, 50, &n), 0);
  // MrkFromLoc gives the first marker at or after the position: 60 gives marker 3 at 100, and 101
  // gives 0 since none follows.
  EXPECT_EQ(h->MrkFromLoc(60, &n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(h->MrkFromLoc(101, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(h->MrkFromLoc(EndOfTime, &n), kEopBadParam);
  // MrkNxt goes by position: marker 7 at 50, then 3 at 100, then 0; an unused number is refused.
  EXPECT_EQ(h->MrkNxt(7, &n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(h->MrkNxt(3, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(h->MrkNxt(5, &n), kEopBadHandle);
  // Code 2 is the name and 1 the position, both readable with MrkGet; code 0 cannot be set and
  // code 3 cannot be read.
  EXPECT_EQ(h->MrkSet(3, 2, reinterpret_cast<uintptr_t>("Chorus")), 0);
  EXPECT_EQ(h->MrkSet(3, 1, 20), 0);
  EXPECT_EQ(h->MrkSet(3, 1, static_cast<uint32_t>(EndOfTime)), kEopBadParam);
  EXPECT_EQ(h->MrkSet(3, 0, 0), kEopUnknownCode);
  char name[64];
  int32_t at = 0;
  ASSERT_EQ(h->MrkGet(3, 2, name), 0);
  EXPECT_STREQ(name, "Chorus");
  ASSERT_EQ(h->MrkGet(3, 1, &at), 0);
  EXPECT_EQ(at, 20);
  EXPECT_EQ(h->MrkGet(3, 3, &at), kEopUnknownCode);
  // Deleting frees the number: a second delete and any read of it are refused.
  EXPECT_EQ(h->MrkDelete(3), 0);
  EXPECT_EQ(h->MrkDelete(3), kEopBadHandle);
  EXPECT_EQ(h->MrkGet(3, 0, &at), kEopBadHandle);
}

TEST_F(EopHost, FolderTakesAndSections) {
  // A sits in src, outside the recording folder the walk below covers.
  const uint32_t a = Source("A", 100, [](int32_t) { return 0; });
  (void)a;
  // The recording folder holds two Takes of this run.
  eophost::BeginRun(0, 8, 200);
  uint32_t t1 = 0, t2 = 0;
  ASSERT_EQ(h->CreateTake(0, 0, 16, 10, 0, &t1), 0);
  ASSERT_EQ(h->CreateTake(0, 0, 16, 10, 0, &t2), 0);
  uint32_t first = 0, next = 0, last = 0;
  // First value 1 is refused.
  EXPECT_EQ(h->FirstTake(1, 0, 1, &first), kEopBadParam);
  ASSERT_EQ(h->FirstTake(0, 0, 1, &first), 0);
  ASSERT_EQ(h->NxtTake(first, 1, &next), 0);
  // The two Takes may come in either order, so sets are compared.
  EXPECT_EQ((std::set<uint32_t>{first, next}), (std::set<uint32_t>{t1, t2}));
  ASSERT_EQ(h->NxtTake(next, 1, &last), 0);
  EXPECT_EQ(last, 0u);
  // The ring of Takes in use, in ring order, without other tests.
  ASSERT_EQ(h->FirstTake(0, 0, 0x22, &first), 0);
  EXPECT_EQ(first, TakeRef(TakeRingFirst()));
  ASSERT_EQ(h->NxtTake(first, 0x22, &next), 0);
  EXPECT_EQ(next, TakeRef(TakeRingNext(TakeRingFirst())));
  EXPECT_EQ(h->NxtTake(0, 1, &next), kEopBadHandle);
  // Bit 1 alone: the Takes the file manager accepts.
  Services().sfmanTakes = {t2};
  ASSERT_EQ(h->FirstTake(0, 0, 2, &first), 0);
  EXPECT_EQ(first, t2);
  ASSERT_EQ(h->NxtTake(first, 2, &next), 0);
  EXPECT_EQ(next, 0u);
  Services().sfmanTakes.clear();
  ASSERT_EQ(h->FirstTake(0, 0, 2, &first), 0);
  EXPECT_EQ(first, 0u);
  eophost::EndRun();

  // Sections: a Part on top of another.
  const uint32_t take = Plain("T", 10000);
  const uint32_t low = AddPart(2, 0, 0, 1000, take);
  const uint32_t high = AddPart(2, 400, 0, 200, take);
  H(high).Layer = 1;
  // Overlap links are rebuilt after high is raised to layer 1.
  ArrRelinkOverlaps(CurArr);
  EopTrackLoc at{2, 100};
  EopSectionOut s{};
  // At 100 low is visible until high starts at 400: offset 100, length 300.
  ASSERT_EQ(h->VisibleSection(&at, &s), 0);
  EXPECT_EQ(s.Part, low);
  EXPECT_EQ(s.Offset, 100);
  EXPECT_EQ(s.Length, 300);
  at.Position = 450;
  // At 450 high is on top: 50 into it, 150 left until its end at 600.
  ASSERT_EQ(h->VisibleSection(&at, &s), 0);
  EXPECT_EQ(s.Part, high);
  EXPECT_EQ(s.Offset, 50);
  EXPECT_EQ(s.Length, 150);
  at = EopTrackLoc{0, 0};
  // Nothing on track 0 at 0, so the search goes on to track 2 and returns low.
  ASSERT_EQ(h->VisibleSection(&at, &s), 0);  // found on a later track
  EXPECT_EQ(s.Part, low);
  // One past the value GetInfo code 3 returned, and refused.
  at.Position = 0x7fff05ff;
  EXPECT_EQ(h->VisibleSection(&at, &s), kEopBadParam);
  at = EopTrackLoc{3, 0};
  // No Part on track 3 or after: Part 0 with success.
  ASSERT_EQ(h->VisibleSection(&at, &s), 0);
  EXPECT_EQ(s.Part, 0u);

  EopSectionOut io{low, 700, 100};
  // From offset 700 of low: high covers low's offsets 400..600, so the visible section runs from
  // 600 to low's end at 1000, length 400.
  ASSERT_EQ(h->PartSection(&io), 0);
  EXPECT_EQ(io.Part, low);
  EXPECT_EQ(io.Offset, 600);
  EXPECT_EQ(io.Length, 400);
  io = EopSectionOut{low, 900, 101};
  // 900 + 101 is past low's 1000 samples; Part 0 below is a bad handle.
  EXPECT_EQ(h->PartSection(&io), kEopBadParam);
  io = EopSectionOut{0, 0, 0};
  EXPECT_EQ(h->PartSection(&io), kEopBadHandle);
}

// ---- Runs ----

int32_t Noise(int32_t i) { return static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u) & ~0xff; }

// After a successful run of a tool process, the Takes that no Part plays any
// more go to the recycle folder by their kind's setting: always, after a
// question (answered here), or never.
TEST_F(EopHost, RunPurgesUnreferencedTakesOfEachKindByItsSetting) {
  // A run needs a kept process; -3 with slot 0 runs the first of the context menu's list.
  LoadTimeModule();
  const std::string src = ModelPath(root_ / "src") + "\\";
  // The process removes every Part: their Takes become unreferenced.
  g_process = [&](uint32_t, uint32_t, const EOPHOSTFUNCS* host) {
    EopTrackLoc at{0, 0};
    // From track 0 at 0 the first Part anywhere is found, deleted, and the search repeated until
    // none is left; a refused delete makes the run fail with 0.
    for (uint32_t p = 0; host->PartAtLoc(&at, 0, &p) == 0 && p != 0;)
      if (host->DeletePart(p) != 0) return 0;
    return 1;
  };
  // Each case: three settings, answers queued for the questions, the box ids expected and the
  // stems expected in the recycle folder.
  struct {
    int32_t audioMode, automMode, midiMode;
    std::vector<int> answers;
    std::vector<uint32_t> asked;
    std::set<std::string> recycled;  // name stems in the recycle folder
  } cases[] = {
      {40884, 40890, 43304, {}, {}, {}},  // keep every kind
      {40885, 40889, 43305, {kIdNo, kIdYes}, {245, 247}, {"Aut", "Mid"}},
      {40883, 40891, 43303, {kIdNo}, {246}, {"Aud", "Mid"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The case number tags every Take name, so each case only looks at its own files.
    const std::string tag = std::to_string(n++);
    uint32_t error = 0;
    TakeRec* autom = TakeCreateAutom(src.c_str(), 0, 0, 0, 0, 0, 48000, 0, 1, ("Aut" + tag).c_str(), "", nullptr,
                                     nullptr, &error);
    TakeRec* midi = TakeCreateMidi(src.c_str(), 480, 0, 0, 0, 0, 48000, 0, 1, ("Mid" + tag).c_str(), "", nullptr,
                                   nullptr, &error);
    ASSERT_NE(autom, nullptr);
    ASSERT_NE(midi, nullptr);
    // One Audio, one automation and one MIDI Take, each played by one Part on tracks 0, 1 and 2.
    AddPart(0, 0, 0, 500, Plain(("Aud" + tag).c_str(), 1000));
    Add(1, NewPart(0, 500, TakeRef(autom), kTakeAutom));
    Add(2, NewPart(0, 500, TakeRef(midi), kTakeMidi));
    ProcOpts().delUnRefATk = c.audioMode;
    ProcOpts().delUnRefCTk = c.automMode;
    ProcOpts().delUnRefMTk = c.midiMode;
    Host().Reset();
    // Answers are taken in order by the boxes the run opens.
    for (int a : c.answers) Host().answers.push_back(a);
    ASSERT_EQ(EopRunToolSlot(0, -3, 0, -1), 1);
    std::vector<uint32_t> asked;
    for (const HostBox& b : Host().boxes) asked.push_back(b.id);
    EXPECT_EQ(asked, c.asked) << tag;
    std::set<std::string> recycled;
    for (const std::string& f : Files("src"))
      if (f.rfind("qvReBin/", 0) == 0 && f.find(tag + ".") != std::string::npos) recycled.insert(f.substr(8, 3));
    EXPECT_EQ(recycled, c.recycled) << tag;
  }
}

TEST_F(EopHost, StretchRunOnLinkedPartsUnderUndo) {
  LoadTimeModule();
  const int32_t L0 = 40000;
  // Noise spreads the index over the word by multiplication and clears the low 8 bits, which a
  // 24-bit sample does not keep; the right channel is its negation.
  const uint32_t left = Source("L", L0 + 100, Noise);
  const uint32_t right = Source("R", L0 + 100, [](int32_t i) { return -Noise(i); });
  const uint32_t a = AddPart(0, 1000, 100, L0, left);
  const uint32_t b = AddPart(1, 1000, 100, L0, right);
  H(a).Flags |= kPartLinkNext;
  H(b).Flags |= kPartLinkPrev;
  RunUi ui;
  // The dialog answers 50000, the length the run gives both Parts.
  ui.answer = 50000;
  g_process = [&](uint32_t index, uint32_t flag, const EOPHOSTFUNCS* host) {
    return tmod::TmProcess(index, flag, host, ui);
  };
  // The run must add exactly one undo level.
  const uint32_t levels = UndoGetLevel();
  // Tool 32 runs the first process; a failure prints the module's first message.
  ASSERT_EQ(EopRunToolSlot(0, 32, 0, -1), 1) << (ui.messages.empty() ? "" : ui.messages[0]);
  EXPECT_EQ(UndoGetLevel(), levels + 1);
  EXPECT_EQ(H(a).Length, 50000);
  EXPECT_EQ(H(b).Length, 50000);
  // The new Take starts where the Part does, so offset is 0; its 50001 samples are one more than
  // the Part plays.
  EXPECT_EQ(H(a).Offset, 0);
  EXPECT_NE(H(a).Take, left);
  EXPECT_EQ(TakeGetAttr(TakeFromRef(H(a).Take), kTakeAttrLength), 50001u);
  EXPECT_EQ(TakeGetAttr(TakeFromRef(H(a).Take), kTakeAttrCreatorValue), 1400u);
  // The Part's name gains " #01".
  EXPECT_STREQ(H(a).Name, "P1000 #01");
  // One signal: the same cuts in both channels.
  const std::vector<int32_t> x = Samples(H(a).Take), y = Samples(H(b).Take);
  ASSERT_EQ(x.size(), y.size());
  // (The 24-bit samples are the words' upper bits, rounded down: a negated
  // word may read one lower.)
  for (size_t i = 0; i < x.size(); ++i) ASSERT_LE(std::abs((y[i] >> 8) + (x[i] >> 8)), 1) << i;
  // Windows are disabled during the run.
  EXPECT_TRUE(Services().Called("EnableWindows(0)"));
  // One undo step brings back the original Take and length.
  ASSERT_EQ(UndoApply(1), 1);
  EXPECT_EQ(H(a).Take, left);
  EXPECT_EQ(H(a).Length, L0);
}

// The arrange window's operations reach the module host through the edit
// routines' tool runner: tools 32..35 by process id, tool -1 through the
// pop-up of processes, -3 (the Part context menu) by slot.
TEST_F(EopHost, ArrangeToolRunnerChoosesTheProcess) {
  LoadTimeModule();
  std::vector<uint32_t> ran;
  // Records which process index each run reached; every run succeeds.
  g_process = [&](uint32_t index, uint32_t, const EOPHOSTFUNCS*) {
    ran.push_back(index);
    return 1;
  };
  ArrPartEditRoutines routines;
  // Tool 34 runs index 2; -3 runs the slot given, so 0 runs index 0 and 3 runs nothing; tool 35
  // has no process among the three.
  EXPECT_EQ(routines.ToolRunner(nullptr, 10, 20, 0, 34), 1);  // Pitch Shift
  EXPECT_EQ(routines.ToolRunner(nullptr, 10, 20, 0, -3), 1);  // slot 0 from the context menu
  EXPECT_EQ(routines.ToolRunner(nullptr, 10, 20, 3, -3), 0);  // no slot 3
  EXPECT_EQ(routines.ToolRunner(nullptr, 10, 20, 0, 35), 0);  // no Reverse process
  Services().ClearLog();
  // Tool -1 opens the menu with the button and position; its answer -1 runs nothing, and 1 runs
  // index 1.
  EXPECT_EQ(routines.ToolRunner(nullptr, 10, 20, 1, -1), 0);  // the pop-up chose nothing
  EXPECT_TRUE(Services().Called("ToolMenu(1, 10, 20)"));
  platform.toolMenuPick = 1;
  EXPECT_EQ(routines.ToolRunner(nullptr, 10, 20, 2, -1), 1);
  // The runs in call order.
  EXPECT_EQ(ran, (std::vector<uint32_t>{2, 0, 1}));
}

TEST_F(EopHost, FailedAndAbortedRunsLeaveEverythingAsItWas) {
  LoadTimeModule();
  // 300000 samples of noise shifted down 4 bits.
  const uint32_t src = Source("S", 300000, [](int32_t i) { return Noise(i) >> 4; });
  const uint32_t a = AddPart(0, 0, 0, 300000, src);
  const PartRec before = H(a);
  RunUi ui;
  // The dialog asks for 330000 and the first Pump aborts, so the run stops after one block.
  ui.answer = 330000;
  ui.abortAfter = 1;
  g_process = [&](uint32_t index, uint32_t flag, const EOPHOSTFUNCS* host) {
    return tmod::TmProcess(index, flag, host, ui);
  };
  const uint32_t levels = UndoGetLevel();
  // The run reports 0 and adds no undo level.
  EXPECT_EQ(EopRunToolSlot(0, -3, 0, -1), 0);
  EXPECT_EQ(ui.pumps, 1);
  EXPECT_EQ(UndoGetLevel(), levels);
  // As before, but for the selection, which a run that did nothing clears.
  PartRec after = H(a);
  after.Flags |= kPartSelected;
  // Compared byte for byte as a whole record.
  EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
  // No file is left in proc and no Take in the run's list.
  EXPECT_TRUE(Files("proc").empty());
  EXPECT_TRUE(EopRunTakes().empty());

  // A module that creates a Take and fails: the Take goes too.
  g_process = [&](uint32_t, uint32_t, const EOPHOSTFUNCS* host) {
    uint32_t t = 0;
    host->CreateTake(0, 0, 24, 1000, 0, &t);
    return 0;
  };
  // Tool 33 runs index 1; the Take it created is gone from proc.
  EXPECT_EQ(EopRunToolSlot(0, 33, 0, -1), 0);
  EXPECT_TRUE(Files("proc").empty());

  // Nothing runs for an unknown slot or tool.
  EXPECT_EQ(EopRunToolSlot(0, -3, 3, -1), 0);
  EXPECT_EQ(EopRunToolSlot(0, 35, 0, -1), 0);  // no Reverse process
  // Still the level from before the first run.
  EXPECT_EQ(UndoGetLevel(), levels);
}

TEST_F(EopHost, AutomaticRateConversion) {
  int32_t error = 0;
  // Without a kept time module nothing is converted, and error 344 is reported.
  EXPECT_EQ(EopAutoConvertRate(0, &error), 0);
  EXPECT_EQ(error, 344);
  LoadTimeModule();
  uint32_t error2 = 0;
  // A 2-byte Take of 4410 samples at 44100, one tenth of a second.
  TakeRec* t = TakeCreateAudio((ModelPath(root_ / "src") + "\\").c_str(), 2, 4410, 0, 44100, 0, 1, "Imp", "", nullptr,
                               nullptr, &error2);
  const uint32_t a = AddPart(0, 0, 0, 4410, TakeRef(t));
  RunUi ui;
  g_process = [&](uint32_t index, uint32_t flag, const EOPHOSTFUNCS* host) {
    return tmod::TmProcess(index, flag, host, ui);
  };
  error = 0;
  // 4410 × 48000 / 44100 = 4800 samples, the Part's new length; the new Take has 4801 at 48000.
  ASSERT_EQ(EopAutoConvertRate(0, &error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(H(a).Length, 4800);
  EXPECT_EQ(TakeGetAttr(TakeFromRef(H(a).Take), kTakeAttrSampleRate), 48000u);
  EXPECT_EQ(TakeGetAttr(TakeFromRef(H(a).Take), kTakeAttrLength), 4801u);
}

}  // namespace
