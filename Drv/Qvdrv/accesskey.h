// The access key of the remote device service, portable: SHA-256, its keyed
// hash (HMAC-SHA-256), and the proof a client gives of the key for one open
// (never the key itself): the keyed hash over the service's one-time nonce
// and the open's arguments.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qvkey {

constexpr size_t kDigestSize = 32;
constexpr size_t kNonceSize = 32;
// A key shorter than this is not taken: the service then has none.
constexpr size_t kMinKeyLength = 16;

class Sha256 {
 public:
  Sha256();
  void Add(const void* data, size_t size);
  void Finish(uint8_t digest[kDigestSize]);

 private:
  void Block(const uint8_t* p);
  uint32_t m_h[8];
  uint64_t m_length = 0;  // bytes added
  uint8_t m_block[64];
  size_t m_used = 0;
};

void HmacSha256(const void* key, size_t keySize, const void* message, size_t messageSize,
                uint8_t digest[kDigestSize]);

// The proof of the key for an open: HMAC-SHA-256 (key, nonce | name with its
// NUL | access | share | flags, the words little-endian).
void OpenProof(const char* key, const uint8_t nonce[kNonceSize], const char* name, uint32_t access, uint32_t share,
               uint32_t flags, uint8_t proof[kDigestSize]);

// Compares two digests in a time that does not depend on where they differ.
bool SameDigest(const uint8_t a[kDigestSize], const uint8_t b[kDigestSize]);

// Whether a numeric network address (as the RPC runtime writes a client's)
// is this computer's loopback address: 127.0.0.0/8, ::1 or 127.x mapped
// into IPv6.
bool IsLoopbackAddress(const char* address);

// Whether a client's string binding as the RPC runtime gives it
// ("[uuid@]protocol:address[endpoint,options]") names this computer: local
// RPC, or a loopback address.
bool IsLocalStringBinding(const char* binding);

}  // namespace qvkey
