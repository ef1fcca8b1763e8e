// The check of the remote service's I/O control request (remotewire.h).
#include "Drv/Qvdrv/remotewire.h"

#include "kernel/protocol.h"

namespace qvwire {
namespace {

// Reads the request's words in the client's byte order; every read is
// checked against the size first.
struct Reader {
  const uint8_t* data;
  size_t size;
  bool littleEndian;
  size_t at = 0;

  void Align4() { at = (at + 3) & ~size_t(3); }
  bool Has(size_t bytes) const { return at <= size && size - at >= bytes; }
  // The next word, aligned to 4; false when the data ends first.
  bool Word(uint32_t* v) {
    Align4();
    if (!Has(4)) return false;
    const uint8_t* p = data + at;
    *v = littleEndian ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                      : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
    at += 4;
    return true;
  }
  bool Skip(size_t bytes) {
    if (!Has(bytes)) return false;
    at += bytes;
    return true;
  }
};

}  // namespace

int32_t CheckIoControl(const uint8_t* data, size_t size, bool littleEndian, IoControlFields* fields) {
  if (!data) return BadStubData;
  Reader r{data, size, littleEndian};
  IoControlFields f{};
  uint32_t pointer = 0, count = 0;
  if (!r.Skip(ContextHandleBytes) || !r.Word(&f.code) || !r.Word(&pointer)) return BadStubData;
  f.hasIn = pointer != 0;
  if (f.hasIn) {
    if (!r.Word(&count)) return BadStubData;
    if (count > MaxBuffer) return InvalidBound;
    f.inAt = static_cast<uint32_t>(r.at);
    if (!r.Skip(count)) return BadStubData;
  }
  if (!r.Word(&f.inLength) || !r.Word(&f.outLength) || !r.Word(&f.reserved)) return BadStubData;
  if (f.inLength > MaxBuffer || f.outLength > MaxBuffer) return InvalidBound;
  if (f.hasIn ? f.inLength != count : f.inLength != 0) return BadStubData;
  if (fields) *fields = f;
  return Accepted;
}

bool CarriesCallerAddress(uint32_t code, const uint8_t* in, uint32_t inLength) {
  if (!in) return false;
  // A map's address sits at +8, in a record of explicit lists (+3 clear).
  if (code == IOCTL_QV_WAVE_MAP) return inLength >= 12 && in[3] == 0;
  if (code != IOCTL_QV_WAVE_MESSAGE || inLength < 4) return false;
  const uint32_t message = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
  return message == 20000 || message == 20100;
}

}  // namespace qvwire
