// The quarantine store: stored names, sidecars, restore and delete.
#include <filesystem>
#include <functional>

#include "app/core/text_file.h"
#include "response/quarantine_store.h"
#include "scan_fixture.h"

namespace {

// Fixture for the quarantine tests, adding two helpers over ScanTest that tests call after PutFile
// has placed a file on a mapped drive.
class QuarantineStoreTest : public ScanTest {
 protected:
  // Calls QuarantineFile with no judged identity. A failure is recorded with EXPECT rather than
  // ASSERT, so the test goes on and the helper returns whatever stored name came back, possibly
  // empty.
  std::wstring Quarantine(const std::wstring& path) {
    std::wstring stored;
    EXPECT_TRUE(QuarantineFile(path, stored));
    return stored;
  }
  // Checks the host folder that the drive path maps to through HostPath, not the drive path
  // itself.
  bool HostExists(const std::wstring& path) { return std::filesystem::exists(standin::HostPath(path)); }
};

// Three files share the leaf name x.exe. The first keeps the plain name, the second gets "." plus
// the clock tick, and the third gets the same tick plus ".2" because that name is already taken.
// Each stored file has its own ".log" sidecar.
TEST_F(QuarantineStoreTest, EverySameNamedFileKeepsItsOwnStoredNameAndSidecar) {
  // The clock stands still, so the second and third share one tick: the mended case.
  const std::wstring tick = std::to_wstring(standin::Now());
  const struct {
    const wchar_t* original;
    std::wstring stored;
  } cases[] = {
      {L"C:\\a\\x.exe", L"C:\\KestruneAV\\Quarantine\\x.exe"},
      {L"C:\\b\\x.exe", L"C:\\KestruneAV\\Quarantine\\x.exe." + tick},
      {L"C:\\c\\x.exe", L"C:\\KestruneAV\\Quarantine\\x.exe." + tick + L".2"},
  };
  // Each quarantine moves the file, so the original path is empty afterwards.
  for (const auto& c : cases) {
    PutFile(c.original, Ascii(c.original));
    EXPECT_EQ(Quarantine(c.original), c.stored);
    EXPECT_FALSE(HostExists(c.original));
  }
  // The checks run only after all three files are stored, so a later quarantine that overwrote an
  // earlier file or sidecar would show up here.
  for (const auto& c : cases) {
    SCOPED_TRACE(Ascii(c.stored));
    EXPECT_EQ(HostBytes(c.stored), Ascii(c.original));
    // On disk the sidecar holds two lines, "original=" and "reason=", each ending in CRLF.
    EXPECT_EQ(HostBytes(c.stored + L".log"),
              "original=" + Ascii(c.original) + "\r\nreason=heuristic-disinfect\r\n");
    EXPECT_TRUE(Logged(L"[QUARANTINE] " + std::wstring(c.original) + L" -> " + c.stored));
  }
  EXPECT_EQ(RunCounters.quarantined.load(), 3u);

  // A file named like an earlier file's sidecar never replaces that sidecar.
  PutFile(L"C:\\d\\x.exe.log", "not a sidecar");
  // Stored under its own leaf name, this file would land on the first file's sidecar path, so the
  // store has to choose another name.
  EXPECT_NE(Quarantine(L"C:\\d\\x.exe.log"), L"C:\\KestruneAV\\Quarantine\\x.exe.log");
  // rfind with position 0 works as a starts-with check, so the first file's sidecar still opens
  // with its own original line.
  EXPECT_EQ(HostBytes(L"C:\\KestruneAV\\Quarantine\\x.exe.log").rfind("original=C:\\a\\x.exe", 0), 0u);
}

// D: maps to a separate host folder, so the file has to cross volumes into the store on C:. It
// must arrive there with its bytes intact and be gone from D:.
TEST_F(QuarantineStoreTest, AcrossVolumesTheFileIsCopiedThenRemoved) {
  const auto other = drive_c_.string() + "-d";
  std::filesystem::create_directories(other);
  standin::MapDrive(L'D', other);
  PutFile(L"D:\\stick\\run.exe", "MZ payload");
  EXPECT_EQ(Quarantine(L"D:\\stick\\run.exe"), L"C:\\KestruneAV\\Quarantine\\run.exe");
  EXPECT_EQ(HostBytes(L"C:\\KestruneAV\\Quarantine\\run.exe"), "MZ payload");
  EXPECT_FALSE(HostExists(L"D:\\stick\\run.exe"));
  // Removes the D: host folder that this test created.
  std::filesystem::remove_all(other);

  std::wstring stored;
  EXPECT_FALSE(QuarantineFile(L"C:\\gone\\x.exe", stored));  // nothing there, nothing said
  // A source that does not exist yields false without any "Failed" line, unlike the failures
  // further down where the file was there.
  EXPECT_EQ(CountLines(L"[QUARANTINE] Failed"), 0);
}

// SidecarText separates its lines with LF. SidecarOriginal reads the original= line wherever it
// sits, so its order after reason= in the older sidecar makes no difference.
TEST_F(QuarantineStoreTest, SidecarPathsRoundTripAsUtf8) {
  const std::wstring ascii = L"C:\\Users\\bob\\Downloads\\setup.exe";
  EXPECT_EQ(SidecarText(ascii), "original=C:\\Users\\bob\\Downloads\\setup.exe\nreason=heuristic-disinfect\n");
  const std::wstring wide = L"C:\\Users\\Zo\u00eb\\\u62a5\u544a\\notes.txt";
  EXPECT_EQ(SidecarOriginal(SidecarText(wide)), wide);
  // The lone byte 0xE9 is not valid UTF-8, so the line is read as 8-bit text and gives U+00E9.
  EXPECT_EQ(SidecarOriginal("reason=x\noriginal=C:\\caf\xe9.txt\n"), L"C:\\caf\u00e9.txt");  // an older 8-bit sidecar
  // When there is no original= line, the result is an empty path.
  EXPECT_EQ(SidecarOriginal("reason=heuristic-disinfect\n"), L"");
}

TEST_F(QuarantineStoreTest, RestoreGoesBackWithoutOverwritingANewerFile) {
  const std::wstring original = L"C:\\Users\\bob\\Documents\\report.docx";
  PutFile(original, "quarantined bytes");
  const std::wstring stored = Quarantine(original);
  std::wstring restored;
  // ASSERT is used because every check after it reads restored.
  ASSERT_TRUE(RestoreQuarantinedFile(stored, restored));
  EXPECT_EQ(restored, original);
  EXPECT_EQ(HostBytes(original), "quarantined bytes");
  EXPECT_FALSE(HostExists(stored));
  EXPECT_FALSE(HostExists(stored + L".log"));
  EXPECT_TRUE(Logged(L"[DISINFECT] Restored " + original));

  // The user put a new report there since: the old one comes back beside it.
  const std::wstring again = Quarantine(original);
  PutFile(original, "the user's new report");
  ASSERT_TRUE(RestoreQuarantinedFile(again, restored));
  // When the original name is taken, " (restored)" goes in before the extension.
  EXPECT_EQ(restored, L"C:\\Users\\bob\\Documents\\report (restored).docx");
  EXPECT_EQ(HostBytes(original), "the user's new report");
  EXPECT_EQ(HostBytes(restored), "quarantined bytes");
  EXPECT_TRUE(Logged(L"[DISINFECT] Restored " + restored + L" \u2014 a newer file keeps the name " + original));
  // With "report (restored).docx" now present, the next free name counts up to "(restored 2)".
  EXPECT_EQ(FreeRestoreName(original), L"C:\\Users\\bob\\Documents\\report (restored 2).docx");
}

// Once its sidecar is deleted, the original path is unknown. Restore then places the file under
// the data folder's Restored directory with the stored leaf name.
TEST_F(QuarantineStoreTest, RestoreWithoutSidecarOrStoredFile) {
  PutFile(L"C:\\Tools\\kit.exe", "kit");
  const std::wstring stored = Quarantine(L"C:\\Tools\\kit.exe");
  std::filesystem::remove(standin::HostPath(stored + L".log"));
  std::wstring restored;
  ASSERT_TRUE(RestoreQuarantinedFile(stored, restored));
  EXPECT_EQ(restored, L"C:\\KestruneAV\\Restored\\kit.exe");
  EXPECT_EQ(HostBytes(restored), "kit");
  EXPECT_FALSE(RestoreQuarantinedFile(stored, restored));  // gone now: false, no line
  // Only the first, successful restore wrote a [DISINFECT] line.
  EXPECT_EQ(CountLines(L"[DISINFECT] "), 1);
}

// Two faults are tested. In each one the file stays where it was, the store folder stays empty,
// exactly one Failed line is logged and the counter stays at zero.
TEST_F(QuarantineStoreTest, AQuarantineThatFailsLeavesTheFileInPlaceAndNothingInTheStore) {
  const struct {
    const char* fault;
    std::function<void(const std::wstring& original, platform::FileIdentity& judged)> fail;
  } cases[] = {
      {"the store's disk is full: the sidecar cannot be written",
       [](const std::wstring& original, platform::FileIdentity& judged) {
         standin::FailWritesUnder(L"C:\\KestruneAV\\Quarantine");
         // The identity is taken again after the write fault is set up, so that only the sidecar
         // write can fail.
         platform::IdentifyVerified(original, judged);
       }},
      {"another file stands in the judged one's place: the move is refused",
       [](const std::wstring&, platform::FileIdentity& judged) { judged.id_low ^= 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ScanTest::SetUp();  // a fresh machine for each row
    const std::wstring original = PutFile(L"C:\\Users\\bob\\Downloads\\tool.exe", "MZ tool");
    platform::FileIdentity judged;
    ASSERT_EQ(platform::IdentifyVerified(original, judged), platform::Verified::Done);
    c.fail(original, judged);
    std::wstring stored;
    // Passing &judged lets QuarantineFile compare the file with the identity it was judged by.
    EXPECT_FALSE(QuarantineFile(original, stored, &judged));
    EXPECT_EQ(HostBytes(original), "MZ tool");
    // An empty folder shows that no partial stored file or sidecar was left behind.
    EXPECT_TRUE(std::filesystem::is_empty(standin::HostPath(L"C:\\KestruneAV\\Quarantine")));
    EXPECT_EQ(ActivityLines(), std::vector<std::wstring>{L"[QUARANTINE] Failed: " + original});
    EXPECT_EQ(RunCounters.quarantined.load(), 0u);
  }
}

TEST_F(QuarantineStoreTest, APathLongerThan259CharactersGoesAndComesBack) {
  std::wstring folder = L"C:\\Users\\bob\\Documents";
  // Each level adds about 35 characters, and the loop stops once the folder reaches 280. The file
  // name then brings the full path to at least 300.
  for (int level = 0; folder.size() < 280; ++level) folder += L"\\project-archive-" + std::to_wstring(level) + L"-quarterly-reports";
  const std::wstring original = folder + L"\\figures.xlsx";
  ASSERT_GE(original.size(), 300u);
  PutFile(original, "long-path bytes");
  const std::wstring stored = Quarantine(original);
  // The stored name keeps only the leaf, while the sidecar keeps the full long path that restore
  // uses.
  EXPECT_EQ(stored, L"C:\\KestruneAV\\Quarantine\\figures.xlsx");
  EXPECT_FALSE(HostExists(original));
  EXPECT_EQ(HostBytes(stored + L".log"), "original=" + Ascii(original) + "\r\nreason=heuristic-disinfect\r\n");
  std::wstring restored;
  ASSERT_TRUE(RestoreQuarantinedFile(stored, restored));
  EXPECT_EQ(restored, original);
  EXPECT_EQ(HostBytes(original), "long-path bytes");
}

// A file under the Windows system folder and an empty path are both skipped, and neither writes a
// line.
TEST_F(QuarantineStoreTest, DeleteLeavesSystemFoldersAlone) {
  const std::wstring system = PutFile(L"C:\\Windows\\System32\\evil.dll", "x");
  DeleteThreatFile(system);
  DeleteThreatFile(L"");
  EXPECT_TRUE(HostExists(system));
  EXPECT_TRUE(ActivityLines().empty());

  const std::wstring locked = PutFile(L"C:\\Users\\bob\\Downloads\\readonly.exe", "x");
  // Leaving only owner_read makes the file read-only, and it is still deleted and logged as "[AI]
  // Deleted".
  std::filesystem::permissions(standin::HostPath(locked), std::filesystem::perms::owner_read);
  DeleteThreatFile(locked);
  EXPECT_FALSE(HostExists(locked));
  EXPECT_EQ(ActivityLines().back(), L"[AI] Deleted " + locked);
}

}  // namespace
