// The threat manager: the road of a flagged file, the isolation workers and the one
// question per batch.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/core/text_file.h"
#include "engine/hash_lists.h"
#include "engine/path_classes.h"
#include "response/containment.h"
#include "response/disinfection.h"
#include "response/quarantine_store.h"
#include "response/threat_manager.h"
#include "scan/file_scan.h"
#include "scan_fixture.h"

namespace {

class ThreatManagerTest : public ScanTest {
 protected:
  // The manager state, flags and counters are process-wide, so without this reset one test's
  // pending batch, Wi-Fi hold, held count or restart prompt would reach the next.
  void SetUp() override {
    ScanTest::SetUp();
    ResetThreatManagerForTest();
    WifiHeld.store(false);
    BatchNoticeShown.store(false);
    HeldCount.store(0);
    RestartPromptPending.store(false);
  }
  // Runs an isolation worker on this thread until the queue is drained.
  bool HostExists(const std::wstring& path) { return std::filesystem::exists(standin::HostPath(path)); }
  // Drops the first member of each shown balloon so tests compare only the message texts.
  static std::vector<std::wstring> Balloons() {
    std::vector<std::wstring> texts;
    for (const auto& balloon : standin::Balloons()) texts.push_back(balloon.second);
    return texts;
  }
};

TEST_F(ThreatManagerTest, TrustedAndLowConfidenceFilesAreLetGo) {
  const std::wstring signed_tool = PutFile(L"C:\\Users\\bob\\Downloads\\tool.exe", "MZ");
  standin::MarkSigned(signed_tool);
  HandleFlaggedFile(signed_tool, Flagged(9));
  const std::wstring unsure = PutFile(L"C:\\Tools\\unsure.exe", "MZ");
  HandleFlaggedFile(unsure, Flagged(7));
  // A valid signature lets a score-9 file go with a trusted note, and a score of 7 is logged as
  // low confidence; neither file is moved.
  EXPECT_EQ(ActivityLines(), (std::vector<std::wstring>{
                                 L"[AI] Trusted, not quarantined (Valid digital signature): " + signed_tool,
                                 L"[AI] Low confidence, not quarantined: " + unsure,
                             }));
  EXPECT_TRUE(standin::ChildCommandLines().empty());  // no Wi-Fi hold either
}

TEST_F(ThreatManagerTest, FlaggedFilesAreContainedQueuedAndIsolatedWithOneNotice) {
  // A connected wireless profile makes the network hold and its restore around each intake visible
  // in the log.
  standin::SetWlan(true, L"Home Net");
  const std::wstring first = PutFile(L"C:\\Users\\bob\\Downloads\\keylog-miner.exe", "MZ 1");
  const std::wstring second = PutFile(L"C:\\Users\\bob\\Downloads\\xmrig-keylog.exe", "MZ 2");
  standin::AddProcess(700, L"keylog-miner.exe", first);
  // Only the first file has a running process, pid 700, so only that process is terminated before
  // queueing.
  for (const auto& threat : {first, second}) ScanFile(threat);

  EXPECT_EQ(standin::TerminatedProcesses(), std::vector<uint32_t>{700});
  EXPECT_TRUE(Logged(L"[AI] Queued for isolation: " + first));
  EXPECT_TRUE(Logged(L"[AI] Queued for isolation: " + second));
  EXPECT_EQ(CountLines(L"[NET] Wi-Fi held"), 2);  // released after each intake, held again for the next
  EXPECT_EQ(CountLines(L"[NET] Wi-Fi restore requested."), 2);
  EXPECT_TRUE(RestartPromptPending.load());
  // Two intakes show a single balloon for the batch.
  EXPECT_EQ(Balloons(), std::vector<std::wstring>{L"Threats moved to quarantine. One notice for this batch."});

  // Draining moves each queued file into the quarantine folder under its own file name with its
  // bytes unchanged.
  DrainQueue();
  EXPECT_FALSE(HostExists(first));
  EXPECT_EQ(HostBytes(L"C:\\KestruneAV\\Quarantine\\keylog-miner.exe"), "MZ 1");
  EXPECT_EQ(RunCounters.quarantined.load(), 2u);
  EXPECT_EQ(HeldCount.load(), 0);  // automatic isolations wait for no decision
  // The end of a scan asks nothing about them.
  DecideBatch();
  EXPECT_TRUE(standin::Questions().empty());
}

// Two integrity events and score 9 in a user folder quarantine the file in the same call, without
// the queue. The log line says delete, yet the bytes are stored and can be restored.
TEST_F(ThreatManagerTest, RepeatEncryptionQuarantinesUserFolderThreatsAtOnce) {
  IntegrityEventCount.store(2);
  const std::wstring dropped = PutFile(L"C:\\Users\\bob\\Downloads\\locker.exe", "MZ locker");
  HandleFlaggedFile(dropped, Flagged(9));
  const std::wstring stored = L"C:\\KestruneAV\\Quarantine\\locker.exe";
  EXPECT_FALSE(HostExists(dropped));
  EXPECT_TRUE(Logged(L"[AI] Repeat encryption \u2014 delete, continue other files: " + dropped));
  EXPECT_TRUE(Logged(L"[QUARANTINE] " + dropped + L" -> " + stored));
  EXPECT_FALSE(Logged(L"[AI] Deleted " + dropped));
  EXPECT_EQ(Balloons(), std::vector<std::wstring>{L"Threats handled. One notice for this batch."});
  EXPECT_FALSE(WifiHeld.load());  // no batch pending: released
  // As fast as before: no queue and no question.
  EXPECT_EQ(HeldCount.load(), 0);
  DecideBatch();
  EXPECT_TRUE(standin::Questions().empty());
  // A wrong judgement can be undone: the very bytes come back where they were.
  std::wstring restored;
  // The original path comes back through the second argument.
  ASSERT_TRUE(RestoreQuarantinedFile(stored, restored));
  EXPECT_EQ(restored, dropped);
  EXPECT_EQ(HostBytes(dropped), "MZ locker");

  // The same state does not reach files outside user folders: this one still goes through the
  // queue.
  const std::wstring installed = PutFile(L"C:\\Apps\\locker.exe", "MZ");
  HandleFlaggedFile(installed, Flagged(9));
  EXPECT_TRUE(Logged(L"[AI] Queued for isolation: " + installed));
}

// Both ways of removing the target must still delete a Run value that launches an identical copy
// elsewhere, although the target is already gone. The log line names the target, not the copy.
TEST_F(ThreatManagerTest, ACopysRunValueGoesEvenAfterTheTargetWasMoved) {
  constexpr wchar_t kRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  using platform::RegistryHive;
  // A PE with a writable, executable section plus 70000 random bytes; the target and the copy get
  // exactly these bytes.
  const std::string threat = BuildPe({{".evil", kExecute | kWrite}}) + RandomBytes(70000);
  const struct {
    const char* road;
    std::function<void(const std::wstring& target)> take;
  } cases[] = {
      {"repeat encryption moves the target first",
       [this](const std::wstring& target) {
         IntegrityEventCount.store(2);
         HandleFlaggedFile(target, Flagged(9));
       }},
      {"the disinfection pass moves the active target first",
       [](const std::wstring& target) {
         // The status marks this file as the target being handled, which the disinfection pass
         // then acts on.
         UpdateStatus(L"Manager handling threat", target);
         RunDisinfectionPass();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    // The first case leaves a stored file of the same name, so each case starts with empty user
    // and quarantine folders and a clear log.
    std::filesystem::remove_all(drive_c_ / "Users");
    std::filesystem::remove_all(drive_c_ / "KestruneAV" / "Quarantine");
    ResetActivityState();
    const std::wstring target = PutFile(L"C:\\Users\\bob\\Downloads\\Update.exe", threat);
    const std::wstring copy = PutFile(L"C:\\Users\\bob\\AppData\\Roaming\\Update.exe", threat);
    standin::SetRegistryString(RegistryHive::CurrentUser, kRun, L"Copy", copy);
    c.take(target);
    EXPECT_FALSE(HostExists(target));
    EXPECT_TRUE(standin::RegistryValueNames(RegistryHive::CurrentUser, kRun).empty());
    EXPECT_TRUE(Logged(L"[PERSISTENCE] Removed Run value 'Copy' for " + target));
  }
}

TEST_F(ThreatManagerTest, AdminModeStopsTheFilesServices) {
  AdminMode.store(true);
  const std::wstring threat = PutFile(L"C:\\Users\\bob\\AppData\\svc-keylog.exe", "MZ");
  // The service's command quotes the threat's path and adds -k; it is still matched and stopped.
  standin::AddService(L"Keylog", L"\"" + threat + L"\" -k", true);
  HandleFlaggedFile(threat, Flagged(9));
  EXPECT_EQ(standin::StoppedServices(), std::vector<std::wstring>{L"Keylog"});
}

TEST_F(ThreatManagerTest, DropperRescanIsOneLevelAndWaitsWhenBusy) {
  // Two threats side by side: the rescan after the first finds the second, which
  // does not start a rescan of its own.
  const std::wstring first = PutFile(L"C:\\Users\\bob\\Downloads\\keylog-miner-a.exe", "MZ a");
  PutFile(L"C:\\Users\\bob\\Downloads\\keylog-miner-b.exe", "MZ b");
  PutFile(L"C:\\Users\\bob\\Downloads\\notes.txt", "notes");
  ScanFile(first);
  // Three scans: the first file, plus the sibling threat and the text file found by one rescan of
  // the folder; the sibling adds no further rescan.
  EXPECT_EQ(RunCounters.scanned.load(), 3u);
  EXPECT_EQ(CountLines(L"[AI] Queued for isolation: "), 2);

  // Everything the first pass left is cleared, scan index included, so the second pass starts as
  // fresh as the first.
  ResetThreatManagerForTest();
  RunCounters.scanned.store(0);
  ResetActivityState();
  {
    std::lock_guard<std::mutex> hold(ScanIndexLock);
    ScanIndex.clear();
  }
  // 90 % is over the 85 % line that holds back the rescan; sleeps return at once so throttle
  // delays cost no test time.
  CpuPercent.store(90.0f);
  standin::OnSleep([](uint64_t) {});
  ScanFile(first);
  EXPECT_EQ(RunCounters.scanned.load(), 1u);  // no rescan at 85 % and more
}

// Three documents queued through the active-target path stay held after draining. One No answer
// then restores all three, adds their hashes to the safe list and brings the held count to zero.
TEST_F(ThreatManagerTest, ManualBatchIsOneQuestionAndKeepRestoresAndTrusts) {
  std::vector<std::wstring> files;
  for (const wchar_t* name : {L"a.docx", L"b.docx", L"c.docx"}) {
    files.push_back(PutFile(std::wstring(L"C:\\Users\\bob\\Documents\\") + name, Ascii(name)));
    // The heuristic-review status makes this file the active target that QuarantineActiveTarget
    // then queues.
    UpdateStatus(L"Heuristic review (not deleted)", files.back());
    QuarantineActiveTarget();
    EXPECT_EQ(ActivityLines().back(), L"Target queued for quarantine.");
  }
  DrainQueue();
  EXPECT_EQ(HeldCount.load(), 3);
  EXPECT_EQ(Balloons(), std::vector<std::wstring>{L"Threats isolated. One notice for this batch."});

  standin::QueueYesNoAnswer(false);
  DecideBatch();
  EXPECT_EQ(standin::Questions(),
            std::vector<std::wstring>{
                L"Kestrune \u2014 Delete or keep?: 3 threat(s) isolated (highest score 8 / 10).\n\nOne decision covers "
                L"every file in this batch.\n\nYes = delete all   No = keep all (restore)"});
  for (const auto& file : files) EXPECT_TRUE(HostExists(file));
  std::string safe;
  ASSERT_TRUE(ReadTextFile(SafeHashesPath, safe));
  // One safe-list line per kept file.
  EXPECT_EQ(std::count(safe.begin(), safe.end(), '\n'), 3);
  EXPECT_TRUE(Logged(L"[AI] User chose KEEP ALL for 3 file(s)"));
  EXPECT_EQ(HeldCount.load(), 0);
  EXPECT_EQ(Balloons().back(), L"Threats isolated. One choice for the whole batch.");

  // A second decision has nothing to ask.
  DecideBatch();
  // Still one question: the second call found nothing held.
  EXPECT_EQ(standin::Questions().size(), 1u);
}

// The network must come back even when handling throws between holding Wi-Fi and releasing it.
TEST_F(ThreatManagerTest, AFaultBetweenHoldAndReleaseStillReconnects) {
  standin::SetWlan(true, L"Home Net");
  // A boot file whose status cannot be read: the restart advice throws.
  standin::FailPath(L"C:\\Windows\\System32\\ntoskrnl.exe", 21);
  const std::wstring first = PutFile(L"C:\\Users\\bob\\Downloads\\keylog.exe", "MZ 1");
  // Even after the throw, the hold is off and the same profile is connected again.
  EXPECT_ANY_THROW(HandleFlaggedFile(first, Flagged(9)));
  EXPECT_FALSE(WifiHeld.load());
  EXPECT_EQ(standin::WlanConnectedProfile(), L"Home Net");

  // The hold left for a pending decision ends with the decision, even a faulting one.
  const std::wstring document = PutFile(L"C:\\Users\\bob\\Documents\\x.docx", "x");
  UpdateStatus(L"Heuristic review (not deleted)", document);
  QuarantineActiveTarget();
  DrainQueue();
  // With a document still held for a decision, this repeat-encryption intake leaves Wi-Fi held and
  // disconnected, because the pending batch keeps the hold.
  IntegrityEventCount.store(2);
  const std::wstring second = PutFile(L"C:\\Users\\bob\\Desktop\\locker.exe", "MZ 2");
  HandleFlaggedFile(second, Flagged(9));
  EXPECT_TRUE(WifiHeld.load());
  EXPECT_EQ(standin::WlanConnectedProfile(), L"");
  standin::QueueYesNoAnswer(true);
  // Yes deletes everything held; the throw that follows still ends the hold and reconnects.
  EXPECT_ANY_THROW(DecideBatch());
  EXPECT_FALSE(WifiHeld.load());
  EXPECT_EQ(standin::WlanConnectedProfile(), L"Home Net");
  EXPECT_EQ(HeldCount.load(), 0);  // the file itself was deleted before the fault
}

// In each case one of three held files is broken before the decision. The other two are settled,
// with their stored copies and .log sidecars gone, while the broken one stays held with its
// sidecar. Once mended, it is offered alone at the next decision.
TEST_F(ThreatManagerTest, AFileThatCannotBeSettledStaysForTheNextDecisionAndTheRestAreSettled) {
  namespace fs = std::filesystem;
  const std::wstring kStore = L"C:\\KestruneAV\\Quarantine\\";
  const struct {
    const char* fault;
    bool delete_all;
    std::function<void(const std::wstring& original, const std::wstring& stored)> fail;
    std::function<void(const std::wstring& original, const std::wstring& stored)> mend;
    std::function<std::wstring(const std::wstring& original, const std::wstring& stored)> line;
  } cases[] = {
      {"its original's drive answers error 21: the restore throws", false,
       [](const std::wstring& original, const std::wstring&) { standin::FailPath(original, 21); },
       [](const std::wstring& original, const std::wstring&) { standin::FailPath(original, 0); },
       [](const std::wstring& original, const std::wstring&) {
         return L"[FAULT] batch-decision recovered: exists: file system error 21 on " + original;
       }},
      {"its original's folder is now a link: the restore fails", false,
       [this](const std::wstring&, const std::wstring&) {
         // The folder is moved aside and replaced by a directory link to another folder, so the
         // restore of b.docx would pass through a link and fails with a log line instead of a
         // throw.
         const fs::path folder = drive_c_ / "Users" / "bob" / "Projects";
         fs::rename(folder, folder.string() + ".before");
         fs::create_directories(drive_c_ / "Elsewhere");
         fs::create_directory_symlink(drive_c_ / "Elsewhere", folder);
       },
       [this](const std::wstring&, const std::wstring&) {
         const fs::path folder = drive_c_ / "Users" / "bob" / "Projects";
         fs::remove(folder);
         fs::rename(folder.string() + ".before", folder);
       },
       [](const std::wstring&, const std::wstring& stored) { return L"[DISINFECT] Restore failed: " + stored; }},
      {"the stored file has a second link: the delete fails", true,
       [](const std::wstring&, const std::wstring& stored) {
         // A second hard link to the stored copy makes its deletion fail.
         fs::create_hard_link(standin::HostPath(stored), standin::HostPath(stored) + ".extra");
       },
       [](const std::wstring&, const std::wstring& stored) { fs::remove(standin::HostPath(stored) + ".extra"); },
       [](const std::wstring&, const std::wstring& stored) { return L"[AI] Delete failed: " + stored; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(drive_c_ / "Users");
    fs::remove_all(drive_c_ / "KestruneAV" / "Quarantine");
    ResetActivityState();
    const std::vector<std::wstring> originals = {L"C:\\Users\\bob\\Documents\\a.docx",
                                                 L"C:\\Users\\bob\\Projects\\b.docx",
                                                 L"C:\\Users\\bob\\Documents\\c.docx"};
    for (const auto& original : originals) {
      PutFile(original, Ascii(FileNameOf(original)));
      // Files go onto the queue directly with score 9, not through a scan.
      QueueForIsolation(original, 9, true);
    }
    DrainQueue();
    ASSERT_EQ(HeldCount.load(), 3);
    const std::wstring stuck = kStore + L"b.docx";
    c.fail(originals[1], stuck);
    // No keeps all and Yes deletes all, per the case.
    standin::QueueYesNoAnswer(!c.delete_all ? false : true);
    DecideBatch();
    // Indices 0 and 2 are the files left unbroken.
    for (const std::size_t settled : {0u, 2u}) {
      const std::wstring stored = kStore + FileNameOf(originals[settled]);
      EXPECT_FALSE(HostExists(stored));
      EXPECT_FALSE(HostExists(stored + L".log"));
      // After keep, the original is back in place; after delete, it is gone.
      EXPECT_EQ(HostExists(originals[settled]), !c.delete_all);
    }
    EXPECT_TRUE(Logged(c.line(originals[1], stuck)));
    EXPECT_TRUE(HostExists(stuck));
    EXPECT_TRUE(HostExists(stuck + L".log"));  // it still knows where it came from
    EXPECT_EQ(HeldCount.load(), 1);

    // The next decision offers it again, alone.
    c.mend(originals[1], stuck);
    const std::size_t asked = standin::Questions().size();
    standin::QueueYesNoAnswer(!c.delete_all ? false : true);
    DecideBatch();
    ASSERT_EQ(standin::Questions().size(), asked + 1);
    // The repeat question counts only the single file still held.
    EXPECT_EQ(standin::Questions().back().rfind(L"Kestrune \u2014 Delete or keep?: 1 threat(s) isolated", 0), 0u);
    EXPECT_FALSE(HostExists(stuck));
    EXPECT_EQ(HostExists(originals[1]), !c.delete_all);
    EXPECT_EQ(HeldCount.load(), 0);
  }
}

TEST_F(ThreatManagerTest, DeleteAllRemovesTheStoredFilesAndSidecars) {
  const std::wstring file = PutFile(L"C:\\Users\\bob\\Documents\\x.docx", "x");
  UpdateStatus(L"Heuristic review (not deleted)", file);
  QuarantineActiveTarget();
  DrainQueue();
  standin::QueueYesNoAnswer(true);
  DecideBatch();
  EXPECT_FALSE(HostExists(L"C:\\KestruneAV\\Quarantine\\x.docx"));
  EXPECT_FALSE(HostExists(L"C:\\KestruneAV\\Quarantine\\x.docx.log"));
  EXPECT_FALSE(HostExists(file));
  EXPECT_TRUE(Logged(L"[AI] User chose DELETE ALL for 1 file(s)"));
  // Deleting also leaves a restart prompt pending.
  EXPECT_TRUE(RestartPromptPending.load());
}

TEST_F(ThreatManagerTest, NoTargetNothingToQuarantine) {
  QuarantineActiveTarget();
  // With no active target, only this line is logged and nothing is queued.
  EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{L"[ACTION] No active target to quarantine."});
  DrainQueue();
  EXPECT_EQ(HeldCount.load(), 0);
}

}  // namespace
