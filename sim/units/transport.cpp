/*
 * Runs the transport firmware: Command answers status, location and stop at once and opens
 * gathering for the family, play and generic vectors. Word takes the command number first, looks
 * up its parameter count, gathers that many words and then lets Apply record the command, log any
 * setting and change the state. After its own work, each vector and word goes on to m_next outside
 * this firmware's lock, so the next firmware sees the whole traffic, including commands handled
 * here. Queries and setters take the same lock.
 */
#include "sim/units/transport.h"

#include <cstdio>

namespace simunit {
namespace {

// The low 24 bits of `low` join `high` shifted up 24; for example, low 0x000100 and high 1 give
// 0x1000100.
int64_t Joined(uint32_t low, uint32_t high) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 24) | (low & 0xFFFFFF));
}

}  // namespace

int UnitTransport::ParamCount(uint8_t vector, uint32_t command) {
  if (vector == CmdFamily) {
    switch (command) {
      case 0: return 7;   // sync configuration
      case 1: return 1;   // option flags
      case 2: return 2;   // sync mode and clocks
      case 5: return 3;   // sample rate: flag, rate code, speed
      case 6: return 1;   // video sync
      case 7: return 1;   // play flags
      case 3: return 2;   // locate
      case 16: return 3;  // scrub or shuttle position and speed
      case 17: return 2;  // play/record end
      case 18: return 8;  // loop or punch range
      default: return -1;
    }
  }
  if (vector == CmdGeneric) return command == 2 || command == 3 ? 0 : -1;  // sync status, debug status
  if (vector == CmdPlay) {
    switch (command) {
      case 2: return 3;    // arm the time-code chase
      case 0: return 9;    // prepare the play buffers
      case 1: return 0;    // start play or record
      case 11: return 0;   // prepare scrub
      case 12: return 0;   // start scrub
      default: return -1;
    }
  }
  return -1;
}

void UnitTransport::Command(uint8_t vector, std::deque<uint32_t>& toHost) {
  {
    std::lock_guard lk(m_lock);
    m_vector = vector;
    // Any other vector ends a command still being gathered, so its late words are ignored here.
    m_open = vector == CmdFamily || vector == CmdPlay || vector == CmdGeneric;
    m_current = {vector, 0, {}};
    // The value -2 marks that the next word is the command number and not a parameter.
    m_expect = -2;  // the command number comes first
    switch (vector) {
      case CmdStatus:
        // While a busy count remains, each status read answers 1 and uses one up; after that it
        // answers 0.
        if (m_busy) {
          --m_busy;
          toHost.push_back(1);
        } else {
          toHost.push_back(0);
        }
        break;
      case CmdLocation:
        // Sends the location as two 24-bit words, low first, in the layout that Joined reads back.
        toHost.push_back(static_cast<uint32_t>(m_location) & 0xFFFFFF);
        toHost.push_back(static_cast<uint32_t>(static_cast<uint64_t>(m_location) >> 24) & 0xFFFFFF);
        break;
      case CmdStop:
        // Stop takes no words, so it is recorded here directly, and it also ends any wind.
        m_taken.push_back({vector, 0, {}});
        m_motions.push_back("stop");
        m_state = State::Stopped;
        m_wind = 0;
        break;
      default: break;
    }
  }
  // Called after the lock is released, with every vector, including the ones handled above.
  if (m_next) m_next->Command(vector, toHost);
}

void UnitTransport::Word(uint32_t word, std::deque<uint32_t>& toHost) {
  {
    std::lock_guard lk(m_lock);
    if (m_open) {
      if (m_expect == -2) {
        m_current.command = word;
        // An unknown number closes gathering, so its parameters are ignored here but still passed
        // to m_next.
        m_expect = ParamCount(m_vector, word);
        if (m_expect < 0) m_open = false;
      } else {
        m_current.params.push_back(word);
      }
      // A command with no parameters is applied right after its number, since a size of 0 already
      // matches.
      if (m_open && static_cast<int>(m_current.params.size()) == m_expect) {
        m_open = false;
        Apply();
        // Generic command 2 answers the three sync words and command 3 the debug word, each masked
        // to 24 bits.
        if (m_current.vector == CmdGeneric && m_current.command == 2)
          for (uint32_t w : m_syncStatus) toHost.push_back(w & 0xFFFFFF);
        if (m_current.vector == CmdGeneric && m_current.command == 3) toHost.push_back(m_debugStatus & 0xFFFFFF);
      }
    }
  }
  if (m_next) m_next->Word(word, toHost);
}

// The name of a clock or sync setting in the settings log; null for a
// command that is none.
const char* UnitTransport::SettingName(uint8_t vector, uint32_t command) {
  if (vector == CmdPlay) return command == 2 ? "chase" : nullptr;
  if (vector != CmdFamily) return nullptr;
  switch (command) {
    case 0: return "sync";
    case 1: return "options";
    case 2: return "syncmode";
    case 5: return "rate";
    case 6: return "videosync";
    case 7: return "playflags";
    default: return nullptr;
  }
}

void UnitTransport::LogSetting() {
  const char* name = SettingName(m_current.vector, m_current.command);
  // Nothing is written for a command that is not a setting or when no path is set, and a failed
  // fopen drops the line quietly.
  if (!name || m_settingsLog.empty()) return;
  std::FILE* f = std::fopen(m_settingsLog.c_str(), "a");
  if (!f) return;
  std::fputs(name, f);
  for (uint32_t w : m_current.params) std::fprintf(f, " %u", w);
  std::fputc('\n', f);
  std::fclose(f);
}

void UnitTransport::LogSettingsTo(const std::string& path) {
  std::lock_guard lk(m_lock);
  m_settingsLog = path;
}

void UnitTransport::Apply() {
  // Each command is recorded and logged before it acts, so settings that change no state still
  // appear in TakenCommands.
  m_taken.push_back(m_current);
  LogSetting();
  const std::vector<uint32_t>& p = m_current.params;
  if (m_current.vector == CmdFamily) {
    switch (m_current.command) {
      case 3:
        m_location = Joined(p[0], p[1]);
        m_motions.push_back("locate");
        break;
      case 16: {
        // Speed 0 at a position is a scrub position; a speed winds the
        // shuttle from the position; speed 0 parked ends the wind.
        m_wind = static_cast<int32_t>(p[2] << 8) >> 8;  // a signed 24-bit word
        // Both position words at 0xFFFFFF mark parked, and a parked shuttle keeps its last
        // location.
        const bool parked = Joined(p[0], p[1]) == 0xFFFFFFFFFFFF;
        if (!parked) m_location = Joined(p[0], p[1]);
        m_motions.push_back(m_wind != 0 || parked ? "wind" : "scrubloc");
        break;
      }
      case 17:
        m_end = Joined(p[0], p[1]);
        m_motions.push_back("end");
        break;
      case 18: m_motions.push_back("loop"); break;
    }
    return;
  }
  // Apart from the family commands, only play numbers 0, 1, 11 and 12 change state; the chase arm
  // and generic queries are only recorded.
  switch (m_current.command) {
    case 0:
      // The first two preparation words give the start location.
      m_location = Joined(p[0], p[1]);
      m_state = State::Prepared;
      m_motions.push_back("prep");
      break;
    case 1:
      m_state = State::Playing;
      m_motions.push_back("start");
      break;
    case 11:
      m_state = State::ScrubPrepared;
      m_motions.push_back("scrubprep");
      break;
    case 12:
      m_state = State::Scrubbing;
      m_motions.push_back("scrubstart");
      break;
  }
}

void UnitTransport::SetDebugStatus(uint32_t word) {
  std::lock_guard lk(m_lock);
  m_debugStatus = word;
}

void UnitTransport::SetSyncStatus(uint32_t status, uint32_t position, uint32_t first) {
  std::lock_guard lk(m_lock);
  m_syncStatus[0] = status;
  m_syncStatus[1] = position;
  m_syncStatus[2] = first;
}
std::vector<uint32_t> UnitTransport::Last(uint8_t vector, uint32_t command) const {
  std::lock_guard lk(m_lock);
  // Searches from the newest command, so a repeated command returns its latest parameters.
  for (auto it = m_taken.rbegin(); it != m_taken.rend(); ++it)
    if (it->vector == vector && it->command == command) return it->params;
  return {};
}

void UnitTransport::SetBusy(uint32_t count) {
  std::lock_guard lk(m_lock);
  m_busy = count;
}
UnitTransport::State UnitTransport::GetState() const {
  std::lock_guard lk(m_lock);
  return m_state;
}
bool UnitTransport::Moved() const {
  std::lock_guard lk(m_lock);
  return !m_motions.empty();
}
bool UnitTransport::Stands() const {
  std::lock_guard lk(m_lock);
  // Before any motion this is false; once moved, Stopped, Prepared and ScrubPrepared all count as
  // standing.
  return !m_motions.empty() && m_state != State::Playing && m_state != State::Scrubbing;
}
int64_t UnitTransport::Location() const {
  std::lock_guard lk(m_lock);
  return m_location;
}
int64_t UnitTransport::End() const {
  std::lock_guard lk(m_lock);
  return m_end;
}
int32_t UnitTransport::WindSpeed() const {
  std::lock_guard lk(m_lock);
  return m_wind;
}
std::vector<UnitTransport::Taken> UnitTransport::TakenCommands() const {
  std::lock_guard lk(m_lock);
  return m_taken;
}
std::vector<const char*> UnitTransport::Motions() const {
  std::lock_guard lk(m_lock);
  return m_motions;
}

}  // namespace simunit
