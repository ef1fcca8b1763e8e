// An ASIO host as an outside program would be: it knows only the published
// driver interface and the ASIO driver key. It takes the first driver
// registered there, streams two inputs and two outputs for at least
// `seconds` of samples, and writes what it saw as "name value" lines to the
// file its first argument names, and what it heard and was told, switch by
// switch, to that name with ".trace" added. Options: rate=<hz>:before or
// rate=<hz>:after sets that rate before or after it creates the buffers
// (it then streams at the rate the driver reports); size=<frames> streams
// at that buffer size instead of the driver's preferred one. Exit code 0
// when it streamed, 1 when a step failed (the report names it), 2 on a bad
// command line.
//   asio_host <report> [<seconds> [rate=<hz>:before|after] [size=<frames>]]
//
// Every output buffer says where it belongs: the first output carries the
// buffer's code (1 + its number, counted from the two written before the
// start, modulo 16383: never 0), the second the frame's place in the
// buffer, each in the top 16 bits, so that every buffer the card played is traced to the one the host
// wrote. Each switch's trace line: "S <sample position> <first input
// frame's code> <its place> <1 when the input buffer runs on frame by
// frame from there, else 0>"; each resync request the driver sent: "R".
// The report's "systime" line judges the time info's system time against
// the host's own clock: "<switches> <steps back> <ahead of timeGetTime>
// <ms behind it: p50 max> <switches more than 2 ms behind> <rate from the
// system time's slope against the sample position> <seconds from the first
// switch's system time to the last's>". A block the driver
// hands over as several switches (the host was late) stamps them all with
// its one time, that of its last half: the slope takes the last switch of
// each such run.
#include "Drv/Qvcom/asioiface.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE* g_report = nullptr;

volatile LONG g_switches = 0;
LARGE_INTEGER g_first = {}, g_last = {};
ASIOBufferInfo g_buffers[4];
int32_t g_size = 0;
double g_rate = 0;
uint32_t g_written = 0;  // output buffers written so far

constexpr uint32_t kCodes = 16383;
uint32_t Code(uint32_t number) { return 1 + number % kCodes; }

// The outputs' half that the driver plays next: its code and each frame's
// place.
void Fill(int32_t index) {
  auto* number = static_cast<int32_t*>(g_buffers[2].buffers[index]);
  auto* place = static_cast<int32_t*>(g_buffers[3].buffers[index]);
  for (int32_t i = 0; i < g_size; ++i) {
    number[i] = int32_t(Code(g_written) << 16);
    place[i] = int32_t(uint32_t(i & 0x7FFF) << 16);
  }
  ++g_written;
}

// One line of the trace a switch or a message, kept until the end.
struct Event {
  bool resync;
  uint64_t position;
  uint32_t number, place;
  bool runs;
};
std::vector<Event> g_events;

// The input half the switch hands over, read as the outputs write: its
// first frame's code and place, and whether the frames after it follow on
// (the place steps by one, and past the buffer's end the code too).
void ReadInput(int32_t index, Event* e) {
  const auto* number = static_cast<const int32_t*>(g_buffers[0].buffers[index]);
  const auto* place = static_cast<const int32_t*>(g_buffers[1].buffers[index]);
  const auto top = [](int32_t v) { return uint32_t(v) >> 16; };
  e->number = top(number[0]);
  e->place = top(place[0]);
  e->runs = true;
  for (int32_t i = 1; i < g_size && e->runs; ++i) {
    const uint32_t at = e->place + uint32_t(i);
    const uint32_t wantNumber = (e->number - 1 + at / uint32_t(g_size)) % kCodes + 1, wantPlace = at % uint32_t(g_size);
    e->runs = top(number[i]) == wantNumber && top(place[i]) == wantPlace;
  }
}

void Switched(int32_t index, uint64_t position) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (g_switches == 0) g_first = now;
  g_last = now;
  Event e{false, position, 0, 0, false};
  ReadInput(index, &e);
  if (g_events.size() < g_events.capacity()) g_events.push_back(e);
  Fill(index);
  InterlockedIncrement(&g_switches);
}

// The driver's time info: its rate and the sample position.
double g_timeRate = 0;
uint64_t g_lastPosition = 0;
volatile LONG g_steps = 0, g_missteps = 0;

void BufferSwitch(int32_t index, ASIOBool) {
  // Without time info the host counts its buffers.
  Switched(index, uint64_t(g_switches) * uint32_t(g_size));
}
// When each switch came against when its position says the card completed
// its half, in ms from the first switch at the rate (the least of them
// taken as 0 at the end): how late the stream's thread was.
std::vector<double> g_wakes;
LARGE_INTEGER g_wakeBase = {};
// Each switch's system time (ns) and sample position, and the host's
// timeGetTime as the switch came.
struct Stamp {
  int64_t systemNs;
  uint64_t position;
  DWORD hostMs;
};
std::vector<Stamp> g_stamps;
ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool) {
  const DWORD hostMs = timeGetTime();
  if (g_stamps.size() < g_stamps.capacity())
    g_stamps.push_back({int64_t(uint64_t(time->timeInfo.systemTime.hi) << 32 | time->timeInfo.systemTime.lo),
                        uint64_t(time->timeInfo.samplePosition.hi) << 32 | time->timeInfo.samplePosition.lo, hostMs});
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  if (g_wakes.empty()) g_wakeBase = now;
  const uint64_t at = uint64_t(time->timeInfo.samplePosition.hi) << 32 | time->timeInfo.samplePosition.lo;
  if (g_wakes.size() < g_wakes.capacity())
    g_wakes.push_back(1000.0 * double(now.QuadPart - g_wakeBase.QuadPart) / double(frequency.QuadPart) -
                      1000.0 * double(at) / g_rate);
  const uint64_t position = uint64_t(time->timeInfo.samplePosition.hi) << 32 | time->timeInfo.samplePosition.lo;
  if (g_switches > 0) InterlockedIncrement(position == g_lastPosition + g_size ? &g_steps : &g_missteps);
  g_lastPosition = position;
  g_timeRate = time->timeInfo.sampleRate;
  Switched(index, position);
  return time;
}
void RateChanged(ASIOSampleRate rate) { g_rate = rate; }
volatile LONG g_resyncs = 0;
int32_t Message(int32_t selector, int32_t, void*, double*) {
  if (selector == kAsioResyncRequest) {
    if (g_events.size() < g_events.capacity()) g_events.push_back(Event{true, 0, 0, 0, false});
    InterlockedIncrement(&g_resyncs);
    return 1;
  }
  return selector == kAsioSupportsTimeInfo ? 1 : 0;
}
ASIOCallbacks g_callbacks = {BufferSwitch, RateChanged, Message, BufferSwitchTimeInfo};

void Report(const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(g_report, "%s ", name);
  vfprintf(g_report, format, args);
  fputc('\n', g_report);
  fflush(g_report);
  va_end(args);
}

// The first driver under the ASIO key: its key name and class id.
bool FindDriver(char* name, DWORD nameSize, CLSID* clsid) {
  HKEY asio = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ASIO", 0, KEY_READ, &asio) != ERROR_SUCCESS) return false;
  bool found = false;
  if (RegEnumKeyA(asio, 0, name, nameSize) == ERROR_SUCCESS) {
    wchar_t text[64] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    HKEY driver = nullptr;
    if (RegOpenKeyExA(asio, name, 0, KEY_READ, &driver) == ERROR_SUCCESS) {
      found = RegQueryValueExW(driver, L"CLSID", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) ==
                  ERROR_SUCCESS &&
              CLSIDFromString(text, clsid) == S_OK;
      RegCloseKey(driver);
    }
  }
  RegCloseKey(asio);
  return found;
}

int Fail(IASIO* driver, const char* step) {
  char text[128] = {};
  if (driver) driver->getErrorMessage(text);
  Report("failed", "%s", step);
  Report("error", "%s", text);
  return 1;
}

double g_wantedRate = 0;
bool g_setAfterBuffers = false;
int32_t g_wantedSize = 0;

// Sets the rate asked for, if any, and takes the rate the driver reports.
bool SetRate(IASIO* driver, const char* when) {
  if (g_wantedRate <= 0) return true;
  Report("canSampleRate", "%d", driver->canSampleRate(g_wantedRate));
  const ASIOError e = driver->setSampleRate(g_wantedRate);
  Report("setSampleRate", "%s %d", when, e);
  driver->getSampleRate(&g_rate);
  Report("rate", "%.0f", g_rate);
  return e == ASE_OK;
}

// The system times against the host's clock and the sample positions.
void ReportSystemTimes() {
  if (g_stamps.size() < 2) return;
  long back = 0, ahead = 0, late = 0;
  std::vector<double> behind;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  size_t fitted = 0;
  const double x0 = double(g_stamps[0].position), y0 = double(g_stamps[0].systemNs);
  for (size_t i = 0; i < g_stamps.size(); ++i) {
    const Stamp& t = g_stamps[i];
    if (i && t.systemNs < g_stamps[i - 1].systemNs) ++back;
    // timeGetTime counts 32-bit milliseconds: the distance modulo 2^32.
    const int32_t ms = int32_t(t.hostMs - uint32_t(uint64_t(t.systemNs) / 1000000));
    if (ms < 0) ++ahead;
    if (ms > 2) ++late;
    behind.push_back(ms);
    if (i + 1 < g_stamps.size() && g_stamps[i + 1].systemNs == t.systemNs) continue;
    const double x = double(t.position) - x0, y = (double(t.systemNs) - y0) / 1e9;
    sx += x, sy += y, sxx += x * x, sxy += x * y;
    ++fitted;
  }
  const double n = double(fitted);
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // seconds per sample
  std::sort(behind.begin(), behind.end());
  Report("systime", "%zu %ld %ld %.0f %.0f %ld %.2f %.3f", g_stamps.size(), back, ahead, behind[behind.size() / 2],
         behind.back(), late, slope > 0 ? 1.0 / slope : 0.0,
         double(g_stamps.back().systemNs - g_stamps[0].systemNs) / 1e9);
}

void WriteTrace(const char* path) {
  FILE* f = fopen(path, "w");
  if (!f) return;
  for (const Event& e : g_events) {
    if (e.resync) fputs("R\n", f);
    else fprintf(f, "S %llu %u %u %d\n", (unsigned long long)e.position, e.number, e.place, e.runs ? 1 : 0);
  }
  fclose(f);
}

int Stream(IASIO* driver, double seconds, const char* trace) {
  char text[128] = {};
  if (driver->init(nullptr) != ASIOTrue) return Fail(driver, "init");
  driver->getDriverName(text);
  Report("driver", "%s", text);
  int32_t inputs = 0, outputs = 0, minimum = 0, maximum = 0, granularity = 0;
  driver->getChannels(&inputs, &outputs);
  Report("channels", "%d %d", inputs, outputs);
  driver->getBufferSize(&minimum, &maximum, &g_size, &granularity);
  Report("buffer", "%d %d %d %d", minimum, maximum, g_size, granularity);
  if (g_wantedSize) g_size = g_wantedSize;
  driver->getSampleRate(&g_rate);
  Report("rate", "%.0f", g_rate);
  // Rates no board runs are refused.
  Report("refused", "%d %d", driver->canSampleRate(1), driver->setSampleRate(1000000));
  if (!g_setAfterBuffers && !SetRate(driver, "before")) return Fail(driver, "setSampleRate");
  if (inputs < 2 || outputs < 2 || g_size <= 0 || g_size > 0x7FFF || g_rate <= 0) return Fail(driver, "channels");

  for (int i = 0; i < 4; ++i) g_buffers[i] = {i < 2 ? ASIOTrue : ASIOFalse, i % 2, {nullptr, nullptr}};
  ASIOError e = driver->createBuffers(g_buffers, 4, g_size, &g_callbacks);
  Report("createBuffers", "%d", e);
  if (e != ASE_OK) return Fail(driver, "createBuffers");
  if (g_setAfterBuffers && !SetRate(driver, "after")) return Fail(driver, "setSampleRate");
  int32_t inLatency = 0, outLatency = 0;
  driver->getLatencies(&inLatency, &outLatency);
  Report("latencies", "%d %d", inLatency, outLatency);
  const LONG wanted = static_cast<LONG>(seconds * g_rate / g_size) + 2;
  g_events.reserve(size_t(wanted) * 3 + 64);
  g_wakes.reserve(size_t(wanted) * 2 + 64);
  g_stamps.reserve(size_t(wanted) * 2 + 64);
  Fill(0);
  Fill(1);
  e = driver->start();
  Report("start", "%d", e);
  if (e != ASE_OK) return Fail(driver, "start");
  // A rate change under the running stream is refused or carried out.
  const double other = g_rate == 48000 ? 44100 : 48000;
  Report("setSampleRate", "running %d", driver->setSampleRate(other));
  // Enough switches for the samples asked, within a generous bound for a
  // loaded machine.
  const DWORD limitMs = DWORD(seconds * 3000) + 60000;
  for (DWORD waited = 0; g_switches < wanted && waited < limitMs; waited += 20) Sleep(20);
  ASIOSamples position = {};
  ASIOTimeStamp stamp = {};
  driver->getSamplePosition(&position, &stamp);
  e = driver->stop();
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const LONG switches = g_switches;
  Report("stop", "%d", e);
  ASIOSampleRate rate = 0;
  driver->getSampleRate(&rate);
  Report("rate", "%.0f", rate);
  Report("size", "%d", g_size);
  Report("switches", "%ld", switches);
  // The time from the first switch to the last, and the samples the
  // switches between them stand for.
  Report("seconds", "%.3f", double(g_last.QuadPart - g_first.QuadPart) / double(frequency.QuadPart));
  Report("samples", "%ld", (switches - 1) * g_size);
  Report("position", "%llu", (unsigned long long)position.hi << 32 | position.lo);
  Report("timeinfo", "%.0f %ld %ld", g_timeRate, g_steps, g_missteps);
  Report("resyncs", "%ld", g_resyncs);
  if (!g_wakes.empty()) {
    std::sort(g_wakes.begin(), g_wakes.end());
    const double least = g_wakes.front();
    const auto at = [least](double share) { return g_wakes[size_t(share * double(g_wakes.size() - 1))] - least; };
    Report("wake", "ms p50 %.1f p90 %.1f p99 %.1f max %.1f", at(0.5), at(0.9), at(0.99), g_wakes.back() - least);
  }
  ReportSystemTimes();
  WriteTrace(trace);
  Report("disposeBuffers", "%d", driver->disposeBuffers());
  return e == ASE_OK && switches >= wanted ? 0 : Fail(driver, "stream");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_report = fopen(argv[1], "w");
  if (!g_report) return 2;
  const std::string trace = std::string(argv[1]) + ".trace";
  const double seconds = argc > 2 ? atof(argv[2]) : 2.0;
  for (int i = 3; i < argc; ++i) {
    char when[16] = {};
    if (sscanf(argv[i], "rate=%lf:%15s", &g_wantedRate, when) == 2 && g_wantedRate > 0 &&
        (strcmp(when, "before") == 0 || strcmp(when, "after") == 0)) {
      g_setAfterBuffers = strcmp(when, "after") == 0;
    } else if (sscanf(argv[i], "size=%d", &g_wantedSize) != 1 || g_wantedSize <= 0) {
      return 2;
    }
  }
  int result = 1;
  char name[MAX_PATH] = {};
  CLSID clsid;
  if (CoInitialize(nullptr) != S_OK) {
    result = Fail(nullptr, "CoInitialize");
  } else if (!FindDriver(name, sizeof name, &clsid)) {
    result = Fail(nullptr, "no driver under the ASIO key");
  } else {
    Report("key", "%s", name);
    // Hosts ask for the driver interface by the driver's class id.
    IASIO* driver = nullptr;
    if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&driver)) != S_OK) {
      result = Fail(nullptr, "CoCreateInstance");
    } else {
      result = Stream(driver, seconds, trace.c_str());
      driver->Release();
    }
    CoUninitialize();
  }
  fclose(g_report);
  return result;
}
