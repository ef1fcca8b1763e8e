// The samples of a WAV file as the simulated machine writes it: a 44-byte
// header with the "data" chunk at offset 36, then 32-bit samples.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Empty when the file is missing or its header is not of that shape.
inline std::vector<int32_t> ReadWavData(const std::string& path) {
  std::vector<int32_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char head[44];
  if (std::fread(head, 1, 44, f) == 44 && std::memcmp(head + 36, "data", 4) == 0) {
    uint32_t bytes;
    std::memcpy(&bytes, head + 40, 4);
    out.resize(bytes / 4);
    out.resize(std::fread(out.data(), 4, out.size(), f));
  }
  std::fclose(f);
  return out;
}

// The samples of the "data" chunk of any integer PCM WAV file of 24-bit
// samples (packed, as the simulated card's output files hold them) or of
// 32-bit words, each as a 32-bit word with the sample in its top bits, as
// far as its header counts them; empty when there is none.
inline std::vector<int32_t> ReadWavWords(const std::string& path) {
  std::vector<int32_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char head[12];
  uint16_t bits = 32;
  if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0) {
    char chunk[8];
    while (std::fread(chunk, 1, 8, f) == 8) {
      uint32_t size;
      std::memcpy(&size, chunk + 4, 4);
      if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
        char fmt[16];
        if (std::fread(fmt, 1, 16, f) != 16) break;
        std::memcpy(&bits, fmt + 14, 2);
        size -= 16;
      }
      if (std::memcmp(chunk, "data", 4) != 0) {
        if (std::fseek(f, static_cast<long>(size), SEEK_CUR) != 0) break;
        continue;
      }
      const uint32_t bytes = bits == 24 ? 3 : 4;
      std::vector<uint8_t> data(size / bytes * bytes);
      data.resize(std::fread(data.data(), 1, data.size(), f) / bytes * bytes);
      for (size_t at = 0; at < data.size(); at += bytes) {
        uint32_t w = 0;
        for (uint32_t i = 0; i < bytes; ++i) w |= uint32_t(data[at + i]) << (8 * (i + 4 - bytes));
        out.push_back(static_cast<int32_t>(w));
      }
      break;
    }
  }
  std::fclose(f);
  return out;
}
