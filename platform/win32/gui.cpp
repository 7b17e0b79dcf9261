/*
 * Runs the main window with a Direct3D 11 swap chain under the Dear ImGui Win32 and DX11 back
 * ends, with all state held in globals. The calls depend on one another: the device needs the
 * window, the render target needs the swap chain, and the back ends need both. The window
 * procedure turns close, minimise and tray clicks into GuiEvent values for the single handler. It
 * also flags repaints, which the frame loop collects with GuiTakeRepaintRequest.
 */
#include "platform/gui.h"

#include <windows.h>
#include <d3d11.h>

#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include "platform/tray.h"
#include "platform/win32/tray_icon.h"
#include "platform/win32/window.h"

// The back end's message handler is declared here to keep <windows.h> out of its header.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

namespace platform {

namespace {
constexpr wchar_t kWindowClass[] = L"AntivirusGUIClass";

// COM pointers owned here and released through Release; null means not yet created or already
// released.
ID3D11Device* g_device = nullptr;
ID3D11DeviceContext* g_context = nullptr;
IDXGISwapChain* g_swap_chain = nullptr;
ID3D11RenderTargetView* g_render_target = nullptr;

// Releases and nulls the pointer, so calling it twice or on a null pointer does nothing.
template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

void ReleaseRenderTarget() { Release(g_render_target); }

// A width and height of zero make DXGI size the buffers to the window's client area. After a
// failed try, GuiCreateDevice calls GuiReleaseDevice so nothing from that attempt is left in the
// globals.
bool TryCreateDevice(D3D_DRIVER_TYPE driver, UINT buffers, UINT flags) {
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = 0;
  desc.BufferDesc.Height = 0;
  desc.BufferDesc.RefreshRate = {60, 1};
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = buffers;
  desc.OutputWindow = win32::MainWindow();
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  desc.Flags = flags;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                      D3D_FEATURE_LEVEL_9_3};
  D3D_FEATURE_LEVEL obtained{};
  return SUCCEEDED(D3D11CreateDeviceAndSwapChain(nullptr, driver, nullptr, 0, levels, 4, D3D11_SDK_VERSION, &desc,
                                                 &g_swap_chain, &g_device, &obtained, &g_context));
}

// One handler receives every event; Raise does nothing while it is null.
void (*g_event_handler)(GuiEvent) = nullptr;

// The frame loop presents only changed frames; what the window system asks to be
// drawn again (an uncovered part, a new size) must be presented even when the frame
// is the same. Only the main thread's window procedure and loop touch it.
bool g_repaint_requested = false;

void Raise(GuiEvent event) {
  if (g_event_handler) g_event_handler(event);
}

// Command ids returned by TrackPopupMenu; a dismissed menu returns 0, which matches no case below.
constexpr UINT kMenuOpen = 41001;
constexpr UINT kMenuQuickScan = 41002;
constexpr UINT kMenuExit = 41003;

void ShowTrayMenu(HWND hwnd) {
  POINT cursor{};
  GetCursorPos(&cursor);
  const HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kMenuOpen, L"Open Kestrune");
  AppendMenuW(menu, MF_STRING, kMenuQuickScan, L"Quick Scan");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMenuExit, L"Exit");
  SetForegroundWindow(hwnd);  // lets the menu close when the user clicks elsewhere
  // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND to the window.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, cursor.x, cursor.y, 0, hwnd, nullptr));
  DestroyMenu(menu);
  switch (command) {
    case kMenuOpen:
      Raise(GuiEvent::ShowFromTray);
      break;
    case kMenuQuickScan:
      Raise(GuiEvent::TrayQuickScan);
      break;
    case kMenuExit:
      Raise(GuiEvent::TrayExit);
      break;
  }
}

// Closing or minimising only hides the window to the tray; protection goes on.
LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // ImGui sees every message first; when it handles one, the procedure returns 1 and no default
  // processing follows.
  if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wparam, lparam)) return 1;
  // The taskbar broadcasts this registered message when it restarts; the msg != 0 test keeps a
  // zero id from matching message 0.
  if (msg != 0 && msg == win32::TaskbarCreatedMessage()) {
    if (win32::TrayAddIconAgain()) Raise(GuiEvent::TrayIconAddedAgain);
    return 0;
  }
  switch (msg) {
    // Begin and end validate the region so WM_PAINT stops repeating; the drawing itself is left to
    // the frame loop through the flag.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      g_repaint_requested = true;
      return 0;
    }
    case WM_SHOWWINDOW:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      g_repaint_requested = true;
      break;
    case WM_SIZE:
      // Minimising hides to the tray and leaves the buffers alone rather than resizing them to the
      // minimised size.
      if (wparam == SIZE_MINIMIZED) {
        Raise(GuiEvent::HideToTray);
      } else if (g_device && g_swap_chain) {
        // The render target view holds the back buffer, so it must be released before
        // ResizeBuffers; a count of 0 and DXGI_FORMAT_UNKNOWN keep the existing count and format.
        ReleaseRenderTarget();
        g_swap_chain->ResizeBuffers(0, LOWORD(lparam), HIWORD(lparam), DXGI_FORMAT_UNKNOWN, 0);
        GuiCreateRenderTarget();
        g_repaint_requested = true;
      }
      return 0;
    case WM_CLOSE:
      Raise(GuiEvent::HideToTray);
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wparam, so they are masked off before comparing.
      switch (wparam & 0xFFF0) {
        case SC_MINIMIZE:
        case SC_CLOSE:
          Raise(GuiEvent::HideToTray);
          return 0;
        case SC_KEYMENU:
          return 0;  // no window menu on Alt
      }
      break;
    case win32::kTrayCallbackMessage:
      switch (LOWORD(lparam)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
          Raise(GuiEvent::ShowFromTray);
          break;
        case WM_RBUTTONUP:
          ShowTrayMenu(hwnd);
          break;
      }
      return 0;
    // Removes the tray icon, then posts WM_QUIT so that GuiPumpMessages reports the quit.
    case WM_DESTROY:
      TrayRemoveIcon();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
}  // namespace

bool GuiCreateWindow() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_CLASSDC;
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  win32::SetMainWindow(CreateWindowExW(0, kWindowClass, L"Kestrune AV", WS_OVERLAPPEDWINDOW, 80, 60, 1100, 680,
                                       nullptr, nullptr, window_class.hInstance, nullptr));
  // Success is judged only by whether the window was created.
  return win32::MainWindow() != nullptr;
}

bool GuiHasWindow() { return win32::MainWindow() != nullptr; }

void GuiSetEventHandler(void (*handler)(GuiEvent event)) { g_event_handler = handler; }

void GuiRestoreWindow() {
  ShowWindow(win32::MainWindow(), SW_RESTORE);
  SetForegroundWindow(win32::MainWindow());
}

bool GuiCreateDevice() {
  // Tries a hardware device with two buffers first, then the WARP software rasterizer with one
  // buffer and no flags.
  if (TryCreateDevice(D3D_DRIVER_TYPE_HARDWARE, 2, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH)) return true;
  GuiReleaseDevice();
  if (TryCreateDevice(D3D_DRIVER_TYPE_WARP, 1, 0)) return true;
  GuiReleaseDevice();
  return false;
}

void GuiCreateRenderTarget() {
  if (!g_swap_chain || !g_device) return;
  ID3D11Texture2D* back_buffer = nullptr;
  // If the back buffer cannot be fetched, g_render_target stays null and GuiRenderAndPresent skips
  // binding and clearing it.
  if (FAILED(g_swap_chain->GetBuffer(0, IID_PPV_ARGS(&back_buffer))) || !back_buffer) return;
  g_device->CreateRenderTargetView(back_buffer, nullptr, &g_render_target);
  back_buffer->Release();
}

void GuiReleaseDevice() {
  ReleaseRenderTarget();
  Release(g_swap_chain);
  Release(g_context);
  Release(g_device);
}

void GuiShowWindow(int show_command) {
  ShowWindow(win32::MainWindow(), show_command);
  UpdateWindow(win32::MainWindow());
}

void GuiHideWindow() { ShowWindow(win32::MainWindow(), SW_HIDE); }

void GuiInitBackends() {
  ImGui_ImplWin32_Init(win32::MainWindow());
  ImGui_ImplDX11_Init(g_device, g_context);
}

void GuiShutdownBackends() {
  ImGui_ImplDX11_Shutdown();
  ImGui_ImplWin32_Shutdown();
}

namespace {
// Presses and double clicks of all three buttons count; releases do not end the drain.
bool IsButtonPress(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
         message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
}
}  // namespace

// Returns true once WM_QUIT has been seen, and false early on a button press so the frame can be
// drawn before its release.
bool GuiPumpMessages() {
  bool quit = false;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (msg.message == WM_QUIT) quit = true;
    // The GUI library samples the buttons once per frame: a press and its release
    // in one drain would be lost, so the frame is drawn between them.
    if (!quit && IsButtonPress(msg.message)) return false;
  }
  return quit;
}

// A minimised or hidden window counts as not shown.
bool GuiWindowShown() {
  const HWND window = win32::MainWindow();
  return window && !IsIconic(window) && IsWindowVisible(window);
}

void GuiBackendsNewFrame() {
  ImGui_ImplDX11_NewFrame();
  ImGui_ImplWin32_NewFrame();
}

void GuiRenderAndPresent(bool vsync) {
  const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  if (g_render_target) {
    g_context->OMSetRenderTargets(1, &g_render_target, nullptr);
    g_context->ClearRenderTargetView(g_render_target, clear);
  }
  ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
  // A sync interval of 1 waits for one vertical blank; 0 presents at once.
  if (g_swap_chain) g_swap_chain->Present(vsync ? 1 : 0, 0);
}

void GuiWaitForMessages(uint32_t timeout_ms) {
  // Returns when new input reaches the thread's queue or the timeout ends; the loop then pumps the
  // messages.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout_ms, QS_ALLINPUT);
}

// Reads and clears the flag together, so each batch of requests yields a single true.
bool GuiTakeRepaintRequest() {
  const bool requested = g_repaint_requested;
  g_repaint_requested = false;
  return requested;
}

void GuiDestroyWindow() {
  // The swap chain presents into the window, so it goes first.
  ReleaseRenderTarget();
  Release(g_swap_chain);
  if (win32::MainWindow()) DestroyWindow(win32::MainWindow());
  // The stored handle is cleared even when no window existed, so GuiHasWindow reports false
  // afterwards.
  win32::SetMainWindow(nullptr);
}

// Called after GuiDestroyWindow, because Win32 refuses to unregister a class while windows of it
// exist.
void GuiUnregisterClass() { UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr)); }

}  // namespace platform
