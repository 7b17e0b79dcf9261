// The frame loop's wake: apart from the window code, since the activity log calls it
// and the console scanner, which has no window, links the log.
#include <windows.h>

#include <atomic>

#include "platform/gui.h"

namespace platform {

namespace {
// Set from the first wake until the loop's wait has taken it: later wakes meanwhile
// need no call into the system (under Wine each is a round trip to its server).
std::atomic<bool> g_wake_pending{false};

// Auto-reset, made on first use and kept for the life of the process, like the
// window: any thread may signal it at any time, up to the process's end.
HANDLE WakeEvent() {
  static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}
}  // namespace

void GuiWake() {
  if (g_wake_pending.exchange(true)) return;
  if (const HANDLE event = WakeEvent()) SetEvent(event);
}

bool GuiWaitForMessagesOrWake(uint32_t timeout_ms) {
  const HANDLE event = WakeEvent();
  // MWMO_INPUTAVAILABLE: a message the pump left queued (it stops after a button
  // press) also ends the wait, not only one that arrives during it.
  const DWORD result = MsgWaitForMultipleObjectsEx(event ? 1 : 0, event ? &event : nullptr, timeout_ms,
                                                   QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  // Cleared after the wait, before the frame reads what the waker changed: a wake
  // that comes later signals again.
  g_wake_pending.store(false);
  return result != WAIT_TIMEOUT;
}

}  // namespace platform
