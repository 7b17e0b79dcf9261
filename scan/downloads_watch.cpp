#include "scan/downloads_watch.h"

#include "app/core/activity_log.h"
#include "app/core/cpu_sampler.h"
#include "app/core/guarded_step.h"
#include "app/core/run_counters.h"
#include "app/core/runtime_state.h"
#include "app/core/throttle.h"
#include "engine/path_classes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/shell_folders.h"
#include "scan/download_queue.h"
#include "scan/file_scan.h"

namespace {
constexpr float kHoldCpuPercent = 85.0f;
constexpr uint32_t kHoldStepMs = 160;
constexpr uint64_t kFailedWaitPauseMs = 1000;
// A program that keeps the processor busy (a miner) must not hold downloads off
// the scan for as long as it runs.
constexpr uint64_t kLongestHoldMs = 5000;
// The back-off by load is paid once a second of judging, not once per file, so that
// a burst is not held up by it.
constexpr uint64_t kBackOffEveryMs = 1000;
constexpr uint64_t kReopenPauseMs = 1000;

bool IsHandledAction(uint32_t action) {
  return action == platform::kChangeAdded || action == platform::kChangeModified ||
         action == platform::kChangeRenamedNewName;
}

// One watch of the Downloads folder: what waits to be judged and how judging is held.
struct DownloadsWatch {
  std::wstring folder;
  DownloadQueue queue;
  bool list_folder = false;
  bool overflowed = false;  // why the folder is listed: a burst too large for the buffer
  bool list_when_empty = false;  // a look cut short by a full queue goes on when it is empty
  bool last_wait_failed = false;
  bool held = false;
  uint64_t held_since = 0;
  bool said_busy = false;
  uint64_t last_back_off = 0;
  bool backed_off = false;
};

void QueueChange(DownloadsWatch& watch, const std::wstring& path, uint64_t now) {
  if (!NoteDownloadChange(watch.queue, path, now)) watch.list_folder = watch.overflowed = true;
}

// Changes that could not be read are found in the folder itself: every file whose
// stamp differs from the scan index waits its settle delay like a reported change.
// An overflow says so; a failed wait and a new watch after the folder was away
// have their own lines or are retried quietly.
void QueueChangedFiles(DownloadsWatch& watch) {
  const bool overflowed = watch.overflowed;
  watch.list_folder = watch.list_when_empty = watch.overflowed = false;
  const uint64_t now = platform::TickCount64();
  std::size_t queued = 0;
  const uint32_t error = platform::VisitFolder(watch.folder, [&](const platform::FolderEntry& entry) {
    if (entry.is_directory || !AppRunning.load()) return AppRunning.load();
    const std::wstring path = watch.folder + L"\\" + entry.name;
    if (IsUnchangedSinceLastScan(path)) return true;
    if (!NoteDownloadChange(watch.queue, path, now)) {
      // The queue is full: the folder is gone through again once it has been judged.
      watch.list_folder = watch.list_when_empty = true;
      return false;
    }
    ++queued;
    return true;
  });
  if (!overflowed) return;
  std::wstring line = L"[DOWNLOAD] Changes came faster than they could be read \u2014 checked the folder, " +
                      std::to_wstring(queued) + L" files to scan: " + watch.folder;
  if (error != 0) line += L" (listing ended with error " + std::to_wstring(error) + L")";
  AppendActivity(line);
}

void NoteBatch(DownloadsWatch& watch, const platform::FolderChangeBatch& batch) {
  if (batch.timed_out) return;
  if (!batch.ok) {
    // Retried at once; a wait that keeps failing is retried once a second rather
    // than in a busy loop. What it missed is found in the folder.
    if (watch.last_wait_failed && AppRunning.load()) SleepForPeriod(kFailedWaitPauseMs);
    watch.last_wait_failed = true;
    watch.list_folder = true;
    return;
  }
  watch.last_wait_failed = false;
  if (batch.records.empty()) {
    watch.list_folder = watch.overflowed = true;  // the buffer overflowed
    return;
  }
  const uint64_t now = platform::TickCount64();
  for (const auto& change : batch.records) {
    if (IsHandledAction(change.action)) QueueChange(watch, watch.folder + L"\\" + change.name, now);
  }
}

// True while judging should wait for the processor: at 85 % or more, for 5 s at most
// from when the wait began.
bool HoldForBusyMachine(DownloadsWatch& watch, uint64_t now, const std::wstring& next) {
  SampleCpu();
  if (CpuPercent.load() < kHoldCpuPercent) {
    watch.held = watch.said_busy = false;
    return false;
  }
  if (!watch.held) {
    watch.held = true;
    watch.held_since = now;
  }
  if (now - watch.held_since < kLongestHoldMs) {
    RunCounters.throttle_ms.fetch_add(kHoldStepMs);
    return true;
  }
  if (!watch.said_busy) {
    AppendActivity(L"[DOWNLOAD] Machine still busy after 5 s \u2014 scanning anyway: " + next);
    watch.said_busy = true;
  }
  return false;
}

// Judges the next file whose settle delay has passed, and says how long the watch may
// wait for changes before the next one is due.
platform::WatchNext JudgeNextSettled(DownloadsWatch& watch) {
  const uint64_t now = platform::TickCount64();
  const auto until = TimeUntilSettled(watch.queue, now, kDownloadSettleMs);
  if (!until) {
    watch.held = watch.said_busy = false;
    return {};
  }
  if (*until > 0) return {true, static_cast<uint32_t>(*until)};
  if (HoldForBusyMachine(watch, now, watch.queue.changes.front().first)) return {true, kHoldStepMs};
  if (!watch.backed_off || now - watch.last_back_off >= kBackOffEveryMs) {
    ThrottleForCpu();
    watch.backed_off = true;
    watch.last_back_off = platform::TickCount64();
  }
  const auto path = TakeSettledDownload(watch.queue, platform::TickCount64(), kDownloadSettleMs);
  // A partial download is passed over; the browser's rename brings the finished file.
  if (path && IsCompleteFile(*path)) ScanFileStep(*path);
  // Changes that came meanwhile are read before the next file.
  return {true, 0};
}

platform::WatchNext AfterWait(DownloadsWatch& watch, const platform::FolderChangeBatch& batch) {
  if (!AppRunning.load()) return platform::StopWatching();
  NoteBatch(watch, batch);
  if (watch.list_folder && (!watch.list_when_empty || DownloadQueueIsEmpty(watch.queue)) && AppRunning.load()) {
    QueueChangedFiles(watch);
  }
  if (!AppRunning.load()) return platform::StopWatching();
  return JudgeNextSettled(watch);
}

// A watch that ended still owes the files it was told of their judgement: each once
// its delay has passed, by whatever the path leads to then.
void JudgeWhatIsLeft(DownloadsWatch& watch) {
  while (AppRunning.load()) {
    const auto until = TimeUntilSettled(watch.queue, platform::TickCount64(), kDownloadSettleMs);
    if (!until) return;
    if (*until > 0) platform::SleepMs(static_cast<uint32_t>(*until));
    const auto path = TakeSettledDownload(watch.queue, platform::TickCount64(), kDownloadSettleMs);
    if (path && IsCompleteFile(*path)) ScanFileStep(*path);
  }
}

bool FolderIsThere(const std::wstring& folder) {
  try {
    return platform::PathExists(folder);
  } catch (...) {
    return false;
  }
}

// One watch of the folder, for as long as its handle watches the folder at the path.
// A watch begun again after the folder was away starts with a look through it.
platform::WatchEnd WatchOnce(DownloadsWatch& watch) {
  if (watch.list_folder && FolderIsThere(watch.folder)) QueueChangedFiles(watch);
  return platform::WatchFolderChanges(watch.folder, kDownloadsBufferBytes,
                                      [&](const platform::FolderChangeBatch& batch) { return AfterWait(watch, batch); });
}
}  // namespace

void WatchDownloads() {
  std::wstring profile;
  if (!platform::UserProfileFolder(profile)) return;
  DownloadsWatch watch;
  watch.folder = profile + L"\\Downloads";
  bool said_away = false;
  while (AppRunning.load()) {
    const platform::WatchEnd end = WatchOnce(watch);
    if (end == platform::WatchEnd::Stopped) return;
    JudgeWhatIsLeft(watch);
    if (!said_away) {
      AppendActivity(end == platform::WatchEnd::FolderGone
                         ? L"[DOWNLOAD] Downloads folder went away \u2014 watching it again once it is back: " + watch.folder
                         : L"[DOWNLOAD] Downloads folder cannot be watched \u2014 trying again every second: " + watch.folder);
      said_away = true;
    }
    // Once a second, until the folder is there to be opened again.
    bool was_missing = false;
    for (;;) {
      SleepForPeriod(kReopenPauseMs);
      if (!AppRunning.load()) return;
      if (FolderIsThere(watch.folder)) break;
      was_missing = true;
    }
    if (was_missing || end == platform::WatchEnd::FolderGone) {
      AppendActivity(L"[DOWNLOAD] Downloads folder is back \u2014 watching it again: " + watch.folder);
      said_away = false;
    }
    // What changed while it was away is found in the folder.
    watch.queue = DownloadQueue{};
    watch.list_folder = true;
  }
}
