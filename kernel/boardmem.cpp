// Board-memory handles: the view of the card's memory, the location words
// and the card's PCI configuration space.
#include "kernel/boardmem.h"

#include <cstring>

namespace {
IO_STACK_LOCATION* Stack(IRP* irp) { return IoGetCurrentIrpStackLocation(irp); }
// The four location words take 16 bytes; the configuration bytes of an answer start at this
// offset.
constexpr uint32_t LocationBytes = 16;
constexpr uint32_t MaxConfigBytes = 64;

class CBoardMemoryHandle : public CKeHandle {
 public:
  explicit CBoardMemoryHandle(CUnitDevice* card) : m_card(card) {}
  ~CBoardMemoryHandle() override { KsUnmapPhysicalView(&m_view); }

  NTSTATUS Map() {
    CUnitDevice::MemoryRange range;
    // Only the card's first memory range is mapped; without one nothing is mapped and m_range is
    // not set.
    if (!m_card->FirstMemoryRange(&range)) return STATUS_DEVICE_CONFIGURATION_ERROR;
    m_range = range;
    return KsMapPhysicalView(range.physical, range.length, &m_view);
  }

  NTSTATUS DeviceControl(IRP* irp) override {
    IO_STACK_LOCATION* s = Stack(irp);
    FILE_OBJECT* file = s->FileObject;
    uint32_t in = s->Parameters.DeviceIoControl.InputBufferLength;
    uint32_t out = s->Parameters.DeviceIoControl.OutputBufferLength;
    // An output buffer needs a handle opened for reading, an input buffer one opened for writing.
    if ((out && !file->ReadAccess) || (in && !file->WriteAccess)) return STATUS_ACCESS_DENIED;
    switch (s->Parameters.DeviceIoControl.IoControlCode) {
      case IOCTL_QV_PCI_CONFIG_GET: return Location(irp, out);
      case IOCTL_QV_PCI_CONFIG_SET: return PciBoardConfigSet(m_card, irp);
      default: return STATUS_UNSUCCESSFUL;
    }
  }

 private:
  // The view's address, the range's length, the bus type and the PCI device
  // number, then the configuration bytes that fit behind them.
  NTSTATUS Location(IRP* irp, uint32_t) {
    // The view's address is cut to its low 32 bits.
    uint32_t words[4] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_view.Address)), m_range.length,
                         m_range.interfaceType, m_card->PciSlot()};
    return PciLocationAnswer(m_card, irp, words);
  }

  CUnitDevice* m_card;
  CUnitDevice::MemoryRange m_range{};
  KsPhysicalView m_view{};
};
}  // namespace

NTSTATUS BoardMemoryHandleOpen(CUnitDevice* card, IRP* irp) {
  // The 4-byte minimum of PciLocationAnswer is checked before anything is mapped.
  if (Stack(irp)->Parameters.DeviceIoControl.OutputBufferLength < 4) return STATUS_BUFFER_TOO_SMALL;
  auto* handle = new CBoardMemoryHandle(card);
  if (!handle) return STATUS_NO_MEMORY;
  NTSTATUS status = handle->Map();
  if (!NT_SUCCESS(status)) {
    delete handle;
    return status;
  }
  // Later requests on this file find the handle through FsContext.
  Stack(irp)->FileObject->FsContext = handle;
  // The opening request is answered by the new handle, whose switch sends IOCTL_QV_PCI_CONFIG_GET
  // to Location.
  return handle->DeviceControl(irp);
}

NTSTATUS PciLocationAnswer(CBoardDevice* board, IRP* irp, const uint32_t words[4]) {
  uint32_t out = Stack(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  if (out < 4) return STATUS_BUFFER_TOO_SMALL;
  auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  // Whole words only, at most four: an output of 10 bytes takes 8, one of 16 or more takes 16.
  uint32_t head = out < LocationBytes ? out / 4 * 4 : LocationBytes;
  std::memcpy(buffer, words, head);
  uint32_t config = out > LocationBytes ? out - LocationBytes : 0;
  // Output of 100 bytes: 84 behind the words, cut to 64, so Information is 80; an output of 16
  // reads no configuration at all.
  if (config > MaxConfigBytes) config = MaxConfigBytes;
  // A failed read drops only the configuration part; the words are still answered.
  if (config && !board->PciConfigRead(0, buffer + LocationBytes, config)) config = 0;
  irp->IoStatus.Information = head + config;
  return STATUS_SUCCESS;
}

NTSTATUS PciBoardConfigGet(CBoardDevice* board, IRP* irp) {
  uint32_t words[4] = {0, 0, static_cast<uint32_t>(board->RawResources().InterfaceType), board->PciSlot()};
  const CM_RESOURCE_LIST& translated = board->TranslatedResources();
  // The first memory descriptor gives the address (cut to 32 bits) and the length; with none both
  // words stay 0.
  for (uint32_t i = 0; i < translated.Count; ++i) {
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = translated.Descriptors[i];
    if (d.Type != CmResourceTypeMemory) continue;
    words[0] = static_cast<uint32_t>(d.Start);
    words[1] = d.Length;
    break;
  }
  return PciLocationAnswer(board, irp, words);
}

NTSTATUS PciBoardConfigSet(CBoardDevice* board, IRP* irp) {
  uint32_t in = Stack(irp)->Parameters.DeviceIoControl.InputBufferLength;
  // Empty input succeeds without writing configuration space.
  if (!in) return STATUS_SUCCESS;
  return board->PciConfigWrite(0, irp->AssociatedIrp.SystemBuffer, in) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
