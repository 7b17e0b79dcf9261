/*
 * Checks the hash lists through their public calls: file digests, loading the bad list from the
 * data folder, the entry rules that differ between the bad and safe lists, appending to the safe
 * list, reloads under concurrent readers, and a read that fails partway through. Each test starts
 * from the fixture's data folder, so loads and adds read and write files there and report through
 * the activity lines.
 */
#include <thread>

#include "app/core/wide.h"
#include "engine/hash_lists.h"
#include "hash_list_fixture.h"

// Lower-case hex digests the first test expects for a file holding abc and for an empty file;
// later tests reuse kAbc as a known well-formed entry.
constexpr wchar_t kAbc[] = L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr wchar_t kEmpty[] = L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST_F(HashListsTest, Sha256OfFiles) {
  EXPECT_EQ(ComputeFileSha256(PutFile(L"C:\\t\\abc.txt", "abc")), kAbc);
  EXPECT_EQ(ComputeFileSha256(PutFile(L"C:\\t\\empty.txt", "")), kEmpty);
  // A missing file gives an empty string, and the entry tests below show that neither list matches
  // an empty string.
  EXPECT_EQ(ComputeFileSha256(L"C:\\t\\missing.txt"), L"");
  EXPECT_TRUE(ActivityLines().empty());  // an unreadable file is not a fault
}

TEST_F(HashListsTest, MissingFilesAreCreatedWithTheirExactBytes) {
  // With no marker and no bad list present, loading writes both with CR LF line ends and reports a
  // count of zero.
  LoadBadHashes();
  EXPECT_EQ(HostBytes(L"C:\\KestruneAV\\engine.marker"), "kestrune.engine=heuristic\r\nversion=2.0\r\n");
  // The size is pinned as well: 25 characters plus CR LF, then 11 plus CR LF, make 40.
  EXPECT_EQ(HostBytes(L"C:\\KestruneAV\\engine.marker").size(), 40u);
  EXPECT_EQ(HostBytes(L"C:\\KestruneAV\\bad-hashes.txt"), "# sha256 of confirmed bad files, one per line\r\n");
  EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{L"[ENGINE] Heuristic scan plus 0 local bad hashes. No cloud "
                                                       L"lookup, so a dead network cannot stall a scan."});
  // Existing files are left as they are.
  PutFile(L"C:\\KestruneAV\\engine.marker", "scrambled");
  // The second load finds a marker and keeps its bytes, even though they are not the expected
  // text.
  LoadBadHashes();
  EXPECT_EQ(HostBytes(L"C:\\KestruneAV\\engine.marker"), "scrambled");
}

TEST_F(HashListsTest, BadListEntryRules) {
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  const std::string h64(64, 'a');
  // Of these seven lines only two count: the upper-case digest, whose CR is dropped, and the final
  // 64-letter line, which counts without a line end. The 63- and 65-letter lines fail on length,
  // the 64 d's fail because of the added space since nothing is trimmed, and lines starting with #
  // are skipped.
  PutFile(L"C:\\KestruneAV\\bad-hashes.txt",
          "# header\r\n" + upper + "\r\n" + std::string(63, 'b') + "\n" + std::string(65, 'c') + "\n" +
              std::string(64, 'd') + " \n" + "#" + std::string(63, 'e') + "\n" + h64);
  LoadBadHashes();
  EXPECT_EQ(BadHashCount(), 2u);
  EXPECT_TRUE(IsBadHash(kAbc));  // upper-case line matches the lower-case hash
  EXPECT_TRUE(IsBadHash(std::wstring(64, L'a')));
  EXPECT_FALSE(IsBadHash(L""));
  EXPECT_EQ(ActivityLines().back(), L"[ENGINE] Heuristic scan plus 2 local bad hashes. No cloud lookup, so a dead "
                                    L"network cannot stall a scan.");
}

TEST_F(HashListsTest, SafeListKeepsEntriesAsWritten) {
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  // The safe list keeps each line as written apart from its line end: no length check, no case
  // change and no trimming, so "short " with its space is an entry.
  PutFile(L"C:\\KestruneAV\\safe-hashes.txt", upper + "\r\n\r\nshort \r\n");
  LoadSafeHashes(SafeHashesPath);
  EXPECT_FALSE(IsSafeHash(kAbc));  // no case change in the safe list
  EXPECT_TRUE(IsSafeHash(WidenBytes(upper)));
  EXPECT_TRUE(IsSafeHash(L"short "));
  EXPECT_TRUE(IsSafeHashNarrow("short "));
  EXPECT_FALSE(IsSafeHash(L""));
}

TEST_F(HashListsTest, AddingASafeHashAppendsItOnce) {
  AddSafeHash(kAbc);
  AddSafeHash(kAbc);
  AddSafeHash(L"");
  EXPECT_TRUE(IsSafeHash(kAbc));
  // The narrow lookup finds the entry that was added in wide form.
  EXPECT_TRUE(IsSafeHashNarrow(NarrowLowBytes(kAbc)));
  // The file holds one line: the repeated add wrote nothing more and the empty one wrote nothing.
  EXPECT_EQ(HostBytes(L"C:\\KestruneAV\\safe-hashes.txt"), NarrowLowBytes(kAbc) + "\r\n");
}

TEST_F(HashListsTest, ReadersSeeAWholeListWhileItIsReloaded) {
  std::unordered_set<std::wstring> big;
  for (int i = 0; i < 2000; ++i) big.insert(std::to_wstring(i));
  std::atomic<bool> done{false};
  std::thread reloader([&] {
    // Swaps between 2000 entries and none, 200 times, while this thread reads; any count other
    // than 0 or 2000 would mean a reader saw a half-replaced list.
    for (int i = 0; i < 200; ++i) ReplaceBadHashes(i % 2 ? big : std::unordered_set<std::wstring>{});
    done = true;
  });
  while (!done) {
    const std::size_t count = BadHashCount();
    EXPECT_TRUE(count == 0 || count == 2000);
    // The result is ignored; the call makes lookups run during the swaps too.
    IsBadHash(L"1999");
  }
  reloader.join();
}

namespace {
// A list of 64-digit entries, numbered from 0, one per CR LF line (66 bytes each).
std::string NumberedEntries(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    // Pads the decimal number with a's to 64 characters, so 7 becomes 7 followed by 63 a's;
    // numbers below 2000 have at most four digits, so the pad length stays positive.
    list += number + std::string(64 - number.size(), 'a') + "\r\n";
  }
  return list;
}

// The value the list should hold for line i of NumberedEntries, without its CR LF.
std::wstring Entry(int i) {
  const std::wstring number = std::to_wstring(i);
  return number + std::wstring(64 - number.size(), L'a');
}

constexpr int kEntries = 2000;
// Lists are read in 64 KiB pieces; the second one fails. 992 lines of 66 bytes lie
// whole within the first; of the 993rd it holds the 64 digits but not the line end,
// and a line the error cut is no entry.
constexpr uint64_t kReadBeforeError = 65536;
// 992 × 66 = 65472, which leaves 64 bytes of the piece for the next line.
constexpr int kWholeLinesRead = 992;
}  // namespace

TEST_F(HashListsTest, AListThatBreaksOffKeepsTheLinesReadBeforeTheError) {
  const std::wstring bad_path = L"C:\\KestruneAV\\bad-hashes.txt";
  PutFile(bad_path, NumberedEntries(kEntries));
  // Reads of this path fail once kReadBeforeError bytes have been returned.
  standin::FailReadsAfter(bad_path, kReadBeforeError);
  LoadBadHashes();
  EXPECT_EQ(BadHashCount(), static_cast<std::size_t>(kWholeLinesRead));
  EXPECT_TRUE(IsBadHash(Entry(0)));
  EXPECT_TRUE(IsBadHash(Entry(kWholeLinesRead - 1)));
  // Entry 992 is the cut line: its 64 characters arrived, but without a line end it is not kept.
  EXPECT_FALSE(IsBadHash(Entry(kWholeLinesRead)));
  EXPECT_EQ(ActivityLines(), (std::vector<std::wstring>{
                                 L"[FAULT] Hash list skipped. Scan continues.",
                                 L"[ENGINE] Heuristic scan plus 992 local bad hashes. No cloud lookup, so a dead "
                                 L"network cannot stall a scan.",
                             }));

  // Clears the activity lines so that the safe-list half sees only its own.
  ResetActivityState();
  PutFile(SafeHashesPath, NumberedEntries(kEntries));
  standin::FailReadsAfter(SafeHashesPath, kReadBeforeError);
  // The safe load returns false yet keeps the lines read before the error, and unlike the bad list
  // it logs no count line.
  EXPECT_FALSE(LoadSafeHashes(SafeHashesPath));
  EXPECT_TRUE(IsSafeHash(Entry(kWholeLinesRead - 1)));
  EXPECT_FALSE(IsSafeHash(Entry(kWholeLinesRead)));
  EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{L"[FAULT] Hash list skipped. Scan continues."});
}
