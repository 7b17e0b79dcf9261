/*
 * Stands in for the processor and GPU usage queries with flags and values in the shared machine
 * state. Opening succeeds only when the test allows it, and then counts one priming collection.
 * Collect and the reads work until close clears the open flag. The GPU counter exists only once a
 * test has set its percentage.
 */
#include "platform/cpu.h"

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace platform {

bool CpuQueryOpen() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  auto& machine = standin::TheMachine();
  machine.journal.push_back("CpuQueryOpen");
  machine.cpu_query_open = machine.cpu_query_works;
  // With the query open, one open plus two collects leaves cpu_collections at 3.
  if (machine.cpu_query_open) ++machine.cpu_collections;  // the priming collection
  return machine.cpu_query_open;
}

bool CpuQueryCollect() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  auto& machine = standin::TheMachine();
  if (!machine.cpu_query_open) return false;
  ++machine.cpu_collections;
  return true;
}

bool CpuQueryRead(double& percent) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  // The percentage is written even while the query is closed; only the return value says whether
  // it counts.
  percent = standin::TheMachine().cpu_percent;
  return standin::TheMachine().cpu_query_open;
}

bool GpuQueryRead(double& percent) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  const auto& machine = standin::TheMachine();
  if (!machine.cpu_query_open || !machine.gpu_counter) return false;
  percent = machine.gpu_percent;
  return true;
}

void CpuQueryClose() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  standin::TheMachine().journal.push_back("CpuQueryClose");
  standin::TheMachine().cpu_query_open = false;
}

}  // namespace platform

namespace standin {

void SetGpuPercent(double percent) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().gpu_counter = true;
  TheMachine().gpu_percent = percent;
}

}  // namespace standin
