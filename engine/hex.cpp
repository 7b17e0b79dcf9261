/*
 * Turns raw bytes into lower-case hex, high nibble first, so byte 0xA5 becomes "a5".
 */
#include "engine/hex.h"

std::wstring HexOf(std::string_view bytes) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 0x0F]);
  }
  return hex;
}
