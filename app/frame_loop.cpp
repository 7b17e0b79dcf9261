#include "app/frame_loop.h"

#include "app/core/cpu_sampler.h"
#include "app/core/guarded_step.h"
#include "app/core/runtime_state.h"
#include "app/core/scan_state.h"
#include "app/core/telemetry.h"
#include "engine/scan_index.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/process_setup.h"
#include "platform/tray.h"
#include "ui/dashboard.h"
#include "ui/gui_frame.h"
#include "ui/quarantine_screen.h"

namespace {
constexpr uint32_t kIdleSleepMs = 120;
constexpr uint64_t kBusySleepMs = 50;
constexpr uint32_t kHiddenWakeMs = 1000;
// A settled dashboard still shows the resource figures and counters that change
// without a message or a wake: built once a second, presented only when changed.
constexpr uint32_t kSettledWakeMs = 1000;
constexpr uint64_t kNewlyShownMs = 2000;
}  // namespace

bool FrameIsIdle() { return !ScanActive.load() && !(OverlayFade.load() > 0.05f); }

namespace {
// True while the dashboard will change with neither a message nor a wake: the
// overlay's faint end fades a step per frame, and the quarantine screen's steps hand
// their results over when they end.
bool ChangeUnderWay() { return OverlayFade.load() > 0.0f || (QuarantineScreenOpen && QuarantineScreenBusy()); }
}  // namespace

void FrameLoop() {
  // Presenting through a software Direct3D costs far more than building a frame, so
  // an idle frame that comes out the same as the one on screen is not presented.
  bool shown_before = false;  // the window was shown on the previous turn
  uint64_t shown_at = 0;
  uint64_t on_screen_print = 0;
  for (;;) {
    if (platform::GuiPumpMessages()) return;
    if (!platform::GuiWindowShown()) {
      UiVisible.store(false);
      shown_before = false;
      platform::GuiWaitForMessages(kHiddenWakeMs);
      continue;
    }
    UiVisible.store(true);
    if (!shown_before) shown_at = platform::SteadyNowMs();
    shown_before = true;
    DrawGuiFrame(DrawDashboard);
    const uint64_t print = DrawnFrameFingerprint();
    // Wine puts a window on the X screen a while after it was shown, and drops what
    // was presented before, with no paint message after: a newly shown window is
    // presented every frame for a while.
    const bool newly_shown = platform::SteadyNowMs() - shown_at < kNewlyShownMs;
    const bool asked = platform::GuiTakeRepaintRequest();
    const bool changed = asked || newly_shown || print != on_screen_print;
    const bool idle = FrameIsIdle();
    if (!idle || changed) {
      PresentGuiFrame(!idle);
      on_screen_print = print;
    }
    if (!idle) {
      SleepForPeriod(kBusySleepMs);
    } else if (changed || ChangeUnderWay()) {
      // The library settles over a frame or two after a change (hover, popups,
      // scrolling to the end): the next frame comes at the idle pace.
      platform::SleepMs(kIdleSleepMs);
    } else {
      platform::GuiWaitForMessagesOrWake(kSettledWakeMs);
    }
  }
}

int ShutdownAfterQuit() {
  StopAllWorkers();
  SaveScanIndex();
  WriteRunCounters(true);
  platform::TrayRemoveIcon();
  CloseCpuSampler();
  ShutdownGuiLibrary();
  platform::GuiReleaseDevice();
  platform::GuiDestroyWindow();
  platform::GuiUnregisterClass();
  platform::ComUninit();
  return 0;
}
