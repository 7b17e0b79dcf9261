// The real Windows layer, run under Windows or Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include "temp_folder.h"

#include <string>
#include <thread>

#include "app/core/activity_log.h"
#include "app/core/cpu_sampler.h"
#include "app/core/data_dir.h"
#include "app/core/os_profile.h"
#include "app/core/text_file.h"
#include "app/init_paths.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/os_version.h"
#include "platform/process_setup.h"
#include "platform/shell_folders.h"

namespace {

using Win32Test = TempFolderTest;

// MakeDirectories builds a, b and c in one call and also returns true when the folder already
// exists.
TEST_F(Win32Test, FilesRoundTripAndFoldersAreMadeWithTheirParents) {
  const std::wstring deep = root_ + L"\\a\\b\\c";
  EXPECT_FALSE(platform::PathExists(deep));
  ASSERT_TRUE(platform::MakeDirectories(deep));
  EXPECT_TRUE(platform::MakeDirectories(deep));  // already there
  EXPECT_TRUE(platform::PathExists(deep));

  const std::wstring file = deep + L"\\x.bin";
  // Six bytes with an embedded NUL and CR LF, so the round trip must neither stop at the NUL nor
  // translate line ends.
  const std::string bytes("a\0b\r\nc", 6);
  ASSERT_TRUE(platform::WriteFileBytes(file, bytes));
  std::string read;
  ASSERT_TRUE(platform::ReadFileBytes(file, read));
  EXPECT_EQ(read, bytes);
  ASSERT_TRUE(platform::WriteFileBytes(file, ""));  // truncates
  ASSERT_TRUE(platform::ReadFileBytes(file, read));
  EXPECT_EQ(read, "");
  EXPECT_FALSE(platform::ReadFileBytes(deep + L"\\missing.bin", read));
}

TEST_F(Win32Test, TextFilesHaveCrLfOnDisk) {
  ASSERT_TRUE(platform::MakeDirectories(root_));
  const std::wstring file = root_ + L"\\telemetry.txt";
  // WriteTextFile turns "\n" into "\r\n": the 10 characters become 11 bytes on disk.
  ASSERT_TRUE(WriteTextFile(file, "scanned=1\n"));
  std::string raw;
  ASSERT_TRUE(platform::ReadFileBytes(file, raw));
  EXPECT_EQ(raw, "scanned=1\r\n");
}

TEST_F(Win32Test, NotFoundFamilyMeansAbsent) {
  // Missing file, missing parent folder, a file used as a folder, a bad name.
  ASSERT_TRUE(platform::MakeDirectories(root_));
  ASSERT_TRUE(platform::WriteFileBytes(root_ + L"\\plain.txt", "x"));
  // Each path fails PathExists for a different reason: the file is absent, its parent folder is
  // absent, a file is used as a folder, or '<' makes the name invalid.
  for (const std::wstring& path : {root_ + L"\\nothing.txt", root_ + L"\\no\\such\\folder.txt",
                                   root_ + L"\\plain.txt\\inside.txt", root_ + L"\\bad<name>.txt"}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    EXPECT_FALSE(platform::PathExists(path));
  }
  // These codes all count as "absent". Access denied and a sharing violation do not, because the
  // file may still be there.
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH, ERROR_NETNAME_DELETED,
                     ERROR_INVALID_NAME, ERROR_BAD_PATHNAME, ERROR_DIRECTORY}) {
    EXPECT_TRUE(platform::IsNotFoundError(code)) << code;
  }
  EXPECT_FALSE(platform::IsNotFoundError(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(platform::IsNotFoundError(ERROR_SHARING_VIOLATION));
}

TEST_F(Win32Test, EnvironmentVariablesOfAnyLength) {
  std::wstring value;
  SetEnvironmentVariableW(L"KAV_TEST_SHORT", L"C:\\Data");
  ASSERT_TRUE(platform::ReadEnvironmentVariable(L"KAV_TEST_SHORT", value));
  EXPECT_EQ(value, L"C:\\Data");

  // The 300-character value is longer than a MAX_PATH buffer, so ReadEnvironmentVariable must
  // still return it whole.
  const std::wstring long_value(300, L'x');
  SetEnvironmentVariableW(L"KAV_TEST_LONG", long_value.c_str());
  ASSERT_TRUE(platform::ReadEnvironmentVariable(L"KAV_TEST_LONG", value));
  EXPECT_EQ(value, long_value);

  // Setting the value to nullptr deletes the variable, and reading it then fails.
  SetEnvironmentVariableW(L"KAV_TEST_LONG", nullptr);
  EXPECT_FALSE(platform::ReadEnvironmentVariable(L"KAV_TEST_LONG", value));
}

TEST_F(Win32Test, DataFolderComesFromTheKnownFolderNeverFromTheEnvironment) {
  // ProgramData is saved and pointed at root_. If InitPaths took its folder from the environment,
  // it would create root_\KestruneAV, which the check at 222 rules out.
  wchar_t saved[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"ProgramData", saved, MAX_PATH);
  SetEnvironmentVariableW(L"ProgramData", root_.c_str());
  std::wstring base;
  // The base is ProgramData for members of Administrators and LocalAppData otherwise.
  ASSERT_TRUE(platform::KnownFolderPath(platform::IsAdministratorsMember() ? platform::KnownFolder::ProgramData
                                                                          : platform::KnownFolder::LocalAppData,
                                        base));
  const std::wstring expected = base + L"\\KestruneAV";
  // The data folder is removed first, so the existence checks below show that InitPaths itself
  // created the quarantine and snapshot folders.
  RemoveTree(expected);
  InitPaths();
  // The saved value is put back right after InitPaths, before any check runs.
  SetEnvironmentVariableW(L"ProgramData", saved);
  EXPECT_EQ(DataDir, expected);
  EXPECT_FALSE(platform::PathExists(root_ + L"\\KestruneAV"));
  EXPECT_TRUE(platform::PathExists(QuarantineDir));
  EXPECT_TRUE(platform::PathExists(SnapshotsDir));
  const auto lines = ActivityLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], L"[ENGINE] Heuristic scan plus 0 local bad hashes. No cloud lookup, so a dead network cannot "
                      L"stall a scan.");
  EXPECT_EQ(lines[1], L"[SYSTEM] Detection core online. Quarantine=" + expected + L"\\Quarantine");
  // The engine marker is written as text: 40 bytes with CR LF line ends.
  std::string marker;
  ASSERT_TRUE(platform::ReadFileBytes(EngineMarkerPath, marker));
  EXPECT_EQ(marker, "kestrune.engine=heuristic\r\nversion=2.0\r\n");
}

TEST(Win32Process, SecondMutexOfTheSameNameIsAlreadyRunning) {
  // The process id in the name keeps concurrent test runs from sharing one mutex.
  const std::wstring name = L"Local\\KestruneAVTest" + std::to_wstring(GetCurrentProcessId());
  EXPECT_EQ(platform::AcquireInstanceMutex(name.c_str()), platform::InstanceLock::Acquired);
  // A second acquire of the same name in the same process reports AlreadyRunning.
  EXPECT_EQ(platform::AcquireInstanceMutex(name.c_str()), platform::InstanceLock::AlreadyRunning);
}

TEST(Win32Process, ASquattedNameIsTakenOverOnlyOnceItsHolderIsGone) {
  const std::wstring name = L"Local\\KestruneAVSquat" + std::to_wstring(GetCurrentProcessId());
  // The squatter: another thread creates the name owned and keeps it until told.
  const HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread squatter([&] {
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    SetEvent(created);
    WaitForSingleObject(release, INFINITE);
    CloseHandle(mutex);  // ends without releasing: the mutex is abandoned
  });
  // Blocks until the squatter thread owns the mutex, so the acquire below is sure to find it held.
  WaitForSingleObject(created, INFINITE);
  ASSERT_EQ(platform::AcquireInstanceMutex(name.c_str()), platform::InstanceLock::AlreadyRunning);
  EXPECT_FALSE(platform::TakeOverInstanceMutex());  // held by a running thread
  // No window of this program's class belongs to another process of this image.
  EXPECT_FALSE(platform::InstanceWindowOfThisProgram());
  // The squatter closes its handle while still owning the mutex. Joining guarantees that has
  // happened before the takeover is tried again.
  SetEvent(release);
  squatter.join();
  EXPECT_TRUE(platform::TakeOverInstanceMutex());
  CloseHandle(created);
  CloseHandle(release);
}

TEST(Win32Process, ModulePathNamesThisProgram) {
  // ModuleFilePath names the running test executable, so it must end in ".exe" and exist on disk.
  const std::wstring path = platform::ModuleFilePath();
  ASSERT_GT(path.size(), 4u);
  EXPECT_EQ(path.substr(path.size() - 4), L".exe");
  EXPECT_TRUE(platform::PathExists(path));
}

TEST(Win32Process, AccessHardeningKeepsTheProcessUsable) {
  // After hardening, the process must still be able to open itself for limited queries.
  platform::HardenProcessAccess();
  const HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);  // the owner keeps full access
  CloseHandle(self);
}

TEST(Win32Os, VersionAndProfile) {
  // DetectOsProfile must record the same build that OsBuildNumber reports. Its text must match
  // OsProfileTextFor with the workstation flag set, as asserted at 284.
  const uint32_t build = platform::OsBuildNumber();
  EXPECT_GT(build, 0u);
  DetectOsProfile();
  EXPECT_EQ(OsProfile.BuildNumber, build);
  EXPECT_TRUE(platform::OsIsWorkstation());  // Windows desktop, or Wine's default
  EXPECT_EQ(std::string(OsProfile.OsProfileText), OsProfileTextFor(build, true));
}

TEST(Win32Clock, TicksAndSteadySleep) {
  const uint64_t tick = platform::TickCount64();
  const uint64_t start = platform::SteadyNowMs();
  // Sleeps until 30 ms past `start`; the steady clock must have reached that point, and the tick
  // count must not have gone back.
  platform::SleepUntilSteady(start + 30);
  EXPECT_GE(platform::SteadyNowMs(), start + 30);
  EXPECT_GE(platform::TickCount64(), tick);
  platform::SleepUntilSteady(0);  // a past deadline returns at once
}

TEST(Win32Cpu, QueryOpensSamplesAndCloses) {
  // Wine has no processor-utility counter: the query opens, but collecting and
  // reading may fail there, which must leave the value alone.
  ASSERT_TRUE(platform::CpuQueryOpen());
  // The bounds are checked only when both collect and read succeed. The upper bound of 100.5
  // allows a small overshoot above 100.
  double percent = -1.0;
  if (platform::CpuQueryCollect() && platform::CpuQueryRead(percent)) {
    EXPECT_GE(percent, 0.0);
    EXPECT_LE(percent, 100.5);
  }
  platform::CpuQueryClose();
  // After CpuQueryClose, collecting fails.
  EXPECT_FALSE(platform::CpuQueryCollect());
}

}  // namespace
