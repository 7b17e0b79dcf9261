#pragma once
// SHA-256 of files and the two local hash lists: confirmed bad files and files the
// user declared safe. Every lookup is local; nothing asks a network service.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/hex.h"

// The file's SHA-256 as 64 lower-case hex digits; "" when it cannot be computed.
std::wstring ComputeFileSha256(const std::wstring& path);

// A file that shares a flagged file's name is that file's copy when it is gone
// (dropped and since removed) or holds the very same bytes (SHA-256 equal to `hash`,
// never when that is empty); a status that cannot be read is neither.
bool IsCopyOrGone(const std::wstring& path, const std::wstring& hash);

struct FilePass;
// The hash a pass computed, with the fault line when the pass could not hash.
std::wstring HashFromPass(const std::wstring& path, const FilePass& pass);


// How much of each list is read: the bad-hash list takes public feeds of two
// million hashes (66 bytes a line), the safe list far more than any user declares;
// little enough that a planted giant file cannot exhaust memory.
constexpr std::size_t kBadHashListBytes = 128u << 20;
constexpr std::size_t kSafeHashListBytes = 8u << 20;

// A SHA-256 digest as its 32 bytes. A type of its own, so that sorting swaps it as
// one value rather than byte by byte (as std::array's own swap does).
struct Digest : std::array<uint8_t, 32> {};

// The digest of exactly 64 lower-case hex digits; false for anything else (upper
// case, other lengths, a wide character whose low byte alone is a digit).
bool DigestOfHex(std::string_view hex, Digest& digest);
bool DigestOfHex(std::wstring_view hex, Digest& digest);

// The bad-hash set: the digests of its hex entries, sorted for binary search, and
// apart the rare entries that are no hex (no computed hash matches one, but each is
// an entry and counts).
class BadHashSet {
 public:
  BadHashSet() = default;
  // Every distinct string is an entry.
  explicit BadHashSet(const std::unordered_set<std::wstring>& entries);

  // Room for the entries of a list of that many bytes, so the set never grows by doubling.
  void ReserveForListBytes(uint64_t list_bytes);
  // A line of a bad-hash list: an entry when it has 64 characters and does not start
  // with "#", lower-cased (A-Z only).
  void AddListLine(std::string_view line);
  // Sorts and drops repeated entries: once, after the last line.
  void Finish();
  // Adds the entries of another finished set.
  void Merge(const BadHashSet& other);

  // Membership of the string exactly as a set of strings would answer it.
  bool Contains(std::wstring_view hash) const;
  // Distinct entries, the odd ones included.
  std::size_t Size() const { return digests_.size() + odd_.size(); }
  bool operator==(const BadHashSet& other) const = default;

 private:
  std::vector<Digest> digests_;
  std::unordered_set<std::wstring> odd_;
};

// The entries of a bad-hash list text (a whole list, as it would be read from a file).
BadHashSet ParseBadHashList(std::string_view text);

// Splits a list's bytes into lines as they arrive, in pieces of any size: a line ends
// at LF, and a CR right before the LF is dropped; a line longer than longest_line is
// passed over without being held (it can be no entry).
class HashListLines {
 public:
  using Visit = std::function<void(std::string_view line)>;
  explicit HashListLines(std::size_t longest_line) : longest_(longest_line) {}
  void Add(std::string_view bytes, const Visit& visit);
  // The last line, which has no line end: a whole list's last entry.
  void End(const Visit& visit);
  // Forgets a line begun but not ended (a list that broke off keeps only whole lines).
  void DropOpenLine();

 private:
  void Take(std::string_view part);
  std::size_t longest_;
  std::string line_;
  bool overlong_ = false;
};

// How a pass over a hash list went: at most max_bytes were read, and only whole lines
// count when the read stopped early, at the bound (cut) or at a read error (whole
// false: the lines before the error count). A list that cannot be opened is not whole
// either, unless it is simply not there (missing).
struct HashListRead {
  bool whole = true;
  bool cut = false;
  bool missing = false;
};

// Reads a hash list in one pass, in 64 KiB pieces, and hands each line to visit as
// it is found (see HashListLines); the list's text is never held whole.
HashListRead ReadHashList(const std::wstring& path, std::size_t max_bytes, std::size_t longest_line,
                          const HashListLines::Visit& visit);

// A bad-hash list read into a set of its own, reserved from the file's size.
BadHashSet ReadBadHashList(const std::wstring& path, std::size_t max_bytes, HashListRead& read);

// Path of the bad-hash list: DataDir + "\bad-hashes.txt", or the bare name.
std::wstring BadHashesPath();

// Creates a missing engine marker and list file, then rebuilds the bad-hash set
// from the list and logs its size, and that it was cut when it is longer than
// kBadHashListBytes. A list that cannot be read to its end is a fault line, and the
// set keeps what it held (a reload) together with the lines read before the error.
// Never throws.
void LoadBadHashes();

// Replaces the bad-hash set as a whole (readers see the old or the new one).
void ReplaceBadHashSet(BadHashSet hashes);
// The same with these strings as its entries.
void ReplaceBadHashes(const std::unordered_set<std::wstring>& hashes);

// Membership in the bad-hash set; safe while a reload runs.
bool IsBadHash(const std::wstring& hash);
std::size_t BadHashCount();

// True when the safe list holds anything in either form.
bool AnySafeHashes();

// The user's safe list, in its wide form (guarded by SafeHashMutex) and its narrow
// form (low byte of each character), filled together. Entries of 64 lower-case hex
// digits are kept as digests, shared by both forms; any other entry as it stands.
extern std::mutex SafeHashMutex;

// Adds every non-empty line of the file to both forms; of a file that cannot be read
// to its end, the lines before the error, with a fault line. False in that case.
bool LoadSafeHashes(const std::wstring& path);

// Adds a hash to both forms and, when it is new, appends it to safe-hashes.txt.
void AddSafeHash(const std::wstring& hash);

// Membership in the wide form; false for "".
bool IsSafeHash(const std::wstring& hash);

// Membership in the narrow form.
bool IsSafeHashNarrow(const std::string& hash8);

// Empties both lists (tests only).
void ResetHashListsForTest();
