/*
 * Computes Shannon entropy in bits per byte from a 256-entry table of byte counts, filled either
 * from bytes already in memory or from chunks tallied up to the first MiB.
 */
#include "engine/entropy.h"

#include <algorithm>
#include <cmath>

double EntropyOfCounts(const std::array<uint64_t, 256>& counts, uint64_t total) {
  if (total == 0) return 0.0;
  double entropy = 0.0;
  for (const uint64_t count : counts) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / static_cast<double>(total);
    // Dividing by log(2) gives log base 2, so 256 equally frequent byte values (p = 1/256 each)
    // sum to 8.0 bits.
    entropy -= p * (std::log(p) / std::log(2.0));
  }
  return entropy;
}

double EntropyOfHead(std::string_view bytes) {
  std::array<uint64_t, 256> counts{};
  const std::string_view window = bytes.substr(0, static_cast<std::size_t>(kEntropyWindowBytes));
  for (const char c : window) ++counts[static_cast<unsigned char>(c)];
  return EntropyOfCounts(counts, window.size());
}

bool EntropyTally::Add(std::string_view chunk) {
  // Never count past the first MiB, whatever size the chunks come in.
  const std::size_t usable = static_cast<std::size_t>(std::min<uint64_t>(chunk.size(), kEntropyWindowBytes - total));
  for (std::size_t i = 0; i < usable; ++i) ++counts[static_cast<unsigned char>(chunk[i])];
  total += usable;
  // A 2 MiB chunk on an empty tally counts 1 MiB and returns false.
  return total < kEntropyWindowBytes;
}
