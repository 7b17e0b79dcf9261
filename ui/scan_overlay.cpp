/*
 * Draws the scan overlay in the current window at the given origin and size: a close button, the
 * shield emblem filled to ShownProgress, status lines and a tray button, all under the alpha that
 * OverlayFade holds.
 */
#include "ui/scan_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/core/scan_state.h"
#include "ui/dashboard_state.h"
#include "ui/shield_emblem.h"
#include "ui/window_events.h"

void DrawScanOverlay(float x, float y, float width, float height) {
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, OverlayFade.load());

  ImGui::SetCursorPos(ImVec2(width - 56, 12));
  if (ImGui::Button("X##scanback", ImVec2(40, 40))) {
    OverlayShown.store(false);
    // Closing after a scan has ended resets progress and threat state, so the next overlay starts
    // at zero; during a scan they are kept.
    if (!ScanActive.load()) {
      ScanProgress.store(0.0f);
      ThreatState.store(0);
      ShownProgress = 0.0f;
    }
  }

  // For example, a 600 by 400 area gives 0.28 × 400 = 112, which is raised to the floor of 120.
  const float r = std::clamp(0.28f * std::min(width, height), 120.0f, 220.0f);
  DrawShieldEmblem(ImGui::GetWindowDrawList(), x + 0.5f * width, y + 0.38f * height, r, ShownProgress);

  ImGui::SetCursorPos(ImVec2(0.5f * width - 180, 0.66f * height));
  ImGui::PushTextWrapPos(0.5f * width + 180);
  ImGui::TextUnformatted(ScanActive.load() ? "Scanning this device" : "Scan complete");
  ImGui::SetCursorPosX(0.5f * width - 180);
  ImGui::TextUnformatted(StatusWord());
  ImGui::SetCursorPosX(0.5f * width - 180);
  ImGui::Text("Progress  %d%%", static_cast<int>(std::lround(ShownProgress * 100.0f)));
  ImGui::PopTextWrapPos();

  ImGui::SetCursorPos(ImVec2(0.5f * width - 90, 0.84f * height));
  if (ImGui::Button("Hide to tray", ImVec2(180, 36))) HideToTray();

  ImGui::PopStyleVar();
}
