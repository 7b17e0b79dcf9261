/*
 * Walks the section table of a PE image held in memory, checking each offset against the buffer
 * before reading, and reports whether any section is both executable and writable, apart from
 * those whose names hold ".clr" or ".text".
 */
#include "engine/section_walk.h"

#include <cstdint>
#include <string_view>

namespace {
constexpr std::size_t kMinimumPeBytes = 64;

uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool NameHolds(const unsigned char* name, std::string_view part) {
  return std::string_view(reinterpret_cast<const char*>(name), 8).find(part) != std::string_view::npos;
}
}  // namespace

bool HasRwxSection(const unsigned char* bytes, std::size_t length) {
  if (length < kMinimumPeBytes || Read16(bytes) != 0x5A4D) return false;  // "MZ"
  // The header offset sits at byte 60; cast to signed, an offset with the top bit set is negative
  // and rejected.
  const int32_t header = static_cast<int32_t>(Read32(bytes + 60));
  if (header < 0 || static_cast<uint64_t>(header) + 264 > length) return false;
  if (Read32(bytes + header) != 0x00004550) return false;  // "PE\0\0"
  const uint16_t sections = Read16(bytes + header + 6);
  const uint16_t optional_size = Read16(bytes + header + 20);
  const uint64_t table = static_cast<uint64_t>(header) + 24 + optional_size;
  // For example, a header at 128 and a 240-byte optional header put the table at 392; three
  // 40-byte entries then need a head of at least 512 bytes.
  if (table + 40ull * sections > length) return false;

  bool found = false;
  for (uint16_t i = 0; i < sections; ++i) {
    const unsigned char* entry = bytes + table + 40ull * i;
    const uint32_t characteristics = Read32(entry + 36);
    const bool executable = characteristics & 0x20000000u;
    const bool writable = characteristics & 0x80000000u;
    // A name such as ".textbss" holds ".text" and is passed over too.
    if (executable && writable && !NameHolds(entry, ".clr") && !NameHolds(entry, ".text")) found = true;
  }
  return found;
}
