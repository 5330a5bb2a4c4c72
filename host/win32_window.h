// Win32Window: the base of the application's main window.
//
// It registers the window class "WEFT_RUNNER_WIN32_WINDOW" on the first Open (and unregisters it when the last
// window object goes), creates a hidden, DPI-scaled overlapped window kept inside its monitor's work area,
// holds the window to a minimum client size scaled with its DPI when one is set, routes every message to the virtual
// HandleMessage, keeps one child window covering its client area, follows the user's light or dark app theme in
// the title bar, and can post the quit message when its native window is destroyed. The engine-specific part
// lives in the derived WeftWindow (weft_window.h). Everything runs on the thread that created the window.
#ifndef QUILLMERE_HOST_WIN32_WINDOW_H_
#define QUILLMERE_HOST_WIN32_WINDOW_H_

#include <cstdint>
#include <string>

#include "platform/windows_headers.h"

class Win32Window {
 public:
  // Logical (96 DPI) pixels.
  struct Point {
    int32_t x;
    int32_t y;
  };
  struct Size {
    int32_t width;
    int32_t height;
  };

  Win32Window();
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the native window (replacing an earlier one), hidden, at `origin` with `size` scaled by the DPI of
  // the nearest monitor. A scaled window larger than that monitor's work area is shrunk to it and moved inside
  // it (but not below the minimum size), so that no part of it is off screen; a window whose scaled size fits
  // stays at its scaled origin. False when the window cannot be created; otherwise the result of
  // OnWindowCreated().
  bool Open(const std::wstring& title, const Point& origin, const Size& size);

  // The smallest client area, in logical pixels, that the user can size the window to (WM_GETMINMAXINFO),
  // scaled with the window's DPI. {0, 0}, the default, sets none. Takes effect for the next Open and later
  // sizing.
  void SetMinimumClientSize(const Size& size) { minimum_client_size_ = size; }

  // ShowWindow(SW_SHOWNORMAL); true when the window was visible before.
  bool Show();

  // Calls OnWindowDestroyed(), destroys the native window if there is one, and unregisters the window class
  // when no window object is left.
  void DestroyNativeWindow();

  // Makes `child` the content window: reparents it, sizes it to the client area and gives it the focus.
  void AttachChild(HWND child);

  RECT ClientRect() const;

  // When set, destroying the native window posts the quit message.
  void SetQuitWhenClosed(bool quit_when_closed) { quit_when_closed_ = quit_when_closed; }

  HWND native_handle() const { return window_handle_; }
  HWND child() const { return child_content_; }

  // The procedure registered with the window class.
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Sets the title bar of `window` dark or light from the user's "AppsUseLightTheme" setting; leaves it alone
  // when the setting cannot be read.
  static void ApplySystemTheme(HWND window);

  // Test seams, for the main thread: where Open reads a monitor's DPI (WeftDesktopGetDpiForMonitor), the call
  // that sets the title bar's dark mode (DwmSetWindowAttribute) and the default handling of the messages that
  // HandleMessage passes on (DefWindowProcW). Null restores the default.
  using DpiSource = UINT (*)(HMONITOR monitor);
  using WindowAttributeSetter = HRESULT (*)(HWND window, DWORD attribute, const void* value, DWORD size);
  using DefaultProcedure = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Where Open reads a monitor's work area (GetMonitorInfoW); false when it cannot be read.
  using WorkAreaSource = bool (*)(HMONITOR monitor, RECT* work_area);
  static void SetDpiSourceForTesting(DpiSource source);
  static void SetWorkAreaSourceForTesting(WorkAreaSource source);
  static void SetWindowAttributeSetterForTesting(WindowAttributeSetter setter);
  static void SetDefaultProcedureForTesting(DefaultProcedure procedure);

 protected:
  // Handles every message but WM_NCCREATE. The base handles WM_DESTROY, WM_SIZE, WM_ACTIVATE, WM_DPICHANGED,
  // WM_DWMCOLORIZATIONCOLORCHANGED and, with a minimum size set, WM_GETMINMAXINFO (each returns 0) and passes
  // the rest to DefWindowProcW.
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Called at the end of Open; false makes Open fail (the native window stays). The base returns true.
  virtual bool OnWindowCreated();

  // Called whenever the native window is being torn down. The base does nothing.
  virtual void OnWindowDestroyed();

 private:
  // The window size (frame included) that holds the minimum client area at `dpi`: around `window`'s own frame,
  // or, for a window still to be made (null), the system's frame for that DPI.
  SIZE MinimumWindowSize(HWND window, UINT dpi) const;

  bool quit_when_closed_ = false;
  Size minimum_client_size_{0, 0};
  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
};

#endif  // QUILLMERE_HOST_WIN32_WINDOW_H_
