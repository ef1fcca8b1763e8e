#include "sim/machine/simmachine.h"

#include "kernel/km/km_counts.h"
#include "kernel/km/kmsim.h"
#include "kernel/km/um.h"
#include "kernel/protocol.h"
#include "kernel/qvdev.h"
#include "sim/pcidsp/clockpace.h"
#include "sim/pcidsp/hostif.h"
#include "sim/pcidsp/streams.h"
#include "sim/machine/machinecfg.h"
#include "common/util/win32/profile_win.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simmachine {

void RunAboveTheMachinesWork();  // threadprio_win.cpp

namespace {

const std::u16string ServiceKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Qvdev";

struct Machine {
  simbus::WatchedLock<std::recursive_mutex> lock{"machine lock"};
  DRIVER_OBJECT* driver = nullptr;
  std::vector<std::unique_ptr<simunit::HostUnit>> units;
  std::vector<std::unique_ptr<simunit::IoLink>> links;
  std::unique_ptr<simunit::NinePinEngine> ninePin;
  std::vector<std::unique_ptr<simunit::UnitTransport>> transports;  // one per unit
  struct PciBoard {
    std::unique_ptr<simpcidsp::HostInterface> hi;
    std::unique_ptr<simpcidsp::StreamEngine> engine;
    uint32_t boardId = 0;
  };
  std::vector<PciBoard> boards;
  // The engines' blocks against adding and removing boards and units.
  simbus::WatchedLock<std::mutex> clockLock{"clock lock"};
  std::vector<simunit::UnitTransport*> clockTransports;  // the units' transports, under clockLock
  std::thread clock;
  std::atomic<bool> clockStop{false};
  std::atomic<uint32_t> clockHoldMs{0};  // fault switch: 0, or how often the clock thread is held
  std::string countsFile;  // the stream path's counts, a line a second (under clockLock)
  // The lock orders the kernel's check saw, while it is on (under clockLock).
  std::string lockOrderFile;
  size_t lockOrdersWritten = 0;
};

Machine& TheMachine() {
  static Machine* m = new Machine;  // never destroyed: threads may use it until the process ends
  return *m;
}

void LoadLocked(Machine& m) {
  km::Reset();
  km::SetDpcThreadStart(RunAboveTheMachinesWork);
  km::LoadDriver(DriverEntry, ServiceKey, &m.driver);
}

}  // namespace

namespace {

// How late a board whose LateWake switch fires is served: the machine's
// deferred calls wait this long, as on a machine busy elsewhere.
constexpr uint32_t kLateServeUs = 400000;
// How long the ClockHold switch holds the simulator's own clock thread.
constexpr uint32_t kClockHoldUs = 200000;

// The machine's transport stands when a program moved its units and none
// of those plays, records or scrubs; a machine whose units no one moved
// (an outside host streaming, a test driving the boards) never stands.
bool TransportStands(const Machine& m) {
  bool moved = false;
  for (const simunit::UnitTransport* t : m.clockTransports) {
    if (!t->Moved()) continue;
    if (!t->Stands()) return false;
    moved = true;
  }
  return moved;
}

// The orders of locks the check saw, the inversions first, written anew
// when it saw something new.
void WriteLockOrders(Machine& m) {
  const std::vector<std::string> inverted = km::LockOrderInversions();
  const std::vector<std::string> seen = km::LockOrdersSeen();
  if (inverted.size() + seen.size() == m.lockOrdersWritten) return;
  m.lockOrdersWritten = inverted.size() + seen.size();
  if (std::FILE* f = std::fopen(m.lockOrderFile.c_str(), "wb")) {
    for (const std::string& i : inverted) std::fprintf(f, "inversion: %s\n", i.c_str());
    for (const std::string& s : seen) std::fprintf(f, "%s\n", s.c_str());
    std::fclose(f);
  }
}

// Every millisecond the engines run the blocks their clocks made, in the
// order they made them, so that boards on one clock stay in step. A tick
// that came late leaves what is beyond a usual tick owed to the next ticks
// (ClockPace): the boards keep the wall clock's pace at every rate, and
// catch up at most half as fast again as their rate, so that a client's
// stream never sees a card run fast because this thread ran late; more than
// a second behind, the rest is given up. The thread stands for the boards'
// own clocks, which no load on the machine delays: it runs at the highest
// priority the process may give. Where the host still held it, the counts
// file's line of each second says how far behind the wall clock the boards
// were on the mean over that second (clockBehindMeanUs: what the ticks
// left owed, and the time a tick came later than the shortest): a client
// that times the card sees that much of the host's load. The fault switch
// `clockHoldMs` holds it for kClockHoldUs that often.
void ClockThread(Machine* m) {
  constexpr int64_t Shortest = 20000, LongestUsual = 200000, MostOwed = 10000000;  // 100-ns units
  RunAboveTheMachinesWork();
  simpcidsp::ClockPace pace(Shortest, LongestUsual, MostOwed);
  auto last = std::chrono::steady_clock::now();
  auto held = last;
  auto counted = last;
  double behindArea = 0;  // how far behind times how long, this second, in (100 ns)^2
  while (!m->clockStop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto now = std::chrono::steady_clock::now();
    const uint32_t holdMs = m->clockHoldMs;
    if (holdMs && now - held >= std::chrono::milliseconds(holdMs)) {
      std::this_thread::sleep_for(std::chrono::microseconds(kClockHoldUs));
      held = now = std::chrono::steady_clock::now();
    }
    int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count() / 100;
    last = now;
    std::lock_guard lk(m->clockLock);
    const bool stands = TransportStands(*m);
    std::vector<simpcidsp::StreamEngine*> engines;
    for (auto& b : m->boards) {
      b.engine->transportStands = stands;
      engines.push_back(b.engine.get());
    }
    // Behind since the last tick: what it left owed, and what this tick
    // came later than a usual one (the card's own steps aside).
    const double late = double(std::max<int64_t>(elapsed - Shortest, 0));
    behindArea += double(pace.Owed()) * double(elapsed) + late * late / 2;
    simpcidsp::StreamEngine::RunInStep(engines, pace.Tick(elapsed));
    const int64_t countedFor = std::chrono::duration_cast<std::chrono::nanoseconds>(now - counted).count() / 100;
    const bool second = countedFor >= 10000000;
    if (second) counted = now;
    if (second && !m->lockOrderFile.empty()) WriteLockOrders(*m);
    if (second && !m->countsFile.empty()) {
      if (std::FILE* f = std::fopen(m->countsFile.c_str(), "ab")) {
        // With each board's blocks made, the block word of its last
        // stream command and whether the machine's transport stands.
        std::string boards;
        for (auto& b : m->boards)
          boards += " board blocks " + std::to_string(b.engine->Blocks()) + " active " +
                    std::to_string(b.hi->ActiveBlocks()) + " stands " + (stands ? "1" : "0");
        std::fprintf(f, "%s%s clockBehindMeanUs %.0f\n", km::CountsLine().c_str(), boards.c_str(),
                     behindArea / double(countedFor) / 10);
        std::fclose(f);
      }
    }
    if (second) behindArea = 0;
  }
}

const char* DeviceStem(uint32_t boardId) {
  switch (boardId) {
    case BoardIdTvr:
    case BoardIdTv2: return "Qvtvr";
    case BoardIdCbl: return "Qvcbl";
    default: return "Qvmio";
  }
}

void StopClock(Machine& m) {
  if (m.clock.joinable()) {
    m.clockStop = true;
    // The join waits for the tick under way: to the lock-order check, it
    // takes the clock lock.
    simbus::NoteLockTaken(&m.clockLock, "clock lock");
    m.clock.join();
    simbus::NoteLockReleased(&m.clockLock);
    m.clockStop = false;
  }
}
}  // namespace

void Shutdown() {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  StopClock(m);
  if (m.driver) km::UnloadDriver(m.driver);
  m.driver = nullptr;
  for (auto& b : m.boards) simbus::Unplace(b.hi.get());
  m.boards.clear();
  km::StopServiceThreads();
  m.links.clear();
  m.units.clear();
  m.clockTransports.clear();  // the clock stopped above
  m.transports.clear();
  m.ninePin.reset();
  m.lockOrderFile.clear();
  m.lockOrdersWritten = 0;
}

namespace {
// Why the machine the run folder describes was left empty ("" when it was
// not); a machine shaped by hand has no such error.
std::string& ConfigError() {
  static std::string error;
  return error;
}

// A file of the folder the machine is made in: the files it writes stay
// there when the program later moves its current directory (a file dialog
// does while the person browses).
std::string InMachineFolder(const std::string& name) {
  std::error_code failed;
  const std::filesystem::path path = std::filesystem::absolute(name, failed);
  return failed ? name : path.string();
}
}  // namespace

void Reset() {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  Shutdown();
  ConfigError().clear();
  LoadLocked(m);
}

void CheckLockOrder() { km::CheckLockOrder(true); }

std::string LockOrderInversions() {
  std::string inversions;
  for (const std::string& i : km::LockOrderInversions()) inversions += i + "; ";
  return inversions;
}

std::string LockOrdersSeen() {
  std::string seen;
  for (const std::string& s : km::LockOrdersSeen()) seen += s + "\n";
  return seen;
}

bool Running() {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  return m.driver != nullptr;
}

DRIVER_OBJECT* Driver() { return TheMachine().driver; }

simunit::NinePinEngine* NinePin() {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  return m.ninePin.get();
}

simunit::UnitTransport* UnitTransportOf(int index) {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  return index >= 0 && index < static_cast<int>(m.transports.size()) ? m.transports[index].get() : nullptr;
}

simunit::HostUnit* AddIoUnit(simunit::Generation generation, uint64_t port) {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  m.units.push_back(std::make_unique<simunit::HostUnit>(generation, true));
  // Every unit's firmware runs its transport; the first one's also the
  // 9-pin engine behind it.
  simunit::Firmware* next = nullptr;
  if (!m.ninePin) {
    m.ninePin = std::make_unique<simunit::NinePinEngine>();
    next = m.ninePin.get();
  }
  m.transports.push_back(std::make_unique<simunit::UnitTransport>(next));
  {
    std::lock_guard clk(m.clockLock);
    m.clockTransports.push_back(m.transports.back().get());
  }
  m.units.back()->SetFirmware(m.transports.back().get());
  m.links.push_back(std::make_unique<simunit::IoLink>(m.units.back().get(), port));
  simbus::DeviceNode node;
  node.hardwareIds = simbus::HardwareIdList({u"Qvtke"});
  node.resources.push_back({simbus::ResKind::Port, port, 8, 0, 0, false, false});
  km::PnpArrive(m.driver, node);
  return m.units.back().get();
}

simpcidsp::StreamEngine* AddPciBoard(uint32_t boardId) {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  if (!m.driver) return nullptr;
  uint32_t n = uint32_t(m.boards.size());
  Machine::PciBoard b;
  b.hi = std::make_unique<simpcidsp::HostInterface>(boardId);
  b.boardId = boardId;
  simbus::DeviceNode node = simbus::PciNode({0x1057, 0x1801, 0x89AB, uint16_t(boardId & 0xFFFF)}, 8 + n);
  simbus::Place(simbus::ResKind::Memory, node.resources[0].start, node.resources[0].length, b.hi.get());
  b.engine = std::make_unique<simpcidsp::StreamEngine>(b.hi.get(), 16);
  b.engine->KeepPlayed(false);
  b.engine->lateServe = [] { km::StallNextDpc(kLateServeUs); };
  uint32_t vector = node.resources[1].vector + 0x30;  // as the bus translates it
  b.hi->interruptLine = [vector] { km::RaiseInterrupt(vector); };
  std::string base = InMachineFolder("QvSim board " + std::to_string(n));
  b.engine->ReadInputs(base + " record.wav");
  b.engine->PlayTo(base + " play.wav");
  std::remove((base + " out reads.txt").c_str());  // a log of this run only
  const std::string counts = InMachineFolder("QvSim stream counts.txt");
  std::remove(counts.c_str());
  b.engine->MixOutputsTo(base + " out");
  simpcidsp::StreamEngine* engine = b.engine.get();
  {
    std::lock_guard clk(m.clockLock);
    m.boards.push_back(std::move(b));
    if (m.countsFile.empty()) m.countsFile = counts;
  }
  km::PnpArrive(m.driver, node);
  if (!m.clock.joinable()) m.clock = std::thread(ClockThread, &m);
  return engine;
}

bool BootPciBoard(int index) {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  if (!m.driver || index < 0 || index >= int(m.boards.size())) return false;
  // The devices of a family are numbered in the order they arrived.
  uint32_t boardId = m.boards[index].boardId;
  uint32_t same = 0;
  for (int i = 0; i < index; ++i) same += m.boards[i].boardId == boardId;
  std::string path = std::string("\\\\.\\") + DeviceStem(boardId) + std::to_string(same);
  UmHandle h = 0;
  if (!NT_SUCCESS(UmOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &h)))
    return false;
  uint32_t got = 0;
  UmIoControl(h, IOCTL_QV_ATTACH, nullptr, 0, nullptr, 0, &got);
  std::vector<uint8_t> image = simpcidsp::BootImageBytes(boardId, 0x70430);
  NTSTATUS status = UmIoControl(h, IOCTL_QV_BOOT, image.data(), uint32_t(image.size()), nullptr, 0, &got);
  UmClose(h);
  return NT_SUCCESS(status);
}

simpcidsp::HostInterface* PciBoardInterface(int index) {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  return index >= 0 && index < static_cast<int>(m.boards.size()) ? m.boards[index].hi.get() : nullptr;
}

namespace {

// An input that a word names (or none), not a file.
bool NamedInput(const std::string& input) {
  return input.empty() || input == "silence" || input == "ramp" || input == "loopback";
}

// What feeds a board's inputs; "" leaves what the board found for itself,
// and a WAV file's channels were read beforehand.
void FeedInputs(simpcidsp::StreamEngine* engine, const std::string& input,
                std::vector<std::vector<int16_t>> wav) {
  using Input = simpcidsp::StreamEngine::Input;
  if (input.empty()) return;
  if (input == "silence") engine->input = Input::Silence;
  else if (input == "ramp") engine->input = Input::Ramp;
  else if (input == "loopback") engine->input = Input::Loopback;
  else engine->HearInputs(std::move(wav));
}

// The machine is left empty: why, where a person or a test can find it.
bool Refuse(const std::string& error) {
  ConfigError() = error;
  std::fprintf(stderr, "QvSim: %s\n", error.c_str());
  return true;
}

}  // namespace

bool StartDefault() {
  Machine& m = TheMachine();
  std::lock_guard lk(m.lock);
  if (m.driver) return false;
  LoadLocked(m);
  if (!m.driver) return false;
  // The machine the run folder describes, or the default one when it
  // describes none; a file that does not read leaves the machine empty.
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::current_path(ec) / kMachineConfigFile;
  MachineConfig config;
  std::string error;
  if (!ReadMachineConfig(WindowsProfile(), file.string().c_str(), std::filesystem::exists(file, ec), &config,
                         &error))
    return Refuse(error);
  // The input files are read before anything is built, so that one that
  // does not read leaves no machine half made.
  std::vector<std::vector<std::vector<int16_t>>> wavs(config.boards.size());
  for (size_t i = 0; i < config.boards.size(); ++i) {
    const std::string& input = config.boards[i].input;
    std::string why;
    if (!NamedInput(input) && !simpcidsp::ReadWavChannels(input, &wavs[i], &why))
      return Refuse(file.string() + ": [Board" + std::to_string(i + 1) + "] Input=" + input + " does not read: " +
                    why);
  }
  ConfigError().clear();
  // The lock orders of this run only, when the check is on.
  const std::string lockOrders = InMachineFolder("QvSim lock order.txt");
  std::remove(lockOrders.c_str());
  if (config.lockOrder) {
    km::CheckLockOrder(true);
    std::lock_guard clk(m.clockLock);
    m.lockOrderFile = lockOrders;
  }
  // What the units are told of clocks and sync, and what the 9-pin engine
  // hears, go to text files in the folder, as the boards' outputs do.
  for (int i = 0; i < config.recorderUnits; ++i) {
    AddIoUnit(simunit::Generation::Second, 0x300 + 8 * i);
    const std::string unit = InMachineFolder("QvSim unit " + std::to_string(i + 1));
    std::remove((unit + " settings.txt").c_str());
    m.transports.back()->LogSettingsTo(unit + " settings.txt");
  }
  if (m.ninePin) {
    const std::string log = InMachineFolder("QvSim unit 1 9-pin.txt");
    std::remove(log.c_str());
    m.ninePin->LogCommandsTo(log);
  }
  for (size_t i = 0; i < config.boards.size(); ++i) {
    simpcidsp::StreamEngine* engine = AddPciBoard(config.boards[i].boardId);
    if (!engine) continue;
    m.boards.back().hi->mixer.population = config.boards[i].mixerDsps;
    FeedInputs(engine, config.boards[i].input, std::move(wavs[i]));
    engine->lateServeMs = config.boards[i].lateWakeMs;
  }
  m.clockHoldMs = config.clockHoldMs;
  return true;
}

const std::string& MachineConfigError() { return ConfigError(); }

}  // namespace simmachine
