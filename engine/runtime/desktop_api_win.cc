// The Win32 C functions of weft_windows.h: windowed engines, view controllers, views and process-wide calls.
#include <cstdio>
#include <iostream>

#include "engine/runtime/windowed_engine_win.h"
#include "engine/weft_windows.h"

using weft::runtime::WindowedEngine;

extern "C" {

WeftDesktopEngineRef WeftDesktopEngineCreate(const WeftDesktopEngineProperties* properties) {
  if (properties == nullptr || properties->struct_size < sizeof(WeftDesktopEngineProperties)) return nullptr;
  if (properties->ui_entrypoint_argc < 0 ||
      (properties->ui_entrypoint_argc > 0 && properties->ui_entrypoint_argv == nullptr)) {
    return nullptr;
  }
  return new WindowedEngine(*properties);
}

WeftDesktopViewControllerRef WeftDesktopViewControllerCreate(int width, int height, WeftDesktopEngineRef engine) {
  auto* windowed = dynamic_cast<WindowedEngine*>(engine);
  if (windowed == nullptr || windowed->owned_by_controller) {
    // Not an engine a view can run (headless, or already taken): taken over all the same, as promised.
    if (engine != nullptr && !engine->owned_by_controller) WeftDesktopEngine::Release(engine);
    return nullptr;
  }
  windowed->owned_by_controller = true;
  if (!windowed->StartView(width, height)) {
    WeftDesktopEngine::Release(windowed);
    return nullptr;
  }
  return new WeftDesktopViewController{windowed};
}

void WeftDesktopViewControllerDestroy(WeftDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  // Destroyed now, or, when this runs inside one of the engine's dispatches (a handler's nested message loop
  // closed the window), once that dispatch returns.
  WeftDesktopEngine::Release(controller->engine);
  delete controller;
}

WeftDesktopEngineRef WeftDesktopViewControllerGetEngine(WeftDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : controller->engine;
}

WeftDesktopViewRef WeftDesktopViewControllerGetView(WeftDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : controller->engine->view();
}

void WeftDesktopViewControllerForceRedraw(WeftDesktopViewControllerRef controller) {
  if (controller != nullptr) controller->engine->RequestFrame();
}

bool WeftDesktopViewControllerHandleTopLevelWindowProc(WeftDesktopViewControllerRef controller, HWND window,
                                                       uint32_t message, uintptr_t wparam, intptr_t lparam,
                                                       intptr_t* result) {
  if (controller == nullptr || result == nullptr) return false;
  LRESULT answer = 0;
  bool handled = false;
  {
    // A plugin's hook may run a nested loop in which the window, and with it the controller, goes; the engine
    // outlives the scope and neither is touched after it.
    WeftDesktopEngine::DispatchScope scope(controller->engine);
    if (!scope.live()) return false;
    handled = controller->engine->HandleTopLevelWindowProc(window, message, wparam, lparam, &answer);
  }
  if (handled) *result = answer;
  return handled;
}

HWND WeftDesktopViewGetHWND(WeftDesktopViewRef view) { return view == nullptr ? nullptr : view->window; }

uint32_t WeftDesktopGetDpiForMonitor(HMONITOR monitor) {
  if (monitor == nullptr) return 96;
  // Per-monitor DPI where the system has it (Windows 8.1 and later), else the system DPI.
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  static auto get_dpi = shcore == nullptr ? nullptr
                                           : reinterpret_cast<GetDpiForMonitorFunction>(reinterpret_cast<void*>(
                                                 GetProcAddress(shcore, "GetDpiForMonitor")));
  if (get_dpi != nullptr) {
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    if (SUCCEEDED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpi_x, &dpi_y)) && dpi_x != 0) return dpi_x;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen == nullptr ? 0 : GetDeviceCaps(screen, LOGPIXELSX);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<uint32_t>(dpi) : 96;
}

void WeftDesktopResyncOutputStreams(void) {
  // The C streams are the process's own; this library's C++ streams are synchronised with them again and
  // anything buffered goes out first.
  std::fflush(stdout);
  std::fflush(stderr);
  std::ios::sync_with_stdio(true);
  std::cout.clear();
  std::cerr.clear();
}

}  // extern "C"
