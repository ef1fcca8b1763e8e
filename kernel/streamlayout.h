// Where the PCI boards' stream program keeps its samples and positions:
// each 16-channel block of the common buffer's sample memory (32768 bytes)
// is one ring of eight 64-frame slots (128 position units). At board block
// k the board plays slot k mod 8 and then records into the same slot; the
// host takes the recording at the interrupt that ends block k, before the
// ring comes round again. The positions and time code are read from
// registers after the host interface's own. The board and the driver both
// follow this layout.
#pragma once
#include <cstdint>

constexpr uint32_t QvRingSlots = 8;
constexpr uint32_t QvSlotFrames = 64;
constexpr uint32_t QvSlotBytes = QvSlotFrames * 16 * 4;         // 4096
constexpr uint32_t QvRingFrames = QvRingSlots * QvSlotFrames;   // 512
constexpr uint32_t QvRecordRing = 0;                           // offsets within the block's memory:
constexpr uint32_t QvPlayRing = 0;                             // one ring, played then recorded in place
static_assert(QvRingSlots * QvSlotBytes == 32768, "the ring fills a block's sample memory");

// At the interrupt that ends block k the host clears the slot of block
// k - 2 (its recording was taken two interrupts ago), which the board plays
// at block k + QvMostAhead; streams mix into the slot of block k + their
// delay, 1 to QvMostAhead blocks on, and every slot they mix into was
// cleared first. A stream with no delay of its own plays this many blocks
// on, the five blocks (320 frames) its open reports.
constexpr uint32_t QvMostAhead = QvRingSlots - 2;
constexpr uint32_t QvPlayAhead = 5;
static_assert(QvPlayAhead <= QvMostAhead, "the default lead lies within the ring");

// Stream registers (32 bits each).
enum : uint32_t {
  QvRegInput = 0x20,      // input position, 24 bits, units of 4 samples
  QvRegOutput = 0x24,     // output position
  QvRegLatch = 0x28,      // output position when the interrupt was raised
  QvRegRunning = 0x2C,    // non-zero while the transport runs
  QvRegRate = 0x30,       // sample rate in Hz
  QvRegTcLatch = 0x34,    // input position of the last time code
  QvRegTc0 = 0x38,        // time code word 0
  QvRegTc1 = 0x3C,        // time code word 1
  QvRegFrameCount = 0x40, // the board's own frame count
  QvRegTcSource = 0x44,   // where the time code comes from
  QvRegStreamEnd = 0x48,
};
