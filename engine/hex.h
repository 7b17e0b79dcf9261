#pragma once
// Bytes written as lower-case hexadecimal digits.
#include <string>
#include <string_view>

// Lower-case hex of raw bytes, two digits a byte.
std::wstring HexOf(std::string_view bytes);
