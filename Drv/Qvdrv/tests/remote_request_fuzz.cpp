// The remote service's I/O control request as any client may send it: the
// first byte picks the byte order (bit 0 set: big endian), the rest is the
// request's stub data (well-formed I/O controls, other procedures' forms or
// anything). The check never reads past what arrived, and what it accepts
// stays inside it: the in buffer right after its count, the count equal to
// the in length, every length within the service's bound.
#include <cstdint>

#include "Drv/Qvdrv/remotewire.h"

namespace {
void Require(bool ok) {
  if (!ok) __builtin_trap();
}

uint32_t WordAt(const uint8_t* p, bool littleEndian) {
  return littleEndian ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                      : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool littleEndian = !(data[0] & 1);
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  qvwire::IoControlFields f{};
  const int32_t status = qvwire::CheckIoControl(body, length, littleEndian, &f);
  Require(qvwire::CheckIoControl(body, length, littleEndian, nullptr) == status);
  if (status != qvwire::Accepted) {
    Require(status == qvwire::BadStubData || status == qvwire::InvalidBound);
    return 0;
  }
  Require(f.inLength <= qvwire::MaxBuffer && f.outLength <= qvwire::MaxBuffer);
  Require(WordAt(body + qvwire::ContextHandleBytes, littleEndian) == f.code);
  if (f.hasIn) {
    Require(f.inAt % 4 == 0 && f.inAt >= qvwire::ContextHandleBytes + 12 && f.inAt <= length &&
            length - f.inAt >= f.inLength);
    Require(WordAt(body + f.inAt - 4, littleEndian) == f.inLength);  // the count just before
  } else {
    Require(f.inLength == 0);
  }
  // The three words after the in buffer (and its padding) arrived whole.
  const size_t end = f.hasIn ? (f.inAt + f.inLength + 3) / 4 * 4 : qvwire::ContextHandleBytes + 8;
  Require(end + 12 <= length);
  Require(WordAt(body + end, littleEndian) == f.inLength && WordAt(body + end + 4, littleEndian) == f.outLength &&
          WordAt(body + end + 8, littleEndian) == f.reserved);
  return 0;
}
