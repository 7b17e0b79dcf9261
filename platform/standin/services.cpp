/*
 * Models the service control manager as a list of services held in machine state.
 * VisitWin32Services copies the list under the lock, then calls the visitor without holding it.
 * Each service is handed a stop callback that relocks the lock and changes the live list. Tests
 * read back which services were stopped, and they can make the run-state query fail.
 */
#include "platform/services.h"

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace standin {

void AddService(const std::wstring& name, const std::wstring& image_path, bool running) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().services.push_back({name, image_path, running});
}

std::vector<std::wstring> StoppedServices() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().stopped_services;
}

void SetServiceManagerOpens(bool opens) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().service_manager_opens = opens;
}

}  // namespace standin

namespace platform {

void VisitWin32Services(
    uint32_t access,
    const std::function<void(const std::wstring& name, const std::wstring& image_path,
                             const std::function<bool()>& stop)>& visit) {
  // The copy lets the visitor call stop, which takes the non-recursive machine lock itself;
  // services added during the visit are not seen.
  std::vector<standin::Machine::Service> services;
  {
    std::lock_guard<std::mutex> hold(standin::MachineLock());
    services = standin::TheMachine().services;
  }
  for (std::size_t i = 0; i < services.size(); ++i) {
    // Services with an empty image path are skipped and never offered to the visitor.
    if (services[i].image_path.empty()) continue;
    const std::wstring name = services[i].name;
    // Captures the name by value, so the callback outlives the copy. It stops the first running
    // service with that name and records it; a second stop of the same service finds nothing
    // running and returns false.
    const auto stop = [access, name] {
      if (!(access & kServiceStop)) return false;  // opened without the right to stop
      std::lock_guard<std::mutex> hold(standin::MachineLock());
      auto& machine = standin::TheMachine();
      for (auto& service : machine.services) {
        if (service.name != name || !service.running) continue;
        service.running = false;
        machine.stopped_services.push_back(name);
        return true;
      }
      return false;
    };
    visit(name, services[i].image_path, stop);
  }
}

bool QueryServiceRunStates(const std::vector<std::wstring>& names, std::vector<ServiceRunState>& states) {
  states.clear();
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  const auto& machine = standin::TheMachine();
  // When the manager cannot open, states stays empty.
  if (!machine.service_manager_opens) return false;
  for (const std::wstring& name : names) {
    ServiceRunState state = ServiceRunState::Unknown;
    for (const auto& service : machine.services) {
      // There is no break, so with duplicate names the last matching service decides the state; a
      // name with no match stays Unknown.
      if (service.name == name) state = service.running ? ServiceRunState::Running : ServiceRunState::NotRunning;
    }
    states.push_back(state);
  }
  return true;
}

}  // namespace platform
