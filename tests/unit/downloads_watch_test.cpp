// The Downloads watch: which change records lead to a scan, and when.
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include "platform/folder_changes.h"
#include "scan/downloads_watch.h"
#include "scan/file_scan.h"
#include "scan_fixture.h"

namespace {

using platform::kChangeAdded;
using platform::kChangeModified;
using platform::kChangeRemoved;
using platform::kChangeRenamedNewName;
using platform::kChangeRenamedOldName;

class DownloadsWatchTest : public ScanTest {
 protected:
  static bool Indexed(const std::wstring& path) {
    std::lock_guard<std::mutex> hold(ScanIndexLock);
    return ScanIndex.count(path) == 1;
  }
  static std::wstring InDownloads(const std::wstring& name) { return std::wstring(kDownloads) + L"\\" + name; }
  // Puts the file into Downloads and notes the virtual time at which its judgement
  // reads it; judging takes `cost_ms` of that time.
  void PutWatched(const std::wstring& name, const std::string& content, uint64_t cost_ms = 0) {
    PutFile(InDownloads(name), content);
    auto at = judged_at_;
    standin::OnNextRead(InDownloads(name), [at, name, cost_ms] {
      (*at)[name] = standin::Now();
      standin::AdvanceClock(cost_ms);
    });
  }
  uint64_t JudgedAt(const std::wstring& name) const {
    const auto found = judged_at_->find(name);
    return found == judged_at_->end() ? 0 : found->second;
  }
  std::shared_ptr<std::map<std::wstring, uint64_t>> judged_at_ = std::make_shared<std::map<std::wstring, uint64_t>>();
};

TEST_F(DownloadsWatchTest, BrowserDownloadIsScannedUnderItsFinalName) {
  PutFile(L"C:\\Users\\bob\\Downloads\\setup.exe.crdownload", "");
  PutFile(L"C:\\Users\\bob\\Downloads\\old.txt", "x");
  standin::QueueFolderChanges(kDownloads, {{kChangeAdded, L"setup.exe.crdownload"},
                                           {kChangeModified, L"setup.exe.crdownload"}});
  standin::QueueFolderChanges(kDownloads, {{kChangeRenamedOldName, L"setup.exe.crdownload"},
                                           {kChangeRenamedNewName, L"setup.exe"},
                                           {kChangeRemoved, L"old.txt"}});
  // The rename happens before its records are read.
  std::filesystem::rename(standin::HostPath(L"C:\\Users\\bob\\Downloads\\setup.exe.crdownload"),
                          standin::HostPath(L"C:\\Users\\bob\\Downloads\\setup.exe"));
  PutFile(L"C:\\Users\\bob\\Downloads\\setup.exe", "MZ the finished download");
  WatchDownloads();

  EXPECT_EQ(RunCounters.scanned.load(), 1u);
  EXPECT_TRUE(Indexed(L"C:\\Users\\bob\\Downloads\\setup.exe"));
  EXPECT_FALSE(Indexed(L"C:\\Users\\bob\\Downloads\\old.txt"));
  EXPECT_EQ(CountLines(L"[DOWNLOAD] "), 0);  // partial files are passed over silently
  EXPECT_EQ(standin::LastChangeBufferBytes(), kDownloadsBufferBytes);
}

TEST_F(DownloadsWatchTest, LaterNotificationsOfAnUnchangedFileOnlySkip) {
  PutFile(L"C:\\Users\\bob\\Downloads\\setup.exe", "MZ");
  // The records of one save are one change; a record after the judgement only skips.
  standin::QueueFolderChanges(kDownloads, {{kChangeAdded, L"setup.exe"}, {kChangeModified, L"setup.exe"}});
  standin::QueueFolderChanges(kDownloads, {{kChangeModified, L"setup.exe"}});
  standin::QueueFolderChangesAt(kDownloads, standin::Now() + 2000, {{kChangeModified, L"setup.exe"}});
  WatchDownloads();
  EXPECT_EQ(RunCounters.scanned.load(), 1u);
  EXPECT_EQ(RunCounters.skipped_unchanged.load(), 1u);
}

TEST_F(DownloadsWatchTest, SubFoldersCauseNoScan) {
  PutFile(L"C:\\Users\\bob\\Downloads\\sub\\inner.exe", "MZ");
  standin::QueueFolderChanges(kDownloads, {{kChangeModified, L"sub"}});
  WatchDownloads();
  EXPECT_EQ(RunCounters.scanned.load(), 0u);
}

TEST_F(DownloadsWatchTest, BurstOfLongNamesFitsTheBuffer) {
  std::vector<std::pair<uint32_t, std::wstring>> burst;
  for (int i = 0; i < 50; ++i) {
    const std::wstring name = std::wstring(200, L'n') + std::to_wstring(i) + L".pdf";
    PutFile(std::wstring(kDownloads) + L"\\" + name, "%PDF-1.4");
    burst.push_back({kChangeAdded, name});
  }
  standin::QueueFolderChanges(kDownloads, burst);
  WatchDownloads();
  EXPECT_EQ(RunCounters.scanned.load(), 50u);

}

TEST_F(DownloadsWatchTest, FailingWaitsAreRetriedWithoutSpinning) {
  std::filesystem::create_directories(standin::HostPath(kDownloads));
  for (int i = 0; i < 3; ++i) standin::QueueFailedChangeWait(kDownloads);
  // What the failed waits could not tell is found in the folder.
  PutFile(InDownloads(L"saved-meanwhile.txt"), "text");
  WatchDownloads();
  EXPECT_EQ(standin::Sleeps(), (std::vector<uint64_t>{1000, 1000}));  // the first retry is at once
  EXPECT_TRUE(Indexed(InDownloads(L"saved-meanwhile.txt")));
}

TEST_F(DownloadsWatchTest, NoProfileEndsTheWatch) {
  standin::SetProfileFolder(L"");
  PutFile(L"C:\\Users\\bob\\Downloads\\a.txt", "a");
  standin::QueueFolderChanges(kDownloads, {{kChangeAdded, L"a.txt"}});
  WatchDownloads();
  EXPECT_EQ(RunCounters.scanned.load(), 0u);
}

// A miner that keeps the processor busy holds judging for 5 s, then the files that
// waited are scanned, a whole burst after one hold.
TEST_F(DownloadsWatchTest, BusyMachineHoldsJudgingFiveSecondsAtMost) {
  const uint64_t start = standin::Now();
  for (const wchar_t* name : {L"a.exe", L"b.exe", L"c.exe"}) PutWatched(name, "MZ");
  standin::QueueFolderChanges(kDownloads, {{kChangeAdded, L"a.exe"}, {kChangeAdded, L"b.exe"}, {kChangeAdded, L"c.exe"}});
  CpuPercent.store(95.0f);
  WatchDownloads();
  EXPECT_EQ(RunCounters.scanned.load(), 3u);
  EXPECT_EQ(CountLines(L"[DOWNLOAD] Machine still busy after 5 s \u2014 scanning anyway: "), 1);
  EXPECT_TRUE(Logged(L"[DOWNLOAD] Machine still busy after 5 s \u2014 scanning anyway: " + InDownloads(L"a.exe")));
  for (const wchar_t* name : {L"a.exe", L"b.exe", L"c.exe"}) {
    EXPECT_GE(JudgedAt(name), start + 400 + 5000) << name;
    EXPECT_LT(JudgedAt(name), start + 400 + 5000 + 2 * 160) << name;
  }
  EXPECT_GE(RunCounters.throttle_ms.load(), 5000u);
}

// A quiet machine: each file is judged when its own settle delay has passed, not
// 400 ms after the one before it.
TEST_F(DownloadsWatchTest, EachFileIsJudged400MsAfterItsOwnLastChange) {
  const uint64_t start = standin::Now() + 1000;
  for (const wchar_t* name : {L"a.pdf", L"b.pdf", L"c.pdf", L"d.pdf"}) PutWatched(name, "%PDF-1.4");
  standin::QueueFolderChangesAt(kDownloads, start, {{kChangeAdded, L"a.pdf"}});
  standin::QueueFolderChangesAt(kDownloads, start + 10, {{kChangeAdded, L"b.pdf"}});
  standin::QueueFolderChangesAt(kDownloads, start + 20, {{kChangeAdded, L"c.pdf"}, {kChangeAdded, L"d.pdf"}});
  // a.pdf is written again before it settled: its writer gets 400 ms from then.
  standin::QueueFolderChangesAt(kDownloads, start + 300, {{kChangeModified, L"a.pdf"}});
  WatchDownloads();
  EXPECT_EQ(JudgedAt(L"b.pdf"), start + 410);
  EXPECT_EQ(JudgedAt(L"c.pdf"), start + 420);
  EXPECT_EQ(JudgedAt(L"d.pdf"), start + 420);
  EXPECT_EQ(JudgedAt(L"a.pdf"), start + 700);
  EXPECT_EQ(RunCounters.scanned.load(), 4u);
}

// Changes that come while files are being judged are read between them, so a burst
// larger than one buffer does not overflow it.
TEST_F(DownloadsWatchTest, ABurstLargerThanTheBufferIsReadWhileFilesAreJudged) {
  const uint64_t start = standin::Now() + 1000;
  std::vector<std::pair<uint32_t, std::wstring>> first;
  for (int i = 0; i < 10; ++i) {
    const std::wstring name = L"first" + std::to_wstring(i) + L".txt";
    PutWatched(name, "plain text", 100);  // each judgement takes 100 ms
    first.push_back({kChangeAdded, name});
  }
  standin::QueueFolderChangesAt(kDownloads, start, first);
  // Two more waves come while the first is being judged, together more than the buffer
  // holds; of each, the first and the last file are there to be judged.
  std::size_t bytes = 0;
  for (int wave = 1; wave <= 2; ++wave) {
    std::vector<std::pair<uint32_t, std::wstring>> records;
    for (int i = 0; i < 70; ++i) {
      const std::wstring name = std::wstring(240, static_cast<wchar_t>(L'a' + wave)) + std::to_wstring(i) + L".txt";
      if (i == 0 || i == 69) PutWatched(name, "plain text");
      records.push_back({kChangeAdded, name});
      bytes += 12 + 2 * name.size();
    }
    standin::QueueFolderChangesAt(kDownloads, start + 300 + 200 * wave, records);
  }
  ASSERT_GT(bytes, kDownloadsBufferBytes);
  WatchDownloads();
  EXPECT_EQ(RunCounters.scanned.load(), 14u);
  EXPECT_EQ(CountLines(L"[DOWNLOAD] Changes came faster"), 0);
  // The first wave is judged from 400 ms after it came, one file after the other.
  EXPECT_EQ(JudgedAt(L"first0.txt"), start + 400);
  EXPECT_EQ(JudgedAt(L"first9.txt"), start + 400 + 9 * 100);
  EXPECT_EQ(JudgedAt(std::wstring(240, L'c') + L"69.txt"), start + 400 + 10 * 100);
}

// An overflow costs no change: the watch goes through the folder at once and judges
// every file that differs from what the scan index holds, and only those.
TEST_F(DownloadsWatchTest, AnOverflowIsFollowedByOneLookThroughTheFolder) {
  PutFile(InDownloads(L"kept.txt"), "unchanged");
  PutFile(InDownloads(L"edited.txt"), "before");
  ScanFile(InDownloads(L"kept.txt"));
  ScanFile(InDownloads(L"edited.txt"));
  PutFile(InDownloads(L"edited.txt"), "after, and longer");
  PutFile(InDownloads(L"new.pdf"), "%PDF-1.7 saved in the burst");
  PutFile(InDownloads(L"sub\\inner.txt"), "in a sub-folder");
  RunCounters.scanned.store(0);
  std::vector<std::pair<uint32_t, std::wstring>> flood;
  for (int i = 0; i < 400; ++i) flood.push_back({kChangeModified, std::wstring(200, L'f') + std::to_wstring(i)});
  standin::QueueFolderChanges(kDownloads, flood);
  WatchDownloads();
  EXPECT_EQ(RunCounters.scanned.load(), 2u);
  EXPECT_EQ(RunCounters.skipped_unchanged.load(), 0u);
  EXPECT_TRUE(Indexed(InDownloads(L"edited.txt")));
  EXPECT_FALSE(Indexed(InDownloads(L"sub\\inner.txt")));
  EXPECT_TRUE(Logged(L"[DOWNLOAD] Changes came faster than they could be read \u2014 checked the folder, 2 files to scan: " +
                     std::wstring(kDownloads)));
  EXPECT_TRUE(Indexed(InDownloads(L"new.pdf")));
  EXPECT_EQ(CountLines(L"[DOWNLOAD] Changes came faster"), 1);
}

// Downloads deleted (or moved away) and made again: the watch opens the new folder
// and its downloads are scanned.
TEST_F(DownloadsWatchTest, FolderThatGoesAwayIsWatchedAgainWhenBack) {
  PutFile(L"C:\\Users\\bob\\Downloads\\before.exe", "MZ before");
  standin::QueueFolderChanges(kDownloads, {{kChangeAdded, L"before.exe"}});
  standin::QueueFolderGone(kDownloads);
  standin::QueueFolderChanges(kDownloads, {{kChangeAdded, L"after.exe"}});
  const std::string host = standin::HostPath(kDownloads);
  auto sleeps = std::make_shared<int>(0);
  // The first watch hands over before.exe; then the folder goes, and comes back with after.exe.
  standin::OnSleep([sleeps, host](uint64_t ms) {
    if (ms != 1000) return;
    ++*sleeps;
    if (*sleeps == 1) std::filesystem::remove_all(host);
    if (*sleeps == 3) {
      std::filesystem::create_directories(host);
      std::ofstream(host + "/after.exe") << "MZ after";
    }
  });
  WatchDownloads();
  EXPECT_TRUE(Indexed(L"C:\\Users\\bob\\Downloads\\before.exe"));
  EXPECT_TRUE(Indexed(L"C:\\Users\\bob\\Downloads\\after.exe"));
  EXPECT_EQ(*sleeps, 3);
  EXPECT_TRUE(Logged(L"[DOWNLOAD] Downloads folder went away \u2014 watching it again once it is back: " +
                     std::wstring(kDownloads)));
  EXPECT_TRUE(Logged(L"[DOWNLOAD] Downloads folder is back \u2014 watching it again: " + std::wstring(kDownloads)));
}

// A Downloads folder missing at start is watched once it is made.
TEST_F(DownloadsWatchTest, MissingFolderIsWatchedOnceMade) {
  const std::string host = standin::HostPath(kDownloads);
  std::filesystem::remove_all(host);
  standin::QueueFolderChanges(kDownloads, {{kChangeAdded, L"a.exe"}});
  auto sleeps = std::make_shared<int>(0);
  standin::OnSleep([sleeps, host](uint64_t ms) {
    if (ms == 1000 && ++*sleeps == 2) {
      std::filesystem::create_directories(host);
      std::ofstream(host + "/a.exe") << "MZ";
    }
  });
  WatchDownloads();
  EXPECT_TRUE(Indexed(L"C:\\Users\\bob\\Downloads\\a.exe"));
  EXPECT_TRUE(Logged(L"[DOWNLOAD] Downloads folder cannot be watched \u2014 trying again every second: " +
                     std::wstring(kDownloads)));
}

// Ends with the program, also while the folder is away.
TEST_F(DownloadsWatchTest, WaitForTheFolderEndsWithTheProgram) {
  std::filesystem::remove_all(standin::HostPath(kDownloads));
  StopAfterSleeps(4);
  WatchDownloads();
  EXPECT_EQ(standin::Sleeps(), (std::vector<uint64_t>{1000, 1000, 1000, 1000}));
}

TEST(ChangeRecordsTest, DecodingStaysInsideTheBuffer) {
  // Two records: "a" added, then "bc" renamed to; offsets as the platform lays them out.
  const unsigned char two[] = {16, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0,
                               0,  0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 'b', 0, 'c', 0};
  const auto records = platform::DecodeChangeRecords(two, sizeof two);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].action, 1u);
  EXPECT_EQ(records[0].name, L"a");
  EXPECT_EQ(records[1].action, 5u);
  EXPECT_EQ(records[1].name, L"bc");

  EXPECT_EQ(platform::DecodeChangeRecords(two, 0).size(), 0u);  // an overflowed wait
  EXPECT_EQ(platform::DecodeChangeRecords(two, 13).size(), 0u);  // the name runs past the end
  EXPECT_EQ(platform::DecodeChangeRecords(two, 20).size(), 1u);  // the second header is cut off
  unsigned char runaway[sizeof two];
  std::copy(std::begin(two), std::end(two), runaway);
  runaway[0] = 0xF0;  // the next offset points far beyond the buffer
  EXPECT_EQ(platform::DecodeChangeRecords(runaway, sizeof runaway).size(), 1u);
}

}  // namespace
