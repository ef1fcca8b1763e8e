/*
 * Keeps one global simulated machine and the functions that act on it. Reset empties it,
 * AddPciBoard fills PCI configuration spaces, and Place routes port and memory accesses to
 * RegisterDevice objects. PlaceSystemMemory maps bus addresses to host buffers for DMA. Each
 * access searches the placed ranges in order, and the first range that holds the whole access
 * answers; where none does, reads give all ones. The lock notes are atomics, so they can be
 * installed while device threads call them.
 */
#include "sim/bus/simbus.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace simbus {

namespace {
// The only Machine: Bus() hands out references to it, so every caller shares its state, and no
// lock guards it.
Machine g_machine;

// Little-endian, as PCI configuration space is laid out.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
}  // namespace

Machine& Bus() { return g_machine; }

namespace {
// A relaxed load picks up whichever note is current; while it is null, noting a lock makes no
// call.
std::atomic<LockTakenNote> g_lockTaken{nullptr};
std::atomic<LockReleasedNote> g_lockReleased{nullptr};
}  // namespace

void WatchLocks(LockTakenNote taken, LockReleasedNote released) {
  g_lockTaken = taken;
  g_lockReleased = released;
}
void NoteLockTaken(const void* lock, const char* kind) {
  if (LockTakenNote note = g_lockTaken.load(std::memory_order_relaxed)) note(lock, kind);
}
void NoteLockReleased(const void* lock) {
  if (LockReleasedNote note = g_lockReleased.load(std::memory_order_relaxed)) note(lock);
}

// The PciFunctions are deleted because AddPciBoard allocated them. The RegisterDevices belong to
// whoever placed them and are only forgotten. The clock is left as it was.
void Reset() {
  for (auto& bus : g_machine.pci)
    for (auto*& f : bus) {
      delete f;
      f = nullptr;
    }
  g_machine.kernelMajor = 5;
  g_machine.kernelMinor = 1;
  g_machine.kernelFileName = "ntoskrnl.exe";
  g_machine.missingRoutines.clear();
  g_machine.foreignClaims.clear();
  g_machine.registers.clear();
  g_machine.systemMemory.clear();
}

// Ranges are appended without any check for overlap; where two overlap, the one placed first
// answers.
void Place(ResKind kind, uint64_t start, uint32_t length, RegisterDevice* device) {
  g_machine.registers.push_back({kind, start, length, device});
}

void Unplace(RegisterDevice* device) {
  // Removes every range placed for that device.
  std::erase_if(g_machine.registers, [device](const RegisterRange& r) { return r.device == device; });
}

namespace {
const RegisterRange* Find(ResKind kind, uint64_t address, uint32_t width) {
  for (const auto& r : g_machine.registers)
    if (r.kind == kind && address >= r.start && address + width <= r.start + r.length) return &r;
  return nullptr;
}
// Width 1 gives 0xFF and width 2 gives 0xFFFF; widths of 4 or more return the constant, because
// shifting a 32-bit value by 32 is undefined.
uint32_t AllOnes(uint32_t width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }
}  // namespace

uint32_t PortRead(uint64_t port, uint32_t width) {
  const RegisterRange* r = Find(ResKind::Port, port, width);
  // The offset is taken from the range's start, and the device's answer is masked to the access
  // width.
  return r ? r->device->Read(static_cast<uint32_t>(port - r->start), width) & AllOnes(width) : AllOnes(width);
}

void PortWrite(uint64_t port, uint32_t width, uint32_t value) {
  // A write that reaches no device is dropped.
  if (const RegisterRange* r = Find(ResKind::Port, port, width))
    r->device->Write(static_cast<uint32_t>(port - r->start), width, value & AllOnes(width));
}

bool MemoryRead(uint64_t address, uint32_t width, uint32_t* value) {
  const RegisterRange* r = Find(ResKind::Memory, address, width);
  if (!r) return false;
  *value = r->device->Read(static_cast<uint32_t>(address - r->start), width) & AllOnes(width);
  return true;
}

bool MemoryWrite(uint64_t address, uint32_t width, uint32_t value) {
  const RegisterRange* r = Find(ResKind::Memory, address, width);
  if (!r) return false;
  r->device->Write(static_cast<uint32_t>(address - r->start), width, value & AllOnes(width));
  return true;
}

void PlaceSystemMemory(uint64_t physical, uint8_t* host, uint32_t length) {
  g_machine.systemMemory.push_back({physical, host, length});
}

void UnplaceSystemMemory(uint64_t physical) {
  auto& v = g_machine.systemMemory;
  // Only the first range placed at that address is removed.
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->physical == physical) {
      v.erase(it);
      return;
    }
}

uint8_t* SystemMemory(uint64_t physical, uint32_t length) {
  for (const auto& r : g_machine.systemMemory)
    if (physical >= r.physical && physical - r.physical <= r.length && length <= r.length - (physical - r.physical))
      return r.host + (physical - r.physical);
  return nullptr;
}

// Reads 0 until a clock is installed.
int64_t Now() { return g_machine.clock ? g_machine.clock() : 0; }

PciFunction& AddPciBoard(uint32_t bus, uint32_t slot, const PciIdentity& id, uint32_t bar0, uint32_t bar1,
                         uint8_t irq) {
  // Bus and slot wrap around here (bus 9 lands on bus 1), unlike Pci, which returns null for them.
  // A board already in the slot is deleted and replaced.
  PciFunction*& f = g_machine.pci[bus % PciBuses][slot % PciSlots];
  delete f;
  f = new PciFunction();
  // These are the standard offsets of the PCI configuration header: vendor and device ids, BAR0
  // and BAR1, subsystem vendor and id, interrupt line and interrupt pin.
  Put16(f->config + 0x00, id.vendor);
  Put16(f->config + 0x02, id.device);
  Put32(f->config + 0x10, bar0);
  Put32(f->config + 0x14, bar1);
  Put16(f->config + 0x2C, id.subsystemVendor);
  Put16(f->config + 0x2E, id.subsystem);
  f->config[0x3C] = irq;
  f->config[0x3D] = 1;  // interrupt pin A
  return *f;
}

PciFunction* Pci(uint32_t bus, uint32_t slot) {
  if (bus >= PciBuses || slot >= PciSlots) return nullptr;
  return g_machine.pci[bus][slot];
}

// Each id is followed by a zero, and one more zero ends the list: {"A","B"} gives "A\0B\0\0", and
// an empty list gives a single zero.
std::u16string HardwareIdList(const std::vector<std::u16string>& ids) {
  std::u16string list;
  for (const auto& id : ids) {
    list += id;
    list += u'\0';
  }
  list += u'\0';
  return list;
}

DeviceNode PciNode(const PciIdentity& id, uint32_t slot) {
  char text[96];
  // The eight SUBSYS digits print the subsystem id first and the subsystem vendor after it.
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_01", id.vendor, id.device,
                id.subsystem, id.subsystemVendor);
  // The formatted text is ASCII, so widening it one char at a time gives the same characters.
  std::u16string first(text, text + std::strlen(text));
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X", id.vendor, id.device);
  std::u16string second(text, text + std::strlen(text));
  DeviceNode node;
  node.hardwareIds = HardwareIdList({first, second});
  node.description = u"Multimedia controller";
  node.address = slot << 16;
  // Slot 2 gets a 64 KiB window at 0xE0200000 and a shared interrupt of level and vector 12 (10 +
  // 2 % 5); slot 7 also gets 12.
  node.resources.push_back({ResKind::Memory, 0xE0000000u + (slot << 20), 0x10000, 0, 0, false, false});
  node.resources.push_back({ResKind::Interrupt, 0, 0, 10 + slot % 5, 10 + slot % 5, true, false});
  return node;
}

}  // namespace simbus
