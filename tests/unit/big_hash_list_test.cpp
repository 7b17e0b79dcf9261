// Hash lists as public feeds make them (a million lines and more), read in one pass
// and held as digests, answering exactly as lists of strings would.
#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "app/core/wide.h"
#include "engine/hash_lists.h"
#include "engine/path_classes.h"
#include "hash_list_fixture.h"

namespace {
const wchar_t* const kBadList = L"C:\\KestruneAV\\bad-hashes.txt";

std::wstring CountLine(std::size_t count) {
  return L"[ENGINE] Heuristic scan plus " + std::to_wstring(count) +
         L" local bad hashes. No cloud lookup, so a dead network cannot stall a scan.";
}

// 64 hex digits that look like a real digest, different for every number, written
// straight into a list being built (a million of them, under the sanitizers too), with
// the terminating zero after them.
void WriteHashNumber(uint64_t n, char* out) {
  uint64_t words[4];
  uint64_t state = n * 4 * 0x9E3779B97F4A7C15ull;  // four steps of its own per number
  for (uint64_t& z : words) {
    z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
  }
  std::snprintf(out, 65, "%016" PRIx64 "%016" PRIx64 "%016" PRIx64 "%016" PRIx64, words[0], words[1], words[2],
                words[3]);
}

std::string HashNumber(uint64_t n) {
  std::string hex(64, '0');
  WriteHashNumber(n, hex.data());  // the zero goes where the string keeps its own
  return hex;
}

std::wstring Wide(const std::string& text) { return WidenBytes(text); }
}  // namespace

class BigHashListTest : public HashListsTest {
 protected:
  // The lines ReadHashList hands over for a file, with how the read went.
  std::vector<std::string> LinesOf(const std::string& bytes, std::size_t bound, std::size_t longest,
                                   HashListRead& read) {
    PutFile(L"C:\\list.txt", bytes);
    std::vector<std::string> lines;
    read = ReadHashList(L"C:\\list.txt", bound, longest, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
  }
};

TEST_F(BigHashListTest, AMillionLineListFindsItsFirstAndLastEntries) {
  constexpr uint64_t kLines = 1000000;
  const std::string header = "# sha256 of confirmed bad files, one per line\r\n";
  std::string list(header.size() + kLines * 66, '\n');
  list.replace(0, header.size(), header);
  char* line = list.data() + header.size();
  for (uint64_t i = 0; i < kLines; ++i, line += 66) {
    WriteHashNumber(i, line);
    line[64] = '\r';  // over the terminating zero
  }
  PutFile(kBadList, list);
  list = std::string();

  LoadBadHashes();
  EXPECT_EQ(BadHashCount(), kLines);
  EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{CountLine(kLines)});
  const std::string first = HashNumber(0);
  const std::string last = HashNumber(kLines - 1);
  EXPECT_TRUE(IsBadHash(Wide(first)));
  EXPECT_TRUE(IsBadHash(Wide(last)));
  EXPECT_TRUE(IsBadHash(Wide(HashNumber(kLines / 2))));
  for (const std::size_t digit : {std::size_t{0}, std::size_t{31}, std::size_t{63}}) {
    std::string near_miss = last;
    near_miss[digit] = near_miss[digit] == '0' ? '1' : '0';
    SCOPED_TRACE(near_miss);
    EXPECT_FALSE(IsBadHash(Wide(near_miss)));
  }
  EXPECT_FALSE(IsBadHash(Wide(HashNumber(kLines))));
}

// The production bound, on a sparse file: the bytes before the last entries are one
// long line of zero bytes that costs no disk and no memory.
TEST_F(BigHashListTest, TwoMillionLinesFitAndTheLineAtTheBoundIsTheLastKept) {
  static_assert(kBadHashListBytes >= 2000000u * 66u, "public feeds of two million hashes fit");
  const std::string first = HashNumber(1);
  const std::string at_bound = HashNumber(2);
  const std::string beyond = HashNumber(3);
  const std::string cut_line = "[ENGINE] Bad-hash list is over " + std::to_string(kBadHashListBytes >> 20) +
                               " MiB; only its first part is used.";
  const struct {
    const char* what;
    uint64_t size;  // the file's size; the last entry ends with it
    bool cut;
  } cases[] = {
      {"a list of exactly the bound", kBadHashListBytes, false},
      {"a list one line longer", kBadHashListBytes + 66, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHashListsForTest();
    ResetActivityState();
    const std::string host = standin::HostPath(kBadList);
    std::filesystem::remove(host);
    {
      std::ofstream out(host, std::ios::binary);
      out << first << "\r\n";
    }
    std::filesystem::resize_file(host, c.size);
    {
      std::fstream out(host, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(static_cast<std::streamoff>(kBadHashListBytes - 67));
      out << "\n" << at_bound << "\r\n";  // its LF is the bound's last byte
      if (c.cut) out << beyond << "\r\n";
    }
    ASSERT_EQ(std::filesystem::file_size(host), c.size);

    LoadBadHashes();
    EXPECT_TRUE(IsBadHash(Wide(first)));
    EXPECT_TRUE(IsBadHash(Wide(at_bound)));
    EXPECT_FALSE(IsBadHash(Wide(beyond)));
    std::vector<std::wstring> expected;
    if (c.cut) expected.push_back(Wide(cut_line));
    expected.push_back(CountLine(2));
    EXPECT_EQ(ActivityLines(), expected);
  }
  std::filesystem::remove(standin::HostPath(kBadList));
}

TEST_F(BigHashListTest, TheReaderKeepsWholeLinesWithinItsBound) {
  constexpr std::size_t kAny = std::string::npos;
  const struct {
    const char* what;
    std::string bytes;
    std::size_t bound;
    std::size_t longest;
    std::vector<std::string> lines;
    bool cut;
  } cases[] = {
      {"CR LF and LF end lines", "a\r\nb\nc\r\n", 100, kAny, {"a", "b", "c"}, false},
      {"the last line needs no line end", "a\r\nb", 100, kAny, {"a", "b"}, false},
      {"empty lines are lines", "\n\r\na\n\n", 100, kAny, {"", "", "a", ""}, false},
      {"a CR elsewhere stays", "a\rb\r\n\r\r\nc\r", 100, kAny, {"a\rb", "\r", "c\r"}, false},
      {"exactly at the bound", "a\r\nb\r\n", 6, kAny, {"a", "b"}, false},
      {"exactly at the bound, no line end", "a\r\nbb", 5, kAny, {"a", "bb"}, false},
      {"past the bound: the cut line goes", "a\r\nbbbb\r\n", 6, kAny, {"a"}, true},
      {"a line end just past the bound", "a\r\nbb\r\n", 6, kAny, {"a"}, true},
      {"one long line past the bound", std::string(100, 'x'), 10, kAny, {}, true},
      {"longer lines are passed over", "abcd\r\nabc\r\nab\nabcd", 100, 3, {"abc", "ab"}, false},
      {"a CR without LF makes a line longer", "abc\r", 100, 3, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HashListRead read;
    EXPECT_EQ(LinesOf(c.bytes, c.bound, c.longest, read), c.lines);
    EXPECT_EQ(read.cut, c.cut);
    EXPECT_TRUE(read.whole);
    EXPECT_FALSE(read.missing);
  }
  std::vector<std::string> lines;
  const HashListRead missing = ReadHashList(L"C:\\missing.txt", 10, kAny, [&](std::string_view line) {
    lines.emplace_back(line);
  });
  EXPECT_TRUE(missing.missing);
  EXPECT_TRUE(missing.whole);
  EXPECT_TRUE(lines.empty());
  std::filesystem::create_directories(drive_c_ / "folder.txt");
  EXPECT_FALSE(ReadHashList(L"C:\\folder.txt", 10, kAny, [](std::string_view) {}).whole);
}

// Reads come in pieces of any size: the lines must not depend on where they split.
TEST_F(BigHashListTest, LinesDoNotDependOnWhereTheReadsSplit) {
  const std::string texts[] = {
      "ab\r\ncd\nef",
      "\r\n\r\n\n\r",
      "abc\r\nabcd\r\nab\r\r\nabc",
      "abcdef\nabc\r\nabcdefgh\r\nab",
  };
  for (const std::string& text : texts) {
    for (const std::size_t longest : {std::size_t{3}, std::string::npos}) {
      std::vector<std::string> whole;
      HashListLines one(longest);
      const HashListLines::Visit keep_whole = [&](std::string_view line) { whole.emplace_back(line); };
      one.Add(text, keep_whole);
      one.End(keep_whole);
      for (std::size_t step = 1; step <= text.size(); ++step) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(text) << ", longest " << longest
                                        << ", pieces of " << step);
        std::vector<std::string> pieces;
        HashListLines split(longest);
        const HashListLines::Visit keep = [&](std::string_view line) { pieces.emplace_back(line); };
        for (std::size_t at = 0; at < text.size(); at += step) split.Add(text.substr(at, step), keep);
        split.End(keep);
        EXPECT_EQ(pieces, whole);
      }
    }
  }
}

TEST_F(BigHashListTest, BadListEntriesCountAsDistinctStrings) {
  const std::string hex = HashNumber(7);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string odd = "ZZ" + hex.substr(2);                  // lower-cased, still no hex
  const std::string accented = "\xE9" + hex.substr(1);           // a byte past ASCII is kept as it is
  const std::string with_blank = hex.substr(0, 32) + " " + hex.substr(33);
  PutFile(kBadList, hex + "\r\n" + upper + "\r\n" + hex + "\n" + odd + "\r\n" + odd + "\r\n" +
                        ToLowerAscii(odd) + "\r\n" + accented + "\r\n" + with_blank + "\r\n" + "#" +
                        hex.substr(1) + "\r\n" + hex + "0\r\n" + HashNumber(8));
  LoadBadHashes();
  // hex (three times, once upper-case), odd (three times), accented, with_blank, and
  // the last line without a line end.
  EXPECT_EQ(BadHashCount(), 5u);
  EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{CountLine(5)});
  const struct {
    std::wstring hash;
    bool listed;
  } cases[] = {
      {Wide(hex), true},
      {Wide(upper), false},  // computed hashes are lower-case; the list is lower-cased
      {Wide(ToLowerAscii(odd)), true},
      {Wide(odd), false},
      {Wide(accented), true},
      {std::wstring(1, static_cast<wchar_t>(0x1E9)) + Wide(hex.substr(1)), false},  // same low byte, not the entry
      {Wide(with_blank), true},
      {Wide(HashNumber(8)), true},
      {Wide("0" + hex.substr(1)), hex[0] == '0'},
      {Wide(hex.substr(1)), false},
      {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NarrowLowBytes(c.hash));
    EXPECT_EQ(IsBadHash(c.hash), c.listed);
  }

  // The console scanner's reader makes the same set.
  HashListRead read;
  const BadHashSet scanner_set = ReadBadHashList(kBadList, kBadHashListBytes, read);
  EXPECT_TRUE(read.whole);
  EXPECT_EQ(scanner_set.Size(), 5u);
  EXPECT_TRUE(scanner_set.Contains(Wide(with_blank)));
  EXPECT_TRUE(scanner_set.Contains(Wide(HashNumber(8))));
}

TEST_F(BigHashListTest, AReloadThatBreaksOffAddsWhatItReadToWhatItHad) {
  const std::string odd = std::string(64, 'z');
  PutFile(kBadList, HashNumber(1) + "\r\n" + odd + "\r\n");
  LoadBadHashes();
  ASSERT_EQ(BadHashCount(), 2u);

  // The new list: 2,000 hashes; the read fails after its first 64 KiB, whose last
  // line is cut and so no entry.
  std::string list;
  for (int i = 100; i < 2100; ++i) list += HashNumber(i) + "\r\n";
  PutFile(kBadList, list);
  standin::FailReadsAfter(kBadList, 65536);
  ResetActivityState();
  LoadBadHashes();
  constexpr int kWholeLinesRead = 65536 / 66;
  EXPECT_EQ(BadHashCount(), 2u + kWholeLinesRead);
  EXPECT_TRUE(IsBadHash(Wide(HashNumber(1))));
  EXPECT_TRUE(IsBadHash(Wide(odd)));
  EXPECT_TRUE(IsBadHash(Wide(HashNumber(100))));
  EXPECT_TRUE(IsBadHash(Wide(HashNumber(100 + kWholeLinesRead - 1))));
  EXPECT_FALSE(IsBadHash(Wide(HashNumber(100 + kWholeLinesRead))));
  EXPECT_EQ(ActivityLines(), (std::vector<std::wstring>{L"[FAULT] Hash list skipped. Scan continues.",
                                                        CountLine(2 + kWholeLinesRead)}));
}

TEST_F(BigHashListTest, SafeListAnswersEveryFormAsWritten) {
  EXPECT_FALSE(AnySafeHashes());
  const std::string hex = HashNumber(1);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string accented = "\xE9" + hex.substr(1);
  PutFile(SafeHashesPath, hex + "\r\n\r\n" + upper + "\r\n" + hex + "\r\nshort \r\n" + accented + "\r\n" +
                              hex.substr(0, 63) + "\r\n");
  EXPECT_TRUE(LoadSafeHashes(SafeHashesPath));
  EXPECT_TRUE(AnySafeHashes());
  // A second file adds to the first.
  PutFile(L"C:\\more-safe.txt", HashNumber(2) + "\r\n");
  EXPECT_TRUE(LoadSafeHashes(L"C:\\more-safe.txt"));

  const struct {
    std::wstring wide;
    bool safe;
    bool narrow_safe;  // of the low bytes
  } cases[] = {
      {Wide(hex), true, true},
      {Wide(upper), true, true},  // no case change in the safe list
      {Wide(HashNumber(2)), true, true},
      {L"short ", true, true},
      {L"short", false, false},
      {Wide(accented), true, true},
      {Wide(hex.substr(0, 63)), true, true},
      {Wide(HashNumber(3)), false, false},
      // A wide character past 8 bits: only its low byte is in the narrow form.
      {std::wstring(1, static_cast<wchar_t>(0x100 | static_cast<unsigned char>(hex[0]))) + Wide(hex.substr(1)),
       false, true},
      {L"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NarrowLowBytes(c.wide));
    EXPECT_EQ(IsSafeHash(c.wide), c.safe);
    EXPECT_EQ(IsSafeHashNarrow(NarrowLowBytes(c.wide)), c.narrow_safe);
  }
}

// Of an added hash the wide form is kept as given, the narrow form as its low bytes,
// and the file gets the narrow form whenever the wide form is new.
TEST_F(BigHashListTest, AddedHashesKeepTheirWideAndNarrowForms) {
  const std::string hex = HashNumber(5);
  // Its low bytes are hex digits, its first character is not.
  const std::wstring wide_only = std::wstring(1, static_cast<wchar_t>(0x100 | static_cast<unsigned char>(hex[0]))) +
                                 Wide(hex.substr(1));
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  AddSafeHash(wide_only);
  EXPECT_TRUE(AnySafeHashes());
  EXPECT_TRUE(IsSafeHash(wide_only));
  EXPECT_FALSE(IsSafeHash(Wide(hex)));
  EXPECT_TRUE(IsSafeHashNarrow(hex));
  AddSafeHash(wide_only);  // not new: not written again
  EXPECT_EQ(HostBytes(SafeHashesPath), hex + "\r\n");

  AddSafeHash(Wide(hex));  // new in the wide form, though its narrow form was there
  EXPECT_TRUE(IsSafeHash(Wide(hex)));
  AddSafeHash(Wide(hex));
  AddSafeHash(Wide(upper));
  EXPECT_TRUE(IsSafeHash(Wide(upper)));
  EXPECT_TRUE(IsSafeHashNarrow(upper));
  EXPECT_FALSE(IsSafeHash(Wide(HashNumber(6))));
  EXPECT_EQ(HostBytes(SafeHashesPath), hex + "\r\n" + hex + "\r\n" + upper + "\r\n");

  // A hash added before the list is loaded stays, and the list's entries join it.
  ResetHashListsForTest();
  AddSafeHash(Wide(HashNumber(6)));
  PutFile(SafeHashesPath, HashNumber(7) + "\r\n");
  LoadSafeHashes(SafeHashesPath);
  EXPECT_TRUE(IsSafeHash(Wide(HashNumber(6))));
  EXPECT_TRUE(IsSafeHash(Wide(HashNumber(7))));
  AddSafeHash(Wide(HashNumber(7)));
  EXPECT_EQ(HostBytes(SafeHashesPath), HashNumber(7) + "\r\n");
}

TEST_F(BigHashListTest, DigestsAreReadFromLowerCaseHexOnly) {
  Digest digest{};
  ASSERT_TRUE(DigestOfHex(std::string_view("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1eff"), digest));
  for (std::size_t i = 0; i < 31; ++i) EXPECT_EQ(digest[i], i);
  EXPECT_EQ(digest[31], 0xFF);
  const std::string hex = HashNumber(9);
  std::string with_upper = hex;
  with_upper[10] = 'A';
  EXPECT_FALSE(DigestOfHex(std::string_view(with_upper), digest));
  EXPECT_FALSE(DigestOfHex(std::string_view(hex.substr(1)), digest));
  EXPECT_FALSE(DigestOfHex(std::string_view(hex + "0"), digest));
  EXPECT_FALSE(DigestOfHex(std::string_view("g" + hex.substr(1)), digest));
  EXPECT_FALSE(DigestOfHex(std::wstring(1, static_cast<wchar_t>(0x130)) + Wide(hex.substr(1)), digest));
  EXPECT_TRUE(DigestOfHex(std::wstring_view(Wide(hex)), digest));
}
