#pragma once
// The first lines of a page, gathered over bytes already read.
#include <cstddef>
#include <string>
#include <string_view>

// Gathers the first 40 lines of a page from chunks of any size: text-mode lines
// (CR LF ends a line, a lone CR is a character), line ends removed, lower-cased,
// joined without separators. The 41st line is read but not used. Of each line only
// its first kPageLineLimit bytes are kept and the rest is read past, so that padding
// cannot push the words out of the check; the whole read stops at kPageReadLimit,
// and what was gathered by then is judged.
constexpr std::size_t kPageLineLimit = 65536;
constexpr std::size_t kPageReadLimit = 4u << 20;

struct PageHeadReader {
  std::string text;
  std::string line;
  int lines = 0;
  std::size_t bytes_read = 0;  // of the whole page
  bool pending_cr = false;
  // False once the 41st line has ended, or the read limit is reached, and no more
  // bytes are wanted.
  bool Add(std::string_view chunk);
  // The gathered text, counting a last line without a line end.
  std::string Finish();
};
