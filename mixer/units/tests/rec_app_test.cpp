// The real HRL Mixer.exe recording on the default simulated machine: the
// run folder of mix_app_test (the default mix of native track elements,
// EQ and output on the first eight tracks, the Corbelle card), its machine
// configuration feeding the card's inputs from a WAV file of two known
// signals. Record tracks 1 and 2 are armed through the control surface,
// Record runs for three seconds, the arrangement is saved; then the Takes
// the record pass made must hold the file's channels sample for sample,
// their Parts lie on tracks 1 and 2 from the record start, and the
// arrangement opened again by a new start of the program plays them
// through the default mix to the card's outputs as the sum of the two
// signals. Further cases: a loop recording stacks a Take per pass on the
// record loop stacks, and a punch recording records between the locators
// only.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mixer/demo/demoarr.h"
#include "mixer/demo/demomix.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/marker.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/takeio.h"
#include "tests/win32/runfolder.h"
#include "tests/win32/appdrive.h"
#include "native/qvNatRec/elemnatlink.h"

namespace {

using appdrive::ReadOutput;

constexpr uint32_t kRate = 48000;
constexpr char kOutWav[] = "QvSim board 0 out 1-2.wav";
constexpr uint32_t kInputFrames = 20 * kRate;
constexpr uint32_t kRecordFrames = 4 * kRate;  // the right locator

// The two input signals: 14-bit values that never repeat a run of a few
// samples, so that where a recording starts in the file shows; low enough
// that their sum does not clip.
int16_t InputSample(uint32_t frame, uint32_t channel) {
  const uint32_t h = (frame + 1) * 2654435761u ^ (channel + 1) * 0x9E3779B9u;
  return int16_t(int32_t(h >> 18) - 8192);
}

using InputFn = int16_t (*)(uint32_t frame, uint32_t channel);

// The card's input file: kInputFrames frames of `input` on two channels at
// `rate`.
bool WriteInputs(const std::string& path, uint32_t rate, InputFn input) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto put = [f](uint32_t v, int bytes) { std::fwrite(&v, 1, size_t(bytes), f); };
  std::fwrite("RIFF", 1, 4, f);
  put(36 + kInputFrames * 4, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put(16, 4), put(1, 2), put(2, 2), put(rate, 4), put(rate * 4, 4), put(4, 2), put(16, 2);
  std::fwrite("data", 1, 4, f);
  put(kInputFrames * 4, 4);
  for (uint32_t n = 0; n < kInputFrames; ++n)
    for (uint32_t c = 0; c < 2; ++c) put(uint16_t(input(n, c)), 2);
  return std::fclose(f) == 0;
}

// What the arrangement of a run folder holds besides its empty tracks:
// which Virtual Tracks record onto which record tracks (several onto one
// make a record loop stack), the play/record mode and the locators.
struct RunSetup {
  std::vector<std::pair<uint32_t, uint32_t>> tracks;  // Virtual Track (0-based), record track
  uint32_t mode = 0;
  int32_t left = 0, right = 0;
  uint32_t playedFrames = 0;  // a Part of PlayedSample on track 1 from 0 when not 0
  uint32_t rate = kRate;       // the arrangement's and the input file's
  InputFn input = InputSample;
  uint32_t lateWakeMs = 0;  // the card's LateWake fault switch (QvSim.ini)
  int16_t (*played)(uint32_t frame) = nullptr;  // the played Part's samples; PlayedSample when null
  const char* cardInput = nullptr;  // the card's Input= (QvSim.ini) in place of the input file
  bool demo = false;  // the demo's arrangement (its four tracks of Parts) in place of the played Part
};

// The samples of the Take the played Part plays: a signal that never
// repeats a run of a few samples, so that where a stretch of it came from
// shows in the output.
int16_t PlayedSample(uint32_t frame) { return int16_t(int32_t((frame + 7) * 2246822519u >> 18) - 8192); }

// A Take of `frames` samples of `sample` at `rate` in `dir` and a Part over
// the whole of it on track 1, from location 0, playing channel 1 at unity
// gain.
bool AddPlayedPart(ArrRec** arr, const std::string& dir, uint32_t frames, int16_t (*sample)(uint32_t),
                   uint32_t rate) {
  uint32_t error = 0;
  TakeRec* take =
      TakeCreateAudio(dir.c_str(), 2, frames, 0, rate, 0, 1, "Played", "", nullptr, nullptr, &error);
  if (!take) return false;
  std::vector<int16_t> samples(frames);
  for (uint32_t n = 0; n < frames; ++n) samples[n] = sample(n);
  if (TakeDataIo(take, 1, 0, frames * 2, samples.data(), &error) != 1) return false;
  PartRec p;
  std::memset(&p, 0, sizeof p);
  p.Length = int32_t(frames);
  p.Take = TakeRef(take);
  p.TakeKind = kTakeAudio;
  p.PlayChannel = 1;
  p.GainStart = p.GainEnd = 32768;
  p.OverlapLink = p.XfadeInPartner = p.XfadeOutPartner = kArrNoLink;
  p.Next = kArrNoSlot;
  return ArrInsertPart(arr, p, nullptr, 0, nullptr) == 1;
}

// The run folder: the program, its libraries and element modules, an
// arrangement without Parts as `setup` says, the default mix, and the
// machine's inputs.
struct RunFolder {
  std::string dir, takeDir, arrPath;
  std::string dataDir;  // where the Takes and the arrangement go; the run folder when empty

  bool Prepare(const char* name, const RunSetup& setup) {
    dir = appdrive::PrepareProgramFolder(name);
    if (dir.empty()) return false;
    const std::string data = dataDir.empty() ? dir : dataDir;
    takeDir = data + "Takes\\";
    CreateDirectoryA(takeDir.c_str(), nullptr);
    CreateDirectoryA((dir + "Wvf").c_str(), nullptr);  // for the waveform overviews of new Takes
    appdrive::DeleteMatching(takeDir, {"*"});
    arrPath = data + "recorded.ARR";
    const std::string mixPath = dir + "recorded.MIX", inputs = dir + "inputs.wav";
    if (TakeStoreOpen() != 1) return false;
    Settings().SampleRate = setup.rate;
    Settings().PlayRecMode = setup.mode;
    Locs().LeftLoc = setup.left;
    Locs().RightLoc = setup.right;
    ArrRec* arr = nullptr;
    MrkList* markers = nullptr;
    if (setup.demo) {
      // The demo's Takes and arrangement, read back to take this set-up's
      // mode, locators and record tracks.
      TakeStoreClose();
      uint32_t error = 0;
      if (MakeDemoArrangement(takeDir.c_str(), arrPath.c_str(), &error, setup.rate) != 1 || TakeStoreOpen() != 1)
        return false;
      const ArrReadRequest read{arrPath.c_str(), &arr, &markers, 0, nullptr, &error};
      if (ReadArrFile(read, nullptr) != 1) {
        TakeStoreClose();
        return false;
      }
      Settings().SampleRate = setup.rate;
      Settings().PlayRecMode = setup.mode;
      Locs().LeftLoc = setup.left;
      Locs().RightLoc = setup.right;
      Locs().NowLoc = setup.left;
    } else {
      arr = ArrNew(nullptr);
    }
    if (!arr) return false;
    if (setup.playedFrames &&
        !AddPlayedPart(&arr, takeDir, setup.playedFrames, setup.played ? setup.played : PlayedSample, setup.rate)) {
      ArrHeap.Free(arr);
      TakeStoreClose();
      return false;
    }
    for (const auto& [track, rec] : setup.tracks) {
      arr->Trk[track].RecTrack = rec;
      arr->Trk[track].RecKind = kTakeAudio;
    }
    const int written = WriteArrFile(arrPath.c_str(), arr, markers, 0);
    ArrHeap.Free(arr);
    if (markers) MrkHeap.Free(markers);
    TakeStoreClose();
    if (written != 1 || !demo::WriteMixFile(mixPath.c_str(), demo::DefaultMixStrips()) || !WriteInputs(inputs, setup.rate, setup.input))
      return false;
    const std::string ini = "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\nQV32DevicePath=Qvdev0\r\n"
                            "CorbDevicePath=Qvcbl0\r\nConsoleEnable=1\r\nMixElemLibPath=MixElem\\\r\nMixElemLibPath2=.\\\r\n"
                            "DomainDirectory1=" + takeDir + "\r\nRecordProcessDirectory=" + takeDir +
                            "\r\nActArr=" + arrPath + "\r\nActMix=" + mixPath + "\r\nWvFormFilePath=" + dir +
                            "Wvf\\\r\n";
    const std::string machine = "[Machine]\r\nRecorderUnits=1\r\nBoards=Corbelle\r\n[Board1]\r\nMixerDsps=0x0F\r\n"
                                "Input=" + (setup.cardInput ? setup.cardInput : inputs) + "\r\nLateWake=" + std::to_string(setup.lateWakeMs) + "\r\n";
    for (const auto& [file, text] : {std::pair{dir + "HRLMixerDef.INI", ini}, std::pair{dir + "QvSim.ini", machine}}) {
      FILE* f = std::fopen(file.c_str(), "wb");
      if (!f) return false;
      const bool ok = std::fputs(text.c_str(), f) >= 0;
      if (std::fclose(f) != 0 || !ok) return false;
    }
    DeleteFileA((dir + kOutWav).c_str());
    return true;
  }
};

// A machine too loaded to wake the native stream's thread in time for the
// card loses input: the recording notes the frames lost, holds silence
// there, and the program says the engine reached its limit ("Recorder
// engine processing power limit reached. ...") and stops the recording; a
// Take whose file failed is named ("Audio Take '<path>' read/write
// error!"). Such a loss is told apart from a fault: after the engine's
// report any Take, and otherwise a named Take, may hold silence where the
// input was lost, and nothing else wrong; any other Take must hold the
// input whole.
struct Losses {
  std::vector<std::string> takes;  // the named Takes' file names, in capitals
  bool engineLate = false;         // the engine said it lost input

  static std::string Name(const std::string& path) {
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
  }
  // Keeps the Take a box (its texts, as appdrive::Boxes reads them) names
  // as failed; false for any other box.
  bool Note(const std::string& text) {
    if (text.find("Recorder engine processing power limit reached.") != std::string::npos) {
      engineLate = true;
      return true;
    }
    static const std::string kHead = "Audio Take '", kTail = "' read/write error!";
    const size_t head = text.find(kHead);
    const size_t tail = head == std::string::npos ? head : text.find(kTail, head + kHead.size());
    if (tail == std::string::npos) return false;
    takes.push_back(Name(text.substr(head + kHead.size(), tail - head - kHead.size())));
    return true;
  }
  bool Named(const PartRec& p) const {
    const TakeRec* take = TakeFromRef(p.Take);
    return engineLate || (take && std::count(takes.begin(), takes.end(), Name(take->path)) > 0);
  }
  bool any() const { return engineLate || !takes.empty(); }
};

// The program started in the run folder (see appdrive::Program).
struct Program : appdrive::Program {
  bool Start(const RunFolder& run) {
    return appdrive::Program::Start(run.dir, run.dir + "console.log") && WaitForArrangement("recorded.ARR");
  }
  // Start, where the program must come up with no message.
  ::testing::AssertionResult StartQuietly(const RunFolder& run) {
    if (!Start(run)) return ::testing::AssertionFailure() << "no main frame";
    if (boxes.texts.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const std::string& text : boxes.texts) failure << "message at start-up: " << text << "\n";
    return failure;
  }
  // Posts Record and waits until the transport has recorded and then left
  // the recording to `after` (2 stopped, 3 playing) by itself; the
  // transport states it went through, as text. A recording that lost input
  // stops where it would have played on: the program names the failed Take
  // (a box the caller's Losses reads) and stops the transport.
  std::string RecordUntil(int after) {
    PostMessageA(frame, WM_COMMAND, 41420, 0);  // Record
    std::vector<int> states;
    const auto lossNamed = [&] {
      return std::any_of(boxes.texts.begin(), boxes.texts.end(),
                         [](const std::string& text) { return Losses().Note(text); });
    };
    auto left = [&] {
      const auto rec = std::find(states.begin(), states.end(), 4);
      return rec != states.end() && (std::find(rec, states.end(), after) != states.end() ||
                                     (after == 3 && lossNamed() && std::find(rec, states.end(), 2) != states.end()));
    };
    appdrive::WaitFor(left, [&] {
      Poll();
      states = appdrive::TransportNotices(log);
    });
    std::string seen;
    for (int st : states) seen += std::to_string(st) + " ";
    EXPECT_TRUE(left()) << "the transport did not record and then go to " << after << ": " << seen;
    return seen;
  }
  // Saves the arrangement; the Takes the program named as failed are a
  // reported loss (see Losses), every other message it showed a failure.
  Losses SaveAndReport(const RunFolder& run) {
    Save(run.arrPath);
    Losses losses;
    for (const std::string& text : boxes.texts)
      if (!losses.Note(text)) ADD_FAILURE() << "message: " << text;
    return losses;
  }
  // Arms record track `track` (0-based) through the control surface.
  void ArmTrack(WPARAM track) {
    DWORD_PTR armed = 0;
    SendMessageTimeoutA(surface, WM_APP + 8, track, 1, SMTO_ABORTIFHUNG, 5000, &armed);
    EXPECT_EQ(armed, 1u) << "record track " << track + 1;
  }
  // Through the control surface: the now position to `at`.
  void SetNow(int32_t at) {
    DWORD_PTR set = 0;
    SendMessageTimeoutA(surface, WM_APP + 2, 0, LPARAM(at), SMTO_ABORTIFHUNG, 5000, &set);
    EXPECT_EQ(set, 1u) << "now to " << at;
  }
  // Arms record tracks 1 to n.
  void Arm(uint32_t n) {
    for (WPARAM track = 0; track < n; ++track) ArmTrack(track);
  }
  // Through the control surface: the left locator to 0, the right one to
  // `right`.
  void SetLocators(uint32_t right) {
    for (const auto& [locator, at] : {std::pair{2u, 0u}, std::pair{3u, right}}) {
      DWORD_PTR set = 0;
      SendMessageTimeoutA(surface, WM_APP + 2, locator, at, SMTO_ABORTIFHUNG, 5000, &set);
      EXPECT_EQ(set, 1u) << "locator " << locator;
    }
  }
  // The locators as SetLocators sets them, record tracks 1 and 2 armed.
  void ReadyToRecord(uint32_t right) {
    SetLocators(right);
    Arm(2);
  }
  // Runs the transport command while the card plays `frames` frames more
  // (the output file may begin anew as the transport starts), then Stop.
  // A Take named as failed ends the wait: the recording stopped there.
  bool Run(UINT command, const std::string& wav, size_t frames) {
    appdrive::OutputCounter played(wav);
    PostMessageA(frame, WM_COMMAND, command, 0);
    const auto failed = [this] {
      Losses losses;
      return std::any_of(boxes.texts.begin(), boxes.texts.end(), [&](const std::string& t) { return losses.Note(t); });
    };
    const bool ran = appdrive::WaitFor([&] { return played.Update() >= frames || failed(); }, [this] { Poll(); });
    Stop();
    return ran;
  }
};

// The frame of the input file where `samples` (32-bit words of channel c)
// start, or -1. The signal's hash is multiplicative: 50549 frames apart its
// values differ in about one sample of 23, so a short run can match there
// too; 1024 samples tell the two apart. Where the first run is not in the
// file (input lost there), the next runs are tried.
long FindInFile(const std::vector<uint32_t>& samples, uint32_t channel, InputFn input = InputSample) {
  if (samples.size() < 16) return -1;
  const uint32_t run = uint32_t(std::min<size_t>(samples.size(), 1024));
  for (uint32_t at = 0; at + run <= samples.size(); at += run)
    for (uint32_t n = 0; n + run <= kInputFrames; ++n) {
      bool match = true;
      for (uint32_t i = 0; i < run && match; ++i)
        match = samples[at + i] == uint32_t(uint16_t(input(n + i, channel))) << 16;
      if (match) return long(n) - long(at);
    }
  return -1;
}

// The one Part on Virtual Track `track` (0-based), which must lie over
// [start, start + length); null (with a failure) when there is none.
const PartRec* RecordedPart(const ArrRec* arr, uint32_t track, int32_t start, int32_t length) {
  const uint32_t slot = arr->ListHead[track];
  EXPECT_NE(slot, kArrNoSlot) << "no Part on Virtual Track " << track + 1;
  if (slot == kArrNoSlot) return nullptr;
  const PartRec* p = ArrPart(arr, slot);
  EXPECT_EQ(p->Next, kArrNoSlot) << "more than one Part on Virtual Track " << track + 1;
  EXPECT_EQ(p->Start, start);
  EXPECT_EQ(p->Length, length);
  return p;
}

// The samples a Part plays from its Take (32-bit words): from the Take's
// data start on, which a recording moves past the record latency. Every
// Part read here plays its Take whole: a recorded Take ends with its Part,
// so that a check of the Part's samples reaches the Take's last sample.
std::vector<uint32_t> PartSamples(const PartRec& p) {
  std::vector<uint32_t> out;
  TakeRec* take = TakeFromRef(p.Take);
  EXPECT_NE(take, nullptr);
  if (!take || p.Length <= 0) return out;
  EXPECT_EQ(TakeGetAttr(take, kTakeAttrLength), uintptr_t(p.Offset) + uintptr_t(p.Length))
      << "the Take does not end with its Part";
  const uint64_t bps = TakeGetAttr(take, kTakeAttrBytesPerSample);
  EXPECT_NE(bps, 0u);
  if (bps == 0) return out;
  const uint64_t from = TakeGetAttr(take, kTakeAttrDataStart) / bps + uint64_t(p.Offset);
  out.resize(size_t(p.Length));
  std::vector<uint8_t> scratch(out.size() * 3);
  EXPECT_EQ(TakeReadSamples(take, from, p.Length, out.data(), uint32_t(p.Length), 0, scratch.data()), 1);
  return out;
}

// The frame of the input file from which `samples` hold channel c without
// a gap, or -1 (with a failure) when they do not. With `mayLose` (the
// program named the Take as failed) a run of silence where the input was
// lost is no gap; it is named.
long HeldInput(const std::vector<uint32_t>& samples, uint32_t channel, bool mayLose = false,
               InputFn input = InputSample) {
  if (mayLose && std::all_of(samples.begin(), samples.end(), [](uint32_t v) { return v == 0; })) {
    std::printf("channel %u: input lost (reported) at all %zu positions\n", channel + 1, samples.size());
    return 0;
  }
  const long from = FindInFile(samples, channel, input);
  EXPECT_GE(from, 0) << "the Take does not hold the input";
  if (from < 0) return -1;
  uint32_t wrong = 0;
  size_t lostFrom = 0, lost = 0;  // the run of silence being passed
  for (size_t i = 0; i <= samples.size(); ++i) {
    const int64_t n = int64_t{from} + int64_t(i);
    const uint32_t expect = n >= 0 && n < kInputFrames ? uint32_t(uint16_t(input(uint32_t(n), channel))) << 16 : 0;
    const bool silentLoss = i < samples.size() && mayLose && samples[i] == 0 && expect != 0;
    if (silentLoss && lost++ == 0) lostFrom = i;
    if (!silentLoss && lost != 0) {
      std::printf("channel %u: input lost (reported) at positions %zu to %zu\n", channel + 1, lostFrom, i - 1);
      lost = 0;
    }
    if (i < samples.size() && samples[i] != expect && !silentLoss && wrong++ < 5)
      ADD_FAILURE() << "position " << i << ": " << samples[i];
  }
  EXPECT_EQ(wrong, 0u);
  return wrong ? -1 : from;
}

// After a reported loss (see Losses): every recorded Part of the saved
// arrangement holds its record track's input, exact but where a named Take
// holds silence; true then, and the test ends there, as what needs the
// whole recording cannot be checked. False when nothing was lost.
bool KeptExactAfterALoss(const ArrRec* arr, const Losses& losses, InputFn input = InputSample) {
  if (!losses.any()) return false;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(arr, t, [&](uint32_t, const PartRec& p) {
      if (p.PlayChannel <= 0) return;
      SCOPED_TRACE("Virtual Track " + std::to_string(t + 1));
      HeldInput(PartSamples(p), uint32_t((p.PlayChannel - 1) % 192), losses.Named(p), input);
    });
  std::printf("the recording lost input and said so (%zu Takes named); the checks of a whole recording are "
              "left out\n", losses.takes.size());
  return true;
}

// What the card's inputs hear reaches the tracks kNatElemRecordLatency
// frames after the location that played; the record code cuts that much
// off the head of every Take it records, so that a Part holds at each
// location what was heard while that location played (the stream takes
// input that much past the stop, so the Part ends where the recording
// stopped).
constexpr int32_t kCut = kNatElemRecordLatency;

// A recording that begins at location `origin` holds there the input file's
// frame heard while that location played: the file's frame `origin` as the
// stream started, kCut frames later once it runs, plus a whole number of
// the driver's 64-frame blocks: fewer than the stream's buffer (the card's
// inputs start with the stream, which takes a few blocks to start), or
// whole halves more where the stream's thread first woke late on a loaded
// machine (its first wake sets the stream's time; nothing is lost), named.
void ExpectStartAtABlock(long from, long origin) {
  EXPECT_GE(from - origin, kCut);
  EXPECT_LT(from - origin, kCut + 4 * kNatElemStreamFrames);
  EXPECT_EQ((from - origin - kCut) % 64, 0) << from - origin;
  if (from - origin >= kCut + kNatElemStreamFrames)
    std::printf("the stream's thread first woke late: the input heard from %ld frames past the cut\n",
                from - origin - kCut);
}

// Starts the program in the run folder, records tracks 1 and 2 from the
// left locator at 0 up to the right one (where the transport stops), saves
// the arrangement and closes the program.
void RecordTracks1And2(const RunFolder& run, Losses* losses) {
  Program app;
  ASSERT_TRUE(app.StartQuietly(run));
  ASSERT_NE(app.surface, nullptr);
  app.ReadyToRecord(kRecordFrames);
  EXPECT_TRUE(app.Run(41420, run.dir + kOutWav, kRecordFrames + 3 * kRate)) << "the recording did not run";  // Record
  *losses = app.SaveAndReport(run);
}

}  // namespace

TEST(RecApp, RecordingTwoArmedTracksWritesTheInputsIntoTakesThatPlayBack) {
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_rec_app_run", {{{0, 1}, {1, 2}}}));
  const std::string wav = run.dir + kOutWav;
  Losses losses;
  RecordTracks1And2(run, &losses);
  ASSERT_FALSE(HasFatalFailure());

  // The saved arrangement: one Part on each of tracks 1 and 2, from the
  // record start, over the recording; its Take holds the track's input.
  ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
  ASSERT_NE(arr, nullptr);
  if (KeptExactAfterALoss(arr, losses)) {
    ArrHeap.Free(arr);
    TakeStoreClose();
    return;
  }
  long fileFrame[2] = {-1, -1};
  int32_t length[2] = {};
  std::vector<uint32_t> recorded[2];
  for (uint32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t + 1);
    const PartRec* p = RecordedPart(arr, t, 0, int32_t(kRecordFrames));
    ASSERT_NE(p, nullptr);
    length[t] = p->Length;
    recorded[t] = PartSamples(*p);
    fileFrame[t] = HeldInput(recorded[t], t);
    ASSERT_GE(fileFrame[t], 0);
    ExpectStartAtABlock(fileFrame[t], 0);
  }
  EXPECT_EQ(fileFrame[0], fileFrame[1]);
  EXPECT_EQ(length[0], length[1]);
  ArrHeap.Free(arr);
  TakeStoreClose();

  // Opened again, the arrangement plays the two Takes through the default
  // mix: both outputs are the sum of the two inputs, to the sample, away
  // from the Parts' edges.
  std::vector<int32_t> got;
  DeleteFileA((run.dir + "Log\\QVBUG.LOG").c_str());  // the recording's runs
  {
    Program app;
    ASSERT_TRUE(app.Start(run)) << "no main frame";
    EXPECT_TRUE(app.Run(41419, wav, size_t(length[0]) + 2 * kRate));  // Play
    for (const std::string& text : app.boxes.texts) ADD_FAILURE() << "message: " << text;
    got = ReadOutput(wav);
  }
  std::vector<int32_t> want(static_cast<size_t>(length[0]));
  for (size_t i = 0; i < want.size(); ++i)
    want[i] = (int32_t(recorded[0][i]) >> 8) + (int32_t(recorded[1][i]) >> 8);
  size_t first = 0;
  while (2 * first < got.size() && got[2 * first] == 0) ++first;
  size_t firstWant = 0;
  while (firstWant < want.size() && want[firstWant] == 0) ++firstWant;
  ASSERT_LT(2 * first, got.size()) << "nothing played";
  ASSERT_GE(first, firstWant);
  const size_t offset = first - firstWant;
  ASSERT_GE(got.size(), 2 * (offset + want.size())) << "the output ends early";
  // Only the halves the program reported its native stream missed (its
  // thread woke too late on a loaded machine) may differ, each as the card
  // plays such a half; the Play started at location 0.
  constexpr size_t kEdge = 64;
  ASSERT_GT(want.size(), 2 * kEdge);
  const auto right = [&](size_t i) {
    return got[2 * (offset + kEdge + i)] == want[kEdge + i] && got[2 * (offset + kEdge + i) + 1] == want[kEdge + i];
  };
  EXPECT_EQ(dropout::WrongFrames(got, 2, int64_t(offset + kEdge), int64_t(want.size() - 2 * kEdge), right,
                                 appdrive::ReportedMissed(run.dir, kEdge)),
            0);
}

// A machine that serves the card late every second and a half of its
// inputs' running (its fault switch) loses input there: the program says
// its engine reached its limit and stops the recording, and nothing else is
// wrong. The Takes hold their input exactly, but silence where it was
// lost, within the time the machine served the card late and the halves
// of the stream's buffer around it.
TEST(RecApp, AMachineLateToServeTheCardLosesInputAndSaysSo) {
  RunFolder run;
  RunSetup setup{{{0, 1}, {1, 2}}};
  setup.lateWakeMs = 1500;
  ASSERT_TRUE(run.Prepare("hrl_rec_app_late", setup));
  Losses losses;
  RecordTracks1And2(run, &losses);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(losses.engineLate) << "no word of the engine's limit: nothing lost, or the loss went untold";
  // The program's debug log names the halves its stream missed, input lost.
  const std::string log = appdrive::ReadAll(run.dir + "Log\\QVBUG.LOG");
  EXPECT_NE(log.find("Native device 1 missed "), std::string::npos) << "no missed halves in the debug log:\n" << log;
  EXPECT_NE(log.find(", recorded\r\n"), std::string::npos) << log;
  ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
  ASSERT_NE(arr, nullptr);
  if (!KeptExactAfterALoss(arr, losses))
    ArrForEachTrackPart(arr, 0, [&](uint32_t, const PartRec& p) { HeldInput(PartSamples(p), 0); });
  // A loss is no longer than the stall and a buffer on either side of it
  // (a Take all silent is no reported loss).
  constexpr size_t kMostLost = size_t{kRate} * 4 / 10 + 2 * kNatElemStreamFrames;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(arr, t, [&](uint32_t, const PartRec& p) {
      if (p.PlayChannel <= 0) return;
      const std::vector<uint32_t> s = PartSamples(p);
      for (auto at = s.begin(); (at = std::find(at, s.end(), 0u)) != s.end();) {
        const auto end = std::find_if(at, s.end(), [](uint32_t v) { return v != 0; });
        EXPECT_LE(size_t(end - at), kMostLost) << "Virtual Track " << t + 1 << ", position " << at - s.begin();
        at = end;
      }
    });
  ArrHeap.Free(arr);
  TakeStoreClose();
}

// The card served late inside a seamless loop recording of 0 to 1 s: the
// first stall comes 1.5 s into the card's inputs' running, in the second
// pass. The program stops the recording with one box of the engine's limit;
// its debug log names each stretch the stream lost once, while it recorded
// (a line no later than the stop was seen), at its place in the loop.
TEST(RecApp, AMissInASeamlessLoopIsReportedOnceAtItsPlaceInTheLoop) {
  constexpr uint32_t kLateWakeMs = 1500;
  RunSetup setup{{{0, 1}, {1, 2}}};
  setup.lateWakeMs = kLateWakeMs;
  setup.mode = kModeLoop | kModeSeamless;
  setup.left = 0;
  setup.right = kRate;
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_rec_app_late_loop", setup));
  // Milliseconds on the clock the recorder stamps its runs with.
  const auto nowMs = [] {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  };
  uint32_t stoppedMs = 0;
  {
    Program app;
    ASSERT_TRUE(app.StartQuietly(run));
    app.Arm(2);
    app.RecordUntil(appdrive::kTransportStopped);
    stoppedMs = nowMs();
    app.Stop();
    const size_t engine = size_t(std::count_if(app.boxes.texts.begin(), app.boxes.texts.end(), [](const std::string& t) {
      return t.find("Recorder engine processing power limit reached.") != std::string::npos;
    }));
    EXPECT_EQ(engine, 1u) << "the engine's limit is not told once";
    EXPECT_EQ(app.boxes.texts.size(), engine) << "a box besides the engine's limit";
  }
  static const std::regex kLine(kMissedLinePattern, std::regex::extended);
  const std::string written = appdrive::ReadAll(run.dir + "Log\\QVBUG.LOG");
  std::istringstream log(written);
  int lines = 0;
  bool wrapped = false;
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(" missed ") == std::string::npos) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    ++lines;
    const int64_t place = std::atoll(m[5].str().c_str());
    EXPECT_LT(place, setup.right) << "not at its place in the loop: " << line;
    EXPECT_LE(int32_t(uint32_t(std::atoll(m[3].str().c_str())) - stoppedMs), 0) << "noted while standing: " << line;
    if (m[11].matched) {
      wrapped = true;
      // The stream ran through it a whole number of loops later.
      EXPECT_EQ((std::atoll(m[11].str().c_str()) - place) % (setup.right - setup.left), 0) << line;
    }
  }
  EXPECT_GE(lines, 1) << "no lost stretch in the debug log:\n" << written;
  EXPECT_TRUE(wrapped) << "no stretch lost after the loop's wrap:\n" << written;
}

// What a failed loop recording leaves to tell its causes apart: every Part
// on the record loop stacks (track, pass as its play channel says, place,
// Take), the Take files in the folder, and what the control surface was
// told from the arming on (arming states as "notify 10 <track> <state>",
// transport states as "notify 0 <4 - state>"): a pass cut short, a pass
// laid on the wrong stack, a track disarmed during the recording or a stop
// between two passes each leave a different trace.
static void PrintLoopRecordingTrace(const RunFolder& run, const ArrRec* arr, uint32_t tracks) {
  for (uint32_t t = 0; t < tracks; ++t)
    ArrForEachTrackPart(arr, t, [&](uint32_t, const PartRec& p) {
      const TakeRec* take = TakeFromRef(p.Take);
      std::printf("Virtual Track %u: play channel %d, start %d, length %d, Take %s\n", t + 1, p.PlayChannel,
                  p.Start, p.Length, take ? take->path : "(none)");
    });
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((run.takeDir + "*.ATAK").c_str(), &fd);
  for (bool more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &fd) != 0)
    std::printf("Take file: %s (%lu bytes)\n", fd.cFileName, static_cast<unsigned long>(fd.nFileSizeLow));
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
  std::istringstream log(appdrive::ReadAll(run.dir + "console.log"));
  bool armed = false;
  for (std::string line; std::getline(log, line);) {
    armed = armed || line.rfind("command 8 ", 0) == 0;
    if (armed && (line.rfind("notify 0 ", 0) == 0 || line.rfind("notify 10 ", 0) == 0 ||
                  line.rfind("notify 11 ", 0) == 0 || line.rfind("command ", 0) == 0))
      std::printf("surface: %s\n", line.c_str());
  }
}

// A loop recording between the locators with the auto stop at the end of
// the record loop stack: record tracks 1 and 2 each on a stack of three
// Virtual Tracks (1-3 and 4-6). Three passes run and the transport stops by
// itself; each pass has its own Take on the next Virtual Track of the
// stack, holding what the inputs heard during the whole pass; the last pass
// plays, the earlier ones stay as silent members of the stack. The plain
// loop restarts the stream and the card's inputs for every pass; the
// seamless loop wraps the stream without a stop, so each pass holds the
// input that followed the pass before it, every input frame once, each
// pass whole to the loop's end (its last record latency came in after the
// wrap).
TEST(RecApp, ALoopRecordingOfThreePassesGivesATakePerPassOnTheRecordLoopStacks) {
  constexpr int32_t kPass = kRate;  // the locators: 0 to 1 s
  constexpr uint32_t kStack = 3;
  for (const uint32_t loop : {uint32_t(kModeLoop), uint32_t(kModeLoop | kModeSeamless)}) {
    const bool seamless = (loop & kModeSeamless) != 0;
    SCOPED_TRACE(seamless ? "seamless loop" : "loop");
    RunSetup setup;
    for (uint32_t rec = 1; rec <= 2; ++rec)
      for (uint32_t k = 0; k < kStack; ++k) setup.tracks.push_back({(rec - 1) * kStack + k, rec});
    setup.mode = loop | kModeAutoStopLoop;
    setup.left = 0;
    setup.right = kPass;
    RunFolder run;
    ASSERT_TRUE(run.Prepare(seamless ? "hrl_rec_app_seamless" : "hrl_rec_app_loop", setup));
    Losses losses;
    {
      Program app;
      ASSERT_TRUE(app.StartQuietly(run));
      app.Arm(2);
      // The transport records, then stops by itself after the third pass,
      // without going back to play on the way.
      const std::string seen = app.RecordUntil(2);
      const size_t recording = seen.find('4');
      ASSERT_NE(recording, std::string::npos);
      EXPECT_EQ(seen.find('3', recording), std::string::npos) << "left the recording for play: " << seen;
      losses = app.SaveAndReport(run);
      // What a recording that stopped before its last pass went through.
      std::printf("transport states: %s; boxes: %zu\n", seen.c_str(), app.boxes.texts.size());
      for (const std::string& text : app.boxes.texts) std::printf("box: %s\n", text.c_str());
    }

    ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
    ASSERT_NE(arr, nullptr);
    if (KeptExactAfterALoss(arr, losses)) {
      ArrHeap.Free(arr);
      TakeStoreClose();
      continue;
    }
    // The saved arrangement is let go of however the checks end (a missing
    // Part ends them early), after its trace when they failed.
    struct Checked {
      const RunFolder& run;
      ArrRec* arr;
      ~Checked() {
        if (::testing::Test::HasFailure()) PrintLoopRecordingTrace(run, arr, 2 * kStack);
        ArrHeap.Free(arr);
        TakeStoreClose();
      }
    } checked{run, arr};
    long from[kStack][2] = {};
    std::vector<uint32_t> takes;
    for (uint32_t k = 0; k < kStack; ++k)
      for (uint32_t rec = 1; rec <= 2; ++rec) {
        SCOPED_TRACE("pass " + std::to_string(k + 1) + ", record track " + std::to_string(rec));
        const PartRec* p = RecordedPart(arr, (rec - 1) * kStack + k, setup.left, setup.right - setup.left);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->PlayChannel, int32_t(k + 1 == kStack ? rec : rec + 192));
        EXPECT_EQ(std::count(takes.begin(), takes.end(), p->Take), 0) << "a Take of an earlier pass";
        takes.push_back(p->Take);
        from[k][rec - 1] = HeldInput(PartSamples(*p), rec - 1);
        // A pass that starts the stream and the card's inputs anew begins a
        // few blocks into the input file, as a single recording does; one
        // that follows a seamless wrap holds the input one loop after the
        // pass before it.
        if (seamless && k > 0) EXPECT_EQ(from[k][rec - 1], from[k - 1][rec - 1] + kPass);
        else ExpectStartAtABlock(from[k][rec - 1], setup.left);
      }
    for (uint32_t k = 0; k < kStack; ++k) EXPECT_EQ(from[k][0], from[k][1]) << "pass " << k + 1;
  }
}

namespace {

// A window of class `cls` of process `pid`, top-level or a child of one.
struct ClassFind {
  DWORD pid;
  const char* cls;
  HWND found;
  int count;
};
BOOL CALLBACK CountChildOfClass(HWND wnd, LPARAM lParam) {
  auto* f = reinterpret_cast<ClassFind*>(lParam);
  if (runfolder::IsWindowOf(wnd, f->pid, f->cls, true)) {
    f->found = wnd;
    ++f->count;
  }
  return TRUE;
}
BOOL CALLBACK CountOfClass(HWND wnd, LPARAM lParam) {
  CountChildOfClass(wnd, lParam);
  EnumChildWindows(wnd, CountChildOfClass, lParam);
  return TRUE;
}
ClassFind FindOfClass(DWORD pid, const char* cls) {
  ClassFind f = {pid, cls, nullptr, 0};
  EnumWindows(CountOfClass, reinterpret_cast<LPARAM>(&f));
  return f;
}

// The arrange window's track column: rows of 13 pixels and a gap of 2 from
// 34 pixels down (below the ruler and the marker bar); a row's header at
// its left, its record button from x 29.
constexpr int kColumnHeaderX = 10, kColumnRecButtonX = 34;
int ColumnRowY(uint32_t track) { return 34 + 15 * int(track) + 6; }

// Gives Virtual Track `track` (0-based, in the first rows) record track 1
// as a person does: a right click on its header in the track column opens
// the context menu, and the keys
// Down, Right, Right, Right and Return choose Create Record Track > Audio >
// Mono > Track 1, each key once the menu it acts in is open (a menu window
// each, class #32768). Then a click on the row's record button arms it.
// False (with a failure) where a menu did not open.
bool CreateAndArmRecordTrack1(appdrive::Program& app, uint32_t track) {
  const HWND column = FindOfClass(app.pi.dwProcessId, "ArrColWnd_WC").found;
  EXPECT_NE(column, nullptr) << "no track column";
  if (!column) return false;
  const LPARAM header = MAKELPARAM(kColumnHeaderX, ColumnRowY(track));
  const auto menus = [&](int n) {
    return appdrive::WaitFor([&] { return FindOfClass(app.pi.dwProcessId, "#32768").count >= n; },
                             [&] { app.Poll(); }, 10000);
  };
  PostMessageA(column, WM_RBUTTONDOWN, MK_RBUTTON, header);
  if (!menus(1)) return ADD_FAILURE() << "a right click on the header opened no context menu", false;
  const struct {
    WPARAM key;
    int opens;
  } steps[] = {{VK_DOWN, 1}, {VK_RIGHT, 2}, {VK_RIGHT, 3}, {VK_RIGHT, 4}, {VK_RETURN, 0}};
  for (const auto& step : steps) {
    PostMessageA(column, WM_KEYDOWN, step.key, 1);
    PostMessageA(column, WM_KEYUP, step.key, 0xC0000001);
    if (step.opens && !menus(step.opens)) return ADD_FAILURE() << "menu " << step.opens << " did not open", false;
  }
  PostMessageA(column, WM_RBUTTONUP, 0, header);
  if (!appdrive::WaitFor([&] { return FindOfClass(app.pi.dwProcessId, "#32768").count == 0; },
                         [&] { app.Poll(); }, 10000))
    return ADD_FAILURE() << "the context menu stays open", false;
  // The arming is what the control surface hears: "notify 10 <track> <state>".
  const LPARAM button = MAKELPARAM(kColumnRecButtonX, ColumnRowY(track));
  PostMessageA(column, WM_LBUTTONDOWN, MK_LBUTTON, button);
  PostMessageA(column, WM_LBUTTONUP, 0, button);
  const bool armed = appdrive::WaitFor(
      [&] { return appdrive::ReadAll(app.log).find("notify 10 0 2") != std::string::npos; }, [&] { app.Poll(); },
      10000);
  EXPECT_TRUE(armed) << "record track 1 was not armed by a click on its button";
  return armed;
}

}  // namespace

// The first recording of a fresh start, as a person makes it: a Part plays
// on track 1 (channel 1); the record track made on track 8 through the
// track column's menu (record track 1: channel 1 too) and armed by a
// click, the loop on between 0 and 1 s, Record, Stop once two passes ran.
// Every Take the recording made holds the card's input, each pass before
// the last over the whole loop: the Takes of every pass, whether it lies on
// top of the stack or below it (the stack has one Virtual Track), though
// the Part of track 1 plays the channel the recording records through. Each of HRL_FRESH_STARTS starts (2 unless
// set) is a new program in a new run folder; a Take that the program named
// as failed (it lost input and said so) may hold silence where the input
// was lost.
TEST(RecApp, TheFirstLoopRecordingOfEveryFreshStartHoldsTheInput) {
  const char* wanted = std::getenv("HRL_FRESH_STARTS");
  const int starts = wanted ? std::max(1, std::atoi(wanted)) : 2;
  constexpr int32_t kPass = kRate;
  constexpr uint32_t kTrack = 7;
  int silent = 0;
  for (int n = 1; n <= starts; ++n) {
    SCOPED_TRACE("fresh start " + std::to_string(n));
    RunSetup setup;
    setup.mode = kModeLoop;
    setup.left = 0;
    setup.right = kPass;
    setup.playedFrames = 2 * kPass;
    RunFolder run;
    ASSERT_TRUE(run.Prepare("hrl_rec_app_fresh", setup));
    Losses losses;
    {
      Program app;
      ASSERT_TRUE(app.StartQuietly(run));
      ASSERT_TRUE(CreateAndArmRecordTrack1(app, kTrack));
      // Two passes and a half of the card's output: each pass is 1 s, with
      // a gap as the units start again.
      EXPECT_TRUE(app.Run(41420, run.dir + kOutWav, 5 * kPass / 2)) << "the recording did not run";
      losses = app.SaveAndReport(run);
    }
    ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
    ASSERT_NE(arr, nullptr);
    int parts = 0, zero = 0;
    ArrForEachTrackPart(arr, kTrack, [&](uint32_t, const PartRec& p) {
      ++parts;
      const std::vector<uint32_t> samples = PartSamples(p);
      if (std::all_of(samples.begin(), samples.end(), [](uint32_t v) { return v == 0; })) ++zero;
      SCOPED_TRACE("Part at " + std::to_string(p.Start) + ", channel " + std::to_string(p.PlayChannel));
      HeldInput(samples, 0, losses.Named(p));
      // A pass before the last (a silent member of the stack) ran whole.
      if (p.PlayChannel > 192) {
        EXPECT_EQ(p.Length, kPass) << "a pass cut short";
      }
    });
    // (A recording that lost input stops where it lost it.)
    if (!losses.any()) {
      EXPECT_GE(parts, 2) << "fewer Parts than passes";
    }
    std::printf("fresh start %d: %d Parts on Virtual Track 8, %d of them silent, %zu Takes named as failed\n", n,
                parts, zero, losses.takes.size());
    if (zero != 0 && !losses.any()) ++silent;
    ArrHeap.Free(arr);
    TakeStoreClose();
  }
  EXPECT_EQ(silent, 0) << "fresh starts whose first recording held silence without a word";
}

// Punch-in between the locators: the transport rolls from 0, the recording
// punches in at the left locator (1 s) and out at the right one (3 s), where
// the transport goes back to play, or, with the auto stop at the punch-out
// point, stops. Each Take holds the inputs from the left locator on, where
// a recording from the left locator would begin in the file, and nothing
// from before it, up to the punch-out; its Part lies between the locators.
TEST(RecApp, APunchRecordingWritesTheInputsBetweenTheLocatorsOnly) {
  for (const auto& [mode, after] : {std::pair{0u, 3}, std::pair{uint32_t(kModeAutoStopPunch), 2}}) {
    SCOPED_TRACE(mode);
    RunSetup setup{{{0, 1}, {1, 2}}, mode, int32_t(kRate), int32_t(3 * kRate)};
    RunFolder run;
    ASSERT_TRUE(run.Prepare("hrl_rec_app_punch", setup));
    Losses losses;
    {
      Program app;
      ASSERT_TRUE(app.StartQuietly(run));
      app.SetNow(0);
      app.Arm(2);
      const std::string seen = app.RecordUntil(after);
      if (after == 2) {
        EXPECT_EQ(seen.find('3', seen.find('4')), std::string::npos) << "went to play: " << seen;
      }
      app.Stop();
      losses = app.SaveAndReport(run);
    }

    ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
    ASSERT_NE(arr, nullptr);
    if (KeptExactAfterALoss(arr, losses)) {
      ArrHeap.Free(arr);
      TakeStoreClose();
      continue;
    }
    long from[2] = {-1, -1};
    for (uint32_t t = 0; t < 2; ++t) {
      SCOPED_TRACE(t + 1);
      const PartRec* p = RecordedPart(arr, t, setup.left, setup.right - setup.left);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->PlayChannel, int32_t(t + 1));
      from[t] = HeldInput(PartSamples(*p), t);
      ExpectStartAtABlock(from[t], setup.left);
    }
    EXPECT_EQ(from[0], from[1]);
    ArrHeap.Free(arr);
    TakeStoreClose();
  }
}

// A 1 kHz tone, as 44.1 kHz samples, on the card's inputs.
int16_t Tone(uint32_t frame, uint32_t) {
  return int16_t(std::lround(8000.0 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * frame / 44100.0)));
}

// The tone's frequency in a recording at `rate`: whole periods between the
// first and the last rising zero crossing, each placed between its two
// samples.
double RisingCrossingsHz(const std::vector<uint32_t>& words, uint32_t rate) {
  double first = -1, last = -1;
  size_t periods = 0;
  for (size_t i = 1; i < words.size(); ++i) {
    const double a = int32_t(words[i - 1]), b = int32_t(words[i]);
    if (!(a < 0 && b >= 0)) continue;
    const double at = double(i - 1) + a / (a - b);
    if (first < 0) first = at;
    else ++periods;
    last = at;
  }
  return periods ? double(periods) * rate / (last - first) : 0;
}

// Recorded into an arrangement at 44.1 kHz, the 1 kHz tone stays a 1 kHz
// tone at the arrangement's rate: the card records at the rate the program
// sets.
TEST(RecApp, AToneRecordedAt44100HzKeepsItsPitch) {
  constexpr uint32_t kRate441 = 44100;
  RunSetup setup{{{0, 1}, {1, 2}}};
  setup.rate = kRate441;
  setup.input = Tone;
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_rec_tone_run", setup));
  Losses losses;
  {
    Program app;
    ASSERT_TRUE(app.Start(run)) << "no main frame";
    app.ReadyToRecord(2 * kRate441);
    EXPECT_TRUE(app.Run(41420, run.dir + kOutWav, 5 * kRate441)) << "the recording did not run";  // Record
    losses = app.SaveAndReport(run);
  }
  ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
  ASSERT_NE(arr, nullptr);
  if (KeptExactAfterALoss(arr, losses, Tone)) {
    ArrHeap.Free(arr);
    TakeStoreClose();
    return;
  }
  const PartRec* p = RecordedPart(arr, 0, 0, int32_t(2 * kRate441));
  ASSERT_NE(p, nullptr);
  const std::vector<uint32_t> words = PartSamples(*p);
  ArrHeap.Free(arr);
  TakeStoreClose();
  EXPECT_NEAR(RisingCrossingsHz(words, kRate441), 1000.0, 0.1);
}

// A click track: a click of kClickFrames samples every kClickPeriod
// frames from frame kFirstClick on, silence elsewhere.
constexpr uint32_t kClickPeriod = kRate / 4, kClickFrames = 16, kFirstClick = 5000;
int16_t Click(uint32_t frame) {
  return frame >= kFirstClick && (frame - kFirstClick) % kClickPeriod < kClickFrames ? 12000 : 0;
}

// The card's inputs hear what its outputs play (Input=loopback): a click
// track played on track 1 goes through the default mix to both outputs at
// unity, and record track 2, armed alone, records card input 2. With the
// record latency cut off, the recorded Part holds each click at the
// location where track 1 played it, to the sample, and nothing else.
TEST(RecApp, ALoopbackThroughTheProgramRecordsTheClicksWhereTheyPlayed) {
  RunSetup setup{{{1, 2}}};
  setup.playedFrames = 5 * kRate;
  setup.played = Click;
  setup.cardInput = "loopback";
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_rec_loopback_run", setup));
  Losses losses;
  {
    Program app;
    ASSERT_TRUE(app.StartQuietly(run));
    app.SetLocators(kRecordFrames);
    app.ArmTrack(1);
    EXPECT_TRUE(app.Run(41420, run.dir + kOutWav, kRecordFrames + 3 * kRate)) << "the recording did not run";
    losses = app.SaveAndReport(run);
  }
  ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
  ASSERT_NE(arr, nullptr);
  const PartRec* p = RecordedPart(arr, 1, 0, int32_t(kRecordFrames));
  std::vector<uint32_t> words;
  if (p) {
    EXPECT_EQ(p->PlayChannel, 2);
    words = PartSamples(*p);
  }
  ArrHeap.Free(arr);
  TakeStoreClose();
  ASSERT_FALSE(words.empty());
  // The clicks' onsets as recorded, as locations (the Part starts at 0).
  std::vector<uint32_t> onsets, want;
  for (uint32_t at = 0; at < words.size(); ++at) {
    if (words[at] != 0 && (at == 0 || words[at - 1] == 0)) onsets.push_back(at);
    if (Click(at) != 0 && (at == 0 || Click(at - 1) == 0)) want.push_back(at);
  }
  std::printf("%zu clicks recorded, the first at location %u\n", onsets.size(), onsets.empty() ? 0u : onsets[0]);
  if (losses.any()) {
    // Input the program said it lost: what was heard lies where it played,
    // and silence stands where it was lost (a loss inside a click leaves
    // its rest to start anew, where it played).
    uint32_t wrong = 0;
    for (uint32_t at = 0; at < words.size(); ++at)
      if (words[at] != 0 && words[at] != uint32_t(uint16_t(Click(at))) << 16 && wrong++ < 5)
        ADD_FAILURE() << "location " << at << ": " << words[at];
    std::printf("the recording lost input and said so; the whole click track is not checked\n");
    return;
  }
  EXPECT_EQ(onsets, want);
  uint32_t wrong = 0;
  for (uint32_t at = 0; at < words.size(); ++at)
    if (words[at] != uint32_t(uint16_t(Click(at))) << 16 && wrong++ < 5)
      ADD_FAILURE() << "location " << at << ": " << words[at];
  EXPECT_EQ(wrong, 0u);
}

// The card's outputs 1 and 2 as the simulated machine's play file holds
// them (16-bit, every output of the board in each frame, kept across the
// stream's restarts), left and right in turn; empty when it does not read.
std::vector<int32_t> ReadCardPlayed(const std::string& path) {
  const std::string bytes = appdrive::ReadAll(path);
  std::vector<int32_t> out;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return out;
  uint16_t channels = 0;
  std::memcpy(&channels, bytes.data() + 22, 2);
  const size_t frameBytes = size_t{channels} * 2;
  if (channels < 2) return out;
  for (size_t at = 44; at + frameBytes <= bytes.size(); at += frameBytes)
    for (size_t side = 0; side < 2; ++side) {
      int16_t v = 0;
      std::memcpy(&v, bytes.data() + at + 2 * side, 2);
      out.push_back(v);
    }
  return out;
}

// The frames the play file holds on disk now.
size_t CardPlayedFrames(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = f ? std::streamoff(f.tellg()) : 0;
  char header[44] = {};
  uint16_t channels = 0;
  if (size < 44 || !f.seekg(0).read(header, sizeof header)) return 0;
  std::memcpy(&channels, header + 22, 2);
  return channels ? size_t(size - 44) / (size_t{channels} * 2) : 0;
}

// Loop play between the locators at 1 s and 3 s, from the left one: the
// card's outputs hold pass after pass of the range, each the played Take's
// samples from 1 s to 3 s to the sample on both sides, and the transport
// plays on until Stop. The seamless loop leaves no gap between passes; the
// plain one restarts the units for each pass, and the card plays silence
// between them.
TEST(RecApp, LoopPlayRepeatsTheRangeBetweenTheLocatorsUntilStop) {
  constexpr int32_t kLeft = int32_t(kRate), kRight = int32_t(3 * kRate);
  constexpr size_t kRange = size_t(kRight - kLeft);
  constexpr size_t kPasses = 3;
  std::vector<int32_t> want(kRange);
  for (size_t i = 0; i < kRange; ++i) want[i] = PlayedSample(uint32_t(kLeft + int32_t(i)));
  for (const uint32_t mode : {uint32_t(kModeLoop | kModeSeamless), uint32_t(kModeLoop)}) {
    SCOPED_TRACE(mode);
    const bool seamless = (mode & kModeSeamless) != 0;
    RunSetup setup{{}, mode, kLeft, kRight, 5 * kRate};
    RunFolder run;
    ASSERT_TRUE(run.Prepare(("hrl_loop_play_" + std::to_string(mode)).c_str(), setup));
    const std::string wav = run.dir + "QvSim board 0 play.wav";
    // Every pass in order (tests/dropout.h, JudgeLoop): after silence the
    // first, each after the one before (the seamless loop) or after a gap
    // of silence while the units restart (the plain loop); every pass that
    // ended before Stop holds the whole range on both sides, but for the
    // halves the program reported its native stream missed (its thread
    // woke too late on a loaded machine), each as the card plays such a
    // half. A run is reported at the recorder's expanded location, which
    // the seamless loop runs on over the passes from the range's start, so
    // that it lies in one pass; the plain loop starts each pass again at
    // the range's start, so a run there is placed in every pass.
    // The plain loop's gap is the units' restart: at least one half of the
    // stream's buffer (the restarted stream fills its first half before
    // the card plays it: a shorter gap is no restart), and at most a second
    // (the restarts last half a second here, 0.48-0.51 s; one twice as long
    // is a pause a person hears, and a pass lost as silence is far longer).
    const dropout::LoopGap restart{dropout::TableRule().half, int64_t(kRate)};
    const auto judge = [&](const std::vector<int32_t>& got, size_t frames,
                           const std::vector<dropout::Missed>& reported) {
      const int64_t range = int64_t(kRange);
      const dropout::LoopVerdict v = dropout::JudgeLoop(
          dropout::TableRule(), got, 2, int64_t(frames), range, seamless, restart, int64_t(kPasses),
          [&](int64_t i, size_t) { return want[size_t(i)]; },
          [&](size_t k) {
            std::vector<dropout::Missed> missed;
            for (const dropout::Missed& m : reported)
              missed.push_back({seamless ? m.from - int64_t(k) * range : (m.from % range + range) % range, m.halves,
                                m.head});
            return missed;
          });
      for (const std::string& f : v.faults) ADD_FAILURE() << f;
      std::printf("%zu passes judged, from frame", v.starts.size());
      for (int64_t s : v.starts) std::printf(" %lld", (long long)s);
      std::printf("\n");
    };

    std::vector<int> states;
    size_t stopAt = 0;  // frames the card had played when Stop was sent
    {
      Program app;
      ASSERT_TRUE(app.StartQuietly(run));
      app.SetNow(kLeft);
      // (kPasses + 2) ranges' time, twice that with the gaps of a plain
      // loop; at most 60 s.
      const size_t from = CardPlayedFrames(wav);
      const size_t range = kRange * (seamless ? 1 : 2);
      PostMessageA(app.frame, WM_COMMAND, 41419, 0);  // Play
      for (int i = 0; i < 600 && stopAt < from + (kPasses + 2) * range; ++i) {
        Sleep(100);
        app.Poll();
        stopAt = CardPlayedFrames(wav);
      }
      states = appdrive::TransportNotices(run.dir + "console.log");
      app.Stop();
      for (const std::string& text : app.boxes.texts) ADD_FAILURE() << "message: " << text;
    }
    // Playing since Play, never stopped on the way.
    const auto play = std::find(states.begin(), states.end(), 3);
    EXPECT_NE(play, states.end());
    EXPECT_EQ(std::find(play, states.end(), 2), states.end()) << "stopped before Stop";

    const std::vector<int32_t> got = ReadCardPlayed(wav);
    judge(got, std::min(stopAt, got.size() / 2), appdrive::ReportedMissed(run.dir, kLeft));
  }
}

namespace {

// The play lists ramp a Part's sound in and out over this many samples at
// its edges, and at the edges of a Part laid over it.
constexpr int64_t kPartEdge = 32;

// The frame of the card's play file `got` (outputs 1 and 2, as
// ReadCardPlayed reads them) where location 0 of the played Part (which
// starts there) plays on both outputs: the first sound is that location or,
// where the stream filled its first half late, a later location of that
// half; -1 when the sound that follows is not the Part's.
long FirstPlayedFrame(const std::vector<int32_t>& got) {
  const size_t frames = got.size() / 2;
  size_t f = 0;
  while (f < frames && got[2 * f] == 0 && got[2 * f + 1] == 0) ++f;
  // Past the Part's ramp in, 16 frames from location `at` on at frame `s + at`.
  const auto heard = [&](size_t s) {
    for (uint32_t k = uint32_t(kPartEdge); k < uint32_t(kPartEdge) + 16; ++k)
      if (s + k >= frames || got[2 * (s + k)] != PlayedSample(k) || got[2 * (s + k) + 1] != PlayedSample(k))
        return false;
    return true;
  };
  for (size_t back = 0; back <= size_t(kNatElemStreamFrames / 2) && back <= f; ++back)
    if (heard(f - back)) return long(f - back);
  return -1;
}

}  // namespace

// A punch recording that goes back to play at its punch-out point plays on
// without a break. The transport rolls from 0 with a Part playing on track
// 1 (both outputs through the default mix), punches in at 1 s and out at
// 2 s, and plays on until Stop: everywhere outside the punch range the
// card's outputs are what a plain Play of the Part plays there, frame for
// frame on the time line from location 0 (but for halves the program
// reported its native stream missed: tests/dropout.h), for 3 s past the
// punch-out. A stop and a new start of the units at the punch-out would
// leave a hole there and play the rest of the song late by it. Once on
// the played Part's own track, once on an empty one.
TEST(RecApp, APunchOutPlaysOnWithoutAHoleAndOnTheTimeLine) {
  constexpr int32_t kIn = int32_t(kRate), kOut = int32_t(2 * kRate);
  constexpr int64_t kSpan = kOut + 3 * int64_t(kRate);  // the locations judged
  const struct {
    uint32_t track, rec;
    const char* what;
  } cases[] = {{0, 1, "punched on the played Part's track"}, {1, 2, "punched on an empty track"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunSetup setup{{{c.track, c.rec}}, 0, kIn, kOut, 8 * kRate};
    RunFolder run;
    ASSERT_TRUE(run.Prepare("hrl_rec_punch_out", setup));
    const std::string wav = run.dir + "QvSim board 0 play.wav";
    Losses losses;
    {
      Program app;
      ASSERT_TRUE(app.StartQuietly(run));
      app.SetNow(0);
      app.ArmTrack(c.rec - 1);
      const size_t from = CardPlayedFrames(wav);
      app.RecordUntil(3);
      // The span and a second more (the start's silence), played.
      EXPECT_TRUE(appdrive::WaitFor([&] { return CardPlayedFrames(wav) >= from + size_t(kSpan) + kRate; },
                                    [&] { app.Poll(); }))
          << "the card did not play on";
      app.Stop();
      for (const std::string& text : app.boxes.texts)
        if (!losses.Note(text)) ADD_FAILURE() << "message: " << text;
    }
    if (losses.any()) {
      std::printf("the recording lost input and said so; the output is not judged\n");
      continue;
    }
    const std::vector<int32_t> got = ReadCardPlayed(wav);
    const long start = FirstPlayedFrame(got);
    ASSERT_GE(start, 0) << "the card's first sound is not the played Part from location 0";
    ASSERT_GE(int64_t(got.size() / 2), start + kSpan) << "the card's play file is short";
    const auto right = [&](size_t t) {
      // The Part's ramp in, and the punch range with the ramps at its edges.
      if (t < size_t(kPartEdge) || (t >= size_t(kIn - kPartEdge) && t < size_t(kOut + kPartEdge))) return true;
      const int32_t want = PlayedSample(uint32_t(t));
      return got[2 * (size_t(start) + t)] == want && got[2 * (size_t(start) + t) + 1] == want;
    };
    const dropout::Verdict v = dropout::Judge(dropout::TableRule(), got, 2, start, kSpan, right,
                                              appdrive::ReportedMissed(run.dir, 0));
    for (const std::string& f : v.faults) ADD_FAILURE() << f;
    // Where the output first differs after the punch-out, and for how long
    // it is silent there: the figures of a hole.
    for (int64_t t = kOut; !v.ok() && t < kSpan; ++t) {
      if (right(size_t(t))) continue;
      int64_t silent = 0;
      while (t + silent < kSpan && got[2 * size_t(start + t + silent)] == 0 &&
             got[2 * size_t(start + t + silent) + 1] == 0)
        ++silent;
      std::printf("first wrong frame after the punch-out: location %lld, %lld silent frames from there\n",
                  (long long)t, (long long)silent);
      break;
    }
  }
}

// Seamless loop recordings at 44.1 kHz with a Part playing under them:
// record track 2 on a stack of three Virtual Tracks records passes of the
// loop between 1 s and 5 s from the left locator until it stops by itself,
// while track 1's Part plays from 0 to 9 s. The card's
// outputs hold the Part's samples of the range pass after pass, back to
// back, every frame of every pass on both outputs (but for halves the
// program reported its native stream missed: tests/dropout.h's JudgeLoop).
// Each run is a new program in a new run folder: a half the stream lost
// without a report showed in some runs only.
class RecAppSeamless : public ::testing::TestWithParam<int> {};

TEST_P(RecAppSeamless, ALoopRecordingPlaysTheRangeWholeInEveryPass) {
  constexpr uint32_t kRate441 = 44100;
  constexpr int32_t kLeft = int32_t(kRate441), kRange = int32_t(4 * kRate441);
  constexpr uint32_t kStack = 3;
  RunSetup setup;
  for (uint32_t k = 0; k < kStack; ++k) setup.tracks.push_back({1 + k, 2});
  setup.mode = kModeLoop | kModeSeamless | kModeAutoStopLoop;
  setup.left = kLeft;
  setup.right = kLeft + kRange;
  setup.rate = kRate441;
  setup.playedFrames = 9 * kRate441;
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_rec_seamless_out", setup));
  const std::string wav = run.dir + "QvSim board 0 play.wav";
  Losses losses;
  {
    Program app;
    ASSERT_TRUE(app.StartQuietly(run));
    app.SetNow(kLeft);
    app.ArmTrack(1);
    app.RecordUntil(2);
    for (const std::string& text : app.boxes.texts)
      if (!losses.Note(text)) ADD_FAILURE() << "message: " << text;
  }
  if (losses.any()) {
    std::printf("the recording lost input and said so; the output is not judged\n");
    return;
  }
  const std::vector<int32_t> got = ReadCardPlayed(wav);
  // Up to the last sound: the stop after the last pass.
  size_t frames = got.size() / 2;
  while (frames > 0 && got[2 * (frames - 1)] == 0 && got[2 * (frames - 1) + 1] == 0) --frames;
  const std::vector<dropout::Missed> reported = appdrive::ReportedMissed(run.dir, kLeft);
  const dropout::LoopVerdict v = dropout::JudgeLoop(
      dropout::TableRule(), got, 2, int64_t(frames), kRange, true, dropout::LoopGap{}, int64_t(kStack),
      [](int64_t i, size_t) { return int32_t(PlayedSample(uint32_t(kLeft + i))); },
      [&](size_t k) {
        // The recorder's expanded location runs on over the passes.
        std::vector<dropout::Missed> missed;
        for (const dropout::Missed& m : reported) missed.push_back({m.from - int64_t(k) * kRange, m.halves, m.head});
        return missed;
      });
  for (const std::string& f : v.faults) ADD_FAILURE() << f;
  std::printf("%zu passes judged, from frame", v.starts.size());
  for (int64_t s : v.starts) std::printf(" %lld", (long long)s);
  std::printf("\n");
}

// Eight runs: the loss came in about one run of three.
INSTANTIATE_TEST_SUITE_P(Runs, RecAppSeamless, ::testing::Range(1, 9));

// The same on the demo's arrangement, as a person records over it: its
// four tracks of Parts (overlapping, crossfaded, faded) play while record
// track 1 on a stack of five Virtual Tracks records seamless passes of the
// loop between 0 and 4 s until it stops by itself. What the card played is
// the range's mix pass after pass, so from its first sound up to the end
// of its last full pass every frame equals the frame a loop length later,
// on both outputs, but where the stream reported a half missed. Where they
// differ the printout names the frames and which of the two is silence.
// In every run on the older recorder a playing track that records nothing
// lost a half here: the play side's disk worker passed its channel over
// while the record side filled it, so what it took in was never handed on,
// and a ring's length later its client had no record room and played that
// half as silence, unreported.
class RecAppSeamlessDemo : public ::testing::TestWithParam<int> {};

TEST_P(RecAppSeamlessDemo, TheOutputRepeatsEveryLoopLength) {
  constexpr uint32_t kRate441 = 44100;
  constexpr int64_t kRange = 4 * kRate441;
  constexpr uint32_t kStack = 5;
  // A stretch: differing frames with less than a half buffer (4,096
  // frames) of equal ones between them.
  constexpr int64_t kJoin = 4096;
  RunSetup setup;
  for (uint32_t k = 0; k < kStack; ++k) setup.tracks.push_back({4 + k, 1});
  setup.mode = kModeLoop | kModeSeamless | kModeAutoStopLoop;
  setup.left = 0;
  setup.right = int32_t(kRange);
  setup.rate = kRate441;
  setup.demo = true;
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_rec_seamless_demo", setup));
  const std::string wav = run.dir + "QvSim board 0 play.wav";
  Losses losses;
  {
    Program app;
    ASSERT_TRUE(app.StartQuietly(run));
    app.SetNow(0);
    app.ArmTrack(0);
    std::printf("transport states: %s\n", app.RecordUntil(2).c_str());
    for (const std::string& text : app.boxes.texts)
      if (!losses.Note(text)) ADD_FAILURE() << "message: " << text;
  }
  if (losses.any()) {
    std::printf("the recording lost input and said so; the output is not judged\n");
    return;
  }
  // A half the stream reported missed plays silent in its pass: its pass
  // then differs from the one before and the one after, in one stretch of
  // at most the halves reported (and a half of slack for where the
  // stretch's edges fall), silent on one side. Those are excused, and only
  // as many as were reported.
  const std::vector<dropout::Missed> reported = appdrive::ReportedMissed(run.dir, 0);
  int64_t excusable = 0, longestExcused = 0;
  for (const dropout::Missed& m : reported) {
    excusable += 2;
    longestExcused = std::max(longestExcused, (m.halves + 1) * kJoin);
  }
  const std::vector<int32_t> got = ReadCardPlayed(wav);
  const auto silent = [&](int64_t f) { return got[2 * size_t(f)] == 0 && got[2 * size_t(f) + 1] == 0; };
  const auto same = [&](int64_t f) {
    return got[2 * size_t(f)] == got[2 * size_t(f + kRange)] && got[2 * size_t(f) + 1] == got[2 * size_t(f + kRange) + 1];
  };
  int64_t first = 0, frames = int64_t(got.size() / 2);
  while (first < frames && silent(first)) ++first;
  while (frames > first && silent(frames - 1)) --frames;
  // The passes the stack holds, all heard.
  EXPECT_GE(frames - first, int64_t(kStack - 1) * kRange + kRange / 2)
      << "the recording stopped before its last pass: sound from frame " << first << " to " << frames;
  const int64_t end = std::min(frames, first + int64_t(kStack) * kRange) - kRange;
  for (int64_t f = first; f < end; ++f) {
    if (same(f)) continue;
    int64_t n = 0, differing = 0, quietHere = 0, quietThere = 0, last = f;
    for (; f + n < end && f + n - last < kJoin; ++n) {
      if (same(f + n)) continue;
      last = f + n;
      ++differing;
      quietHere += silent(f + n), quietThere += silent(f + n + kRange);
    }
    // A missed half plays as silence: every differing frame is silent in
    // one of the two passes.
    const bool lostHalf = quietHere == differing || quietThere == differing;
    if (excusable > 0 && lostHalf && last + 1 - f <= longestExcused) {
      --excusable;
      std::printf("frames %lld to %lld differ from a loop length later, excused by a reported miss\n",
                  static_cast<long long>(f), static_cast<long long>(last + 1));
    } else {
      ADD_FAILURE() << "frames " << f << " to " << last + 1 << " (pass " << (f - first) / kRange + 1 << ", from "
                    << (f - first) % kRange << " frames into it) differ from those a loop length later; silent of"
                    << " the differing: " << quietHere << " here, " << quietThere << " there; misses reported: "
                    << reported.size();
    }
    f = last;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, RecAppSeamlessDemo, ::testing::Range(1, 9));

namespace {

// The texts of the boxes shown so far that hold `part`.
size_t BoxesWith(const appdrive::Program& app, const std::string& part) {
  size_t n = 0;
  for (const std::string& text : app.boxes.texts) n += text.find(part) != std::string::npos;
  return n;
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// A recording stopped by a person in the middle of its range keeps what
// the inputs heard up to the Stop: a Part plays on track 1 (channel 1) as
// a clock, record track 2 on Virtual Track 2 records channel 2 between the
// locators at 0 and 8 s, and Stop comes after about 2 s. The last location
// the card played before the Stop, found in its play file by the played
// Part's samples, is where the recorded Part ends; the Take holds the input
// without a gap up to there, its last 100 ms included.
TEST(RecApp, AStoppedRecordingKeepsWhatWasHeardUpToTheStop) {
  constexpr uint32_t kPlayed = 10 * kRate;
  constexpr uint32_t kTrack = 1;
  RunSetup setup{{{kTrack, 2}}, 0, 0, int32_t(8 * kRate), kPlayed};
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_rec_app_stop", setup));
  const std::string played = run.dir + "QvSim board 0 play.wav";
  Losses losses;
  {
    Program app;
    ASSERT_TRUE(app.StartQuietly(run));
    DWORD_PTR armed = 0;
    SendMessageTimeoutA(app.surface, WM_APP + 8, 1, 1, SMTO_ABORTIFHUNG, 5000, &armed);  // record track 2
    EXPECT_EQ(armed, 1u);
    EXPECT_TRUE(app.Run(41420, run.dir + kOutWav, 2 * kRate)) << "the recording did not run";  // Record, Stop
    losses = app.SaveAndReport(run);
  }
  // The last location played: the played Part's samples in the last 64
  // frames of channel 1 that are not silent.
  const std::vector<int32_t> got = ReadCardPlayed(played);
  size_t last = got.size() / 2;
  while (last > 0 && got[2 * (last - 1)] == 0) --last;
  ASSERT_GE(last, 64u) << "the card played nothing";
  long stop = -1;
  for (uint32_t x = 0; x + 64 <= kPlayed && stop < 0; ++x) {
    bool match = true;
    for (uint32_t i = 0; i < 64 && match; ++i) match = got[2 * (last - 64 + i)] == PlayedSample(x + i);
    if (match) stop = long(x) + 64;
  }
  ASSERT_GT(stop, long(kRate / 2)) << "the card's last frames are not the played Part's";

  ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
  ASSERT_NE(arr, nullptr);
  if (!KeptExactAfterALoss(arr, losses)) {
    const PartRec* p = RecordedPart(arr, kTrack, 0, int32_t(stop));
    if (p != nullptr) {
      const std::vector<uint32_t> samples = PartSamples(*p);
      const long from = HeldInput(samples, 1);
      ExpectStartAtABlock(from, 0);
      // The last 100 ms before the Stop hold the input heard then.
      const size_t tenth = kRate / 10;
      ASSERT_GE(samples.size(), tenth);
      for (size_t i = samples.size() - tenth; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], uint32_t(uint16_t(InputSample(uint32_t(from + long(i)), 1))) << 16) << i;
    }
  }
  ArrHeap.Free(arr);
  TakeStoreClose();
}

// A card input that names a WAV file that is missing, or a file that is
// not a WAV file of 16-bit samples: the first thing the program shows as
// it starts is a box naming the file and what is wrong with it; the boxes
// after it name what could not open, none a DSP limit or a lost clock of a
// unit that is not there, not even after a few seconds.
TEST(RecApp, AnInputFileThatDoesNotReadIsNamedAtStartUp) {
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_rec_input_run", {{{0, 1}, {1, 2}}}));
  const std::string text = run.dir + "notes.wav";
  ASSERT_TRUE(WriteText(text, "RIFF these are words, not samples\r\n"));
  const struct {
    std::string input;
    const char* why;
  } cases[] = {{run.dir + "missing.wav", "no such file"}, {text, "not a WAV file of 16-bit PCM samples"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    DeleteFileA((run.dir + "missing.wav").c_str());
    ASSERT_TRUE(WriteText(run.dir + "QvSim.ini", "[Machine]\r\nRecorderUnits=1\r\nBoards=Corbelle\r\n[Board1]\r\n"
                                                 "MixerDsps=0x0F\r\nInput=" + c.input + "\r\n"));
    Program app;
    ASSERT_TRUE(app.Start(run)) << "no main frame";
    ASSERT_FALSE(app.boxes.texts.empty()) << "no message";
    const std::string& first = app.boxes.texts[0];
    EXPECT_NE(first.find("[Board1] Input=" + c.input + " does not read: " + c.why), std::string::npos) << first;
    // Messages that must not come: real time must pass (three seconds of
    // start-up going on) for one to show.
    for (int i = 0; i < 150; ++i) {
      Sleep(20);
      app.Poll();
    }
    for (const char* misstated : {"processing power limit", "without mixer DSPs", "master clock"})
      EXPECT_EQ(BoxesWith(app, misstated), 0u) << misstated;
  }
}

namespace {

// Writes `path` with up to `bytes` bytes, stopping where the disk refuses
// more; the bytes written.
uint64_t FillFile(const std::string& path, uint64_t bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  std::vector<char> ones(4096, 1);
  uint64_t done = 0;
  while (done < bytes) {
    DWORD n = DWORD(std::min<uint64_t>(bytes - done, ones.size())), written = 0;
    const bool ok = WriteFile(f, ones.data(), n, &written, nullptr) != 0;
    done += written;
    if (!ok || written < n) break;
  }
  CloseHandle(f);
  return done;
}

}  // namespace

// Recording onto a disk that fills (a small file system of its own, see
// smalldisk.sh) that holds the Take folder and the arrangement: the
// recording stops, before the right locator, with the message naming the
// Take; the arrangement file, which a save cannot replace while the disk is
// full, stays as it was; with room made, the arrangement saves Parts whose
// Takes hold the inputs sample for sample as far as the disk took them.
TEST(RecApp, ADiskThatFillsStopsTheRecordingAndKeepsWhatItTook) {
  const char* mounted = std::getenv("HRL_SMALLDISK");
  std::string small = mounted ? std::string("Z:") + mounted + "\\" : std::string();
  for (char& ch : small) ch = ch == '/' ? '\\' : ch;
  ULARGE_INTEGER avail{}, total{};
  if (small.empty() || !GetDiskFreeSpaceExA(small.c_str(), &avail, &total, nullptr) ||
      total.QuadPart > 8u << 20)
    GTEST_SKIP() << "no small file system at " << (mounted ? mounted : "(HRL_SMALLDISK not set)")
                 << " (the test's fixture mounts one as root)";
  const std::string filler = small + "filler.bin";
  DeleteFileA(filler.c_str());
  DeleteFileA((small + "recorded.ARR").c_str());
  RunFolder run;
  run.dataDir = small;
  ASSERT_TRUE(run.Prepare("hrl_rec_full_run", {{{0, 1}, {1, 2}}}));
  const std::string saved = appdrive::ReadAll(run.arrPath);
  ASSERT_FALSE(saved.empty());
  // The disk is filled up to half a megabyte: a little under three seconds
  // of two 16-bit tracks.
  constexpr uint64_t kRoom = 512 * 1024;
  ASSERT_TRUE(GetDiskFreeSpaceExA(small.c_str(), &avail, &total, nullptr));
  ASSERT_EQ(FillFile(filler, avail.QuadPart - kRoom), avail.QuadPart - kRoom);
  ASSERT_TRUE(GetDiskFreeSpaceExA(small.c_str(), &avail, &total, nullptr));
  const uint64_t room = avail.QuadPart;
  constexpr uint32_t kRangeFrames = 10 * kRate;
  Losses lostFirst;
  const std::string topUpFile = small + "topup.bin";
  DeleteFileA(topUpFile.c_str());
  uint64_t topUp = 0;
  {
    Program app;
    ASSERT_TRUE(app.StartQuietly(run));
    ASSERT_NE(app.surface, nullptr);
    app.ReadyToRecord(kRangeFrames);
    PostMessageA(app.frame, WM_COMMAND, 41420, 0);  // Record
    const std::string failed = "Audio Take '" + run.takeDir;
    const auto poll = [&] { app.Poll(); };
    appdrive::WaitFor([&] { return BoxesWith(app, failed) > 0; }, poll);
    EXPECT_GE(BoxesWith(app, failed), 1u) << "no message that a Take could not be written";
    // The recording stops; a save cannot replace the file while the disk is
    // full.
    EXPECT_TRUE(appdrive::WaitFor(
        [&] {
          const std::vector<int> states = appdrive::TransportNotices(app.log);
          return !states.empty() && states.back() == appdrive::kTransportStopped;
        },
        poll))
        << "the recording did not stop";
    // A disk with room left after the stop did not fill: the named Takes
    // lost input (a loaded machine) before it could. That loss is checked;
    // what needs a full disk is left out.
    ASSERT_TRUE(GetDiskFreeSpaceExA(small.c_str(), &avail, &total, nullptr));
    if (avail.QuadPart > kRoom / 4) {
      lostFirst = app.SaveAndReport(run);
      EXPECT_TRUE(lostFirst.any()) << "the recording stopped with room left on the disk";
    } else {
      // The Take writes go to disk a block at a time, and a block the disk
      // had no room for is refused whole: the room it left (less than a
      // block) may still take the arrangement file. That room is filled
      // too, so that the save meets a full disk.
      topUp = FillFile(topUpFile, UINT64_MAX);
      PostMessageA(app.frame, WM_COMMAND, 41003, 0);  // Save
      const char* kArrError = "Arrangefile read/write error!";
      appdrive::WaitFor([&] { return BoxesWith(app, kArrError) > 0; }, poll);
      EXPECT_GE(BoxesWith(app, kArrError), 1u);
      EXPECT_EQ(appdrive::ReadAll(run.arrPath), saved) << "the arrangement file changed";
      // Room made, the save goes through (read back below).
      EXPECT_TRUE(DeleteFileA(filler.c_str()));
      EXPECT_TRUE(DeleteFileA(topUpFile.c_str()));
      app.Save(run.arrPath);
      // What else a full disk may show: the message for each Take that could
      // not be written (once for each failing write the engine reported),
      // that a new Take's waveform overview could not be made, and the
      // arrangement's auto-save (beside it, on the full disk) failing too.
      for (const std::string& text : app.boxes.texts)
        if (text.find(failed) == std::string::npos && text.find(kArrError) == std::string::npos &&
            text.find("Unable to open waveform file!") == std::string::npos)
          ADD_FAILURE() << "message: " << text;
    }
  }
  if (lostFirst.any()) {
    DeleteFileA(filler.c_str());
    ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
    ASSERT_NE(arr, nullptr);
    KeptExactAfterALoss(arr, lostFirst);
    ArrHeap.Free(arr);
    TakeStoreClose();
    DeleteFileA(run.arrPath.c_str());
    return;
  }

  ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
  ASSERT_NE(arr, nullptr);
  uint64_t kept = 0;
  for (uint32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t + 1);
    const uint32_t slot = arr->ListHead[t];
    ASSERT_NE(slot, kArrNoSlot) << "no Part was recorded";
    const PartRec* p = ArrPart(arr, slot);
    EXPECT_EQ(p->Start, 0);
    EXPECT_LT(p->Length, int32_t(kRangeFrames)) << "the recording ran to the right locator";
    TakeRec* take = TakeFromRef(p->Take);
    ASSERT_NE(take, nullptr);
    std::vector<uint32_t> recorded(size_t(p->Length));
    std::vector<uint8_t> scratch(recorded.size() * 3);
    ASSERT_EQ(TakeReadSamples(take, uint64_t(p->Offset), p->Length, recorded.data(), uint32_t(p->Length), 0,
                              scratch.data()),
              1);
    const long from = FindInFile(recorded, t);
    ASSERT_GE(from, 0) << "the Take does not hold the input";
    // Every sample the disk took is the input's at its place; the rest are
    // holes, read as silence. A sample may lie across the end of the last
    // block the disk took: its first bytes are there, the rest silence.
    const uint32_t bytes = uint32_t(TakeGetAttr(take, 24));
    size_t same = 0, wrong = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
      const uint32_t want = uint32_t(uint16_t(InputSample(uint32_t(from) + uint32_t(i), t))) << 16;
      bool partial = false;
      for (uint32_t k = 1; k < bytes; ++k) partial = partial || recorded[i] == (want & (0xFFFFFFFFu >> (8 * k)));
      if (recorded[i] == want) ++same;
      else if (recorded[i] != 0 && !partial && wrong++ < 5)
        ADD_FAILURE() << "position " << i << ": " << recorded[i] << " not " << want;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_LT(same, recorded.size()) << "the disk did not fill";
    kept += uint64_t{kTakeDataOffset} + uint64_t{bytes} * same;
  }
  // Between them the two Takes hold what room the disk had, but for the
  // room filled after the recording stopped.
  EXPECT_GT(kept + topUp + 64 * 1024, room);
  ArrHeap.Free(arr);
  TakeStoreClose();
  DeleteFileA(run.arrPath.c_str());
}
