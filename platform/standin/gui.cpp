/*
 * Answers the GUI layer's window, device and message-loop calls from the shared machine state,
 * adding each call to the journal so tests can check their order. The window_works, hardware_works
 * and warp_works switches decide whether creation works. Message pumping counts turns and quits
 * once quit_after_turns is reached, and waits move the machine clock forward instead of sleeping.
 * Hooks set through OnTurn and OnGuiWait are copied out under the lock and run after it is
 * released, so they can call back into these functions. GuiWake and RequestRepaint set one-shot
 * flags that the loop's wait and repaint check clear.
 */
#include "platform/gui.h"

#include <imgui.h>

#include <functional>
#include <string>

#include "platform/standin/control.h"
#include "platform/standin/machine.h"

// A window that exists only in memory: the GUI library draws into it with no
// renderer, and the loop's turns, shows and presentations are scripted and recorded.
namespace platform {

namespace {
standin::Machine& M() { return standin::TheMachine(); }
using Hold = std::lock_guard<std::mutex>;
}  // namespace

bool GuiCreateWindow() {
  Hold hold(standin::MachineLock());
  M().journal.push_back("CreateWindow");
  M().window_exists = M().window_works;
  return M().window_exists;
}

bool GuiHasWindow() {
  Hold hold(standin::MachineLock());
  return M().window_exists;
}

// Hardware is always tried first. The warp attempt is journaled only when hardware fails, and the
// device exists if either one works.
bool GuiCreateDevice() {
  Hold hold(standin::MachineLock());
  M().journal.push_back("CreateDevice hardware");
  if (!M().hardware_works) M().journal.push_back("CreateDevice warp");
  M().device_exists = M().hardware_works || M().warp_works;
  return M().device_exists;
}

void GuiCreateRenderTarget() { standin::Note("CreateRenderTarget"); }

void GuiReleaseDevice() {
  Hold hold(standin::MachineLock());
  M().journal.push_back("ReleaseDevice");
  M().device_exists = false;
}

void GuiShowWindow(int show_command) {
  Hold hold(standin::MachineLock());
  M().journal.push_back("ShowWindow " + std::to_string(show_command));
  // Any show command other than kShowHidden makes the window visible.
  M().window_visible = show_command != kShowHidden;
}

void GuiHideWindow() {
  Hold hold(standin::MachineLock());
  M().journal.push_back("HideWindow");
  M().window_visible = false;
}

void GuiInitBackends() {
  standin::Note("InitBackends");
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Asking for the font texture data builds the atlas, which the GUI library needs before a frame
  // starts. The pixels themselves are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.DisplaySize = ImVec2(1100.0f, 680.0f);
}

void GuiShutdownBackends() { standin::Note("ShutdownBackends"); }

bool GuiPumpMessages() {
  std::function<void(int)> hook;
  int turn = 0;
  {
    Hold hold(standin::MachineLock());
    // Turns count from 0 because the field starts at -1. With quit_after_turns 1, the first call
    // runs the hook for turn 0, and the second call quits without running it.
    turn = ++M().turn;
    if (turn >= M().quit_after_turns) return true;
    hook = M().on_turn;
  }
  // The hook runs outside the lock, so it may use other machine functions.
  if (hook) hook(turn);
  return false;
}

bool GuiWindowShown() {
  std::function<bool(int)> shown;
  int turn = 0;
  {
    Hold hold(standin::MachineLock());
    shown = M().shown_on_turn;
    turn = M().turn;
  }
  // A shown_on_turn hook set by a test overrides window_visible for the current turn.
  if (shown) return shown(turn);
  Hold hold(standin::MachineLock());
  return M().window_visible;
}

void GuiBackendsNewFrame() {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1100.0f, 680.0f);
  io.DeltaTime = 1.0f / 60.0f;
}

void GuiRenderAndPresent(bool vsync) {
  Hold hold(standin::MachineLock());
  M().presents.push_back(vsync);
  M().journal.push_back(vsync ? "Present vsync=1" : "Present vsync=0");
}

void GuiWaitForMessages(uint32_t timeout_ms) {
  {
    Hold hold(standin::MachineLock());
    M().journal.push_back("WaitForMessages " + std::to_string(timeout_ms));
    // Waiting costs no real time. The clock moves by the full timeout.
    M().now_ms += timeout_ms;
  }
}

bool GuiWaitForMessagesOrWake(uint32_t timeout_ms) {
  std::function<void()> hook;
  {
    Hold hold(standin::MachineLock());
    hook = M().on_gui_wait;
  }
  // The hook runs before the wake flag is read, so a hook that calls GuiWake makes this same wait
  // report woken.
  if (hook) hook();
  Hold hold(standin::MachineLock());
  const std::string entry = "WaitForMessagesOrWake " + std::to_string(timeout_ms);
  // A pending wake is cleared, and the clock does not move.
  if (M().gui_wake_pending) {
    M().gui_wake_pending = false;
    M().journal.push_back(entry + " woken");
    return true;
  }
  M().journal.push_back(entry);
  M().now_ms += timeout_ms;
  return false;
}

void GuiWake() {
  Hold hold(standin::MachineLock());
  ++M().gui_wakes;
  M().gui_wake_pending = true;
}

bool GuiTakeRepaintRequest() {
  Hold hold(standin::MachineLock());
  // Reads and clears the flag, so each RequestRepaint is seen only once.
  const bool requested = M().repaint_requested;
  M().repaint_requested = false;
  return requested;
}

void GuiDestroyWindow() {
  Hold hold(standin::MachineLock());
  M().journal.push_back("DestroyWindow");
  M().window_exists = false;
  M().window_visible = false;
}

void GuiUnregisterClass() { standin::Note("UnregisterClass"); }

}  // namespace platform

namespace standin {

void OnTurn(std::function<void(int)> hook) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().on_turn = std::move(hook);
}

void OnGuiWait(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().on_gui_wait = std::move(hook);
}

int GuiWakes() {
  std::lock_guard<std::mutex> hold(MachineLock());
  return TheMachine().gui_wakes;
}

void RequestRepaint() {
  std::lock_guard<std::mutex> hold(MachineLock());
  TheMachine().repaint_requested = true;
}

}  // namespace standin
