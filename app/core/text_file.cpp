/*
 * Converts between LF line ends in memory and CR LF on disk, and reads and writes whole files
 * through the platform file calls.
 */
#include "app/core/text_file.h"

#include "platform/files.h"

std::string ToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // Every LF gains a CR, so text already in CR LF form would be stored as CR CR LF.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::string FromCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly followed by LF is dropped; a lone CR, or a CR as the last byte, stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

bool ReadTextFile(const std::wstring& path, std::string& text) {
  std::string bytes;
  if (!platform::ReadFileBytes(path, bytes)) return false;
  text = FromCrLf(bytes);
  return true;
}

bool ReadTextFilePrefix(const std::wstring& path, std::size_t max_bytes, std::string& text, bool& cut) {
  std::string bytes;
  cut = false;
  // One byte past the bound tells a file that ends there from a longer one.
  if (!platform::ReadFileInChunks(path, 65536, [&](std::string_view chunk) {
        // Keeps no more than the bytes left up to max_bytes + 1; the callback turns false once
        // that extra byte is held.
        bytes.append(chunk.substr(0, max_bytes + 1 - bytes.size()));
        return bytes.size() <= max_bytes;
      })) {
    return false;
  }
  if (bytes.size() > max_bytes) {
    cut = true;
    const std::size_t last_line_end = bytes.rfind('\n', max_bytes - 1);
    // With max 10 and "abc\ndefghijk", the last LF at or before index 9 is at 3, so "abc\n"
    // remains; with no LF there nothing remains. max_bytes - 1 wraps to npos at zero, hence zero
    // is tested apart.
    bytes.resize(last_line_end == std::string::npos || max_bytes == 0 ? 0 : last_line_end + 1);
  }
  text = FromCrLf(bytes);
  return true;
}

bool WriteTextFile(const std::wstring& path, std::string_view text) {
  return platform::WriteFileBytes(path, ToCrLf(text));
}
