// A caller's device names and images as the device API takes them: the
// first byte picks what the rest is, a name (up to its first zero byte), a
// boot image or DSP program file, or a DSP memory transfer's control word.
// What comes out must stay inside the caller's bytes and the fixed fields.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Drv/Qvdrv/devname.h"

namespace {
void CheckText(const char* text, size_t size) {
  if (!std::memchr(text, 0, size)) __builtin_trap();  // always terminated inside its field
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 3) {
    case 0: {
      std::string name(reinterpret_cast<const char*>(body), length);
      qvname::DevicePath p = qvname::PathOfName(name.c_str());
      CheckText(p.path, sizeof p.path);
      CheckText(p.server, sizeof p.server);
      break;
    }
    case 1: {
      // The image in a block of exactly its size, so that a read past it
      // is seen.
      std::vector<uint8_t> image(body, body + length);
      qvframe::ImageFrame f = qvframe::FrameImage(image.data(), static_cast<uint32_t>(image.size()));
      if (uint64_t{f.offset} + f.length > image.size()) __builtin_trap();
      break;
    }
    case 2: {
      uint32_t control = 0;
      std::memcpy(&control, body, length < 4 ? length : 4);
      qvframe::MemoryRequest dump = qvframe::DumpRequest(control);
      qvframe::MemoryRequest load = qvframe::LoadRequest(control);
      if (dump.control & qvframe::DspMemoryWrite || !(load.control & qvframe::DspMemoryWrite)) __builtin_trap();
      if (dump.inBytes != qvframe::DspMemoryHeader || load.outBytes != 0) __builtin_trap();
      if (load.inBytes != qvframe::DspMemoryHeader + dump.outBytes) __builtin_trap();
      break;
    }
  }
  return 0;
}
