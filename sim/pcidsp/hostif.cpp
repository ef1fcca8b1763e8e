// The simulated host interface of the Tavrion family.
#include "sim/pcidsp/hostif.h"
#include "sim/pcidsp/streams.h"
#include "kernel/mixdspcmd.h"

#include <algorithm>
#include <cstring>

namespace simpcidsp {

// Builds the image that TakeWord recognises as firmware. The first word counts the whole image,
// including its six header words, so 3 program words give {9, 2, ImageMark, 3, firmware, boardId,
// then the three program words}. TakeWord takes the firmware from index 4.
std::vector<uint32_t> BootImage(uint32_t boardId, uint32_t firmware, uint32_t programWords) {
  std::vector<uint32_t> image = {6 + programWords, 2, ImageMark, programWords, firmware, boardId};
  for (uint32_t i = 0; i < programWords; ++i) image.push_back(0x0C0000 + i);
  return image;
}

// Copies the same words in native byte order, four bytes each, so the default 6 + 8 words give 56
// bytes.
std::vector<uint8_t> BootImageBytes(uint32_t boardId, uint32_t firmware, uint32_t programWords) {
  std::vector<uint32_t> words = BootImage(boardId, firmware, programWords);
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> LoadImage(uint32_t unitWord, uint16_t value0, uint16_t value1, uint32_t codeBytes) {
  // The length counts the 12 header bytes too, so 16 code bytes give 28. TakeWord compares this
  // length with the bytes received to decide when the load is complete.
  uint32_t length = 12 + codeBytes;
  std::vector<uint8_t> bytes(length);
  std::memcpy(&bytes[0], &length, 4);
  std::memcpy(&bytes[4], &unitWord, 4);
  std::memcpy(&bytes[8], &value0, 2);
  std::memcpy(&bytes[10], &value1, 2);
  // Code bytes count up from 0xA0 and wrap within a byte after 96 of them.
  for (uint32_t i = 0; i < codeBytes; ++i) bytes[12 + i] = uint8_t(0xA0 + i);
  return bytes;
}

HostInterface::HostInterface(uint32_t boardId) : m_boardId(boardId) {
  // Fills every byte with 0x7F, so a destination that no batch named reads back as 0x7F.
  std::memset(converterRoutes, 0x7F, sizeof converterRoutes);
}

// The change from Starting to Running happens lazily, on the first call at or after m_runAt. The
// post words are queued only at that moment, so the host sees them once it polls status or sends a
// word.
bool HostInterface::Running() {
  if (m_state == State::Starting && simbus::Now() >= m_runAt) {
    m_state = State::Running;
    for (uint32_t w : postWords) m_rx.push_back(w);
  }
  return m_state == State::Running;
}

uint32_t HostInterface::Status() {
  // For example, running firmware without the stream program, with a reply waiting and no stall,
  // reads 0x20 | 0x04 | 0x03 = 0x27.
  uint32_t s = 0;
  bool running = Running();
  if (running) s |= 0x20;
  if (running && m_streamProgram) s |= 0x10;
  if (m_interrupt) s |= 0x40;
  if (m_flushWanted) s |= 0x08;
  if (!m_rx.empty()) s |= 0x04;
  if (!stall) s |= 0x03;
  return s;
}

uint32_t HostInterface::Read(uint32_t offset, uint32_t) {
  std::lock_guard one(m_registers);
  switch (offset) {
    case Hctr: return hctr | 0x4000;
    case Hstr: return Status();
    case Hcvr: return hcvrWrites.empty() ? 0 : hcvrWrites.back();
    case Data: {
      // An empty queue reads as 0, so only status bit 0x04 tells a zero word from no word.
      if (m_rx.empty()) return 0;
      uint32_t w = m_rx.front();
      m_rx.pop_front();
      return w;
    }
    // Offsets from 0x20 go to the attached engine's registers; without an engine they read 0.
    default: return offset >= 0x20 && streamRegisters ? streamRegisters(offset) : 0;
  }
}

void HostInterface::Write(uint32_t offset, uint32_t, uint32_t value) {
  std::lock_guard one(m_registers);
  if (offset == Hctr) {
    hctr = value;
    return;
  }
  if (offset == Hcvr) {
    hcvrWrites.push_back(value);
    // HcvrStart and HcvrMailbox share 0x8000. The shared mailbox runs only after a 107 write while
    // the firmware runs, and any 0x8000 write clears the ring.
    switch (value) {
      case HcvrAck: m_interrupt = false; break;
      case HcvrReset:
      case HcvrStop: {
        // Taking the bus lock makes the reset wait for a block transfer under way. Afterwards
        // StreamMemory returns 0 because m_streamProgram is cleared.
        std::lock_guard bus(m_bus);
        Reset();
        break;
      }
      case HcvrFlush: m_flushWanted = false; ++flushes; break;
      case 107: m_mailboxRung = true; break;
      case HcvrMailbox:
        if (m_mailboxRung && Running()) SharedMailbox();
        m_mailboxRung = false;
        break;
      default: break;
    }
    return;
  }
  // Six word slots from Data to Data + 0x14 all feed the same stream; while stall is set the words
  // are dropped.
  if (offset >= Data && offset <= Data + 0x14 && !stall) TakeWord(value);
}

void HostInterface::AttachEngine(StreamEngine* engine) {
  std::lock_guard one(m_registers);
  m_engine = engine;
  // Detaching with null clears the forwarder, so the stream offsets fall back to reading 0.
  if (engine) streamRegisters = [engine](uint32_t offset) { return engine->Register(offset); };
  else streamRegisters = nullptr;
}

void HostInterface::Reset() {
  // Back to the bootstrap. A pending start is dropped, and m_common, DSP memory, the unit word and
  // the record vectors are kept.
  m_state = State::Bootstrap;
  m_firmware = 0;
  m_in.clear();
  m_rx.clear();
  m_loading = false;
  m_flushWanted = false;
  m_streamProgram = false;
  m_activeBlocks = 0;
}

// The shared mailbox sits after the sample memory of the board's one
// 16-channel block: the command's words, then the reply from +64.
void HostInterface::SharedMailbox() {
  // The command is read at m_common + 32768. The reply header goes at +64, followed by at most
  // (192 - 64 - 4) / 4 = 31 words.
  constexpr uint32_t Offset = 32768, ReplyOffset = 64, Bytes = 192;
  uint8_t* area = m_common ? simbus::SystemMemory(m_common + Offset, Bytes) : nullptr;
  if (!area) return;
  uint32_t head[4];
  std::memcpy(head, area, sizeof head);
  // Clamping to 2..14 reads at most 12 words from +16, ending by +64 so it stays clear of the
  // reply area. The unclamped head[0] is still stored as the count.
  uint32_t count = head[0] < 2 ? 2 : head[0] > 14 ? 14 : head[0];
  Command c{head[0], head[1], head[2], head[3], std::vector<uint32_t>(count - 2)};
  if (count > 2) std::memcpy(c.words.data(), area + 16, (count - 2) * 4);
  commands.push_back(c);
  ++sharedCommands;
  m_shared = true;
  // Execute appends its reply to m_rx. Its tail is cut off here so that the FIFO host never sees
  // it.
  size_t before = m_rx.size();
  Execute(c);
  m_shared = false;
  // The reply went to the receive queue's end: moved to the shared area.
  std::vector<uint32_t> reply(m_rx.begin() + long(before), m_rx.end());
  m_rx.resize(before);
  if (reply.empty()) return;  // silence
  uint32_t header = reply[0] | 0x80000000u;
  uint32_t words = uint32_t(reply.size() - 1);
  if (words > (Bytes - ReplyOffset - 4) / 4) words = (Bytes - ReplyOffset - 4) / 4;
  // The words are copied before the header, so they are in place when the header with bit 31
  // appears.
  std::memcpy(area + ReplyOffset + 4, reply.data() + 1, words * 4);
  std::memcpy(area + ReplyOffset, &header, 4);
  // An error reply went to the shared area, so no FIFO flush is requested.
  m_flushWanted = false;
}

void HostInterface::TakeWord(uint32_t word) {
  // Before running, an elapsed start delay turns the word into a firmware word. While still
  // Starting, words are dropped.
  if (m_state != State::Running) {
    if (Running()) {
      TakeWord(word);
      return;
    }
    if (m_state == State::Starting) return;
    // The bootstrap: {count, address, count words}; a firmware image,
    // marked by its second and third words, counts all its words.
    m_in.push_back(word);
    bool image = m_in.size() >= 3 && m_in[1] == 2 && m_in[2] == ImageMark;
    // A plain program completes at 2 + its count, so {3, 0x100, a, b, c} completes on its fifth
    // word. A lone first word waits for a third word. An image waits for at least 6 words.
    size_t whole = image ? std::max<size_t>(m_in[0], 6) : (m_in.size() >= 2 ? 2 + size_t(m_in[0]) : 3);
    if (m_in.size() < whole) return;
    if (!image) {
      bootstrapPrograms.insert(bootstrapPrograms.end(), m_in.begin(), m_in.end());
    } else {
      m_firmware = m_in[4];
      // A failed boot still records the firmware but stays in the bootstrap.
      if (failBoots > 0) {
        --failBoots;
      } else {
        m_state = State::Starting;
        m_runAt = simbus::Now() + startDelay;
      }
    }
    m_in.clear();
    return;
  }
  // The loader keeps only the low byte of each data word. It finishes once it has at least 12
  // bytes and has reached the declared length.
  if (m_loading) {
    m_load.push_back(uint8_t(word));
    uint32_t length = 0;
    if (m_load.size() >= 4) std::memcpy(&length, m_load.data(), 4);
    if (m_load.size() >= 12 && m_load.size() >= length) {
      std::memcpy(&m_unitWord, &m_load[4], 4);
      uint16_t v[2];
      std::memcpy(v, &m_load[8], 4);
      programValue[0] = v[0];
      programValue[1] = v[1];
      m_loading = false;
    }
    return;
  }
  m_in.push_back(word);
  // The command waits for the four header words and then for 2 + count words in all, with count at
  // least 2. So count 5 needs 7 words, 3 of them payload.
  if (m_in.size() < 4) return;
  uint32_t count = m_in[0] < 2 ? 2 : m_in[0];
  if (m_in.size() < 2 + size_t(count)) return;
  Command c{m_in[0], m_in[1], m_in[2], m_in[3], std::vector<uint32_t>(m_in.begin() + 4, m_in.end())};
  m_in.clear();
  commands.push_back(c);
  Execute(c);
}

namespace {
// Words past the payload read as 0, so short commands act as if the missing words were zero.
uint32_t Word(const Command& c, size_t i) { return i < c.words.size() ? c.words[i] : 0; }
}  // namespace

void HostInterface::Execute(const Command& c) {
  // Codes from 0x800000 try the card commands first, then the mixer DSPs, and otherwise echo the
  // payload.
  if (c.code >= 0x800000) {
    // The pass-through range: the card's clock, the mixer DSPs' commands,
    // and the rest echoes.
    if (ExecuteCard(c)) return;
    if (MixerDsps::Serves(c.code - 0x800000)) {
      std::vector<uint32_t> reply;
      if (mixer.Execute(c.code - 0x800000, c.words, &reply))
        Reply(c, reply);
      else
        ReplyError(0x810000);
      return;
    }
    Reply(c, c.words);
    return;
  }
  switch (c.code) {
    case 0: {
      // A positive refuseStarts counts down and a negative one refuses every time. Word 2 is in
      // 256-byte units, so 0x1234 gives a common buffer at 0x123400.
      bool refuse = refuseStarts != 0;
      if (refuseStarts > 0) --refuseStarts;
      m_common = uint64_t(Word(c, 2)) << 8;
      m_streamProgram = !refuse;
      Reply(c, {programValue[0], programValue[1], 0, refuse ? 0x800000u : 0u});
      break;
    }
    case 1:
      m_loading = true;
      m_load.clear();
      Reply(c, {});
      break;
    case 2: {
      // DSP memory: {count | bit 23 write, address, data...}.
      uint32_t head = Word(c, 0), address = Word(c, 1), count = head & 0x7FFFFF;
      std::vector<uint32_t> reply;
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = (address + i) % MemoryWords;
        if (head & 0x800000) {
          if (i + 2 < c.words.size()) m_memory[a] = c.words[i + 2];
        } else {
          reply.push_back(m_memory[a]);
        }
      }
      if (c.words.empty()) reply.assign(status, status + 3);
      Reply(c, reply);
      break;
    }
    case 7: Reply(c, {status[0] | (mixer.population & 0xFF), status[1], status[2]}); break;
    case 6:
      // The Corbelle's router: route words name their bank by bit 21 or 22;
      // any other word is the expansion setting word.
      for (uint32_t w : c.words) {
        // Bit 21 wins when both bank bits are set. Destinations take bits 8..16, and those of 416
        // or more are ignored.
        uint32_t bank = (w & 0x200000) ? 0 : (w & 0x400000) ? 1 : 2;
        if (bank == 2) {
          routerSetting = w;
          continue;
        }
        uint32_t d = (w >> 8) & 0x1FF;  // bits 17..19 above it are the flags
        if (d >= RouterDestinations) continue;
        // The source is the low byte. Bank 0 is on with bit 19 set, bank 1 with bit 17 clear.
        router[bank][d] = {uint8_t(w), bank == 0 ? (w & 0x80000) != 0 : (w & 0x20000) == 0};
      }
      Reply(c, {});
      break;
    case 9: {
      if (Word(c, 0) == 0xA20000 && Word(c, 1) == 38) {
        Reply(c, converterReply);
        break;
      }
      if (Word(c, 0) == 6 && c.words.size() == 12) {
        // A batch of converter route pairs {destination, source}.
        for (uint32_t i = 0; i <= Word(c, 1) && i < 10; ++i)
          converterRoutes[uint8_t(c.words[2 + i])] = uint8_t(c.words[2 + i] >> 8);
        Reply(c, {});
        break;
      }
      if (c.words.size() == 1 && Word(c, 0) == 5) {
        ++converterBatchEnds;
        Reply(c, {});
        break;
      }
      if (Word(c, 0) == 0xA10000) {
        converterConfig.assign(c.words.begin() + 1, c.words.end());
        Reply(c, {});
        break;
      }
      uint32_t w = Word(c, 0);
      Reply(c, {extAnswer ? extAnswer(w) : w});
      break;
    }
    case 10:
      if (c.words.size() >= 3) rateWords.assign(c.words.begin(), c.words.begin() + 3);
      // Every family's rate command leads with the rate in Hz: the sample
      // clock runs at it from now on.
      if (!c.words.empty() && c.words[0] != 0 && m_engine) m_engine->rate = c.words[0];
      Reply(c, {});
      break;
    case 11:
      // Four clock words, or one word that re-arms the lost clocks it names.
      if (c.words.size() == 1)
        status[1] &= ~c.words[0];
      else
        clockWords = c.words;
      Reply(c, {});
      break;
    case 12: Reply(c, {m_boardId, m_firmware, 16, 0}); break;
    case 3:
      m_activeBlocks = 0;
      Reply(c, {});
      break;
    case 4:
      // Counts starts of input from none. The odd bits are the inputs, so 0x1 followed by 0x3
      // counts as a start, while 0x2 followed by 0x6 does not.
      if ((m_activeBlocks & 0xAAAAAAAAu) == 0 && (Word(c, 0) & 0xAAAAAAAAu) != 0) ++m_inputStarts;
      m_activeBlocks = Word(c, 0);
      Reply(c, {});
      break;
    default: Reply(c, {}); break;  // 5
  }
}

bool HostInterface::ExecuteCard(const Command& c) {
  const uint32_t command = c.code - 0x800000;
  if (command == kCardCmdClock) {
    // An external rate takes precedence over the engine's rate; with neither, the reported rate is
    // 0.
    const uint32_t rate = clock.externalRate ? clock.externalRate : m_engine ? m_engine->rate.load() : 0;
    Reply(c, {clock.clockValid ? 1u : 0u, rate, clock.lockState, clock.tdifRate[0], clock.tdifRate[1],
              clock.tdifRate[2]});
    return true;
  }
  if (command == kCardCmdSetParam) {
    const uint32_t parameter = Word(c, 0), value = Word(c, 1);
    // Only the AES source (0..15) and the legacy MADI flag (0 or 1) are accepted, each with
    // exactly two words.
    const bool ok = c.words.size() == 2 && ((parameter == kCardParamAesSrc && value <= 0xF) ||
                                            (parameter == kCardParamMadiLegacy && value <= 1));
    if (!ok) {
      ReplyError(0x810000);
      return true;
    }
    (parameter == kCardParamAesSrc ? aesSrc : madiLegacy) = value;
    Reply(c, {});
    return true;
  }
  if (command != kCardCmdSyncFlags && command != kCardCmdMixState) return false;
  // Commands to one mixer DSP: {where, word}.
  const uint32_t position = MixDspWherePosition(Word(c, 0)), word = Word(c, 1);
  // The addressed mixer DSP must be present in the population mask. A sync flag of 1 also needs a
  // valid clock.
  bool ok = c.words.size() == 2 && (mixer.population >> position & 1);
  if (command == kCardCmdSyncFlags) ok = ok && word <= 1 && (!word || clock.clockValid);
  if (!ok) {
    ReplyError(0x810000);
    return true;
  }
  if (command == kCardCmdSyncFlags)
    clock.syncFlags = (clock.syncFlags & ~(1u << position)) | word << position;
  else
    mixState[position] = word & 0xFFFFFF;
  Reply(c, {});
  return true;
}

// An error answer: the header alone, with bit 23 set and the error code in
// bits 16..22; the host flushes what it may have sent besides.
void HostInterface::ReplyError(uint32_t header) {
  // Silence drops error replies as well. Any error asks the host to flush.
  if (silence) return;
  m_rx.push_back(header | 0x800000);
  m_flushWanted = true;
}

void HostInterface::Reply(const Command& c, std::vector<uint32_t> words) {
  if (silence) return;
  // The error header fires once and passes through ReplyError, so it also gets bit 23.
  if (errorHeader) {
    ReplyError(errorHeader);
    errorHeader = 0;
    return;
  }
  if (overlong) {
    overlong = false;
    // The overlong reply is zero-padded or cut to capacity + 3 words. Otherwise a reply with more
    // words than the capacity is cut, for example 4 words with capacity 2 keep 2.
    words.resize(c.capacity + 3);
    m_flushWanted = true;
  } else if (words.size() > c.capacity) {
    words.resize(c.capacity);
  }
  // A reply is its word count followed by the words.
  m_rx.push_back(uint32_t(words.size()));
  for (uint32_t w : words) m_rx.push_back(w);
}

}  // namespace simpcidsp
