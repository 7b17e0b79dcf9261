#include "engine/page_reader.h"

namespace {
constexpr int kPageLines = 40;

// "A" to "Z" lower-cased, every other byte as it is.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}
}  // namespace

bool PageHeadReader::Add(std::string_view chunk) {
  if (lines > kPageLines) return false;
  const auto keep = [this](char c) {
    if (lines < kPageLines && line.size() < kPageLineLimit) line.push_back(c);
  };
  for (const char c : chunk) {
    // A page that goes on and on is judged on what was gathered by the limit.
    if (++bytes_read > kPageReadLimit) {
      if (lines < kPageLines) text += Lowered(line);
      line.clear();
      lines = kPageLines + 1;
      return false;
    }
    if (pending_cr) {
      pending_cr = false;
      if (c != '\n') keep('\r');
    }
    if (c == '\r') {
      pending_cr = true;
    } else if (c == '\n') {
      if (lines < kPageLines) text += Lowered(line);
      line.clear();
      if (++lines > kPageLines) return false;
    } else {
      keep(c);  // the 41st line is read to its end but never kept
    }
  }
  return true;
}

std::string PageHeadReader::Finish() {
  if (lines > kPageLines) return text;
  if (pending_cr && lines < kPageLines && line.size() < kPageLineLimit) line.push_back('\r');
  pending_cr = false;
  if (!line.empty() && lines < kPageLines) {
    text += Lowered(line);
    ++lines;
  }
  line.clear();
  return text;
}
