/*
 * Binds each dashboard and tray button to its work. Scans, quarantining the active target, opening
 * recovery and the disinfection pass are each handed to StartOneShot under a step name. Elevation,
 * restart, the admin question, taskbar pinning and the updater launch run directly on the calling
 * thread. Visible scans reset the dashboard's scan state through BeginVisibleScan before their
 * thread is asked for.
 */
#include "ui/actions.h"

#include "app/core/activity_log.h"
#include "app/core/guarded_step.h"
#include "app/core/scan_state.h"
#include "inspect/repair_tools.h"
#include "inspect/restart_advice.h"
#include "platform/dialogs.h"
#include "response/disinfection.h"
#include "response/quarantine_store.h"
#include "response/threat_manager.h"
#include "scan/scans.h"
#include "ui/dashboard_state.h"
#include "ui/taskbar_pin.h"
#include "upkeep/admin_mode.h"
#include "upkeep/logon_start.h"

namespace {
// A visible scan: the overlay's reset, then the scan's own thread. When no thread can
// be had the overlay is taken down again rather than left waiting for a scan.
void StartVisibleScan(const wchar_t* step, void (*scan)()) {
  BeginVisibleScan();
  if (StartOneShot(step, [scan] { RunAsVisibleScan(scan); })) return;
  ScanActive.store(false);
  OverlayShown.store(false);
}
}  // namespace

// The quick, deep and tray scans differ only in step name and scan routine, and the tray entry
// runs the same quick scan as the dashboard button.
void QuickScanAction() { StartVisibleScan(L"quick-scan", RunQuickScan); }
void FullScanAction() { StartVisibleScan(L"deep-scan", RunDeepScan); }
void TrayQuickScanAction() { StartVisibleScan(L"tray-scan", RunQuickScan); }

void QuarantineTargetAction() { StartOneShot(L"disinfect", QuarantineActiveTarget); }
void RestartNowAction() { RestartNow(); }
void OpenRecoveryAction() { StartOneShot(L"winre", OpenWindowsRecovery); }

void DisinfectionAction() { StartOneShot(L"disinfect-pass", RunDisinfectionPass); }

void PinToTaskbarAction() { PinToTaskbar(); }

void EnableAdminAction() { RequestElevation(); }
void FirstRunAdminQuestion() { CheckAdminMode(); }

void QuarantineFolderAction() {
  std::wstring folder;
  // Cancelling the folder picker or answering no to the confirmation leaves everything unchanged.
  if (!platform::PickFolder(folder)) return;
  if (!platform::AskYesNo(L"Move this item to quarantine?", L"Confirm Quarantine")) return;
  std::wstring stored;
  QuarantineFile(folder, stored);
}

void CheckForUpdatesAction() {
  LaunchUpdater();
  AppendActivity(L"[UPDATE] Check for updates started.");
}
