/*
 * Runs the 9-pin engine as a firmware in the unit's chain: Command arms it only for the 9-pin
 * vector, Word gathers a three-byte header and then the announced parameter bytes, and Reply
 * records the request, optionally logs it and answers with kind, count and data words. Reply picks
 * its answer by priority: oversize first, then the busy countdown, then a standing refusal, and
 * only then the machine's own handling of the code. Word runs Reply and Advance under the engine
 * lock it holds, and each setter and getter takes the same lock.
 */
#include "sim/units/ninepin.h"

#include <cstdio>

namespace simunit {
namespace {

// Packs a value of 0 to 99 into two BCD digits, for example 59 gives 5 << 4 | 9 = 0x59.
uint8_t Bcd(int v) { return static_cast<uint8_t>(v / 10 << 4 | v % 10); }

}  // namespace

void NinePinEngine::Command(uint8_t vector, std::deque<uint32_t>&) {
  std::lock_guard lk(m_lock);
  // Any other vector drops a half-gathered request and leaves the engine idle until the next 9-pin
  // vector.
  m_state = vector == Vector ? State::Header : State::Idle;
  m_request.clear();
}

void NinePinEngine::Word(uint32_t word, std::deque<uint32_t>& toHost) {
  std::lock_guard lk(m_lock);
  if (m_state == State::Idle) return;
  // Only the low byte of each host word is kept.
  m_request.push_back(static_cast<uint8_t>(word));
  if (m_state == State::Header) {
    if (m_request.size() < 3) return;
    // A header that does not start with 19 is discarded, and later words are ignored until a new
    // command arrives.
    if (m_request[0] != 19) {
      m_state = State::Idle;
      return;
    }
    // For example, the header {19, 0x32, 4} sets m_expect to 4 and leaves {0x32}, so the fourth
    // parameter word brings the size to 5 and triggers the reply.
    m_expect = m_request[2];
    m_request = {m_request[1]};  // the code; its parameters follow
    m_state = State::Params;
    // With a count of 0, the reply follows the third header word at once.
    if (m_expect) return;
  } else if (m_request.size() < 1 + m_expect) {
    return;
  }
  m_state = State::Idle;
  Reply(toHost);
}

void NinePinEngine::Advance() {
  if (!m_playing) return;
  // Frames wrap at 30, seconds and minutes at 60, and hours at 24, so 23:59:59:29 steps to
  // 00:00:00:00.
  if (++m_tc[3] < 30) return;
  m_tc[3] = 0;
  if (++m_tc[2] < 60) return;
  m_tc[2] = 0;
  if (++m_tc[1] < 60) return;
  m_tc[1] = 0;
  m_tc[0] = static_cast<uint8_t>((m_tc[0] + 1) % 24);
}

void NinePinEngine::Reply(std::deque<uint32_t>& toHost) {
  // Busy, refused and oversized commands are recorded too, because recording comes before the
  // choice of answer.
  m_taken.push_back(m_request);
  if (!m_log.empty()) {
    if (std::FILE* f = std::fopen(m_log.c_str(), "a")) {
      for (size_t i = 0; i < m_request.size(); ++i) std::fprintf(f, i ? " %02X" : "%02X", m_request[i]);
      std::fputc('\n', f);
      std::fclose(f);
    }
  }
  const uint8_t code = m_request[0];
  std::vector<uint8_t> data;
  uint8_t kind = 0;
  // Oversize takes precedence over busy without using up a busy count; its filler bytes go out
  // with kind 0.
  if (m_oversize) {
    data.assign(m_oversize, 0x11);
  } else if (m_busy) {
    // Each busy answer uses up one count, and a refusal applies only once the count reaches 0.
    --m_busy;
    kind = 1;
    data = {5};
  } else if (m_refusal) {
    kind = 1;
    data = {m_refusal};
  } else {
    switch (code) {
      case 0x20: m_playing = false; break;             // stop
      case 0x21: case 0x22: m_playing = true; break;   // play, record
      case 0x87: m_flagA = true; break;
      case 0x88: m_flagA = false; break;
      case 0x89: m_flagB = true; break;
      case 0x8A: m_flagB = false; break;
      case 0x19: data = {static_cast<uint8_t>(m_type >> 8), static_cast<uint8_t>(m_type)}; break;
      case 0x3F: case 0xAC: case 0xAD:
        // While playing, each time-code query first steps one frame, so repeated reads differ.
        Advance();
        data = {Bcd(m_tc[0]), Bcd(m_tc[1]), Bcd(m_tc[2]), Bcd(m_tc[3])};
        break;
      case 0x9F:
        // Five data bytes: the play state, then the time code.
        data = {static_cast<uint8_t>(m_playing ? 1 : 0), Bcd(m_tc[0]), Bcd(m_tc[1]), Bcd(m_tc[2]),
                Bcd(m_tc[3])};
        break;
      case 0x30: case 0x32: case 0x33: case 0x34: case 0x35: case 0x37: case 0x38:
        // A time code sent: the machine takes it as its position.
        if (m_request.size() == 5)
          for (int i = 0; i < 4; ++i) m_tc[i] = static_cast<uint8_t>((m_request[1 + i] >> 4) * 10 + (m_request[1 + i] & 15));
        break;
      default: {
        auto it = m_values.find(code);
        // A code with no stored value, like the state commands above, answers kind 0 with no data.
        if (it != m_values.end()) data = it->second;
      }
    }
  }
  toHost.push_back(kind);
  toHost.push_back(static_cast<uint32_t>(data.size()));
  for (uint8_t b : data) toHost.push_back(b);
}

void NinePinEngine::SetDeviceType(uint16_t type) {
  std::lock_guard lk(m_lock);
  m_type = type;
}
void NinePinEngine::SetValue(uint8_t code, std::vector<uint8_t> data) {
  std::lock_guard lk(m_lock);
  m_values[code] = std::move(data);
}
void NinePinEngine::SetTimecode(uint8_t h, uint8_t m, uint8_t s, uint8_t f) {
  std::lock_guard lk(m_lock);
  m_tc[0] = h, m_tc[1] = m, m_tc[2] = s, m_tc[3] = f;
}
void NinePinEngine::SetBusy(uint32_t count) {
  std::lock_guard lk(m_lock);
  m_busy = count;
}
void NinePinEngine::SetRefusal(uint8_t status) {
  std::lock_guard lk(m_lock);
  m_refusal = status;
}
void NinePinEngine::SetOversize(uint8_t count) {
  std::lock_guard lk(m_lock);
  m_oversize = count;
}
bool NinePinEngine::Playing() const {
  std::lock_guard lk(m_lock);
  return m_playing;
}
bool NinePinEngine::FlagA() const {
  std::lock_guard lk(m_lock);
  return m_flagA;
}
bool NinePinEngine::FlagB() const {
  std::lock_guard lk(m_lock);
  return m_flagB;
}
std::vector<std::vector<uint8_t>> NinePinEngine::Taken() const {
  std::lock_guard lk(m_lock);
  return m_taken;
}

}  // namespace simunit

namespace simunit {
void NinePinEngine::LogCommandsTo(const std::string& path) {
  std::lock_guard lk(m_lock);
  m_log = path;
}
}  // namespace simunit
