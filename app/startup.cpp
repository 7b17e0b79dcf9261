/*
 * Runs the program from start to exit: a single-instance check, the guarded start-up steps, then
 * the window, device and tray, the frame loop and the shutdown. If the window or its device cannot
 * be made, the run switches to headless mode instead. A "/background" command line hides the
 * window and starts a quick scan.
 */
#include "app/startup.h"

#include "app/core/activity_log.h"
#include "app/core/cpu_sampler.h"
#include "app/core/data_dir.h"
#include "app/core/guarded_step.h"
#include "app/core/os_profile.h"
#include "app/core/runtime_state.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "app/init_paths.h"
#include "app/single_instance.h"
#include "app/workers.h"
#include "platform/gui.h"
#include "platform/process_setup.h"
#include "platform/tray.h"
#include "scan/scans.h"
#include "ui/gui_frame.h"
#include "ui/taskbar_pin.h"
#include "ui/window_events.h"
#include "upkeep/admin_mode.h"
#include "upkeep/integrity.h"
#include "upkeep/logon_start.h"

void RunStartupSteps() {
  const struct {
    const wchar_t* name;
    Job job;
  } steps[] = {
      {L"init-paths", InitPaths},
      {L"startup", RegisterLogonStart},
      {L"updater", LaunchUpdater},
      {L"admin-check", CheckAdminMode},
      {L"integrity-baseline", RunIntegrityBaseline},
  };
  // Each step goes through RunGuarded in the listed order, init-paths first, so a fault in one
  // step is reported and the steps after it still run.
  for (const auto& step : steps) RunGuarded(step.name, step.job);
}

int RunProgram(std::string_view command_line, int show_command) {
  platform::DetachConsole();
  platform::SetAppIdentity(kAppIdentity);
  // This run ends only when the mutex is held and AnotherInstanceRuns confirms a live copy; a name
  // held by some other program lets it go on.
  if (platform::AcquireInstanceMutex(L"Local\\KestruneAVSingle") == platform::InstanceLock::AlreadyRunning &&
      AnotherInstanceRuns()) {
    return 0;
  }
  // The flag is found anywhere in the narrow command line, not only as a whole argument.
  const bool background = command_line.find("/background") != std::string_view::npos;
  if (background) show_command = platform::kShowHidden;
  platform::HardenProcessAccess();
  DetectOsProfile();
  RunStartupSteps();
  platform::ComInit();

  platform::GuiSetEventHandler(HandleGuiEvent);
  // Either failure leads to HeadlessMode, which still answers the window's messages when a window
  // exists.
  if (!platform::GuiCreateWindow()) return HeadlessMode();
  if (background) {
    BackgroundStart.store(true);
    platform::GuiHideWindow();
  } else {
    StampAppIdentity(true);
  }
  if (!platform::GuiCreateDevice()) return HeadlessMode();
  platform::GuiCreateRenderTarget();
  platform::GuiShowWindow(show_command);
  platform::TrayAddIcon();
  if (background) {
    UiVisible.store(false);
    BackgroundStart.store(true);
    platform::GuiHideWindow();
    AppendActivity(L"[STARTUP] Background protection on. Silent scan started.");
    StartOneShot(L"boot-scan", RunQuickScan);
  }
  InitGuiLibrary();
  OpenCpuSampler();
  StartLongLivedWorkers();
  AppendActivity(kEngineActiveLine);
  FrameLoop();
  return ShutdownAfterQuit();
}
