/*
 * Keeps the dashboard's plain globals for progress easing, watchdog ticks and the terms check
 * boxes, and turns ThreatState into the status and threat texts. BeginVisibleScan is the reset
 * done before each visible scan. ResetDashboardForTest restores the starting values of this file's
 * globals.
 */
#include "ui/dashboard_state.h"

#include "app/core/scan_state.h"
#include "platform/clock.h"

const char* const kContactAddress = "support@kestrune.invalid";

float ShownProgress = 0.0f;
// A starting value of −1 differs from any real progress, so the first frame counts as movement.
float LastProgress = -1.0f;
uint64_t LastProgressTick = 0;
uint64_t ScanStartTick = 0;
bool TermsNoResaleTicked = false;
bool TermsContactTicked = false;

void BeginVisibleScan() {
  ScanActive.store(true);
  ScanProgress.store(0.0f);
  WalkedFileCount.store(0);
  ScanStopRequested.store(false);
  BatchNoticeShown.store(false);
  // Both ticks come from one reading, so the stall timer and the one-minute limit start together.
  ScanStartTick = LastProgressTick = platform::TickCount64();
  LastProgress = 0.0f;
  ShownProgress = 0.0f;
  OverlayShown.store(true);
  // Clearing the threat state means the status word returns to Protected once the scan ends with
  // nothing found.
  ThreatState.store(0);
  WarningNoticeShown.store(false);
}

const char* StatusWord() {
  if (ScanActive.load()) return "Scanning";
  // Any state other than 0 or 1, including a negative one, reads as a threat found.
  switch (ThreatState.load()) {
    case 0:
      return "Protected";
    case 1:
      return "Needs review";
    default:
      return "Threat found";
  }
}

const char* ThreatSentence() {
  switch (ThreatState.load()) {
    case 0:
      return "No active threat";
    case 1:
      return "A file needs review";
    default:
      return "A threat was contained";
  }
}

void ResetDashboardForTest() {
  ShownProgress = 0.0f;
  LastProgress = -1.0f;
  LastProgressTick = 0;
  ScanStartTick = 0;
  TermsNoResaleTicked = false;
  TermsContactTicked = false;
}
