/*
 * Simulates shortcut writing. A shortcut becomes a pipe-separated text record, stored as a file
 * through the verified file functions. Each successful write is also logged in machine state for
 * tests to read.
 */
#include "platform/shortcuts.h"

#include "platform/files.h"
#include "platform/standin/control.h"
#include "platform/standin/machine.h"
#include "platform/verified_files.h"

namespace standin {

std::vector<std::pair<std::wstring, std::wstring>> Shortcuts() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().shortcuts;
}

}  // namespace standin

namespace platform {

bool SetWindowAppIdentity(const std::wstring& app_id) {
  {
    std::lock_guard<std::mutex> hold(standin::MachineLock());
    // Fails when no window exists; the scope releases the lock before Note is called.
    if (!standin::TheMachine().window_exists) return false;
  }
  standin::Note("WindowAppIdentity " + standin::Narrow(app_id));
  return true;
}

bool WriteShortcut(const std::wstring& link_path, const ShortcutContent& content) {
  // Fields are joined with '|', so a target of a.exe with every other field empty gives a.exe|||.
  const std::wstring record = content.target + L"|" + content.working_folder + L"|" + content.description + L"|" + content.app_id;
  const std::string bytes = standin::Narrow(record);
  const Verified replaced = ReplaceVerified(link_path, bytes);
  // An existing file is replaced; only a Missing result leads to creating a new file, and any
  // other outcome fails without logging.
  if (replaced != Verified::Done && !(replaced == Verified::Missing && CreateNewVerified(link_path, bytes) == Verified::Done)) {
    return false;
  }
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  // Each successful write appends, so writing the same link twice leaves two entries.
  standin::TheMachine().shortcuts.emplace_back(link_path, record);
  return true;
}

bool SelectInExplorer(const std::wstring& path) {
  standin::Note("SelectInExplorer " + standin::Narrow(path));
  return true;
}

}  // namespace platform
