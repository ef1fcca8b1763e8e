// The real HRL Mixer.exe on the default simulated machine, playing through
// the mixer: a run folder with the main element module, the native engine,
// the simulated machine (its Corbelle card named as the units' card) and
// the console stand-in; the ini names an arrangement of two Takes and a mix
// as HRLDemo writes it as the last ones, so start-up opens both. Play
// renders the arrangement through the native track elements and the card's
// mixer DSPs to the card's output 1-2, which the simulated machine writes
// to "QvSim board 0 out 1-2.wav". That file is compared with the reference
// of mixref.h fed with the arrangement's tracks as the play lists render
// them (arrplay.h's rules): the default mix, a mix with EQ, volume and pan
// moved, and a knob moved during Play through the control surface's
// set-knob command (the element's set-value call). A mixdown from the
// arrange window records what Play renders into new Takes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/demo/demomix.h"
#include "mixer/mix/tests/mixref.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/settings.h"
#include "mixer/model/takeio.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "tests/win32/runfolder.h"
#include "tests/win32/appdrive.h"
#include "mixer/units/tests/arrplay.h"
#include "native/qvNatRec/elemnatlink.h"

namespace {

using appdrive::OutputFrames;
using appdrive::ReadAll;
using appdrive::ReadOutput;

constexpr uint32_t kRate = 48000;
constexpr char kOutWav[] = "QvSim board 0 out 1-2.wav";

// Two Takes on play channels 1 and 2 (so columns 1 and 2 of the default mix
// hear them), long enough to move a knob while both sound; levels low
// enough that no mix here clips.
constexpr uint32_t kTakeSamples = 200000;
constexpr arrplay::PlayPart kParts[] = {
    {0, 1, 2000, 180000, 0, 6000, false, 0},
    {1, 2, 9000, 150000, 700, 7000, true, 1},
};
constexpr size_t kSpan = 190000;




// What the recorder plays on `channel`, as 24-bit samples (the card's lines).
std::vector<int32_t> ChannelRender(const std::vector<int32_t> words[2], int32_t channel) {
  std::vector<int32_t> out = arrplay::Render(kParts, kSpan, words, channel);
  for (int32_t& v : out) v >>= 8;
  return out;
}


// Whether the last frames on disk of the output file sound.
bool EndSounds(const std::string& wav) {
  constexpr long kTail = 64 * long{appdrive::kOutFrameBytes};
  FILE* f = std::fopen(wav.c_str(), "rb");
  if (!f) return false;
  unsigned char b[kTail];
  size_t n = 0;
  if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= appdrive::kOutData + kTail &&
      std::fseek(f, -kTail, SEEK_END) == 0)
    n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  for (size_t i = 0; i + 3 <= n; i += 3) {
    const int32_t v = static_cast<int32_t>(uint32_t{b[i]} << 8 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 24) >> 8;
    if (std::abs(v) > 64) return true;
  }
  return false;
}

// The run folder: the program and its libraries, the main element module in
// MixElem\ (the first module folder; the program's own folder, where
// qvNatRec.dll offers the native track element, is the second), the Takes,
// the arrangement and the mix, the ini naming them.
struct RunFolder {
  std::string dir, console;
  std::vector<int32_t> tracks[2];  // 24-bit, what columns 1 and 2 hear

  std::string arrPath, takeDir;

  // `ini`: more lines of the ini's main section.
  bool Prepare(const char* name, const std::vector<demo::MixStrip>& strips, const std::string& ini = "") {
    dir = appdrive::PrepareProgramFolder(name);
    if (dir.empty()) return false;
    takeDir = dir + "Takes\\";
    CreateDirectoryA(takeDir.c_str(), nullptr);
    appdrive::DeleteMatching(takeDir, {"T0*", "T1*", "Mixdown*"});
    CreateDirectoryA((dir + "Wvf").c_str(), nullptr);
    arrPath = dir + "played.ARR";
    const std::string mixPath = dir + "played.MIX";
    std::vector<int32_t> words[2];
    if (TakeStoreOpen() != 1) return false;
    Settings().SampleRate = kRate;
    TakeRec* takes[2] = {arrplay::MakeTake(takeDir, 0, kTakeSamples, &words[0]),
                         arrplay::MakeTake(takeDir, 1, kTakeSamples, &words[1])};
    ArrRec* arr = takes[0] && takes[1] ? arrplay::MakeArr(takes, kParts) : nullptr;
    const int written = arr ? WriteArrFile(arrPath.c_str(), arr, nullptr, 0) : 0;
    if (arr) ArrHeap.Free(arr);
    TakeStoreClose();
    if (written != 1 || !demo::WriteMixFile(mixPath.c_str(), strips)) return false;
    for (int c = 0; c < 2; ++c) tracks[c] = ChannelRender(words, c + 1);
    const std::string main = "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\nQV32DevicePath=Qvdev0\r\n"
                            "CorbDevicePath=Qvcbl0\r\nConsoleEnable=1\r\nMixElemLibPath=MixElem\\\r\nMixElemLibPath2=.\\\r\n"
                            "DomainDirectory1=" + takeDir + "\r\nRecordProcessDirectory=" + takeDir +
                            "\r\nActArr=" + arrPath + "\r\nActMix=" + mixPath + "\r\n" + ini;
    FILE* f = std::fopen((dir + "HRLMixerDef.INI").c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fputs(main.c_str(), f) >= 0;
    console = dir + "console.log";
    DeleteFileA(console.c_str());
    DeleteFileA((dir + kOutWav).c_str());
    return std::fclose(f) == 0 && ok;
  }
  std::vector<std::vector<int32_t>> Tracks() const { return {tracks[0], tracks[1]}; }
};

// The arrange window's track area among its children (an enumeration's
// test: a named function, as a lambda has the wrong calling convention on
// i686).
BOOL CALLBACK FindTrackArea(HWND w, LPARAM l) {
  char name[32];
  if (!GetClassNameA(w, name, sizeof name) || std::strcmp(name, "ArrChildWnd_WC") != 0) return TRUE;
  *reinterpret_cast<HWND*>(l) = w;
  return FALSE;
}

// The program started in the run folder (see appdrive::Program).
struct Program : appdrive::Program {
  bool Start(const RunFolder& run) { return appdrive::Program::Start(run.dir, run.console); }
  // Play until the output has grown `frames` frames since the song began
  // to sound in it (the output runs before Play, and the transport's start
  // may begin the file anew; a loaded machine takes seconds from Play to
  // the song); `during` runs once it has grown `at` frames since. Then
  // Stop, and the output once the program has closed it.
  template <typename During>
  std::vector<int32_t> Play(const std::string& wav, size_t at, size_t frames, During during) {
    appdrive::OutputCounter grown(wav);
    PostMessageA(frame, WM_COMMAND, 41419, 0);  // Play
    bool done = false;
    size_t song = 0;  // the frames grown when the song was first heard, plus one
    appdrive::WaitFor([&] { return song && grown.Update() >= song - 1 + frames; },
                      [&] {
                        const size_t now = grown.Update();
                        if (!song && EndSounds(wav)) song = now + 1;
                        if (!done && song && now >= song - 1 + at) {
                          during();
                          done = true;
                        }
                      });
    EXPECT_TRUE(song) << "the song was never heard in the output";
    EXPECT_TRUE(done) << "the output did not grow " << at << " frames after the song began";
    Stop();
    return ReadOutput(wav);
  }
  std::vector<int32_t> Play(const std::string& wav, size_t frames) {
    return Play(wav, 0, frames, [] {});
  }
  // A mixdown from the arrange window: the left tool (the run folder's ini
  // makes it the mixdown tool) is clicked on the track area from its left
  // edge to the right, 8 pixels a step, until a click lies in the locator
  // range and the routing menu shows; its first output is picked from the
  // keyboard; then the run dialog must come and go. False,
  // with the reason, when any of that did not happen.
  std::string Mixdown() {
    // The arrange window stands on its own beside the main frame.
    HWND arrange = nullptr, area = nullptr;
    // Not opened at start-up: open it.
    if (!(arrange = appdrive::ProcessWindow(pi.dwProcessId, "ArrWnd_WC"))) {
      PostMessageA(frame, WM_COMMAND, 42310, 0);
      appdrive::WaitFor([&] { return (arrange = appdrive::ProcessWindow(pi.dwProcessId, "ArrWnd_WC")) != nullptr; },
                        [] {});
    }
    if (!arrange) return "no arrange window";
    EnumChildWindows(arrange, FindTrackArea, reinterpret_cast<LPARAM>(&area));
    if (!area) return "no track area in the arrange window";
    RECT c;
    GetClientRect(area, &c);
    const LPARAM at = MAKELPARAM(2, c.bottom - 20);
    HWND menu = nullptr;
    for (int x = 2; x < c.right && !menu; x += 8) {
      PostMessageA(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, c.bottom - 20));
      // Answered once the click is carried out, or from the menu's loop.
      DWORD_PTR done = 0;
      SendMessageTimeoutA(area, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &done);
      for (int i = 0; i < 10 && !(menu = appdrive::ProcessWindow(pi.dwProcessId, "#32768")); ++i) Sleep(20);
      if (menu) break;
      PostMessageA(area, WM_LBUTTONUP, 0, MAKELPARAM(x, c.bottom - 20));
      Poll();
      if (!boxes.texts.empty()) return "a message instead of the routing menu";
    }
    if (!menu) return "no click showed the routing menu";
    // Down to the first item, and Return (the character the menu's loop
    // takes it as).
    PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menu, WM_CHAR, '\r', 0);
    HWND run = nullptr;
    const auto poll = [this] { Poll(); };
    appdrive::WaitFor(
        [&] { return (run = appdrive::ProcessWindow(pi.dwProcessId, "#32770", appdrive::kRunDialogProgress)) != nullptr; },
        poll);
    if (!run) return "no run dialog";
    appdrive::WaitFor([&] { return !IsWindow(run); }, poll);
    PostMessageA(area, WM_LBUTTONUP, 0, at);
    return IsWindow(run) ? "the run did not end" : "";
  }
};

// Start-up opened the mix whole: no message of the mixer (unavailable
// units or columns, unknown elements, the DSP limits) was shown, and the
// console heard eight strips of three elements.
// Start-up opens the mix and then the last arrangement while it creates
// the main frame, after the frame shows: the console hears the mix's strips
// and then the arrangement's markers (the last one is 998). On a loaded
// machine that takes a while, so the check waits for both.
void ExpectMixOpened(Program& app, const RunFolder& run) {
  std::string log;
  size_t last = std::string::npos;
  appdrive::WaitFor(
      [&] {
        log = ReadAll(run.console);
        last = log.rfind("notify 6 0 ");
        return last != std::string::npos && std::atoi(log.c_str() + last + 11) > 0 &&
               log.find("notify 5 998 ", last) != std::string::npos;
      },
      [&] { app.Poll(); });
  for (const std::string& text : app.boxes.texts) ADD_FAILURE() << "message at start-up: " << text;
  ASSERT_NE(last, std::string::npos) << log.substr(0, 400);
  EXPECT_EQ(std::atoi(log.c_str() + last + 11), 8) << log.substr(last, 40);
  size_t strips = 0, elems = 0;
  for (size_t at = log.find("notify 6 ", last); at != std::string::npos; at = log.find("notify 6 ", at + 1)) {
    strips += log.compare(at, 11, "notify 6 1 ") == 0;
    elems += log.compare(at, 11, "notify 6 2 ") == 0;
  }
  EXPECT_EQ(strips, 8u);
  EXPECT_EQ(elems, 24u);
}

// Where arrangement sample 0 lies in the output: the first sounding frame
// of the output against the first sounding sample of the reference, then
// the offset within a block around it that fits best.
long Align(const std::vector<int32_t>& got, const std::vector<double>& want) {
  auto firstLoud = [](auto& v) {
    for (size_t i = 0; i < v.size(); i += 2)
      if (std::fabs(double(v[i])) + std::fabs(double(v[i + 1])) > 64) return long(i / 2);
    return -1L;
  };
  const long g = firstLoud(got), w = firstLoud(want);
  if (g < 0 || w < 0) return -1;
  long best = -1;
  double bestErr = 0;
  for (long d = g - w - 64; d <= g - w + 64; ++d) {
    if (d < 0) continue;
    double err = 0;
    for (long n = w; n < w + 2048 && size_t(2 * (n + d) + 1) < got.size(); ++n)
      for (int s = 0; s < 2; ++s) err += std::fabs(got[size_t(2 * (n + d) + s)] - want[size_t(2 * n + s)]);
    if (best < 0 || err < bestErr) best = d, bestErr = err;
  }
  return best;
}

// The output from `offset` on, over the reference's length.
std::vector<int32_t> From(const std::vector<int32_t>& got, long offset, size_t samples) {
  std::vector<int32_t> out(samples, 0);
  for (size_t i = 0; i < samples && size_t(2 * offset) + i < got.size(); ++i) out[i] = got[size_t(2 * offset) + i];
  return out;
}

// A machine too loaded to wake the native stream's thread in time has the
// card play a half of the stream's buffer unfilled, which the program
// reports in its debug log (`reported`: song frame 0 at location 0): each
// track's samples there are what the buffer held, its samples a buffer
// before (whatever the card played there then) or silence, whole over the
// half; the mixer then mixes them as any others (an EQ carries them on).
// A thread that filled a half only after the card had begun to play it
// reports the frames the card had taken by then (a late fill's head): the
// card played the head's first frames as the buffer held them, up to where
// the fill overtook it, and the rest as filled.
// The tracks as the card played them: for each reported half within the
// `played` output, the one of fresh, stale and silent whose mix through
// the columns of a setting of `settings` (the nearer one per frame) meets
// the output best over the half; for a late fill's head, the same with
// stale or silent frames up to where the output leaves their mix. Each
// stretch played stale or silent is named. The shared dropout rule's
// bounds hold on the reported runs and the frames passed over. The caller
// compares the output with the mix of these tracks as strictly as with any
// other.
std::vector<std::vector<int32_t>> AsPlayed(const std::vector<int32_t>& played,
                                           const std::vector<std::vector<demo::MixStrip>>& settings,
                                           std::vector<std::vector<int32_t>> tracks,
                                           const std::vector<dropout::Missed>& reported) {
  const dropout::Rule rule = dropout::TableRule();
  const int64_t frames = int64_t(played.size() / 2);
  for (const std::string& f : dropout::RunFaults(rule, frames, reported)) ADD_FAILURE() << f;
  enum Kind { kFresh, kStale, kSilent };
  static const char* const kKinds[] = {"fresh", "stale", "silent"};
  // The tracks with half [a, b) played as `kind`.
  const auto variant = [&](Kind kind, int64_t a, int64_t b) {
    std::vector<std::vector<int32_t>> v = tracks;
    if (kind == kFresh) return v;
    for (std::vector<int32_t>& t : v)
      for (int64_t f = a; f < b && f < int64_t(t.size()); ++f)
        t[size_t(f)] = kind == kStale && f >= kNatElemStreamFrames ? t[size_t(f - kNatElemStreamFrames)] : 0;
    return v;
  };
  // How far the output lies from the nearer of the settings' mixes of `v`,
  // frame by frame over [a, b) (the larger of the two channels').
  const auto offs = [&](const std::vector<std::vector<int32_t>>& v, int64_t a, int64_t b) {
    std::vector<std::vector<double>> mixes;
    for (const std::vector<demo::MixStrip>& strips : settings) mixes.push_back(mixref::Mix(strips, v, kRate, size_t(b)));
    std::vector<double> off(size_t(b - a), 0);
    for (size_t i = size_t(2 * a); i < size_t(2 * b); ++i) {
      double nearest = -1;
      for (const std::vector<double>& m : mixes)
        if (nearest < 0 || std::fabs(played[i] - m[i]) < nearest) nearest = std::fabs(played[i] - m[i]);
      off[i / 2 - size_t(a)] = std::max(off[i / 2 - size_t(a)], nearest);
    }
    return off;
  };
  const auto offBy = [&](const std::vector<std::vector<int32_t>>& v, int64_t a, int64_t b) {
    const std::vector<double> off = offs(v, a, b);
    return off.empty() ? 0.0 : *std::max_element(off.begin(), off.end());
  };
  // The reported stretches: whole halves, and late fills' heads.
  struct Stretch {
    int64_t from, to;
    bool head;
  };
  std::vector<Stretch> stretches;
  for (const dropout::Missed& m : reported) {
    for (int64_t h = 0; h < m.halves; ++h)
      stretches.push_back({m.from + h * rule.half, m.from + (h + 1) * rule.half, false});
    if (m.halves == 0 && m.head > 0) stretches.push_back({m.from, m.from + m.head, true});
  }
  std::sort(stretches.begin(), stretches.end(), [](const auto& x, const auto& y) { return x.from < y.from; });
  int64_t passed = 0;
  for (const Stretch& s : stretches) {
    const int64_t a = std::max<int64_t>(0, s.from), b = std::min(frames, s.to);
    if (a >= b) continue;
    Kind best = kFresh;
    int64_t bestTo = b;
    double bestOff = offBy(tracks, a, b);
    for (Kind kind : {kStale, kSilent}) {
      int64_t to = b;
      if (s.head) {
        // Up to the first frame where the output leaves the mix of this
        // kind (more than 64 steps off; the mix is causal, so it follows
        // that mix exactly up to where the fill overtook the card).
        const std::vector<double> whole = offs(variant(kind, a, b), a, b);
        to = a;
        while (to < b && whole[size_t(to - a)] <= 64) ++to;
        if (to == a) continue;
      }
      const double off = offBy(variant(kind, a, to), a, b);
      if (off < bestOff) best = kind, bestTo = to, bestOff = off;
    }
    if (best == kFresh) continue;
    std::printf("a dropout: the tracks played song frames %lld to %lld %s\n", (long long)a, (long long)bestTo,
                kKinds[best]);
    tracks = variant(best, a, bestTo);
    passed += bestTo - a;
  }
  for (const std::string& f : dropout::ShareFaults(rule, frames, passed)) ADD_FAILURE() << f;
  return tracks;
}

std::vector<demo::MixStrip> Moved() {
  std::vector<demo::MixStrip> strips = demo::DefaultMixStrips();
  strips[0].volume = 24000;
  strips[0].pan = 20;
  strips[0].freq[0] = 700;
  strips[0].q[0] = 120;
  strips[0].gain[0] = 45;
  strips[0].gain[1] = -60;
  strips[1].freq[0] = 300;
  strips[1].volume = 40000;
  strips[1].pan = 110;
  strips[1].freq[1] = 5000;
  strips[1].q[1] = 200;
  strips[1].gain[0] = -30;
  strips[1].gain[1] = 40;
  return strips;
}

}  // namespace

// The model of the tracks as played, on an output made here: the moved
// mix (EQ on) of two tracks whose stream filled a half late, the card
// having played the first 700 frames of it as the buffer held them (a
// buffer before) where the program reported a head of 1000. The model
// finds the stale frames, and the mix of its tracks is the output.
TEST(MixApp, ThePlayedTracksTakeTheStaleFramesOfAReportedLateFillsHead) {
  const std::vector<demo::MixStrip> strips = Moved();
  constexpr int64_t kFrames = 16 * kNatElemStreamFrames, kLate = 5 * kNatElemStreamFrames, kStale = 700;
  std::vector<std::vector<int32_t>> tracks(2, std::vector<int32_t>(size_t{kFrames}));
  for (size_t t = 0; t < tracks.size(); ++t)
    for (size_t n = 0; n < size_t{kFrames}; ++n)
      tracks[t][n] = int32_t(200000 * std::sin(0.0123 * double(n * (t + 2))) + 1000 * double(n % 97));
  std::vector<std::vector<int32_t>> heard = tracks;
  for (std::vector<int32_t>& t : heard)
    for (int64_t n = kLate; n < kLate + kStale; ++n) t[size_t(n)] = t[size_t(n - kNatElemStreamFrames)];
  const std::vector<double> mix = mixref::Mix(strips, heard, kRate, size_t{kFrames});
  std::vector<int32_t> played(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) played[i] = int32_t(std::lround(mix[i]));
  const std::vector<std::vector<int32_t>> model = AsPlayed(played, {strips}, tracks, {{kLate, 0, 1000}});
  EXPECT_EQ(model, heard);
  EXPECT_LE(mixref::Compare(played, mixref::Mix(strips, model, kRate, size_t{kFrames})).worst, 1.0);
}

// The default mix, and its first column's output volume moved during Play
// through the surface's set-knob command (to -6 dB). Before the move the
// output is the sum of the two tracks to the sample; from the move on it is
// the reference of the new setting within one step per sounding column.
// "The right block": the first frame that changes is the first frame of a
// block of the card (a multiple of 64 frames since the output started), not
// before the command was sent (the frames on disk then) and no later than
// the block after the command's answer (the frames on disk then, plus what
// the simulated machine's file buffer may still hold, 4096 bytes, plus one
// block).
TEST(MixApp, TheDefaultMixPlaysTheArrangementAndAKnobMovedDuringPlayIsHeard) {
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_mix_app_run", demo::DefaultMixStrips()));
  const std::string wav = run.dir + kOutWav;
  std::vector<int32_t> got;
  size_t sentAt = 0, answeredAt = 0;
  DWORD_PTR answer = 0;
  {
    Program app;
    ASSERT_TRUE(app.Start(run)) << "no main frame";
    ExpectMixOpened(app, run);
    const HWND surface = app.surface;
    ASSERT_NE(surface, nullptr);
    // The knob record lives in the program: the command takes it by address.
    void* remote = VirtualAllocEx(app.pi.hProcess, nullptr, 64, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(remote, nullptr);
    const int32_t rec[2] = {2, 16384};  // knob 2 (volume), -6 dB
    ASSERT_TRUE(WriteProcessMemory(app.pi.hProcess, remote, rec, sizeof rec, nullptr));
    got = app.Play(wav, kRate * 2, kSpan + kRate, [&] {
      sentAt = OutputFrames(wav);
      // Element 2 is the first column's output (three elements a column).
      SendMessageTimeoutA(surface, WM_APP + 7, 2, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000, &answer);
      answeredAt = OutputFrames(wav);
    });
  }
  EXPECT_EQ(answer, 1u);
  std::vector<demo::MixStrip> strips = demo::DefaultMixStrips();
  std::vector<double> before = mixref::Mix(strips, run.Tracks(), kRate, kSpan);
  ASSERT_GE(got.size(), 2 * size_t{kRate}) << "nothing played through the mixer";
  const long offset = Align(got, before);
  ASSERT_GE(offset, 0) << "the output stays silent (" << got.size() / 2 << " frames)";
  const std::vector<int32_t> played = From(got, offset, before.size());
  std::vector<demo::MixStrip> moved = strips;
  moved[0].volume = 16384;
  const std::vector<std::vector<int32_t>> tracks =
      AsPlayed(played, {strips, moved}, run.Tracks(), appdrive::ReportedMissed(run.dir, 0));
  before = mixref::Mix(strips, tracks, kRate, kSpan);
  const std::vector<double> after = mixref::Mix(moved, tracks, kRate, kSpan);

  // The first frame that leaves the old setting: up to there the output is
  // the default mix to the sample, from there the new setting.
  size_t change = 0;
  while (2 * change + 1 < played.size() &&
         played[2 * change] == before[2 * change] && played[2 * change + 1] == before[2 * change + 1])
    ++change;
  ASSERT_LT(2 * change, played.size()) << "the knob was never heard (sent at output frame " << sentAt
                                       << ", answered at " << answeredAt << "; the song from frame " << offset
                                       << " of " << got.size() / 2 << ")";
  const mixref::Difference d = mixref::Compare(played, after, 2 * change);
  EXPECT_LE(d.worst, 2.0) << "at frame " << d.at / 2 << " (first off at " << d.first / 2 << ") of " << played.size() / 2 << ", change at " << change
                          << ", offset " << offset << ", output frames " << got.size() / 2;
  const size_t changeOut = change + size_t(offset);
  EXPECT_EQ(changeOut % 64, 0u) << "the change is heard from frame " << changeOut << ", inside a block";
  EXPECT_GE(changeOut, sentAt) << "heard before the command was sent";
  EXPECT_LE(changeOut, answeredAt + appdrive::kOutUnflushedFrames + 64) << "heard later than the block after the command";
}

// EQ, volume and pan moved away from unity on the two sounding columns: the
// output follows the reference within the bound of the EQ's word lengths
// (below -110 dBFS), and moves away from the default mix's output as far as
// the reference says.
TEST(MixApp, AMixWithEqVolumeAndPanMovedChangesTheOutputAsTheReferenceSays) {
  const std::vector<demo::MixStrip> strips = Moved();
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_mix_app_moved", strips));
  std::vector<int32_t> got;
  {
    Program app;
    ASSERT_TRUE(app.Start(run)) << "no main frame";
    ExpectMixOpened(app, run);
    got = app.Play(run.dir + kOutWav, kSpan + kRate);
  }
  std::vector<std::vector<int32_t>> tracks = run.Tracks();
  std::vector<double> want = mixref::Mix(strips, tracks, kRate, kSpan);
  ASSERT_GE(got.size(), 2 * size_t{kRate}) << "nothing played through the mixer";
  const long offset = Align(got, want);
  ASSERT_GE(offset, 0) << "the output stays silent (" << got.size() / 2 << " frames)";
  const std::vector<int32_t> played = From(got, offset, want.size());
  tracks = AsPlayed(played, {strips}, tracks, appdrive::ReportedMissed(run.dir, 0));
  want = mixref::Mix(strips, tracks, kRate, kSpan);
  const std::vector<double> flat = mixref::Mix(demo::DefaultMixStrips(), tracks, kRate, kSpan);
  const mixref::Difference d = mixref::Compare(played, want);
  const double bound = mixref::RoundingBound(strips, kRate);
  EXPECT_LE(d.rms, 2 * bound + 2) << "bound " << bound << "; worst " << d.worst << " at frame " << d.at / 2 << " (first off at " << d.first / 2 << ")"
                                  << ", offset " << offset << ", output frames " << got.size() / 2;
  EXPECT_LT(mixref::Dbfs(d.rms), -110.0) << d.rms << " steps";
  double expected = 0;
  for (size_t i = 0; i < want.size(); ++i) expected += (want[i] - flat[i]) * (want[i] - flat[i]);
  expected = std::sqrt(expected / double(want.size()));
  EXPECT_GT(expected, 1e4);
  EXPECT_NEAR(mixref::Compare(played, flat).rms, expected, 2 * bound + 2);
}

// A mixdown of the default mix's output 1-2 over the locator range [0, 2 s)
// from the arrange window: its two new Takes hold what Play renders at the
// output for the range, within 1 LSB (with the default mix the sum of the
// two tracks on both sides), from the range's first sample, each under a
// new Part at the left locator over the range on record tracks 3 and 4
// (the first ones no Part of the range plays on).
namespace {

// A path's file name in capitals (the program and the test may spell the
// folder differently).
std::string FileName(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

TEST(MixApp, AMixdownRecordsWhatPlayRendersAtTheOutputIntoNewTakes) {
  constexpr int32_t kLeft = 0, kRight = 2 * kRate;
  RunFolder run;
  ASSERT_TRUE(run.Prepare("hrl_mix_app_mixdown", demo::DefaultMixStrips(),
                          "LTool=15\r\nWvFormFilePath=.\\Wvf\\\r\n[ArrangeWnd]\r\nWindow=1 0 0 600 400 1\r\n"));
  const std::string wav = run.dir + kOutWav;
  const std::string kTakeFailedHead = "Audio Take '", kTakeFailedTail = "' read/write error!";
  std::vector<std::string> namedTakes;
  std::vector<int32_t> got;
  {
    Program app;
    ASSERT_TRUE(app.Start(run)) << "no main frame";
    ExpectMixOpened(app, run);
    ASSERT_NE(app.surface, nullptr);
    for (const auto& [locator, at] : {std::pair{2, kLeft}, std::pair{3, kRight}}) {
      DWORD_PTR set = 0;
      // (a loaded machine may keep the program's thread busy for a while)
      EXPECT_NE(SendMessageTimeoutA(app.surface, WM_APP + 2, WPARAM(locator), LPARAM(at), 0, 60000, &set), 0);
      EXPECT_EQ(set, 1u);
    }
    got = app.Play(wav, kRight + kRate);
    const std::string failed = app.Mixdown();
    EXPECT_EQ(failed, "");
    app.Save(run.arrPath);
    // A Take of the mixdown that lost input on a loaded machine (the stream
    // ran on unseen for a while) is named as the run ends, a box for each
    // such Take, one after another: they are all read once the program has
    // closed. Any other message is a failure.
    app.Close();
    for (const std::string& text : app.boxes.texts) {
      const size_t head = text.find(kTakeFailedHead);
      const size_t tail = head == std::string::npos ? head : text.find(kTakeFailedTail, head);
      if (tail == std::string::npos) ADD_FAILURE() << "message: " << text;
      else namedTakes.push_back(FileName(text.substr(head + kTakeFailedHead.size(), tail - head - kTakeFailedHead.size())));
    }
    if (!failed.empty()) return;
  }
  // What Play rendered: the output aligned with the reference, which it
  // equals to the sample (as the default-mix test shows).
  const std::vector<double> want = mixref::Mix(demo::DefaultMixStrips(), run.Tracks(), kRate, kSpan);
  const long offset = Align(got, want);
  ASSERT_GE(offset, 0) << "Play left the output silent";
  const std::vector<int32_t> played = From(got, offset, size_t(2 * kRight));

  ArrRec* arr = appdrive::ReadSavedArr(run.arrPath);
  ASSERT_NE(arr, nullptr);
  // The mixdown's Parts, left channel first (the lower track).
  std::vector<const PartRec*> parts;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    for (uint32_t slot = arr->ListHead[t]; slot != kArrNoSlot; slot = ArrPart(arr, slot)->Next)
      if (std::strncmp(ArrPart(arr, slot)->Name, "Mixdown", 7) == 0) parts.push_back(ArrPart(arr, slot));
  ASSERT_EQ(parts.size(), 2u) << "the mixdown laid no Parts";
  size_t playGlitches = 0;
  for (size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const PartRec* p = parts[c];
    EXPECT_EQ(p->Start, kLeft);
    EXPECT_EQ(p->Length, kRight - kLeft);
    EXPECT_EQ(p->PlayChannel, int32_t(3 + c));
    TakeRec* take = TakeFromRef(p->Take);
    ASSERT_NE(take, nullptr);
    // The delay the mixdown cut off lies before the Take's data start.
    const uintptr_t bytes = TakeGetAttr(take, kTakeAttrBytesPerSample);
    ASSERT_EQ(bytes, 3u);
    const uint64_t cut = TakeGetAttr(take, kTakeAttrDataStart) / bytes;
    EXPECT_EQ(cut, uint64_t{kNatElemRecordLatency});
    std::vector<uint32_t> samples(size_t(kRight - kLeft));
    std::vector<uint8_t> scratch(samples.size() * 4);
    ASSERT_EQ(TakeReadSamples(take, cut + uint64_t(p->Offset), int32_t(samples.size()), samples.data(),
                              uint32_t(samples.size()), 0, scratch.data()),
              1);
    // The Take against the reference everywhere; against Play's output
    // wherever Play put out the reference (a loaded machine may leave a
    // block of the output unplayed: Play's own fidelity is the other tests'
    // concern, and such blocks are counted and shown). A Take named as
    // having lost input went without some of the stream's halves: the
    // recording holds silence where its input was lost, and the mix of a
    // half the card played stale where the tracks' output was; those
    // samples are counted, bounded and shown, not compared.
    const bool named = std::count(namedTakes.begin(), namedTakes.end(), FileName(take->path)) > 0;
    uint32_t wrong = 0, offReference = 0, lost = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      const int32_t v = int32_t(samples[i]) >> 8;
      const size_t at = 2 * (size_t(kLeft) + i) + c;
      if (named && std::fabs(v - want[at]) > 1) {
        ++lost;
        continue;
      }
      if (std::fabs(v - want[at]) > 1 && offReference++ < 5)
        ADD_FAILURE() << "location " << kLeft + int32_t(i) << ": " << v << ", reference " << want[at];
      if (played[at] != want[at]) {
        ++playGlitches;
        continue;
      }
      if (std::abs(v - played[at]) > 1 && wrong++ < 5)
        ADD_FAILURE() << "location " << kLeft + int32_t(i) << ": " << v << ", Play " << played[at];
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(offReference, 0u);
    if (named) {
      EXPECT_LT(lost, samples.size() / 4) << "the mixdown's Take lost most of the range";
      std::printf("note: the mixdown's Take %zu lost input and said so: %u samples not the mix\n", c, lost);
    }
  }
  EXPECT_LT(playGlitches, size_t(kRight - kLeft) / 2) << "Play hardly rendered the range";
  if (playGlitches) std::printf("note: Play's output left the reference on %zu samples\n", playGlitches);
  ArrHeap.Free(arr);
  TakeStoreClose();
}
