/*
 * Reports the operating-system build number and the workstation flag from machine fields that
 * tests set.
 */
#include "platform/os_version.h"

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace platform {

uint32_t OsBuildNumber() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  return standin::TheMachine().os_build;
}

bool OsIsWorkstation() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  return standin::TheMachine().os_workstation;
}

}  // namespace platform
