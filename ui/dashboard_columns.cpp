/*
 * Fills the dashboard's three columns. The rail shows status, admin mode, resource readings and
 * run counters, and holds the tray and quarantine buttons. The hero shows the emblem with the
 * status and threat texts, and the actions column holds the action buttons above the activity log.
 * Every label is read fresh each frame from the shared atomics and from StatusWord and
 * ThreatSentence.
 */
#include "ui/dashboard_columns.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/core/activity_log.h"
#include "app/core/cpu_sampler.h"
#include "app/core/os_profile.h"
#include "app/core/run_counters.h"
#include "app/core/scan_state.h"
#include "app/core/wide.h"
#include "ui/actions.h"
#include "ui/dashboard_state.h"
#include "ui/quarantine_screen.h"
#include "ui/shield_emblem.h"
#include "ui/vpn_panel.h"
#include "ui/window_events.h"
#include "upkeep/admin_mode.h"

namespace {
void Spacer(float height) { ImGui::Dummy(ImVec2(0, height)); }

void DrawActivityList() {
  ImGui::BeginChild("log", ImVec2(0, 0), true);
  // Follow new lines only when the list was at its end before they were added.
  const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
  ForEachActivityLine([](const std::wstring& line) {
    // Activity lines are wide strings; each is converted to UTF-8 and drawn with an explicit end
    // pointer, so its length sets the text drawn.
    const std::string text = ToUtf8(line);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  });
  if (at_end) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
}
}  // namespace

void DrawRail() {
  Spacer(8);
  ImGui::TextUnformatted("Kestrune");
  ImGui::TextDisabled("Protection");
  Spacer(18);
  ImGui::TextDisabled("STATUS");
  ImGui::TextUnformatted(StatusWord());
  Spacer(8);
  ImGui::TextDisabled("ADMIN");
  ImGui::TextUnformatted(AdminMode.load() ? "On" : "Off");
  Spacer(8);
  ImGui::TextDisabled("RESOURCES");
  SampleCpu();
  ImGui::Text("CPU  %.0f%%", CpuPercent.load());
  SampleCpu();
  ImGui::Text("GPU  %.0f%%", GpuPercent.load());
  ImGui::Text("Scan %llu", static_cast<unsigned long long>(RunCounters.scanned.load()));
  ImGui::Text("Skip %llu", static_cast<unsigned long long>(RunCounters.skipped_unchanged.load()));
  ImGui::Text("Wait %llu", static_cast<unsigned long long>(RunCounters.deferred_other_av.load()));
  // Held counts files already held plus isolations still in progress.
  ImGui::Text("Held %d", HeldCount.load() + IsolationInFlight.load());
  Spacer(16);
  // The && skips drawing the button at all while admin mode is on.
  if (!AdminMode.load() && ImGui::Button("Enable Admin", ImVec2(-1, 36))) EnableAdminAction();
  if (ImGui::Button("Hide to tray", ImVec2(-1, 36))) HideToTray();
  if (ImGui::Button("Quarantined", ImVec2(-1, 36))) OpenQuarantineScreen();
}

void DrawHero() {
  const float width = ImGui::GetContentRegionAvail().x;
  // Emblem radius, for example: a width of 400 gives 152, a width of 250 gives 110 (95 raised),
  // and a width of 600 gives 200.
  const float r = std::clamp(0.38f * width, 110.0f, 200.0f);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The hero's emblem is always the calm one: fill level 1 with the check mark.
  DrawShieldEmblem(ImGui::GetWindowDrawList(), top.x + 0.5f * width, top.y + r * 1.15f, r, 1.0f);
  // The emblem's centre sits 1.15 radii below the top, so 2.35 radii covers its lower edge plus a
  // margin of 0.2 radii.
  Spacer(r * 2.35f);
  ImGui::SetCursorPosX(24);
  ImGui::TextUnformatted(StatusWord());
  ImGui::SetCursorPosX(40);
  ImGui::TextDisabled("%s", ThreatSentence());
}

void DrawActions() {
  ImGui::TextUnformatted("Actions");
  ImGui::TextDisabled("Scan, isolate, update");
  Spacer(8);
  const float available = ImGui::GetContentRegionAvail().y;
  // The space kept for the log is 28% of the height, at least 90, plus 70 more; the rest is split
  // into sevenths. For example, 600 pixels gives (600 − 168 − 70) / 7 ≈ 51.7.
  const float height =
      std::clamp((available - std::max(90.0f, 0.28f * available) - 70.0f) / 7.0f, 36.0f, 72.0f);
  const ImVec2 button(-1, height);

  if (ImGui::Button("Quick Scan", button)) QuickScanAction();
  if (ImGui::Button("Full Scan", button)) FullScanAction();
  if (ImGui::Button("Quarantine target", button)) QuarantineTargetAction();
  if (ImGui::Button("Quarantine folder...", button)) QuarantineFolderAction();
  // On a non-workstation profile, a disabled line with the profile text takes the VPN button's
  // place.
  if (!OsProfile.IsWorkstation) {
    ImGui::TextDisabled("VPN off (%s)", OsProfile.OsProfileText);
  } else if (ImGui::Button(VpnConnected ? "VPN  On" : "VPN", button)) {
    VpnPanelOpen = true;
    // Opening the panel always resets its status text.
    VpnStatusText = L"Choose a country";
  }
  if (ImGui::Button("Run disinfection", button)) DisinfectionAction();
  if (ImGui::Button("Check for updates", button)) CheckForUpdatesAction();
  if (ImGui::Button("Pin to taskbar", button)) PinToTaskbarAction();

  Spacer(8);
  ImGui::TextDisabled("ACTIVITY");
  DrawActivityList();
}
