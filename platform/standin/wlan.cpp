/*
 * Models a wireless adapter as an availability flag plus one connected profile name. Tests set it
 * with SetWlan, and WlanDisconnectFirstConnected clears the profile and counts disconnects.
 * RunNetshWlan parses a netsh command line to connect or disconnect the same state.
 */
#include "platform/wlan.h"

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace standin {

void SetWlan(bool available, const std::wstring& connected_profile) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().wlan_available = available;
  TheMachine().wlan_profile = connected_profile;
}

int WlanDisconnects() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().wlan_disconnects;
}

std::wstring WlanConnectedProfile() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().wlan_profile;
}

void RunNetshWlan(const std::wstring& command_line) {
  // The program path must end in netsh.exe followed by a closing quote and a space; everything
  // after that is the argument text.
  static const std::wstring kNetsh = L"\\netsh.exe\" ";
  const std::size_t program_end = command_line.find(kNetsh);
  if (program_end == std::wstring::npos) return;
  const std::wstring arguments = command_line.substr(program_end + kNetsh.size());
  static const std::wstring kConnect = L"wlan connect name=\"";
  std::lock_guard<std::mutex> hold(MachineLock());
  auto& machine = TheMachine();
  // Only exact argument text is understood: wlan disconnect clears the profile, and wlan connect
  // name="Home" sets it to Home; name="" sets an empty profile, and anything else changes nothing.
  if (arguments == L"wlan disconnect") {
    machine.wlan_profile.clear();
  } else if (arguments.rfind(kConnect, 0) == 0 && arguments.size() > kConnect.size() && arguments.back() == L'"') {
    machine.wlan_profile = arguments.substr(kConnect.size(), arguments.size() - kConnect.size() - 1);
  }
}

}  // namespace standin

namespace platform {

bool WlanDisconnectFirstConnected(std::wstring& profile, std::wstring& interface_guid) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  auto& machine = standin::TheMachine();
  // An unavailable adapter fails; an available one with no profile succeeds with both outputs
  // cleared and no disconnect counted.
  if (!machine.wlan_available) return false;
  profile.clear();
  interface_guid.clear();
  if (machine.wlan_profile.empty()) return true;
  profile = machine.wlan_profile;
  // The interface GUID reported is always this fixed string.
  interface_guid = L"{00000000-0000-0000-0000-00000000000a}";
  machine.wlan_profile.clear();
  ++machine.wlan_disconnects;
  return true;
}

bool WlanOpenAndClose() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  return standin::TheMachine().wlan_available;
}

}  // namespace platform
