// An ASIO host as an outside program would be: it knows only the published
// driver interface and the ASIO driver key. It takes the first driver
// registered there, streams two inputs and two outputs at the driver's
// preferred buffer size for at least `seconds` of samples (a sine on the
// outputs), and writes what it saw as "name value" lines to the file its
// first argument names. Given a rate and "before" or "after", it sets that
// rate before or after it creates the buffers, and streams at the rate the
// driver then reports. Exit code 0 when it streamed, 1 when a step failed
// (the report names it), 2 on a bad command line.
//   asio_host <report> [<seconds> [<rate> before|after]]
#include "Drv/Qvcom/asioiface.h"

#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE* g_report = nullptr;

volatile LONG g_switches = 0;
LARGE_INTEGER g_first = {}, g_last = {};
ASIOBufferInfo g_buffers[4];
int32_t g_size = 0;
double g_rate = 0;
uint32_t g_phase = 0;

// The outputs' half that the driver plays next gets a 1 kHz sine at half
// scale (32-bit samples, the driver's default type).
void Fill(int32_t index) {
  for (int b = 2; b < 4; ++b) {
    auto* out = static_cast<int32_t*>(g_buffers[b].buffers[index]);
    for (int32_t i = 0; i < g_size; ++i)
      out[i] = static_cast<int32_t>(0x3FFFFFFF * std::sin(2 * 3.14159265358979 * 1000 * (g_phase + i) / g_rate));
  }
  g_phase += static_cast<uint32_t>(g_size);
}

void Switched(int32_t index) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (g_switches == 0) g_first = now;
  g_last = now;
  Fill(index);
  InterlockedIncrement(&g_switches);
}

// The driver's time info: its rate, and whether its sample position steps
// by one buffer from switch to switch.
double g_timeRate = 0;
uint64_t g_lastPosition = 0;
volatile LONG g_steps = 0, g_missteps = 0;
// The buffer (numbered as below) the first switch whose position was not
// one buffer on filled: where the driver resynced after a stall.
volatile LONG g_firstMisstep = -1;

void BufferSwitch(int32_t index, ASIOBool) { Switched(index); }
ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool) {
  const uint64_t position =
      uint64_t(time->timeInfo.samplePosition.hi) << 32 | time->timeInfo.samplePosition.lo;
  if (g_switches > 0 && position != g_lastPosition + g_size && g_firstMisstep < 0)
    g_firstMisstep = LONG(g_phase / uint32_t(g_size));
  if (g_switches > 0) InterlockedIncrement(position == g_lastPosition + g_size ? &g_steps : &g_missteps);
  g_lastPosition = position;
  g_timeRate = time->timeInfo.sampleRate;
  Switched(index);
  return time;
}
void RateChanged(ASIOSampleRate rate) { g_rate = rate; }
// The buffers the driver said were filled too late (it says so right
// after the switch that filled it), numbered from 0 in the order the host
// wrote them: the two before the start first.
constexpr LONG kMostLate = 4096;
LONG g_late[kMostLate];
volatile LONG g_lateCount = 0;
int32_t Message(int32_t selector, int32_t, void*, double*) {
  if (selector == kAsioResyncRequest) {
    if (g_lateCount < kMostLate) g_late[g_lateCount] = LONG(g_phase / uint32_t(g_size)) - 1;
    InterlockedIncrement(&g_lateCount);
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

int Stream(IASIO* driver, double seconds) {
  char text[128] = {};
  if (driver->init(nullptr) != ASIOTrue) return Fail(driver, "init");
  driver->getDriverName(text);
  Report("driver", "%s", text);
  int32_t inputs = 0, outputs = 0, minimum = 0, maximum = 0, granularity = 0;
  driver->getChannels(&inputs, &outputs);
  Report("channels", "%d %d", inputs, outputs);
  driver->getBufferSize(&minimum, &maximum, &g_size, &granularity);
  Report("buffer", "%d %d %d %d", minimum, maximum, g_size, granularity);
  driver->getSampleRate(&g_rate);
  Report("rate", "%.0f", g_rate);
  if (!g_setAfterBuffers && !SetRate(driver, "before")) return Fail(driver, "setSampleRate");
  if (inputs < 2 || outputs < 2 || g_size <= 0 || g_rate <= 0) return Fail(driver, "channels");

  for (int i = 0; i < 4; ++i) g_buffers[i] = {i < 2 ? ASIOTrue : ASIOFalse, i % 2, {nullptr, nullptr}};
  ASIOError e = driver->createBuffers(g_buffers, 4, g_size, &g_callbacks);
  Report("createBuffers", "%d", e);
  if (e != ASE_OK) return Fail(driver, "createBuffers");
  if (g_setAfterBuffers && !SetRate(driver, "after")) return Fail(driver, "setSampleRate");
  Fill(0);
  Fill(1);
  e = driver->start();
  Report("start", "%d", e);
  if (e != ASE_OK) return Fail(driver, "start");
  // Enough switches for the samples asked, within a generous bound for a
  // loaded machine.
  const LONG wanted = static_cast<LONG>(seconds * g_rate / g_size) + 2;
  for (DWORD waited = 0; g_switches < wanted && waited < 60000; waited += 20) Sleep(20);
  ASIOSamples position = {};
  ASIOTimeStamp stamp = {};
  driver->getSamplePosition(&position, &stamp);
  e = driver->stop();
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const LONG switches = g_switches;
  Report("stop", "%d", e);
  Report("switches", "%ld", switches);
  // The time from the first switch to the last, and the samples the
  // switches between them stand for.
  Report("seconds", "%.3f", double(g_last.QuadPart - g_first.QuadPart) / double(frequency.QuadPart));
  Report("samples", "%ld", (switches - 1) * g_size);
  Report("position", "%llu", (unsigned long long)position.hi << 32 | position.lo);
  Report("timeinfo", "%.0f %ld %ld", g_timeRate, g_steps, g_missteps);
  Report("firstmisstep", "%ld", g_firstMisstep);
  // The buffers filled late, as the driver told: their count, then their numbers.
  fprintf(g_report, "late %ld", g_lateCount);
  for (LONG i = 0; i < g_lateCount && i < kMostLate; ++i) fprintf(g_report, " %ld", g_late[i]);
  fputc('\n', g_report);
  fflush(g_report);
  Report("disposeBuffers", "%d", driver->disposeBuffers());
  return e == ASE_OK && switches >= wanted ? 0 : Fail(driver, "stream");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_report = fopen(argv[1], "w");
  if (!g_report) return 2;
  const double seconds = argc > 2 ? atof(argv[2]) : 2.0;
  if (argc > 3) {
    g_wantedRate = atof(argv[3]);
    if (argc != 5 || g_wantedRate <= 0 || (strcmp(argv[4], "before") != 0 && strcmp(argv[4], "after") != 0)) return 2;
    g_setAfterBuffers = strcmp(argv[4], "after") == 0;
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
      result = Stream(driver, seconds);
      driver->Release();
    }
    CoUninitialize();
  }
  fclose(g_report);
  return result;
}
