/*
 * Defines the shared run flags with their start values.
 */
#include "app/core/runtime_state.h"

std::atomic<bool> AppRunning{true};
std::condition_variable WorkerWake;
std::atomic<bool> UiVisible{true};
std::atomic<bool> BackgroundStart{false};
std::atomic<bool> AdminMode{false};

// The flag is cleared before notifying, so a waiter woken by this already finds AppRunning false.
void StopAllWorkers() {
  AppRunning.exchange(false);
  WorkerWake.notify_all();
}
