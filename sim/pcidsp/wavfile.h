// WAV files of the simulated boards: the 16-bit PCM files their inputs
// hear, and the integer PCM files (16-bit, or 24-bit packed) that record
// what they play.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace simpcidsp {

// The channels of a 16-bit PCM WAV file, one run of samples each: the
// frames its "data" chunk holds (as far as the file goes). Chunk sizes are
// unsigned 32-bit values, skipped with 64-bit positions. False when the
// file cannot be opened or is not such a file, with *why (when not null)
// saying which: "no such file", "the file cannot be opened" or "not a WAV
// file of 16-bit PCM samples".
bool ReadWavChannels(const std::string& path, std::vector<std::vector<int16_t>>* channels, std::string* why);
// The same from a stream open for reading, from its start.
bool ReadWavChannels(std::FILE* f, std::vector<std::vector<int16_t>>* channels, std::string* why);

// Writes the 44-byte header of an integer PCM file (format tag 1) of
// `bits` (16 or 24) bits a sample, packed, with `dataBytes` of samples.
void WriteWavHeader(std::FILE* f, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t dataBytes);
constexpr uint32_t WavHeaderBytes = 44;

// Moves the stream to its end and answers that position, 64 bits wide on
// every platform (a `long` position is 32 bits on Windows); -1 when it
// cannot.
int64_t SeekToEnd(std::FILE* f);

}  // namespace simpcidsp
