/*
 * Records tray and window calls in the machine journal and flags instead of touching a desktop.
 * Balloons are accepted only while the tray icon flag is set, so TrayAddIcon must come first.
 * Tests read the flags and balloons back and drive the stored GUI handler with SendGuiEvent.
 */
#include "platform/tray.h"

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

namespace platform {

bool TrayAddIcon() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  standin::TheMachine().journal.push_back("TrayAddIcon");
  standin::TheMachine().tray_icon = true;
  return true;
}

void TrayRemoveIcon() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  standin::TheMachine().journal.push_back("TrayRemoveIcon");
  standin::TheMachine().tray_icon = false;
}

bool TrayShowBalloon(const std::wstring& title, const std::wstring& text) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  // After TrayRemoveIcon, or before any TrayAddIcon, balloons are refused and not recorded.
  if (!standin::TheMachine().tray_icon) return false;
  standin::TheMachine().balloons.emplace_back(title, text);
  return true;
}

void GuiRestoreWindow() {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  standin::TheMachine().journal.push_back("RestoreWindow");
  standin::TheMachine().window_visible = true;
}

void GuiSetEventHandler(void (*handler)(GuiEvent)) {
  std::lock_guard<std::mutex> hold(standin::MachineLock());
  // Only the pointer is stored; a null handler makes SendGuiEvent do nothing.
  standin::TheMachine().gui_event_handler = handler;
}

}  // namespace platform

namespace standin {

bool TrayIconShown() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().tray_icon;
}

std::vector<std::pair<std::wstring, std::wstring>> Balloons() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().balloons;
}

bool WindowVisible() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().window_visible;
}

void SendGuiEvent(platform::GuiEvent event) {
  // The handler is copied under the lock and called after release, so a handler that calls back
  // into these functions can take the lock again.
  void (*handler)(platform::GuiEvent) = nullptr;
  {
    std::lock_guard<std::mutex> hold(MachineLock());
    handler = TheMachine().gui_event_handler;
  }
  if (handler) handler(event);
}

}  // namespace standin
