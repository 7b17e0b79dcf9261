/*
 * Carries out window and tray events: hiding to the tray, showing again, a tray quick scan, and
 * the user's exit, which stops workers, removes the icon, writes a token file and destroys the
 * window.
 */
#include "ui/window_events.h"

#include "app/core/activity_log.h"
#include "app/core/data_dir.h"
#include "app/core/runtime_state.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "ui/actions.h"

void HideToTray() {
  platform::GuiHideWindow();
  platform::TrayAddIcon();
  UiVisible.store(false);
  AppendActivity(L"[TRAY] Window hidden. Low-power watch mode.");
}

void ShowFromTray() {
  UiVisible.store(true);
  platform::GuiRestoreWindow();
}

void UserExit() {
  StopAllWorkers();
  platform::TrayRemoveIcon();
  // The token is written only when the data folder is known, and the result of the write is not
  // checked.
  if (!DataDir.empty()) platform::WriteFileBytes(DataDir + L"\\user_shutdown.token", "PERMITTED_CLOSE");
  platform::GuiDestroyWindow();
}

void HandleGuiEvent(platform::GuiEvent event) {
  switch (event) {
    case platform::GuiEvent::HideToTray:
      HideToTray();
      break;
    case platform::GuiEvent::ShowFromTray:
      ShowFromTray();
      break;
    case platform::GuiEvent::TrayQuickScan:
      TrayQuickScanAction();
      break;
    case platform::GuiEvent::TrayExit:
      UserExit();
      break;
    case platform::GuiEvent::TrayIconAddedAgain:
      AppendActivity(L"[TRAY] The taskbar was restarted \u2014 icon added again.");
      break;
  }
}
