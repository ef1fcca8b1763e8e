// Controls of the simulated kernel for tests, the fuzz target and the
// user-mode side: loading the driver, Plug and Play arrivals and removals,
// the registry's contents, the event log, pool accounting and the clock.
#pragma once
#include "kernel/km/km.h"
#include "sim/bus/simbus.h"

#include <optional>
#include <string>
#include <vector>

// The simulated Plug and Play node behind a physical device object.
struct KmDeviceNode {
  simbus::DeviceNode node;
  std::u16string registryPath;  // the node's instance key
  uint32_t invalidatedRelations = 0;
  POWER_STATE power{};
};

namespace km {

// Back to a clean kernel (registry, names, event log, clock, pool counts)
// on a reset bus. No driver may be loaded.
void Reset();

// Ends the DPC and work-item threads once their queues are empty (a process
// that loaded the kernel in a library calls this before it exits); the next
// DPC or work item starts them again.
void StopServiceThreads();
// The one-thread form: from now on the kernel's system threads, DPCs and
// work items run as fibers of the calling thread, switched only where a
// thread would wait, so that the same calls always make the same run (a
// wait that nothing can end stops the kernel). Set while no thread of the
// kernel runs; false where the host has no fibers (Windows).
bool SetOneThread(bool on);
// Fault switch: every DPC, once the DPC thread has taken it, waits this
// long in real time before its routine runs, as one held up behind other
// work on its processor (0: none; Reset clears it).
void DelayDpcs(uint32_t microseconds);
// Fault switch: the next DPC the DPC thread takes waits this long in real
// time before its routine runs, once, and every DPC queued meanwhile
// behind it: a machine busy elsewhere for that long (0: none; Reset
// clears it).
void StallNextDpc(uint32_t microseconds);
// Called on the thread that runs DPCs before its first DPC (null: nothing),
// so that the host may run that thread above its others, as DPCs run above
// every thread.
void SetDpcThreadStart(void (*start)());

// A check of the order in which locks are taken: the kernel's spin locks,
// interrupt locks, cancel lock, mutexes, dispatcher lock and list of
// interrupts; the DPCs, which a thread that waits for them to have run
// (KeFlushQueuedDpcs) takes as a lock and a running DPC holds; and the
// simulated machine's own locks, which reach it through the bus
// (simbus::WatchedLock: the machine's, the boards' registers, bus and
// mixer DSPs, the units'). A lock taken while one is held that was
// elsewhere taken while holding it is an inversion, which two threads
// running those paths at once may deadlock on. Off until switched on
// (Reset switches it off and forgets what was seen); each inversion is
// reported once, as "<held> then <taken>" with the locks' names ("cancel
// lock", or a kind and the address: "spin lock 0x...", "interrupt lock
// 0x...", "board registers 0x...").
void CheckLockOrder(bool on);
std::vector<std::string> LockOrderInversions();
// Every order seen since the check was switched on, "<held> then <taken>".
std::vector<std::string> LockOrdersSeen();
// Called as a lock is asked for and as it is let go; `kind` names it in
// the report (null: a spin lock).
void LockTaken(const void* lock, const char* kind = nullptr);
void LockReleased(const void* lock);

// The kernel's clock runs on the host's own counter: the performance
// counter (KeQueryPerformanceCounter gives the host's counter and
// frequency, the driver's stamps are in the time base a user-mode program
// of the machine reads), the system time of day, waits with time-outs,
// delays and stalls all in real time. Now: 100-ns units since the
// kernel's reset.
int64_t Now();
// Fault switch: a virtual clock, for tests that must see the same times
// at every run and must not wait in real time. It starts at 0 and moves
// only by Advance, by every bus access (a fixed time each), by stalls and
// by timed waits, which run out at once at their deadlines when nothing
// has ended them. Reset returns to the host's clock. Advance does nothing
// on the host's clock.
void UseVirtualClock(bool on);
void Advance(int64_t units);

// Pool: blocks and bytes in use under a tag; a fault switch that makes the
// n-th allocation from now fail (0: the next one; -1: none).
struct PoolUse {
  int64_t blocks;
  int64_t bytes;
};
PoolUse PoolInUse(uint32_t tag);
void FailPoolAfter(int32_t n);
// Fault switch: every common-buffer allocation fails while it is on (Reset
// turns it off).
void FailCommonBuffers(bool on);
constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
         uint32_t(uint8_t(t[3])) << 24;
}

// Drivers.
using DriverEntryRoutine = NTSTATUS (*)(DRIVER_OBJECT* driver, const UNICODE_STRING* registryPath);
// Runs the entry; on failure the driver object is gone and *driver is null.
NTSTATUS LoadDriver(DriverEntryRoutine entry, const std::u16string& servicePath, DRIVER_OBJECT** driver);
void UnloadDriver(DRIVER_OBJECT* driver);
// Device objects by full name ("\Device\Qvtvr0"), null when none.
DEVICE_OBJECT* FindDevice(const std::u16string& name);
std::u16string LinkTarget(const std::u16string& link);
size_t DeviceCount(DRIVER_OBJECT* driver);

// Device interfaces as the user-mode installer lists them: the index-th
// interface of a class on a present device, in link order; the PDO behind a
// link ("\??\SIM#..."), null when none.
struct InterfaceInfo {
  std::u16string link;      // lower case, "\??\SIM#<n>#{class}"
  std::u16string instance;  // the device's instance id, "SIM\<n>"
  uint32_t token;
  bool enabled;
  DEVICE_OBJECT* pdo;
};
bool DeviceInterfaceAt(const GUID& cls, size_t index, InterfaceInfo* out);
DEVICE_OBJECT* DeviceInterfacePdo(const std::u16string& link);

// Plug and Play: a node arrives (PDO, AddDevice, start), requests to a stack,
// the node leaves (PDO deleted after its remove request).
struct Arrival {
  DEVICE_OBJECT* pdo;
  NTSTATUS addStatus;
  NTSTATUS startStatus;
};
Arrival PnpArrive(DRIVER_OBJECT* driver, const simbus::DeviceNode& node);
NTSTATUS PnpRequest(DEVICE_OBJECT* pdo, uint8_t minor);
std::vector<DEVICE_OBJECT*> PnpBusRelations(DEVICE_OBJECT* pdo, NTSTATUS* status);
void PnpDeleteNode(DEVICE_OBJECT* pdo);
// A PnP request sent to one device object (for a child the driver created).
NTSTATUS PnpSendTo(DEVICE_OBJECT* device, IO_STACK_LOCATION params, uintptr_t* information);
// A power request to the top of a node's stack.
NTSTATUS PowerRequest(DEVICE_OBJECT* pdo, uint8_t minor, POWER_STATE_TYPE type, POWER_STATE state);

// Registry under absolute paths ("\Registry\Machine\...").
void RegWrite(const std::u16string& path, const std::u16string& name, uint32_t type, const void* data,
              uint32_t size);
void RegWriteDword(const std::u16string& path, const std::u16string& name, uint32_t value);
void RegCreateKey(const std::u16string& path);
bool RegKeyExists(const std::u16string& path);
std::optional<uint32_t> RegReadDword(const std::u16string& path, const std::u16string& name);
std::optional<std::u16string> RegReadString(const std::u16string& path, const std::u16string& name);

// The event log.
struct LogEntry {
  uint32_t code;
  NTSTATUS status;
  uint16_t category;
  std::u16string text;
  std::vector<uint8_t> dump;
  void* object;
};
// The log holds this many bytes of entries (header, text and data each) and
// then drops its oldest ones, as a log of fixed size that wraps.
constexpr size_t EventLogCapacity = 512 * 1024;
std::vector<LogEntry> EventLog();
void ClearEventLog();

// Interrupts of the simulated machine: runs every routine connected to the vector.
void RaiseInterrupt(uint32_t vector);
// Resource claims made through IoReportResourceUsage, as owner count.
size_t ResourceClaims();

// Views of physical memory mapped into the process and not yet unmapped.
size_t ViewCount();
// DMA adapters and common buffers handed out and not yet given back.
size_t DmaAdapterCount();
size_t CommonBufferCount();

std::u16string Lower(std::u16string s);
std::u16string U16(const char* ascii);

}  // namespace km
