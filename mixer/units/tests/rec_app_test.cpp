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
// signals.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/demo/demomix.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeio.h"
#include "mixer/shell/win32/tests/runfolder.h"
#include "mixer/units/tests/appdrive.h"

namespace {

using appdrive::OutputFrames;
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

bool WriteInputs(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto put = [f](uint32_t v, int bytes) { std::fwrite(&v, 1, size_t(bytes), f); };
  std::fwrite("RIFF", 1, 4, f);
  put(36 + kInputFrames * 4, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put(16, 4), put(1, 2), put(2, 2), put(kRate, 4), put(kRate * 4, 4), put(4, 2), put(16, 2);
  std::fwrite("data", 1, 4, f);
  put(kInputFrames * 4, 4);
  for (uint32_t n = 0; n < kInputFrames; ++n)
    for (uint32_t c = 0; c < 2; ++c) put(uint16_t(InputSample(n, c)), 2);
  return std::fclose(f) == 0;
}

// The run folder: the program, its libraries and element modules, an
// arrangement without Parts whose tracks 1 and 2 record onto record tracks
// 1 and 2, the default mix, and the machine's inputs.
struct RunFolder {
  std::string dir, takeDir, arrPath;

  bool Prepare(const char* name) {
    dir = runfolder::Prepare(name, "");
    if (dir.empty()) return false;
    // Nothing of an earlier run: its arrangements (the autosaved one too)
    // and its output.
    appdrive::DeleteMatching(dir, {"*.ARR", "*.MIX", "*.wav", "*.log"});
    const std::string from = runfolder::ProgramDir();
    for (const char* dll : {"QvSim.dll", "qvNatDev.dll", "qvNatRec.dll", "QvConInt.dll", "qvMxAut.dll"})
      if (!CopyFileA((from + dll).c_str(), (dir + dll).c_str(), FALSE)) return false;
    CreateDirectoryA((dir + "MixElem").c_str(), nullptr);
    if (!CopyFileA((from + "Qvmxel1.dll").c_str(), (dir + "MixElem\\Qvmxel1.dll").c_str(), FALSE)) return false;
    takeDir = dir + "Takes\\";
    CreateDirectoryA(takeDir.c_str(), nullptr);
    appdrive::DeleteMatching(takeDir, {"*"});
    arrPath = dir + "recorded.ARR";
    const std::string mixPath = dir + "recorded.MIX", inputs = dir + "inputs.wav";
    if (TakeStoreOpen() != 1) return false;
    Settings().SampleRate = kRate;
    ArrRec* arr = ArrNew(nullptr);
    if (!arr) return false;
    for (uint32_t t = 0; t < 2; ++t) {
      arr->Trk[t].RecTrack = t + 1;
      arr->Trk[t].RecKind = kTakeAudio;
    }
    const int written = WriteArrFile(arrPath.c_str(), arr, nullptr, 0);
    ArrHeap.Free(arr);
    TakeStoreClose();
    if (written != 1 || !demo::WriteMixFile(mixPath.c_str(), demo::DefaultMixStrips()) || !WriteInputs(inputs))
      return false;
    const std::string ini = "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\nQV32DevicePath=Qvdev0\r\n"
                            "CorbDevicePath=Qvcbl0\r\nConsoleEnable=1\r\nMixElemLibPath=MixElem\\\r\nMixElemLibPath2=.\\\r\n"
                            "DomainDirectory1=" + takeDir + "\r\nRecordProcessDirectory=" + takeDir +
                            "\r\nActArr=" + arrPath + "\r\nActMix=" + mixPath + "\r\n";
    const std::string machine = "[Machine]\r\nRecorderUnits=1\r\nBoards=Corbelle\r\n[Board1]\r\nMixerDsps=0x0F\r\n"
                                "Input=" + inputs + "\r\n";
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

// The program started in the run folder (see appdrive::Program).
struct Program : appdrive::Program {
  bool Start(const RunFolder& run) { return appdrive::Program::Start(run.dir, run.dir + "console.log"); }
  // Runs the transport command while the card plays `frames` frames more
  // (the output file may begin anew as the transport starts; at most
  // 40 s), then Stop.
  bool Run(UINT command, const std::string& wav, size_t frames) {
    size_t last = OutputFrames(wav), played = 0;
    PostMessageA(frame, WM_COMMAND, command, 0);
    for (int i = 0; i < 2000 && played < frames; ++i) {
      Sleep(20);
      Poll();
      const size_t now = OutputFrames(wav);
      played += now >= last ? now - last : now;
      last = now;
    }
    PostMessageA(frame, WM_COMMAND, 41418, 0);  // Stop
    Sleep(1500);
    return played >= frames;
  }
};

// The frame of the input file where `samples` (32-bit words of channel c)
// start, or -1.
long FindInFile(const std::vector<uint32_t>& samples, uint32_t channel) {
  if (samples.size() < 16) return -1;
  for (uint32_t n = 0; n + 16 <= kInputFrames; ++n) {
    bool match = true;
    for (uint32_t i = 0; i < 16 && match; ++i) match = samples[i] == uint32_t(uint16_t(InputSample(n + i, channel))) << 16;
    if (match) return long(n);
  }
  return -1;
}

}  // namespace

TEST(RecApp, RecordingTwoArmedTracksWritesTheInputsIntoTakesThatPlayBack) {
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_rec_app_run"));
  const std::string wav = run.dir + kOutWav;
  {
    Program app;
    ASSERT_TRUE(app.Start(run)) << "no main frame";
    for (const std::string& text : app.boxes.texts) ADD_FAILURE() << "message at start-up: " << text;
    ASSERT_NE(app.surface, nullptr);
    // The record pass records from the left locator at 0 up to the right
    // one, where the transport stops.
    DWORD_PTR set = 0;
    SendMessageTimeoutA(app.surface, WM_APP + 2, 2, 0, SMTO_ABORTIFHUNG, 5000, &set);
    EXPECT_EQ(set, 1u);
    SendMessageTimeoutA(app.surface, WM_APP + 2, 3, kRecordFrames, SMTO_ABORTIFHUNG, 5000, &set);
    EXPECT_EQ(set, 1u);
    for (WPARAM track = 0; track < 2; ++track) {
      DWORD_PTR armed = 0;
      SendMessageTimeoutA(app.surface, WM_APP + 8, track, 1, SMTO_ABORTIFHUNG, 5000, &armed);
      EXPECT_EQ(armed, 1u) << "record track " << track + 1;
    }
    EXPECT_TRUE(app.Run(41420, wav, kRecordFrames + 3 * kRate)) << "the recording did not run";  // Record
    PostMessageA(app.frame, WM_COMMAND, 41003, 0);  // Save the arrangement
    Sleep(1000);
    for (const std::string& text : app.boxes.texts) ADD_FAILURE() << "message: " << text;
  }

  // The saved arrangement: one Part on each of tracks 1 and 2, from the
  // record start, over the recording; its Take holds the track's input.
  ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
  ASSERT_NE(arr, nullptr);
  long fileFrame[2] = {-1, -1};
  int32_t length[2] = {};
  std::vector<uint32_t> recorded[2];
  for (uint32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t + 1);
    const uint32_t slot = arr->ListHead[t];
    ASSERT_NE(slot, kArrNoSlot) << "no Part was recorded";
    const PartRec* p = ArrPart(arr, slot);
    EXPECT_EQ(p->Next, kArrNoSlot);
    EXPECT_EQ(p->Start, 0);
    EXPECT_EQ(p->Length, int32_t(kRecordFrames));
    length[t] = p->Length;
    TakeRec* take = TakeFromRef(p->Take);
    ASSERT_NE(take, nullptr);
    recorded[t].resize(size_t(p->Length));
    std::vector<uint8_t> scratch(recorded[t].size() * 3);
    ASSERT_EQ(TakeReadSamples(take, uint64_t(p->Offset), p->Length, recorded[t].data(), uint32_t(p->Length), 0,
                              scratch.data()),
              1);
    // The Take begins with the first block the card's inputs heard after
    // the start, a few blocks into the file.
    fileFrame[t] = FindInFile(recorded[t], t);
    ASSERT_GE(fileFrame[t], 0) << "the Take does not hold the input";
    EXPECT_LT(fileFrame[t], 4096);
    uint32_t wrong = 0;
    for (size_t i = 0; i < recorded[t].size(); ++i) {
      const uint32_t n = uint32_t(fileFrame[t]) + uint32_t(i);
      const uint32_t expect = n < kInputFrames ? uint32_t(uint16_t(InputSample(n, t))) << 16 : 0;
      if (recorded[t][i] != expect && wrong++ < 5) ADD_FAILURE() << "position " << i << ": " << recorded[t][i];
    }
    EXPECT_EQ(wrong, 0u);
  }
  EXPECT_EQ(fileFrame[0], fileFrame[1]);
  EXPECT_EQ(length[0], length[1]);
  ArrHeap.Free(arr);
  TakeStoreClose();

  // Opened again, the arrangement plays the two Takes through the default
  // mix: both outputs are the sum of the two inputs, to the sample, away
  // from the Parts' edges.
  std::vector<int32_t> got;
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
  uint32_t wrong = 0;
  for (size_t i = 64; i + 64 < want.size(); ++i)
    for (size_t s = 0; s < 2; ++s)
      if (got[2 * (offset + i) + s] != want[i] && wrong++ < 5)
        ADD_FAILURE() << "location " << i << " side " << s << ": " << got[2 * (offset + i) + s] << " not " << want[i];
  EXPECT_EQ(wrong, 0u);
}
