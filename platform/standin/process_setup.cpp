/*
 * Answers process start-up and identity calls from the shared machine. Setup steps such as
 * detaching the console, COM setup and access hardening only add a journal entry. Queries for the
 * instance lock, administrator membership and module path return fields that the standin setters
 * below change. EndProcessNow records the exit code and returns, so tests read the codes
 * afterwards through ProcessEndCodes.
 */
#include "platform/process_setup.h"

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace platform {

void DetachConsole() { standin::Note("DetachConsole"); }

void SetAppIdentity(const wchar_t* app_id) { standin::Note("SetAppIdentity " + standin::Narrow(app_id)); }

InstanceLock AcquireInstanceMutex(const wchar_t* name) {
  // The name is journaled before the lock is taken, because Note takes the machine lock itself and
  // std::mutex is not recursive.
  standin::Note("AcquireInstanceMutex " + standin::Narrow(name));
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  return standin::TheMachine().instance_lock;
}

// Succeeds only after a test has marked the holder of the single-instance name as gone.
bool TakeOverInstanceMutex() {
  standin::Note("TakeOverInstanceMutex");
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  return standin::TheMachine().instance_mutex_freed;
}

bool InstanceWindowOfThisProgram() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  return standin::TheMachine().instance_window;
}

void HardenProcessAccess() { standin::Note("HardenProcessAccess"); }

void ComInit() { standin::Note("ComInit"); }

void ComUninit() { standin::Note("ComUninit"); }

std::wstring ModuleFilePath() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  return standin::TheMachine().module_path;
}

bool IsAdministratorsMember() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  return standin::TheMachine().administrator;
}

void EndProcessNow(uint32_t exit_code) {
  standin::Note("EndProcess " + std::to_string(exit_code));
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  // The process keeps running. Each call adds one code, so repeated calls are all recorded.
  standin::TheMachine().process_end_codes.push_back(exit_code);
}

}  // namespace platform

namespace standin {

void SetAdministrator(bool member) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().administrator = member;
}

std::vector<uint32_t> ProcessEndCodes() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().process_end_codes;
}

void SetInstanceWindow(bool running) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().instance_window = running;
}

void SetInstanceMutexFreed(bool freed) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().instance_mutex_freed = freed;
}

void SetModuleFilePath(const std::wstring& path) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().module_path = path;
}

}  // namespace standin
