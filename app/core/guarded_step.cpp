/*
 * Runs named jobs so that an exception becomes one activity line instead of ending the thread.
 * RunGuarded is the base: RetryingStep loops it with delays while AppRunning holds. StartOneShot
 * uses it both around starting a detached thread and inside that thread.
 */
#include "app/core/guarded_step.h"

#include <cstdint>
#include <exception>
#include <limits>

#include "app/core/activity_log.h"
#include "app/core/runtime_state.h"
#include "app/core/wide.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace {
constexpr uint64_t kRetryDelayMs = 2000;
constexpr uint64_t kPauseMs = 30000;
constexpr int kFaultsBeforePause = 50;
}  // namespace

bool RunGuarded(const std::wstring& name, const Job& job) {
  try {
    job();
    return true;
  } catch (const std::exception& e) {
    // The line is built and appended inside its own try, so a failure there still leaves
    // RunGuarded returning false rather than throwing.
    try {
      AppendActivity(L"[FAULT] " + name + L" recovered: " + WidenBytes(e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      AppendActivity(L"[FAULT] " + name + L" recovered from unknown failure.");
    } catch (...) {
    }
  }
  return false;
}

uint64_t DeadlineAfterMs(uint64_t period_ms) {
  const uint64_t now = platform::SteadyNowMs();
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  // Saturates rather than wraps: with now 1000 and a period of the maximum, the result is the
  // maximum instead of 999.
  return period_ms > max - now ? max : now + period_ms;
}

void SleepForPeriod(uint64_t period_ms) { platform::SleepUntilSteady(DeadlineAfterMs(period_ms)); }

void RetryingStep(const std::wstring& name, const Job& job) {
  if (!AppRunning.load()) return;
  int failures = 0;
  for (;;) {
    const bool ok = RunGuarded(name, job);
    if (!AppRunning.load() || ok) return;
    ++failures;
    // Failures 1 to 50 in a row each wait 2 s; the 51st pauses 30 s and starts the count again.
    if (failures > kFaultsBeforePause) {
      AppendActivity(L"[FAULT] " + name + L" paused after repeated failures.");
      SleepForPeriod(kPauseMs);
      failures = 0;
    } else {
      SleepForPeriod(kRetryDelayMs);
    }
    // Tested again after the sleep, so a stop during the wait ends the loop before the job runs
    // once more.
    if (!AppRunning.load()) return;
  }
}

bool StartOneShot(const std::wstring& name, Job job) {
  // A thread that cannot be started is a fault of its step, never an end of the process.
  return RunGuarded(name, [&] {
    // The thread's closure holds its own name and the moved job, since the references into this
    // frame end when StartOneShot returns.
    platform::StartDetachedThread(name, [name, job = std::move(job)] { RunGuarded(name, job); });
  });
}
