/*
 * Converts between narrow bytes, UTF-8, UTF-16LE bytes and wide strings. WidenBytes and
 * NarrowLowBytes map each byte to a character and back by its low 8 bits. ToUtf8 writes U+FFFD for
 * what it cannot encode, while FromUtf8 keeps each byte it cannot decode as the character of that
 * byte value. AppendCodePoint writes a code point as one or two wide characters, depending on the
 * size of wchar_t.
 */
#include "app/core/wide.h"

#include <cstdint>

std::wstring WidenBytes(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  // Reading as unsigned char makes byte 0xE9 the character U+00E9 rather than a negative value.
  for (unsigned char c : bytes) out.push_back(static_cast<wchar_t>(c));
  return out;
}

std::string NarrowLowBytes(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  // Characters above 0xFF lose their high bits; U+20AC becomes byte 0xAC.
  for (wchar_t c : text) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

namespace {
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // For U+00E9, 0xC0 | 0x3 and 0x80 | 0x29 give the bytes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<uint32_t>(text[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A high surrogate without a following low one, a low one alone, or a 32-bit wide value above
    // 0x10FFFF is written as U+FFFD.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;  // lone surrogate
    AppendUtf8(out, cp);
  }
  return out;
}

void AppendCodePoint(std::wstring& out, uint32_t cp) {
  // On a 16-bit wchar_t a code point from 0x10000 up needs a surrogate pair; on a wider wchar_t it
  // is stored as is.
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp >= 0x10000) {
      // For 0x1F600, the remainder 0xF600 gives high D800 + 0x3D and low DC00 + 0x200, that is
      // D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
      return;
    }
  }
  out.push_back(static_cast<wchar_t>(cp));
}

std::wstring FromUtf16Le(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size() / 2);
  // An odd final byte is left out.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    // Where a wide character holds more than 16 bits, a surrogate pair becomes one.
    if constexpr (sizeof(wchar_t) > 2) {
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
        const uint32_t low =
            static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
    }
    out.push_back(static_cast<wchar_t>(unit));
  }
  return out;
}


std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4; any
    // other lead, such as a continuation byte, gives 0 and fails.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The smallest table rejects overlong forms: C0 80 decodes to 0, but a 2-byte form needs at
    // least 0x80. Surrogate code points and values above 0x10FFFF fail too.
    valid = valid && cp >= smallest[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      // A byte that starts no valid sequence becomes the character of its own value, and decoding
      // resumes at the very next byte.
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    AppendCodePoint(out, cp);
    i += length;
  }
  return out;
}

std::wstring WidenSignedBytes(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  // Sign extension: byte 0xE9 becomes 0xFFE9 rather than 0x00E9.
  for (const char c : bytes) wide.push_back(static_cast<wchar_t>(static_cast<uint16_t>(static_cast<int8_t>(c))));
  return wide;
}
