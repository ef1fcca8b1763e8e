// The portable checks behind the COM objects' and the ASIO driver's entry
// points that take a caller's values and buffers: the stored channel masks
// and channel tables, the stream's channel map, buffer switches and input
// monitoring of the ASIO driver; the mixer device's channel selections,
// channel menu, group and unit names and unit keys; the board units' source
// names, rate detection and converter texts. Every output goes into a block
// of exactly the size the call is told, so that a write past it is seen.
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "Drv/QvMixDev/mixdev_core.h"
#include "Drv/Qvcom/asiocore.h"
#include "Drv/Qvcom/units.h"

namespace {
struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = Byte();
    return b;
  }
};

void Asio(Input& in) {
  std::vector<uint8_t> stored = in.Bytes(in.Byte() % 40);
  uint8_t mask[AsioMapBytes];
  AsioMaskOfStored(stored.data(), static_cast<uint32_t>(stored.size()), mask);
  const uint32_t limit = in.Byte();
  std::vector<uint8_t> inputs(limit), outputs(limit);
  const uint32_t nIn = AsioInputTable(mask, inputs.data(), limit);
  const uint32_t nOut = AsioOutputTable(mask, outputs.data(), limit);
  if (nIn > limit || nOut > limit) __builtin_trap();
  const uint32_t outSize = in.Byte() * 2u;
  std::vector<uint8_t> map(outSize);
  const uint32_t length = AsioBuildMap(map.data(), outSize, in.Byte(), inputs.data(), nIn, outputs.data(), nOut,
                                       AsioBufferSize(in.Word()), in.Word());
  if (length > outSize) __builtin_trap();
  const uint32_t low = in.Word();
  const uint64_t near = uint64_t(in.Word()) << 16 | in.Word();
  const uint64_t full = AsioExtend(near, low);
  if (uint32_t(full) != low || (full < near && near - full > 0x80000000ull)) __builtin_trap();
  AsioMonitorRecord record{};
  AsioMonitor(static_cast<int32_t>(in.Word()), static_cast<int32_t>(in.Word()), static_cast<int32_t>(in.Word()),
              static_cast<int32_t>(in.Word()), static_cast<int32_t>(in.Word()), inputs.data(), nIn, outputs.data(),
              nOut, &record);
}

void MixerDevice(Input& in) {
  qvmix::ChannelEntry table[qvmix::kChannelEntries];
  std::vector<uint8_t> info = in.Bytes(4);
  qvmix::ChannelTableFromInfo(info.data(), table);
  if (in.Byte() & 1)
    for (auto& e : table) e.bytes[2] = in.Byte();
  qvmix::Selection request{in.Byte(), in.Byte(), in.Byte(), in.Byte()};
  qvmix::Selection current{in.Byte(), in.Byte(), in.Byte(), in.Byte()};
  qvmix::Selection selection = current;
  qvmix::CheckSelection(table, &request, &selection);
  qvmix::ChannelMenuItems(table, request, current);
  const size_t chars = 1 + in.Byte() % 24;
  std::vector<wchar_t> text(chars);
  qvmix::FormatGroupName(static_cast<int8_t>(in.Byte()), in.Byte() & 1, in.Word(), in.Word(), text.data(), chars);
  std::vector<char> serial(chars);
  const uint32_t low = in.Word(), high = in.Word();
  qvmix::FormatUnitSerial(low, high, serial.data(), chars);
  qvmix::UnitKeyPath(low, high, serial.data(), chars);
  uint32_t rate = in.Word(), vari = in.Word(), frame = in.Word();
  const uint8_t which = in.Byte();
  qvmix::RateRecord stored{in.Word(), in.Word(), in.Word()};
  qvmix::MergeRegistryRate(stored, which & 1 ? &rate : nullptr, which & 2 ? &vari : nullptr,
                           which & 4 ? &frame : nullptr);
}

void Units(Input& in) {
  const size_t chars = 1 + in.Byte() % 32;
  std::vector<wchar_t> text(chars);
  const uint8_t pick = in.Byte();
  qvunit::FormatSourceName(static_cast<qvunit::Family>(pick % 4), in.Byte(), in.Byte(), in.Byte(), pick >> 2 & 3,
                           in.Byte() % 10, text.data(), chars);
  uint32_t previous[4], now[4];
  for (auto& w : previous) w = in.Word();
  for (auto& w : now) w = in.Word();
  qvunit::DnvDetectRate(previous, now);
  qvunit::Tv2DetectRate(previous, now);
  qvunit::CblDetectRate(previous, now, in.Word());
  qvunit::ConverterState state = qvunit::ReadConverterState(now);
  qvunit::FormatConverterItem(state, text.data(), chars);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  while (in.More()) {
    switch (in.Byte() % 3) {
      case 0: Asio(in); break;
      case 1: MixerDevice(in); break;
      case 2: Units(in); break;
    }
  }
  return 0;
}
