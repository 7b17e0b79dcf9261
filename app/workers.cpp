/*
 * Defines and starts the program's long-lived background workers, each on a detached thread that
 * runs its job through RetryingStep. The loops defined here sleep first or run first, and they
 * stop once AppRunning is cleared. The integrity pulse and the process watch take their periods
 * from whether the window is visible; the pulse also uses CPU load. A flag lets the workers start
 * once per process, unless the test reset clears it.
 */
#include "app/workers.h"

#include <atomic>

#include "app/core/activity_log.h"
#include "app/core/cpu_sampler.h"
#include "app/core/os_profile.h"
#include "app/core/runtime_state.h"
#include "app/core/scan_state.h"
#include "app/core/telemetry.h"
#include "app/core/throttle.h"
#include "engine/scan_index.h"
#include "inspect/process_watch.h"
#include "inspect/server_guard.h"
#include "platform/threads.h"
#include "response/threat_manager.h"
#include "scan/downloads_watch.h"
#include "scan/drives.h"
#include "upkeep/integrity.h"

const wchar_t* const kEngineActiveLine = L"[SYSTEM] Kestrune 2.0 heuristic engine active (no signatures).";

namespace {
constexpr uint64_t kSecond = 1000;
// Set by the first StartLongLivedWorkers call; because exchange both reads and sets the flag, a
// second call returns at once, even from another thread.
std::atomic<bool> g_started{false};

// Sleeps first, then runs the pass, until AppRunning is cleared.
void SleepThenRun(uint64_t period_ms, void (*pass)()) {
  for (;;) {
    SleepForPeriod(period_ms);
    if (!AppRunning.load()) return;
    pass();
  }
}

void IntegrityLearner() { SleepThenRun(120 * kSecond, RunIntegrityCheck); }
void HashReload() { SleepThenRun(600 * kSecond, RunIntegrityCheck); }

void AiManager() {
  SleepThenRun(15 * kSecond, [] {
    RunGuarded(L"ai-manager", [] {
      if (!ScanActive.load()) DecideBatch();
    });
  });
}

void IntegrityPulse() {
  for (;;) {
    SleepForPeriod(IntegrityPulsePeriodMs(UiVisible.load(), CpuPercent.load()));
    if (!AppRunning.load()) return;
    ThrottleForCpu();
    RunIntegrityCheck();
    WriteRunCounters(false);
    SaveScanIndex();
  }
}

void ProcWatch() {
  // Unlike SleepThenRun, the first scan runs at once, and AppRunning is checked only after each
  // sleep.
  do {
    RunGuarded(L"monitor-proc", ScanStealthProcesses);
    SleepForPeriod(ProcWatchPeriodMs(UiVisible.load()));
  } while (AppRunning.load());
}
}  // namespace

uint64_t IntegrityPulsePeriodMs(bool ui_visible, float cpu_percent) {
  // Example: visible at 90% CPU the wait is 65 s, and hidden at 40% it is 90 s; exactly 85% counts
  // as busy.
  const bool busy = cpu_percent >= 85.0f;
  if (ui_visible) return (busy ? 65 : 20) * kSecond;
  return (busy ? 135 : 90) * kSecond;
}

uint64_t ProcWatchPeriodMs(bool ui_visible) { return (ui_visible ? 20 : 60) * kSecond; }

std::vector<WorkerSpec> LongLivedWorkers() {
  std::vector<WorkerSpec> workers = {
      {L"q-worker-a", IsolationWorkerJob},   {L"q-worker-b", IsolationWorkerJob},
      {L"integrity-learner", IntegrityLearner}, {L"hash-reload", HashReload},
      {L"ai-manager", AiManager},            {L"downloads-watch", WatchDownloads},
      {L"disk-watch", WatchForNewDisks},            {L"integrity-pulse", IntegrityPulse},
  };
  if (OsProfile.OsClass == kOsServer) workers.push_back({L"server-guard", ServerGuardLoop});
  workers.push_back({L"proc-watch", ProcWatch});
  return workers;
}

void StartLongLivedWorkers() {
  if (g_started.exchange(true)) return;
  for (auto& worker : LongLivedWorkers()) {
    // A thread that cannot be started costs this worker only, as a fault of its step.
    RunGuarded(worker.name, [&worker] {
      // The thread's lambda captures worker by value, because the vector returned by
      // LongLivedWorkers is gone once this loop ends.
      platform::StartDetachedThread(worker.name, [worker] { RetryingStep(worker.name, worker.job); });
    });
  }
}

void ResetWorkersForTest() { g_started.store(false); }
