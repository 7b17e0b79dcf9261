/*
 * Gives every test a cleared process state and an empty C: drive that maps to a temporary folder
 * named after the test. SetUp puts the globals back to their start values: logs, samplers,
 * workers, hash lists, scan index, run flags and counters. It then maps C: to a new folder.
 * TearDown deletes that folder. PutFile and HostBytes let tests write and read files by their
 * Windows paths. StopAfterSleeps ends loops that check AppRunning once a set number of sleeps have
 * passed.
 */
#pragma once
// Every test starts on a fresh stand-in machine whose C: drive is a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/core/activity_log.h"
#include "app/core/cpu_sampler.h"
#include "app/core/data_dir.h"
#include "app/core/os_profile.h"
#include "app/core/run_counters.h"
#include "app/core/runtime_state.h"
#include "app/core/scan_state.h"
#include "app/core/telemetry.h"
#include "app/workers.h"
#include "engine/hash_lists.h"
#include "engine/scan_index.h"
#include "engine/verdict.h"
#include "inspect/server_guard.h"
#include "platform/standin/control.h"
#include "response/snapshots.h"
#include "upkeep/admin_mode.h"
#include "upkeep/self_check.h"

class StandinTest : public ::testing::Test {
 protected:
  // Each global kept between tests is reset here, so no test sees a flag, counter or scan index
  // entry left over from the test before it.
  void SetUp() override {
    standin::Reset();
    ResetActivityState();
    ResetCpuSamplerForTest();
    ResetWorkersForTest();
    ResetDataPathsForTest();
    OsProfile = OsProfileData();
    ResetHashListsForTest();
    ResetTelemetryForTest();
    ResetExecutableReferenceForTest();
    {
      // The index is cleared while holding its own lock, like any other access to it.
      std::lock_guard<std::mutex> hold(ScanIndexLock);
      ScanIndex.clear();
    }
    AdminMode.store(false);
    IntegrityEventCount.store(0);
    // AppRunning starts true, so worker loops keep running until a test or StopAfterSleeps clears
    // it.
    AppRunning.store(true);
    UiVisible.store(true);
    BackgroundStart.store(false);
    ScanActive.store(false);
    ScanProgress.store(0.0f);
    ScanStopRequested.store(false);
    WalkedFileCount.store(0);
    ThreatState.store(0);
    RestartPromptPending.store(false);
    BootFilesIntact.store(true);
    OverlayShown.store(false);
    WarningNoticeShown.store(false);
    ContainCount.store(0);
    ServerNoticeShown.store(false);
    ResetSnapshotsForTest();
    OverlayFade.store(0.0f);
    // The five run counters are zeroed through pointers in a single loop.
    for (auto* counter : {&RunCounters.scanned, &RunCounters.skipped_unchanged,
                          &RunCounters.deferred_other_av, &RunCounters.quarantined,
                          &RunCounters.throttle_ms}) {
      counter->store(0);
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder name joins the suite and test names, as in
    // kav-SwappedPathTest-ARestoreNeverOverwritesAndStillPutsTheFileBack, so each test has a
    // folder of its own.
    drive_c_ = std::filesystem::temp_directory_path() /
               ("kav-" + std::string(info->test_suite_name()) + "-" + info->name());
    // Clears anything left by an earlier run whose TearDown never ran, so every test starts on an
    // empty drive.
    std::filesystem::remove_all(drive_c_);
    std::filesystem::create_directories(drive_c_);
    standin::MapDrive(L'C', drive_c_.string());
  }

  void TearDown() override {
    // Uses the error_code overload, so a folder that cannot be removed does not throw out of
    // TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(drive_c_, ignored);
  }

  // Clears AppRunning once the given number of sleeps have passed.
  static void StopAfterSleeps(int sleeps) {
    // The count sits in a shared_ptr because the callback holds a copy of the lambda, and that
    // copy must keep counting. With sleeps = 3, the third sleep clears AppRunning, and any later
    // sleeps leave it false.
    auto count = std::make_shared<int>(0);
    standin::OnSleep([count, sleeps](uint64_t) {
      if (++*count >= sleeps) AppRunning.store(false);
    });
  }

  // Writes a file on drive C: by its Windows path, creating its folders.
  std::wstring PutFile(const std::wstring& windows_path, const std::string& bytes) {
    const std::filesystem::path host = standin::HostPath(windows_path);
    std::filesystem::create_directories(host.parent_path());
    // Binary mode keeps "\r\n" exactly as given. Returning the path lets a test write a file and
    // name it in one line.
    std::ofstream(host, std::ios::binary) << bytes;
    return windows_path;
  }

  std::string HostBytes(const std::wstring& windows_path) {
    // A missing file leaves the stream failed, so the result is an empty string rather than an
    // error.
    std::ifstream in(standin::HostPath(windows_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path drive_c_;
};
