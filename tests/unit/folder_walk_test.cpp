// The walks: what is entered, what is scanned, and when a walk stops.
#include <filesystem>

#include "app/core/guarded_step.h"
#include "scan/dropper_rescan.h"
#include "scan/folder_walk.h"
#include "scan_fixture.h"

namespace {

using FolderWalkTest = ScanTest;

// Builds two ordinary files, files under a recycle bin, a WinSxS store and a pagefile, and a
// directory link and a file link into C:\outside. Only a.txt and b.txt may be indexed, so both
// counters must be 2 and no activity line may appear.
TEST_F(FolderWalkTest, WalksTheTreeButNotExcludedPlacesOrLinks) {
  PutFile(L"C:\\data\\a.txt", "a");
  PutFile(L"C:\\data\\sub\\deeper\\b.txt", "b");
  PutFile(L"C:\\data\\$Recycle.Bin\\S-1-5\\gone.exe", "x");
  PutFile(L"C:\\data\\Windows\\WinSxS\\amd64\\c.dll", "x");
  PutFile(L"C:\\data\\pagefile.sys", "x");
  PutFile(L"C:\\outside\\d.txt", "d");
  // Both links lead to C:\outside\d.txt, so following either link would add that file and break
  // the count of 2.
  std::filesystem::create_directory_symlink(drive_c_ / "outside", drive_c_ / "data" / "junction");
  std::filesystem::create_symlink(drive_c_ / "outside" / "d.txt", drive_c_ / "data" / "link.txt");
  // An excluded tree is not even listed: a listing of it would be a skip line here.
  standin::FailListing(L"C:\\data\\$Recycle.Bin", 0, 1117);

  // ScanFolderTree returns true when the walk runs to its end; the second argument is the walk's
  // stop flag, and nullptr means none.
  EXPECT_TRUE(ScanFolderTree(L"C:\\data", nullptr));
  EXPECT_TRUE(ActivityLines().empty());
  EXPECT_EQ(RunCounters.scanned.load(), 2u);
  EXPECT_EQ(WalkedFileCount.load(), 2u);
  // ScanIndex is shared with the scanning code, so it is read only under ScanIndexLock, held to
  // the end of the test.
  std::lock_guard<std::mutex> hold(ScanIndexLock);
  EXPECT_EQ(ScanIndex.count(L"C:\\data\\a.txt"), 1u);
  EXPECT_EQ(ScanIndex.count(L"C:\\data\\sub\\deeper\\b.txt"), 1u);
}

// Files under the program's own Quarantine and Snapshots folders must never reach the index, while
// the rest of that root still does.
TEST_F(FolderWalkTest, OwnDataFoldersAreNotWalked) {
  PutFile(L"C:\\KestruneAV\\Quarantine\\evil.exe.1", "MZ");
  PutFile(L"C:\\KestruneAV\\Snapshots\\C__Users_bob_x.txt.snapshot", "copy");
  ScanFolderTree(L"C:\\KestruneAV", nullptr);
  std::lock_guard<std::mutex> hold(ScanIndexLock);
  EXPECT_GT(ScanIndex.size(), 0u);  // the lists and the marker are walked
  // Every indexed path is checked, so one quarantined or snapshot file anywhere fails the test.
  for (const auto& [path, stamp] : ScanIndex) {
    EXPECT_EQ(path.find(L"\\Quarantine\\"), std::wstring::npos);
    EXPECT_EQ(path.find(L"\\Snapshots\\"), std::wstring::npos);
  }
}

// Each folder that fails is skipped with one named line in sort order, and the walk still reaches
// 7.txt and z-last.txt, which sort after all of them.
TEST_F(FolderWalkTest, FoldersThatCannotBeListedAreSkippedAndNamed) {
  // Sorted first, each would have ended the walk before the files after it.
  PutFile(L"C:\\data\\a-gone\\1.txt", "1");
  PutFile(L"C:\\data\\b-deep\\2.txt", "2");
  PutFile(L"C:\\data\\c-denied\\3.txt", "3");
  PutFile(L"C:\\data\\d-broken\\4.txt", "4");
  PutFile(L"C:\\data\\d-broken\\5.txt", "5");
  PutFile(L"C:\\data\\e-share\\6.txt", "6");
  PutFile(L"C:\\data\\z-last\\sub\\7.txt", "7");
  PutFile(L"C:\\data\\z-last.txt", "8");
  // The middle argument is how many entries are listed before the error: d-broken yields 4.txt and
  // then fails with 59, while the others fail at once.
  standin::FailListing(L"C:\\data\\a-gone", 0, 3);     // deleted while the walk went on
  standin::FailListing(L"C:\\data\\b-deep", 0, 206);   // a path the file system will not take
  // This failure is on the path itself, not on its listing, yet it is reported with the same skip
  // line.
  standin::FailPath(L"C:\\data\\c-denied", 5);         // refuses access
  standin::FailListing(L"C:\\data\\d-broken", 1, 59);  // breaks off after one file
  standin::FailListing(L"C:\\data\\e-share", 0, 1117);  // a code without a name of its own

  EXPECT_TRUE(ScanFolderTree(L"C:\\data", nullptr));
  EXPECT_EQ(WalkedFileCount.load(), 3u);  // 4.txt before the break, 7.txt and z-last.txt after it all
  std::lock_guard<std::mutex> hold(ScanIndexLock);
  EXPECT_EQ(ScanIndex.count(L"C:\\data\\z-last\\sub\\7.txt"), 1u);
  EXPECT_EQ(ScanIndex.count(L"C:\\data\\z-last.txt"), 1u);
  // Each line carries the code and, where the walk has one, a short name; 1117 has none and is
  // shown by code alone.
  EXPECT_EQ(ActivityLines(), (std::vector<std::wstring>{
                                 L"[SCAN] Folder skipped, it cannot be listed (error 3, gone): C:\\data\\a-gone",
                                 L"[SCAN] Folder skipped, it cannot be listed (error 206, path too long): "
                                 L"C:\\data\\b-deep",
                                 L"[SCAN] Folder skipped, it cannot be listed (error 5, access denied): "
                                 L"C:\\data\\c-denied",
                                 L"[SCAN] Folder skipped, it cannot be listed (error 59, network share unreachable): "
                                 L"C:\\data\\d-broken",
                                 L"[SCAN] Folder skipped, it cannot be listed (error 1117): C:\\data\\e-share",
                             }));
}

// Makes kSkippedFolderLines + 7 folders that cannot be listed. With d19 named and d20 not, the
// bound is 20: of 27 folders, 20 are named and the last line sums "7 more".
TEST_F(FolderWalkTest, SkippedFoldersAreNamedUpToTheBoundThenCounted) {
  for (int i = 0; i < kSkippedFolderLines + 7; ++i) {
    wchar_t folder[32];
    // Zero padding keeps name order equal to number order, so d19 is the last folder named.
    std::swprintf(folder, 32, L"C:\\data\\d%02d", i);
    PutFile(std::wstring(folder) + L"\\x.txt", "x");
    standin::FailListing(folder, 0, 3);
  }
  // zz.txt sorts after every failing folder and is the only file the walk reaches, hence a walked
  // count of 1.
  PutFile(L"C:\\data\\zz.txt", "z");
  EXPECT_TRUE(ScanFolderTree(L"C:\\data", nullptr));
  EXPECT_EQ(WalkedFileCount.load(), 1u);
  EXPECT_EQ(CountLines(L"[SCAN] Folder skipped, it cannot be listed "), kSkippedFolderLines);
  EXPECT_TRUE(Logged(L"[SCAN] Folder skipped, it cannot be listed (error 3, gone): C:\\data\\d19"));
  EXPECT_FALSE(Logged(L"[SCAN] Folder skipped, it cannot be listed (error 3, gone): C:\\data\\d20"));
  EXPECT_EQ(ActivityLines().back(), L"[SCAN] 7 more folders skipped under C:\\data, they cannot be listed.");
  // Twenty named lines plus the one summary line.
  EXPECT_EQ(ActivityLines().size(), static_cast<std::size_t>(kSkippedFolderLines + 1));

  // Each walk has a bound of its own.
  ResetActivityState();
  // With error 0, d00 no longer counts as skipped, which leaves 26 failing folders. The count
  // restarts with this walk, so 20 are named again and 6 are summed.
  standin::FailListing(L"C:\\data\\d00", 0, 0);
  EXPECT_TRUE(ScanFolderTree(L"C:\\data", nullptr));
  EXPECT_EQ(CountLines(L"[SCAN] Folder skipped, it cannot be listed "), kSkippedFolderLines);
  EXPECT_EQ(ActivityLines().back(), L"[SCAN] 6 more folders skipped under C:\\data, they cannot be listed.");
}

TEST_F(FolderWalkTest, RootThatCannotBeListedOrToldOrIsMissing) {
  PutFile(L"C:\\data\\a.txt", "a");
  // The root itself cannot be listed; the walk still returns true and reports the root with the
  // same line as any folder.
  standin::FailListing(L"C:\\data", 0, 5);
  EXPECT_TRUE(ScanFolderTree(L"C:\\data", nullptr));
  EXPECT_EQ(WalkedFileCount.load(), 0u);
  EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{
                                 L"[SCAN] Folder skipped, it cannot be listed (error 5, access denied): C:\\data"});

  // A missing root (or a file) is an empty tree; a root the file system will not
  // answer for is skipped like any folder, and the scan it belongs to goes on.
  ResetActivityState();
  PutFile(L"C:\\a-file", "x");
  // A missing path and a path that is a file both return true and log nothing.
  EXPECT_TRUE(ScanFolderTree(L"C:\\missing", nullptr));
  EXPECT_TRUE(ScanFolderTree(L"C:\\a-file", nullptr));
  EXPECT_TRUE(ActivityLines().empty());
  standin::FailPath(L"C:\\odd", 1117);
  // RunGuarded returning true shows the walk threw nothing for this root; its only trace is the
  // skip line.
  EXPECT_TRUE(RunGuarded(L"new-disk", [] { ScanFolderTree(L"C:\\odd", nullptr); }));
  EXPECT_EQ(ActivityLines(),
            std::vector<std::wstring>{L"[SCAN] Folder skipped, it cannot be listed (error 1117): C:\\odd"});
}

TEST_F(FolderWalkTest, StopsBeforeTheNextEntry) {
  for (int i = 0; i < 10; ++i) PutFile(L"C:\\data\\f" + std::to_wstring(i) + L".txt", "x");
  PutFile(L"C:\\data\\sub\\later.txt", "x");
  // A busy machine makes every file pause; the second pause brings the stop.
  CpuPercent.store(30.0f);
  std::atomic<bool> own_stop{false};
  // Only the walk's own flag and AppRunning turning false end the walk at 2 files.
  // ScanStopRequested is ignored whether or not a flag was given, so all 11 files are walked.
  const struct {
    const char* what;
    std::atomic<bool>* flag;
    bool stop_value;
    const std::atomic<bool>* walk_stop;  // what the walk is given
    uint64_t walked;
  } cases[] = {
      {"the walk's own stop", &own_stop, true, &own_stop, 2},
      {"the program's end", &AppRunning, false, nullptr, 2},
      {"the program's end, with a stop given", &AppRunning, false, &own_stop, 2},
      {"a stop meant for another walk", &ScanStopRequested, true, &own_stop, 11},
      {"a stop when the walk was given none", &ScanStopRequested, true, nullptr, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WalkedFileCount.store(0);
    ScanStopRequested.store(false);
    own_stop.store(false);
    AppRunning.store(true);
    // The shared_ptr keeps the counter alive for as long as the hook holds it.
    auto sleeps = std::make_shared<int>(0);
    standin::OnSleep([sleeps, &c](uint64_t) {
      if (++*sleeps == 2) c.flag->store(c.stop_value);
    });
    // True only when the walk ran through, which is exactly when all 11 files were walked.
    EXPECT_EQ(ScanFolderTree(L"C:\\data", c.walk_stop), c.walked == 11);
    EXPECT_EQ(WalkedFileCount.load(), c.walked);
  }
  // Stopped between folders: the next folder is not listed.
  AppRunning.store(true);
  WalkedFileCount.store(0);
  own_stop.store(false);
  // Every sleep now sets own_stop, so the pause after one.txt stops the walk.
  standin::OnSleep([&own_stop](uint64_t) { own_stop.store(true); });
  PutFile(L"C:\\tree\\a\\one.txt", "x");
  PutFile(L"C:\\tree\\b\\two.txt", "x");
  // b is set to fail, and the absence of any skip line shows the walk stopped before trying to
  // list it.
  standin::FailListing(L"C:\\tree\\b", 0, 3);
  EXPECT_FALSE(ScanFolderTree(L"C:\\tree", &own_stop));
  EXPECT_EQ(WalkedFileCount.load(), 1u);
  EXPECT_EQ(CountLines(L"[SCAN] Folder skipped"), 0);
}

TEST_F(FolderWalkTest, ProgressCurveWhileAVisibleScanRuns) {
  // WalkProgressAfter maps the walked count onto a curve: about 0.08 after one file, 0.649 after
  // 8000, 0.974 after 40000, capped at 0.98.
  EXPECT_NEAR(WalkProgressAfter(1), 0.0801f, 0.0001f);
  EXPECT_NEAR(WalkProgressAfter(8000), 0.649f, 0.001f);
  EXPECT_NEAR(WalkProgressAfter(40000), 0.974f, 0.001f);
  EXPECT_FLOAT_EQ(WalkProgressAfter(10'000'000), 0.98f);

  PutFile(L"C:\\data\\a.txt", "a");
  ScanFolderTree(L"C:\\data", nullptr);
  // ScanProgress is written only while ScanActive is set.
  EXPECT_EQ(ScanProgress.load(), 0.0f);  // no visible scan, no progress
  ScanActive.store(true);
  // 7999 plus a.txt makes 8000 walked files, which matches WalkProgressAfter(8000).
  WalkedFileCount.store(7999);
  ScanFolderTree(L"C:\\data", nullptr);
  EXPECT_NEAR(ScanProgress.load(), 0.649f, 0.001f);
}

TEST_F(FolderWalkTest, AllUserFoldersButTheSharedProfiles) {
  // Public, Default and All Users are passed over but lower-case public is walked, so the
  // shared-profile names are matched case-sensitively.
  for (const wchar_t* user : {L"bob", L"public", L"Public", L"Default", L"All Users"}) {
    const std::wstring profile = std::wstring(L"C:\\Users\\") + user;
    PutFile(profile + L"\\Downloads\\a.txt", "a");
    PutFile(profile + L"\\Desktop\\b.txt", "b");
    PutFile(profile + L"\\AppData\\Local\\Temp\\c.txt", "c");
    PutFile(profile + L"\\Documents\\not-walked.txt", "d");
  }
  // A file directly in C:\Users must not be taken for a profile.
  PutFile(L"C:\\Users\\desktop.ini", "x");
  ScanAllUserFolders();
  EXPECT_EQ(WalkedFileCount.load(), 6u);  // bob and the lower-case public, three folders each
  std::lock_guard<std::mutex> hold(ScanIndexLock);
  EXPECT_EQ(ScanIndex.count(L"C:\\Users\\public\\AppData\\Local\\Temp\\c.txt"), 1u);
}

// A listing error on C:\Users itself is thrown rather than skipped, so the guard returns false and
// logs the iterator's message.
TEST_F(FolderWalkTest, UserFolderListingErrorsAreFaultsOfTheStep) {
  PutFile(L"C:\\Users\\bob\\Downloads\\a.txt", "a");
  standin::FailListing(L"C:\\Users", 1, 59);
  EXPECT_FALSE(RunGuarded(L"admin-users", ScanAllUserFolders));
  EXPECT_TRUE(Logged(L"[FAULT] admin-users recovered: directory_iterator::operator++: error 59"));
}

// The rescan that f000.txt triggers scans the next 49 files in name order, f001 to f049. It skips
// the trigger, f050 onward and the subfolder.
TEST_F(FolderWalkTest, DropperRescanLooksAtFortyNineNeighbours) {
  for (int i = 0; i < 100; ++i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"C:\\Users\\bob\\Downloads\\f%03d.txt", i);
    PutFile(name, "x");
  }
  PutFile(L"C:\\Users\\bob\\Downloads\\sub\\inner.txt", "x");
  const std::wstring trigger = L"C:\\Users\\bob\\Downloads\\f000.txt";
  // Returns true here, and also when the listing fails below.
  EXPECT_TRUE(RescanDropperFolderOnce(trigger));
  EXPECT_EQ(RunCounters.scanned.load(), 49u);
  std::lock_guard<std::mutex> hold(ScanIndexLock);
  EXPECT_EQ(ScanIndex.count(trigger), 0u);
  EXPECT_EQ(ScanIndex.count(L"C:\\Users\\bob\\Downloads\\f049.txt"), 1u);
  EXPECT_EQ(ScanIndex.count(L"C:\\Users\\bob\\Downloads\\f050.txt"), 0u);
}

TEST_F(FolderWalkTest, DropperRescanErrors) {
  RescanDropperFolder(L"C:\\nowhere\\x.exe");  // a missing folder is nothing
  PutFile(L"C:\\Users\\bob\\Downloads\\a.txt", "a");
  // Listing Downloads fails at once; the fault is logged under dropper-rescan, yet the call still
  // returns true.
  standin::FailListing(kDownloads, 0, 59);
  EXPECT_TRUE(RescanDropperFolderOnce(L"C:\\Users\\bob\\Downloads\\x.exe"));
  EXPECT_TRUE(Logged(L"[FAULT] dropper-rescan recovered: directory_iterator::operator++: error 59"));
}

}  // namespace
