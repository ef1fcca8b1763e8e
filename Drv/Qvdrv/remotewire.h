// The I/O control request of the remote device service as it arrives (the
// procedure's stub data, in the client's byte order), checked before the
// generated stub reads it: every count and length in it must agree with the
// bytes that came. Needs no Windows API, so that the check builds and is
// fuzzed everywhere.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qvwire {

// The largest in or out buffer a client may name in one I/O control.
constexpr uint32_t MaxBuffer = 0x100000;
// A context handle on the wire: attributes and a UUID.
constexpr uint32_t ContextHandleBytes = 20;

// What the check answers: accepted, or the status the call is refused with
// (the RPC runtime's numbers).
constexpr int32_t Accepted = 0;
constexpr int32_t BadStubData = 1783;   // RPC_X_BAD_STUB_DATA
constexpr int32_t InvalidBound = 1734;  // RPC_X_INVALID_BOUND

// The fields of an accepted request: the in buffer's bytes start at `inAt`
// of the data when `hasIn`.
struct IoControlFields {
  uint32_t code;
  bool hasIn;
  uint32_t inAt;
  uint32_t inLength;
  uint32_t outLength;
  uint32_t reserved;
};

// The request: the context handle, the code, the in buffer's pointer word
// and, when not null, its count and its bytes, then in length, out length
// and the reserved word, each word aligned to 4 from the start of the data.
// The count must agree with the in length and the data with the size; no
// length may pass MaxBuffer. `fields` (may be null) is filled when accepted.
int32_t CheckIoControl(const uint8_t* data, size_t size, bool littleEndian, IoControlFields* fields);

// Whether an I/O control's record names memory of the calling process: the
// stream map with explicit lists (its buffer's address) and the message
// that maps a caller-memory stream (its control block's address). Such an
// address means nothing on another computer, and in the service it would
// be the service's own memory: the service serves neither.
bool CarriesCallerAddress(uint32_t code, const uint8_t* in, uint32_t inLength);

}  // namespace qvwire
