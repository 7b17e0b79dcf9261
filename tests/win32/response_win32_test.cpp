// The quarantine store over the real Windows layer: rename, cross-volume copy,
// restore and delete on real files.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/core/activity_log.h"
#include "app/core/data_dir.h"
#include "platform/files.h"
#include "response/quarantine_store.h"
#include "temp_folder.h"

namespace {

// DataDir and QuarantineDir point inside the temp root, so the store writes only there. other_ is
// a per-process folder on Z:, which TearDown removes along with the data paths.
class QuarantineWin32Test : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetActivityState();
    DataDir = root_ + L"\\data";
    QuarantineDir = DataDir + L"\\Quarantine";
    // Z: is Wine's view of the Unix root: another volume as Windows sees it.
    other_ = L"Z:\\tmp\\kav-quarantine-" + std::to_wstring(GetCurrentProcessId());
    platform::MakeDirectories(other_);
  }
  void TearDown() override {
    RemoveTree(other_);
    ResetDataPathsForTest();
    ResetActivityState();
    TempFolderTest::TearDown();
  }
  // Returns "<missing>" when the read fails, so a failed comparison shows absence rather than
  // empty contents.
  static std::string Read(const std::wstring& path) {
    std::string bytes;
    return platform::ReadFileBytes(path, bytes) ? bytes : "<missing>";
  }
  std::wstring other_;
};

TEST_F(QuarantineWin32Test, QuarantineRestoreAndDeleteOnRealFiles) {
  // An empty folder field selects root_\downloads on the same volume. Any other value selects
  // other_; "z" is only a marker.
  const struct {
    std::wstring folder;
    const char* what;
  } sources[] = {{L"", "same volume"}, {L"z", "another volume"}};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.what);
    const std::wstring folder = source.folder.empty() ? root_ + L"\\downloads" : other_;
    platform::MakeDirectories(folder);
    const std::wstring original = folder + L"\\setup.exe";
    // Ten bytes, including the NUL after "MZ".
    ASSERT_TRUE(platform::WriteFileBytes(original, std::string("MZ\0payload", 10)));

    std::wstring stored;
    // Quarantine moves the contents to `stored`, removes the original, and writes a `.log`
    // sidecar. The sidecar records the original path and the reason, with CR LF line ends.
    ASSERT_TRUE(QuarantineFile(original, stored));
    EXPECT_EQ(Read(stored), std::string("MZ\0payload", 10));
    EXPECT_FALSE(platform::PathExists(original));
    std::string sidecar;
    ASSERT_TRUE(platform::ReadFileBytes(stored + L".log", sidecar));
    EXPECT_EQ(sidecar, "original=" + std::string(original.begin(), original.end()) +
                           "\r\nreason=heuristic-disinfect\r\n");

    std::wstring restored;
    // Restore reports the original path and removes both the stored copy and its sidecar.
    ASSERT_TRUE(RestoreQuarantinedFile(stored, restored));
    EXPECT_EQ(restored, original);
    EXPECT_EQ(Read(original), std::string("MZ\0payload", 10));
    EXPECT_FALSE(platform::PathExists(stored));
    EXPECT_FALSE(platform::PathExists(stored + L".log"));

    // A read-only file is deleted too.
    SetFileAttributesW(original.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // DeleteThreatFile must clear the read-only attribute's obstacle and log "[AI] Deleted <path>"
    // as the newest activity line.
    DeleteThreatFile(original);
    EXPECT_FALSE(platform::PathExists(original));
    EXPECT_EQ(ActivityLines().back(), L"[AI] Deleted " + original);
  }
}

}  // namespace
