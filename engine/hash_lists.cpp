#include "engine/hash_lists.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <type_traits>

#include "app/core/activity_log.h"
#include "app/core/data_dir.h"
#include "app/core/text_file.h"
#include "app/core/wide.h"
#include "engine/file_pass.h"
#include "engine/path_classes.h"
#include "platform/files.h"

std::mutex SafeHashMutex;

namespace {
constexpr std::size_t kHashDigits = 64;
// The shortest line an entry of a list can take: 64 digits and LF.
constexpr std::size_t kShortestEntryLine = kHashDigits + 1;
constexpr std::size_t kReadPieceBytes = 65536;
constexpr char kMarkerText[] = "kestrune.engine=heuristic\nversion=2.0\n";
constexpr char kBadListHeader[] = "# sha256 of confirmed bad files, one per line\n";

// The bad-hash set is replaced whole by a reload; readers take a reference under
// this lock and look up without it.
std::mutex g_bad_lock;
std::shared_ptr<const BadHashSet> g_bad = std::make_shared<const BadHashSet>();

// The safe list, under SafeHashMutex. An entry of 64 lower-case hex digits reads the
// same in both forms and is kept once, as a digest (sorted); any other entry is kept
// as it stands in each form (a wide entry whose characters are not ASCII can still
// have hex digits for its low bytes: its narrow form is then only in the narrow set).
std::vector<Digest> g_safe_digests;
std::unordered_set<std::wstring> g_safe_wide;
std::unordered_set<std::string> g_safe_narrow;

std::shared_ptr<const BadHashSet> CurrentBadHashes() {
  std::lock_guard<std::mutex> hold(g_bad_lock);
  return g_bad;
}

// What each 8-bit character is as a hex digit: its value, with kUpperDigit added for
// A-F, or kNoDigit. A table, since a load reads 64 million of them.
constexpr uint8_t kUpperDigit = 0x10;
constexpr uint8_t kNoDigit = 0xFF;
constexpr std::array<uint8_t, 256> kHexDigitTable = [] {
  std::array<uint8_t, 256> table{};
  table.fill(kNoDigit);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['a' + i] = static_cast<uint8_t>(10 + i);
    table['A' + i] = static_cast<uint8_t>(kUpperDigit | (10 + i));
  }
  return table;
}();

template <typename Char>
bool DecodeDigest(std::basic_string_view<Char> hex, bool upper_too, Digest& digest) {
  if (hex.size() != kHashDigits) return false;
  using Unit = std::make_unsigned_t<Char>;
  // Which table values stop the decoding: anything but a digit, and A-F unless asked for.
  const uint8_t refused = upper_too ? 0xE0 : 0xF0;
  const Char* at = hex.data();
  uint8_t* out = digest.data();
  for (std::size_t i = 0; i < kHashDigits; i += 2) {
    const Unit high_char = static_cast<Unit>(at[i]);
    const Unit low_char = static_cast<Unit>(at[i + 1]);
    if (high_char > 0xFF || low_char > 0xFF) return false;
    const uint8_t high = kHexDigitTable[high_char];
    const uint8_t low = kHexDigitTable[low_char];
    if ((high | low) & refused) return false;
    out[i / 2] = static_cast<uint8_t>((high & 0xF) << 4 | (low & 0xF));
  }
  return true;
}

// Entries a list of that many bytes can hold at most.
std::size_t MostEntriesIn(uint64_t list_bytes) {
  return static_cast<std::size_t>(list_bytes / kShortestEntryLine + 1);
}

// The size of a list about to be read, bounded; 0 when it cannot be told.
uint64_t ListBytes(const std::wstring& path, std::size_t max_bytes) {
  platform::FileInfo info;
  if (!platform::QueryFileInfo(path, info) || info.is_directory) return 0;
  return std::min<uint64_t>(info.size, max_bytes);
}

// Byte order, as one comparison of memory (a million digests are sorted at a load).
bool DigestLess(const Digest& a, const Digest& b) { return std::memcmp(a.data(), b.data(), a.size()) < 0; }

void SortDistinct(std::vector<Digest>& digests) {
  std::sort(digests.begin(), digests.end(), DigestLess);
  digests.erase(std::unique(digests.begin(), digests.end()), digests.end());
}

// Both sorted and distinct; the result too.
std::vector<Digest> UnionOf(const std::vector<Digest>& a, const std::vector<Digest>& b) {
  std::vector<Digest> both;
  both.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both), DigestLess);
  return both;
}

bool SortedHas(const std::vector<Digest>& digests, const Digest& digest) {
  return std::binary_search(digests.begin(), digests.end(), digest, DigestLess);
}

void CreateWhenMissing(const std::wstring& path, std::string_view text) {
  if (!platform::PathExists(path)) WriteTextFile(path, text);
}
}  // namespace

bool DigestOfHex(std::string_view hex, Digest& digest) { return DecodeDigest(hex, false, digest); }

bool DigestOfHex(std::wstring_view hex, Digest& digest) { return DecodeDigest(hex, false, digest); }

BadHashSet::BadHashSet(const std::unordered_set<std::wstring>& entries) {
  for (const auto& entry : entries) {
    Digest digest;
    if (DigestOfHex(entry, digest)) {
      digests_.push_back(digest);
    } else {
      odd_.insert(entry);
    }
  }
  Finish();
}

void BadHashSet::ReserveForListBytes(uint64_t list_bytes) { digests_.reserve(MostEntriesIn(list_bytes)); }

void BadHashSet::AddListLine(std::string_view line) {
  if (line.size() != kHashDigits || line[0] == '#') return;
  Digest digest;
  // Lower-casing first, then reading lower-case digits, is reading both cases.
  if (DecodeDigest(line, true, digest)) {
    digests_.push_back(digest);
  } else {
    odd_.insert(WidenBytes(ToLowerAscii(line)));
  }
}

void BadHashSet::Finish() { SortDistinct(digests_); }

void BadHashSet::Merge(const BadHashSet& other) {
  digests_ = UnionOf(digests_, other.digests_);
  odd_.insert(other.odd_.begin(), other.odd_.end());
}

bool BadHashSet::Contains(std::wstring_view hash) const {
  Digest digest;
  if (DigestOfHex(hash, digest)) return SortedHas(digests_, digest);
  return !odd_.empty() && odd_.count(std::wstring(hash)) > 0;
}

BadHashSet ParseBadHashList(std::string_view text) {
  BadHashSet hashes;
  HashListLines lines(kHashDigits);
  const HashListLines::Visit add = [&](std::string_view line) { hashes.AddListLine(line); };
  lines.Add(text, add);
  lines.End(add);
  hashes.Finish();
  return hashes;
}

void HashListLines::Take(std::string_view part) {
  if (overlong_) return;
  // Room for the longest line and the CR of its line end.
  const std::size_t keep = longest_ == std::string::npos ? longest_ : longest_ + 1;
  if (part.size() > keep - line_.size()) {
    overlong_ = true;
    line_.clear();
    return;
  }
  line_.append(part);
}

void HashListLines::Add(std::string_view bytes, const Visit& visit) {
  for (;;) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      Take(bytes);
      return;
    }
    std::string_view line = bytes.substr(0, end);
    if (!line_.empty() || overlong_) {  // a line begun in an earlier piece
      Take(line);
      line = overlong_ ? std::string_view() : std::string_view(line_);
    }
    if (!overlong_) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() <= longest_) visit(line);
    }
    DropOpenLine();
    bytes.remove_prefix(end + 1);
  }
}

void HashListLines::End(const Visit& visit) {
  // Without a line end a CR is part of the line.
  if (!overlong_ && !line_.empty() && line_.size() <= longest_) visit(line_);
  DropOpenLine();
}

void HashListLines::DropOpenLine() {
  line_.clear();
  overlong_ = false;
}

std::wstring HashFromPass(const std::wstring& path, const FilePass& pass) {
  if (pass.hash_fault) AppendActivity(L"[FAULT] SHA-256 skipped: " + path);
  return pass.hash_fault ? L"" : pass.sha256;
}

bool IsCopyOrGone(const std::wstring& path, const std::wstring& hash) {
  try {
    if (!platform::PathExists(path)) return true;
  } catch (const std::exception&) {
    return false;
  }
  return !hash.empty() && ComputeFileSha256(path) == hash;
}

std::wstring ComputeFileSha256(const std::wstring& path) {
  FilePassPlan plan;
  plan.hash = true;
  return HashFromPass(path, ReadFileForJudgement(path, plan));
}

HashListRead ReadHashList(const std::wstring& path, std::size_t max_bytes, std::size_t longest_line,
                          const HashListLines::Visit& visit) {
  HashListRead read;
  HashListLines lines(longest_line);
  std::string buffer(kReadPieceBytes, '\0');
  std::size_t taken = 0;
  bool read_failed = false;
  const uint32_t open_error = platform::ReadFileThrough(
      path, buffer,
      [&](std::string_view piece) {
        const std::size_t room = max_bytes - taken;
        lines.Add(piece.substr(0, room), visit);
        taken += std::min(room, piece.size());
        // A byte past the bound tells a list that ends there from a longer one.
        read.cut = piece.size() > room;
        return !read.cut;
      },
      read_failed);
  if (open_error != 0) {
    read.missing = platform::IsNotFoundError(open_error);
    read.whole = read.missing;
    return read;
  }
  if (!read.cut && read_failed) read.whole = false;
  // A line cut by the bound or by the error is no entry: only whole lines count.
  if (read.cut || !read.whole) {
    lines.DropOpenLine();
  } else {
    lines.End(visit);
  }
  return read;
}

BadHashSet ReadBadHashList(const std::wstring& path, std::size_t max_bytes, HashListRead& read) {
  BadHashSet hashes;
  hashes.ReserveForListBytes(ListBytes(path, max_bytes));
  read = ReadHashList(path, max_bytes, kHashDigits, [&](std::string_view line) { hashes.AddListLine(line); });
  hashes.Finish();
  return hashes;
}

std::wstring BadHashesPath() { return DataDir.empty() ? L"bad-hashes.txt" : DataDir + L"\\bad-hashes.txt"; }

void LoadBadHashes() {
  // The marker is the integrity routine's business; a marker that cannot be written
  // must not cost the scan its bad-hash list.
  try {
    if (!EngineMarkerPath.empty()) CreateWhenMissing(EngineMarkerPath, kMarkerText);
  } catch (...) {
  }
  try {
    const std::wstring list_path = BadHashesPath();
    CreateWhenMissing(list_path, kBadListHeader);
    HashListRead read;
    BadHashSet hashes = ReadBadHashList(list_path, kBadHashListBytes, read);
    if (!read.whole) {
      // A list that breaks off (a read error, another program's lock) must not empty
      // the set: a reload keeps what it held, and the lines read before the error count.
      AppendActivity(L"[FAULT] Hash list skipped. Scan continues.");
      hashes.Merge(*CurrentBadHashes());
    }
    ReplaceBadHashSet(std::move(hashes));
    if (read.cut) {
      AppendActivity(L"[ENGINE] Bad-hash list is over " + std::to_wstring(kBadHashListBytes >> 20) +
                     L" MiB; only its first part is used.");
    }
    AppendActivity(L"[ENGINE] Heuristic scan plus " + std::to_wstring(BadHashCount()) +
                   L" local bad hashes. No cloud lookup, so a dead network cannot stall a scan.");
  } catch (...) {
    AppendActivity(L"[FAULT] Hash list skipped. Scan continues.");
  }
}

void ReplaceBadHashSet(BadHashSet hashes) {
  std::shared_ptr<const BadHashSet> replacement = std::make_shared<const BadHashSet>(std::move(hashes));
  {
    std::lock_guard<std::mutex> hold(g_bad_lock);
    g_bad.swap(replacement);
  }
  // The old set, when no reader holds it any more, is freed here, outside the lock.
}

void ReplaceBadHashes(const std::unordered_set<std::wstring>& hashes) { ReplaceBadHashSet(BadHashSet(hashes)); }

bool IsBadHash(const std::wstring& hash) { return !hash.empty() && CurrentBadHashes()->Contains(hash); }

std::size_t BadHashCount() { return CurrentBadHashes()->Size(); }

bool AnySafeHashes() {
  std::lock_guard<std::mutex> hold(SafeHashMutex);
  return !g_safe_digests.empty() || !g_safe_wide.empty() || !g_safe_narrow.empty();
}

bool LoadSafeHashes(const std::wstring& path) {
  if (path.empty()) return true;
  std::vector<Digest> digests;
  std::unordered_set<std::wstring> wide;
  std::unordered_set<std::string> narrow;
  digests.reserve(MostEntriesIn(ListBytes(path, kSafeHashListBytes)));
  const HashListRead read = ReadHashList(path, kSafeHashListBytes, std::string::npos, [&](std::string_view line) {
    if (line.empty()) return;
    Digest digest;
    if (DigestOfHex(line, digest)) {
      digests.push_back(digest);
    } else {
      wide.insert(WidenBytes(line));
      narrow.emplace(line);
    }
  });
  if (!read.whole) AppendActivity(L"[FAULT] Hash list skipped. Scan continues.");
  SortDistinct(digests);
  std::lock_guard<std::mutex> hold(SafeHashMutex);
  if (g_safe_digests.empty()) {
    g_safe_digests.swap(digests);
  } else {
    g_safe_digests = UnionOf(g_safe_digests, digests);
  }
  g_safe_wide.merge(wide);
  g_safe_narrow.merge(narrow);
  return read.whole;
}

void AddSafeHash(const std::wstring& hash) {
  if (hash.empty()) return;
  std::lock_guard<std::mutex> hold(SafeHashMutex);
  const std::string narrow = NarrowLowBytes(hash);
  Digest digest;
  if (DigestOfHex(hash, digest)) {
    const auto at = std::lower_bound(g_safe_digests.begin(), g_safe_digests.end(), digest, DigestLess);
    if (at != g_safe_digests.end() && *at == digest) return;
    g_safe_digests.insert(at, digest);
  } else {
    if (!g_safe_wide.insert(hash).second) return;
    g_safe_narrow.insert(narrow);
  }
  if (!SafeHashesPath.empty()) platform::AppendFileBytes(SafeHashesPath, ToCrLf(narrow + "\n"));
}

bool IsSafeHash(const std::wstring& hash) {
  if (hash.empty()) return false;
  Digest digest;
  const bool hex = DigestOfHex(hash, digest);
  std::lock_guard<std::mutex> hold(SafeHashMutex);
  return hex ? SortedHas(g_safe_digests, digest) : g_safe_wide.count(hash) > 0;
}

bool IsSafeHashNarrow(const std::string& hash8) {
  Digest digest;
  const bool hex = DigestOfHex(hash8, digest);
  std::lock_guard<std::mutex> hold(SafeHashMutex);
  return (hex && SortedHas(g_safe_digests, digest)) || g_safe_narrow.count(hash8) > 0;
}

void ResetHashListsForTest() {
  ReplaceBadHashSet({});
  std::lock_guard<std::mutex> hold(SafeHashMutex);
  std::vector<Digest>().swap(g_safe_digests);
  g_safe_wide.clear();
  g_safe_narrow.clear();
}
