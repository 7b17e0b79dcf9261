/*
 * Keeps the newest event id for each log name in the shared machine state; SetNewestEvent
 * overwrites it and NewestEventId reads it under MachineLock.
 */
#include "platform/event_log.h"

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace standin {

void SetNewestEvent(const std::wstring& log_name, uint32_t event_id) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().newest_events[log_name] = event_id;
}

}  // namespace standin

namespace platform {

bool NewestEventId(const std::wstring& log_name, uint32_t& event_id) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  const auto& events = standin::TheMachine().newest_events;
  const auto found = events.find(log_name);
  // An unknown log returns false and leaves event_id unchanged.
  if (found == events.end()) return false;
  event_id = found->second;
  return true;
}

}  // namespace platform
