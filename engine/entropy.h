#pragma once
// Shannon entropy of a file's first mebibyte, over bytes already read.
#include <array>
#include <cstdint>
#include <string_view>

constexpr uint64_t kEntropyWindowBytes = 1048576;  // first MiB

// Shannon entropy in bits per byte of a table of byte counts; 0.0 for no bytes.
double EntropyOfCounts(const std::array<uint64_t, 256>& counts, uint64_t total);

// Entropy of the first MiB of bytes already in memory; 0.0 for none.
double EntropyOfHead(std::string_view bytes);

// Byte counts of the first MiB of a file handed over in chunks of any size.
struct EntropyTally {
  std::array<uint64_t, 256> counts{};
  uint64_t total = 0;
  // Counts what of the chunk still lies in the first MiB; false once that is full.
  bool Add(std::string_view chunk);
  double Entropy() const { return EntropyOfCounts(counts, total); }
};
