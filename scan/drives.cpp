/*
 * Walks the file trees of the computer's drives and scans the drives that appear later.
 * ScanAllDrives goes through the letters A to Z in order and walks each letter that is present and
 * removable, fixed or a RAM disk, until the app stops or the caller's stop flag is set.
 * WatchForNewDisks compares the drive mask every two seconds and starts a one-shot ScanNewDisk for
 * each eligible letter that has appeared since the last look.
 */
#include "scan/drives.h"

#include <exception>

#include "app/core/activity_log.h"
#include "app/core/guarded_step.h"
#include "app/core/runtime_state.h"
#include "app/core/scan_state.h"
#include "platform/drives.h"
#include "scan/folder_walk.h"

namespace {
constexpr int kLetters = 26;
constexpr uint64_t kDiskPollMs = 2000;
}  // namespace

std::wstring DriveRoot(int letter_index) {
  // Index 0 gives "A:\", 2 gives "C:\"; only 0 to 25 name a letter.
  return std::wstring(1, static_cast<wchar_t>(L'A' + letter_index)) + L":\\";
}

bool IsEligibleDrive(const std::wstring& root) {
  const uint32_t type = platform::DriveTypeOf(root);
  return type == platform::kDriveRemovable || type == platform::kDriveFixed || type == platform::kDriveRamDisk;
}

void ScanAllDrives(const std::atomic<bool>* stop) {
  const uint32_t mask = platform::LogicalDriveMask();
  for (int letter = 0; letter < kLetters; ++letter) {
    if (!AppRunning.load() || (stop != nullptr && stop->load())) return;
    const std::wstring root = DriveRoot(letter);
    // Bit n of the mask stands for letter n: mask 0b101 has A: and C:.
    if (!(mask & (1u << letter)) || !IsEligibleDrive(root)) continue;
    if (!platform::VolumeIsReady(root)) {
      AppendActivity(L"[SCAN] Drive not ready, skipped: " + root);
      continue;
    }
    AppendActivity(L"[SCAN] Whole-disk pass: " + root);
    try {
      // A false return means the walk was stopped, so the whole pass ends there, while an
      // exception skips only this drive.
      if (!ScanFolderTree(root, stop)) {
        AppendActivity(L"[SCAN] Whole-disk pass stopped before the end: " + root);
        return;
      }
    } catch (...) {
      AppendActivity(L"[SCAN] Drive skipped after error: " + root);  // costs this drive only
    }
  }
}

void WatchForNewDisks() {
  uint32_t mask = platform::LogicalDriveMask();
  while (AppRunning.load()) {
    SleepForPeriod(kDiskPollMs);
    if (!AppRunning.load()) return;
    const uint32_t now = platform::LogicalDriveMask();
    // Only bits set now and clear at the last look: mask 0b0100 and now 0b1100 give 0b1000, which
    // is D:. A drive removed since then adds nothing.
    const uint32_t added = now & ~mask;
    for (int letter = 0; letter < kLetters; ++letter) {
      const std::wstring root = DriveRoot(letter);
      if ((added & (1u << letter)) && IsEligibleDrive(root)) {
        // The root is captured by value, since the scan may run after this loop has moved on.
        StartOneShot(L"new-disk", [root] { ScanNewDisk(root); });
      }
    }
    mask = now;  // a drive removed and inserted again counts as new once more
  }
}

void ScanNewDisk(const std::wstring& root) {
  AppendActivity(L"[DISK] New volume detected, scanning: " + root);
  ThreatState.store(0);
  UpdateStatus(L"New disk connected \u2014 scanning it.", L"");
  if (ScanFolderTree(root, nullptr)) {
    AppendActivity(L"[DISK] Finished new-disk scan: " + root);
  } else {
    AppendActivity(L"[DISK] New-disk scan stopped before the end: " + root);
  }
}
