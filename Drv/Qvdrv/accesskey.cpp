// SHA-256 as published (FIPS 180-4) and HMAC over it (RFC 2104).
#include "Drv/Qvdrv/accesskey.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace qvkey {

namespace {

// One constant per round, added into t1 at the same index in Block.
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined; every caller here passes 2 to 25.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

// The eight starting words of the chaining state; m_length and m_used begin at zero.
Sha256::Sha256()
    : m_h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      m_block{} {}

// Reads the 64 bytes as sixteen big-endian words, extends them to 64, runs 64 rounds on a copy of
// the state and adds the result back into m_h.
void Sha256::Block(const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = m_h[0], b = m_h[1], c = m_h[2], d = m_h[3], e = m_h[4], f = m_h[5], g = m_h[6], h = m_h[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  m_h[0] += a;
  m_h[1] += b;
  m_h[2] += c;
  m_h[3] += d;
  m_h[4] += e;
  m_h[5] += f;
  m_h[6] += g;
  m_h[7] += h;
}

// Compresses the buffer each time it fills: with 60 bytes held, adding 10 compresses one block and
// leaves 6.
void Sha256::Add(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  m_length += size;
  while (size) {
    size_t n = 64 - m_used < size ? 64 - m_used : size;
    std::memcpy(m_block + m_used, p, n);
    m_used += n;
    p += n;
    size -= n;
    if (m_used == 64) {
      Block(m_block);
      m_used = 0;
    }
  }
}

// The bit count is taken before padding, because the padding's Add calls raise m_length. A 3-byte
// message gets 0x80, 52 zeros to reach 56 and the 8-byte big-endian count, filling one block; if
// more than 56 bytes are held after 0x80, the zeros run into a further block.
void Sha256::Finish(uint8_t digest[kDigestSize]) {
  const uint64_t bits = m_length * 8;
  const uint8_t one = 0x80, zero = 0;
  Add(&one, 1);
  while (m_used != 56) Add(&zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Add(length, 8);
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(m_h[i] >> (24 - 8 * k));
}

// Keys over 64 bytes are first hashed to 32; shorter keys are copied; the rest of the block stays
// zero. The result is the hash of (block ^ 0x5c, hash of (block ^ 0x36, message)).
void HmacSha256(const void* key, size_t keySize, const void* message, size_t messageSize,
                uint8_t digest[kDigestSize]) {
  uint8_t block[64] = {};
  if (keySize > sizeof block) {
    Sha256 h;
    h.Add(key, keySize);
    h.Finish(block);
  } else if (keySize) {
    std::memcpy(block, key, keySize);
  }
  uint8_t pad[64];
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
  Sha256 inner;
  inner.Add(pad, sizeof pad);
  inner.Add(message, messageSize);
  uint8_t innerDigest[kDigestSize];
  inner.Finish(innerDigest);
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
  Sha256 outer;
  outer.Add(pad, sizeof pad);
  outer.Add(innerDigest, sizeof innerDigest);
  outer.Finish(digest);
}

void OpenProof(const char* key, const uint8_t nonce[kNonceSize], const char* name, uint32_t access, uint32_t share,
               uint32_t flags, uint8_t proof[kDigestSize]) {
  // With a 2-character name the message is 32 + 3 + 12 = 47 bytes; the key's length comes from
  // strlen, so it must be NUL-terminated.
  std::vector<uint8_t> message(nonce, nonce + kNonceSize);
  message.insert(message.end(), name, name + std::strlen(name) + 1);
  for (uint32_t word : {access, share, flags})
    for (int i = 0; i < 4; ++i) message.push_back(static_cast<uint8_t>(word >> (8 * i)));
  HmacSha256(key, std::strlen(key), message.data(), message.size(), proof);
}

// ORs every byte difference together with no early exit; any nonzero byte makes the result false.
bool SameDigest(const uint8_t a[kDigestSize], const uint8_t b[kDigestSize]) {
  uint8_t difference = 0;
  for (size_t i = 0; i < kDigestSize; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

bool IsLoopbackAddress(const char* address) {
  if (!address) return false;
  if (!std::strcmp(address, "::1")) return true;
  const char* v4 = address;
  if (!std::strncmp(v4, "::ffff:", 7) || !std::strncmp(v4, "::FFFF:", 7)) v4 += 7;
  if (std::strncmp(v4, "127.", 4)) return false;
  // Four decimal parts of at most three digits, each below 256.
  int parts = 0;
  for (const char* p = v4; parts < 4; ++parts) {
    int value = 0, digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits) value = value * 10 + (*p - '0');
    if (!digits || digits > 3 || value > 255) return false;
    if (parts < 3 && *p++ != '.') return false;
    if (parts == 3 && *p) return false;
  }
  return true;
}

// Drops everything up to the first @, lowercases the protocol before the first colon and accepts
// ncalrpc outright; otherwise the text between that colon and any [ must be a loopback address, so
// ncacn_ip_tcp:::1[80] yields ::1.
bool IsLocalStringBinding(const char* binding) {
  if (!binding) return false;
  std::string text(binding);
  const size_t at = text.find('@');
  if (at != std::string::npos) text.erase(0, at + 1);
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string protocol = text.substr(0, colon);
  for (char& c : protocol) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (protocol == "ncalrpc") return true;
  const size_t end = text.find('[', colon + 1);
  return IsLoopbackAddress(text.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1).c_str());
}

}  // namespace qvkey
