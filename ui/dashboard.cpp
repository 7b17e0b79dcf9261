/*
 * Draws the full-window dashboard each frame and keeps the scan overlay in line with the scan. A
 * watchdog takes a stalled or over-long scan off screen, the overlay fade eases toward shown or
 * hidden, and the three columns dim as the overlay comes in. While the terms page, the VPN panel
 * or the quarantine screen is open, it replaces the whole dashboard, and the watchdog and
 * animation do not run that frame. State is shared through scan_state's atomics and
 * dashboard_state's plain globals.
 */
#include "ui/dashboard.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/core/activity_log.h"
#include "app/core/data_dir.h"
#include "app/core/scan_state.h"
#include "platform/clock.h"
#include "ui/actions.h"
#include "ui/dashboard_columns.h"
#include "ui/dashboard_state.h"
#include "ui/dashboard_style.h"
#include "ui/quarantine_screen.h"
#include "ui/scan_overlay.h"
#include "ui/terms_page.h"
#include "ui/vpn_panel.h"

namespace {
// Progress that stays within 0.004 of its last recorded value for this many milliseconds counts as
// stalled.
constexpr uint64_t kStallMs = 5000;
// Longest time a visible scan may stay on screen, counted from ScanStartTick.
constexpr uint64_t kVisibleScanLimitMs = 60000;

// Ends the display of a scan; the scan thread itself may go on.
void TakeScanOffScreen() {
  // Setting progress to 1 lets ShownProgress ease to a full bar while the overlay fades out.
  ScanProgress.store(1.0f);
  ScanActive.store(false);
  OverlayShown.store(false);
}

void DrawMainColumns() {
  const float available = ImGui::GetContentRegionAvail().x;
  // For example, a 1000-pixel row gives 200, a 600-pixel row gives 180 (120 raised to the
  // minimum), and a 2000-pixel row gives 280.
  const float rail_width = std::clamp(0.2f * available, 180.0f, 280.0f);
  ImGui::BeginChild("rail", ImVec2(rail_width, 0), true);
  DrawRail();
  ImGui::EndChild();

  ImGui::SameLine();
  // Measured against the whole row, not what the rail left over.
  const float hero_width = std::max(260.0f, 0.42f * available);
  ImGui::BeginChild("hero", ImVec2(hero_width, 0), true);
  DrawHero();
  ImGui::EndChild();

  ImGui::SameLine();
  // A width of 0 takes whatever the rail and hero left.
  ImGui::BeginChild("actions", ImVec2(0, 0), true);
  DrawActions();
  ImGui::EndChild();
}

void DrawRestartPrompt() {
  if (!RestartPromptPending.load()) return;
  // OpenPopup is called every frame while the flag is set; a popup that is already open simply
  // stays open.
  ImGui::OpenPopup("Restart to finish");
  // When the modal is not shown this frame there is nothing to end, so EndPopup is skipped.
  if (!ImGui::BeginPopupModal("Restart to finish", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (BootFilesIntact.load()) {
    ImGui::TextUnformatted("The threat was moved to quarantine.");
    ImGui::TextUnformatted("Boot files look intact.");
    ImGui::TextUnformatted("Restart to finish removing anything still in memory?");
    if (ImGui::Button("Restart now", ImVec2(140, 36))) {
      // Every button clears the pending flag before closing; otherwise the next frame's OpenPopup
      // would bring the card back.
      RestartPromptPending.store(false);
      ImGui::CloseCurrentPopup();
      RestartNowAction();
    }
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(140, 36))) {
      RestartPromptPending.store(false);
      ImGui::CloseCurrentPopup();
    }
  } else {
    // Incomplete boot files: a normal restart might not come back, so the card leads
    // to Windows Recovery instead.
    ImGui::TextUnformatted("Boot files look incomplete.");
    ImGui::TextUnformatted("A normal restart may not finish cleanup.");
    ImGui::TextUnformatted("Use Windows Recovery instead.");
    if (ImGui::Button("Open Recovery", ImVec2(160, 36))) {
      RestartPromptPending.store(false);
      ImGui::CloseCurrentPopup();
      OpenRecoveryAction();
    }
    ImGui::SameLine();
    if (ImGui::Button("Close", ImVec2(120, 36))) {
      RestartPromptPending.store(false);
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::EndPopup();
}
}  // namespace

void RunScanWatchdog(uint64_t now) {
  if (!ScanActive.load()) return;
  // Progress is held at 5% or more. Starting from the zero that BeginVisibleScan records, this
  // first raise counts as movement, so the stall timer starts on this frame.
  if (ScanProgress.load() < 0.05f) ScanProgress.store(0.05f);
  if (std::fabs(ScanProgress.load() - LastProgress) <= 0.004f) {
    // A tick of zero means no movement has been recorded yet. Once the scan is taken off screen,
    // ScanActive is false and the watchdog returns early on later frames.
    if (LastProgressTick != 0 && now - LastProgressTick >= kStallMs) {
      TakeScanOffScreen();
      AppendActivity(L"[SCAN] Progress stalled \u2014 finished the screen. Scan continues in the background.");
    }
  } else {
    LastProgress = ScanProgress.load();
    LastProgressTick = now;
  }
  // For example, a scan started at tick 10000 is stopped at the first frame at or after tick
  // 70000, even if it stalled earlier that same frame.
  if (ScanStartTick != 0 && now - ScanStartTick >= kVisibleScanLimitMs) {
    // Only the quick and deep scans' walks heed it; new-disk scans and the disinfection pass go on.
    ScanStopRequested.store(true);
    TakeScanOffScreen();
    AppendActivity(L"[SCAN] Stopped after 1 minute. Remaining folders skipped.");
  }
}

void AnimateOverlay() {
  float fade = OverlayFade.load();
  // Each frame closes 10% of the gap to the target: 0, 0.1, 0.19 and so on. Shown progress closes
  // 8% per frame, and the snaps let the fade reach exactly 0 or 1.
  fade += ((OverlayShown.load() ? 1.0f : 0.0f) - fade) * 0.1f;
  ShownProgress += (ScanProgress.load() - ShownProgress) * 0.08f;
  if (fade < 0.002f) fade = 0.0f;
  if (fade > 0.998f) fade = 1.0f;
  OverlayFade.store(fade);
}

void DrawDashboard() {
  ApplyDashboardStyle();
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoCollapse;
  ImGui::Begin("Kestrune", nullptr, flags);
  if (TermsPending.load()) {
    DrawTermsPage();
    ImGui::End();
    return;
  }
  if (VpnPanelOpen) {
    DrawVpnPanel();
    ImGui::End();
    return;
  }
  if (QuarantineScreenOpen) {
    DrawQuarantineScreen();
    ImGui::End();
    return;
  }

  RunScanWatchdog(platform::TickCount64());
  AnimateOverlay();

  const ImVec2 position = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const float fade = OverlayFade.load();
  // Between fades of 0.02 and 0.92, both the overlay and the dimmed columns are drawn. At 0.92 the
  // columns' alpha is 1 − 0.85 × 0.92 ≈ 0.22.
  if (fade > 0.02f) DrawScanOverlay(position.x, position.y, size.x, size.y);
  if (fade <= 0.92f) {
    // Putting the cursor back at the window padding makes the columns start at the top-left
    // whatever the overlay drew.
    ImGui::SetCursorPos(ImGui::GetStyle().WindowPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f - 0.85f * fade);
    DrawMainColumns();
    ImGui::PopStyleVar();
    // The restart card appears only while the columns are drawn, so it waits until the overlay has
    // mostly faded.
    DrawRestartPrompt();
  }
  ImGui::End();
}
