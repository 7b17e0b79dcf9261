#pragma once
// The section table of a Windows executable's head, walked over bytes already read.
#include <cstddef>

constexpr std::size_t kHeaderReadBytes = 2097152;  // 2 MiB read for the header walk

// True when the head of a PE file has a section that is both executable and
// writable and whose eight name bytes hold neither ".clr" nor ".text". Every offset
// is checked against the length of the head.
bool HasRwxSection(const unsigned char* bytes, std::size_t length);
