/*
 * Holds test-set profile, shell and known folder paths in machine state and returns them through
 * the platform lookups. Each lookup succeeds only for a non-empty stored path, so setting an empty
 * string acts like never setting one.
 */
#include "platform/shell_folders.h"

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace standin {

void SetProfileFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().profile_folder = folder;
}

void SetShellFolder(platform::ShellFolder which, const std::wstring& folder) {
  std::lock_guard<std::mutex> hold(MachineLock());
  // Folders are keyed by the enum's integer value, and setting one again overwrites the earlier
  // path.
  TheMachine().shell_folders[static_cast<int>(which)] = folder;
}

void SetKnownFolder(platform::KnownFolder which, const std::wstring& folder) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().known_folders[static_cast<int>(which)] = folder;
}

}  // namespace standin

namespace platform {

bool UserProfileFolder(std::wstring& folder) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  const std::wstring& profile = standin::TheMachine().profile_folder;
  if (profile.empty()) return false;
  folder = profile;
  return true;
}

bool ShellFolderPath(ShellFolder which, std::wstring& folder) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  const auto& folders = standin::TheMachine().shell_folders;
  const auto found = folders.find(static_cast<int>(which));
  // A missing entry and an empty one both fail and leave the output parameter unchanged.
  if (found == folders.end() || found->second.empty()) return false;
  folder = found->second;
  return true;
}

bool KnownFolderPath(KnownFolder which, std::wstring& folder) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  const auto& folders = standin::TheMachine().known_folders;
  const auto found = folders.find(static_cast<int>(which));
  // Same rule as ShellFolderPath: absent or empty fails with folder untouched.
  if (found == folders.end() || found->second.empty()) return false;
  folder = found->second;
  return true;
}

}  // namespace platform
