// The simulated boards' stream engine: sample counters in units of 4
// samples, recording into and playing from the rings in the common buffer
// (one interrupt per block of 64 frames), the running word, the rate, the
// latch registers and an incoming time code. What the inputs hear comes
// from a ramp (each sample says where it is), a loopback of what the board
// plays (its outputs, after the mixer when the mixer runs: the host records
// them in the block they play, the mixer's own inputs hear them a block
// later), another board's outputs or a WAV file; what the board plays is
// kept per channel and can be written to a WAV file. A drift in parts per
// million makes a board's clock run apart from the machine's. On a board
// with mixer DSPs that run elements, the host's playback and the inputs go
// through the mixer, and what leaves the mixer's outputs is what the board
// plays; while the host has the outputs started, each output pair the
// mixer feeds is also written to a WAV file of its own.
#pragma once
#include "sim/pcidsp/hostif.h"
#include "sim/pcidsp/wavfile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simpcidsp {

class StreamEngine {
 public:
  enum class Input { Silence, Ramp, Loopback, Cable, Wav };

  StreamEngine(StreamBoard* board, uint32_t channels);
  ~StreamEngine();
  // The register window after the host interface's.
  uint32_t Register(uint32_t offset) const;

  // Runs the board for a time (100-ns units): a block whenever its own
  // clock has made 64 frames. Returns the blocks run.
  uint32_t Run(int64_t time);
  // The same clock without running the blocks: how many are due.
  uint32_t Advance(int64_t time);
  // Runs on each engine the blocks that `time` made on its own clock, all
  // engines' blocks in the order their clocks made them (among blocks made
  // at the same instant, in the engines' order), so that a board cabled to
  // another hears the block the other played at that time, however the
  // time is cut into calls.
  static void RunInStep(const std::vector<StreamEngine*>& engines, int64_t time);
  // Runs one block now: inputs into the record slot, the play slot heard,
  // counters moved, the interrupt raised.
  void Block();

  // The ramp's sample of channel c at frame n: unique per channel and
  // frame, left-justified in 24 bits.
  static uint32_t RampSample(uint64_t frame, uint32_t channel) {
    return uint32_t(((frame * 16 + channel) & 0xFFFFFF) << 8);
  }

  Input input = Input::Silence;
  StreamEngine* cable = nullptr;     // Cable: this board hears that board's outputs of the same block
  // The board's sample clock in Hz: the firmware sets it from the host's
  // rate command (or the Dunvell's mode byte and rate message); a block
  // is made whenever it has counted 64 frames.
  std::atomic<uint32_t> rate{48000};
  int32_t driftPpm = 0;
  // Fault switch: each time the inputs have run another `lateServeMs`
  // milliseconds of the board's clock since the host last started them (0:
  // never), the board calls `lateServe` before it raises that block's
  // interrupt; the machine ties it to its deferred calls, which then serve
  // the board late, as a machine too busy to serve it in time: the host's
  // stream thread learns of the blocks played and recorded meanwhile late.
  uint32_t lateServeMs = 0;
  std::function<void()> lateServe;
  // The samples each file of what the board played holds at most (its
  // header beside), so that a long session cannot fill the disk: a quarter
  // of what a WAV header can count. Beyond it a file takes no more.
  uint64_t fileLimit = uint64_t{1} << 30;
  // Set while the machine's transport stands (the machine sets it from its
  // units): once it has stood `standTailMs` of the board's clock (what the
  // host had sent before the stop played out), the files of what the board
  // played take nothing until it runs again, so that a program whose stream
  // runs while its transport stands does not grow them; the output pairs'
  // files then go on at their end, as after a start of the outputs.
  std::atomic<bool> transportStands{false};
  uint32_t standTailMs = 2000;
  uint32_t running = 1;
  // An incoming time code: set and the latch moves to the input position.
  void TimeCode(uint32_t word0, uint32_t word1, uint32_t source, uint32_t frameCount = 0);

  uint64_t Blocks() const { return m_blocks; }
  // What the board played, per channel, one word a frame.
  const std::vector<uint32_t>& Played(uint32_t channel) const { return m_played[channel]; }
  void KeepPlayed(bool keep) { m_keep = keep; }
  // What the inputs heard (the words recorded into host memory), per
  // channel, one word a frame, while kept (not kept at first).
  const std::vector<uint32_t>& Heard(uint32_t channel) const { return m_heardKept[channel]; }
  void KeepHeard(bool keep) { m_keepHeard = keep; }
  // WAV files (16-bit PCM at the board's rate): the played channels kept so
  // far written at once; inputs read from a file (channel c from the file's
  // channel c mod its count, silence after its end), heard in real time
  // from the board's start and from the file's start again each time the
  // host starts the board's record channels.
  void WritePlayed(const std::string& path) const;
  bool ReadInputs(const std::string& path);
  // The inputs hear these channels (as ReadWavChannels gives them).
  void HearInputs(std::vector<std::vector<int16_t>> channels);
  // Streams what the board plays into a WAV file as it plays, the blocks
  // while the host has any of its outputs started (the header kept current
  // every few blocks, when the outputs stop and when the engine goes).
  bool PlayTo(const std::string& path);
  // Where the mixer's output pairs go: "<base> <a>-<b>.wav" (outputs a and
  // b, from 1), two channels of 24-bit samples (plain PCM, packed) at the
  // board's rate, written while the host has the outputs started: begun at
  // the first start, each later start going on at its end (begun anew when
  // the rate changed or the file was removed meanwhile), the header kept
  // current every few blocks and when the outputs stop. Empty:
  // no files. Beside them, "<base> reads.txt" gets a line "<frames> <reads>"
  // for every second of output 1-2: the frames that file held then and the
  // read commands the host sent during that second for the words of
  // elements writing the outputs (their meters).
  void MixOutputsTo(const std::string& base) { m_mixBase = base; }
  // The file of output pair `pair` (0: outputs 1-2).
  std::string MixOutputFile(uint32_t pair) const;

 private:
  uint8_t* Memory() const;
  uint32_t* Slot(uint8_t* memory, uint32_t block, uint32_t ring, uint64_t k) const;

  StreamBoard* m_board;
  uint32_t m_channels;
  uint32_t m_input = 0, m_output = 0, m_latch = 0;
  uint32_t m_tc[2] = {}, m_tcLatch = 0, m_tcSource = 0, m_frameCount = 0;
  uint64_t m_blocks = 0;
  int64_t m_clock = 0;              // frames x 10^7 not yet run as blocks
  bool m_keep = true;
  std::vector<std::vector<uint32_t>> m_played;
  bool m_keepHeard = false;
  std::vector<std::vector<uint32_t>> m_heardKept;
  std::vector<uint32_t> m_lastPlayed;   // the last block played, 64 frames x 16 words per block
  std::vector<uint32_t> m_loopedOut;    // in a loopback, the block before as played: the mixer's inputs
  std::vector<std::vector<int16_t>> m_wavInputs;
  uint64_t m_wavFrame = 0;     // the input file's frame heard first in the next block
  uint32_t m_inputStarts = 0;  // the board's count of input starts as the last block saw it
  uint64_t m_servedLate = 0;   // late serves since the host last started the inputs
  void* m_playFile = nullptr;
  uint32_t m_playFrames = 0;
  uint32_t m_playFramesFinished = 0;  // the frames the header counts
  uint32_t m_standFrames = 0;  // frames played since the transport stood, up to its tail
  bool FilesStand();           // counts a block: whether the files take nothing now
  void FinishPlayFile();
  void MixOutputs(MixerDsps* mixer, bool outputsRun);
  void CloseMixOutputs();
  std::vector<uint32_t> m_heard, m_mixed;
  std::vector<uint8_t> m_bytes;  // a block's samples on their way to a file
  std::string m_mixBase;
  struct MixFile {
    void* file = nullptr;  // open while the outputs run
    bool begun = false;    // begun in this run
    uint32_t rate = 0;     // the rate its header names
    uint32_t frames = 0;
  };
  bool OpenMixOutput(uint32_t pair);
  std::vector<MixFile> m_mixFiles = std::vector<MixFile>(64);
  uint32_t m_readsFrames = 0;  // frames of output since the last line of reads
  uint32_t m_reads = 0;
  void LogOutputReads(MixerDsps* mixer);
};

}  // namespace simpcidsp
