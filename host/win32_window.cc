/*
 * Wraps one top-level window in an object whose messages reach a virtual handler. Open picks a
 * monitor, scales and fits the rectangle, then creates the window with the object pointer as
 * creation parameter; WindowProcedure stores that pointer at WM_NCCREATE, and later messages are
 * routed through it to HandleMessage. Teardown runs through DestroyNativeWindow, which re-enters
 * itself by way of WM_DESTROY. All windows share one class registration, a count of live objects
 * and four replaceable function pointers, none of them locked.
 */
#include "host/win32_window.h"

#include <dwmapi.h>

#include "engine/weft_windows.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"WEFT_RUNNER_WIN32_WINDOW";
constexpr int kIconResourceId = 101;

// The title bar's dark mode; older SDK headers lack the name.
constexpr DWORD kUseImmersiveDarkMode = 20;

constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// +1 in every constructor, -1 in every destructor; main thread only.
int32_t live_window_count = 0;

UINT DefaultDpiSource(HMONITOR monitor) { return WeftDesktopGetDpiForMonitor(monitor); }

HRESULT DefaultWindowAttributeSetter(HWND window, DWORD attribute, const void* value, DWORD size) {
  return DwmSetWindowAttribute(window, attribute, value, size);
}

bool DefaultWorkAreaSource(HMONITOR monitor, RECT* work_area) {
  MONITORINFO info{};
  // GetMonitorInfoW needs cbSize set before the call. On failure `work_area` stays unwritten and
  // Open skips its fitting step.
  info.cbSize = sizeof(info);
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return false;
  *work_area = info.rcWork;
  return true;
}

LRESULT CallDefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

Win32Window::DpiSource dpi_source = &DefaultDpiSource;
Win32Window::WorkAreaSource work_area_source = &DefaultWorkAreaSource;
Win32Window::DefaultProcedure default_procedure = &CallDefWindowProc;
Win32Window::WindowAttributeSetter window_attribute_setter = &DefaultWindowAttributeSetter;

// Whether the window class is registered now. Created on first use and kept until the process ends.
class WindowClassRegistry {
 public:
  static WindowClassRegistry* GetInstance() {
    // Never deleted, so a Win32Window destroyed during static teardown can still reach it.
    static WindowClassRegistry* const instance = new WindowClassRegistry();
    return instance;
  }

  // The class name, registering the class first when it is not registered.
  const wchar_t* GetWindowClass() {
    if (!class_registered_) {
      WNDCLASSW window_class{};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = &Win32Window::WindowProcedure;
      window_class.cbClsExtra = 0;
      window_class.cbWndExtra = 0;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kIconResourceId));
      window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      // Without a brush, DefWindowProcW does not erase the client area; painting it is left to the
      // content.
      window_class.hbrBackground = nullptr;
      window_class.lpszMenuName = nullptr;
      window_class.lpszClassName = kWindowClassName;
      RegisterClassW(&window_class);
      class_registered_ = true;
    }
    return kWindowClassName;
  }

  void UnregisterWindowClass() {
    UnregisterClassW(kWindowClassName, nullptr);
    // Clearing the flag makes the next GetWindowClass register the class again.
    class_registered_ = false;
  }

 private:
  WindowClassRegistry() = default;

  bool class_registered_ = false;
};

// Logical pixels to physical ones, truncated toward zero.
int Scale(int32_t value, double scale_factor) { return static_cast<int>(value * scale_factor); }

// Lets Windows scale the non-client area with the DPI, where the system offers it.
void EnableFullDpiSupportIfAvailable(HWND window) {
  // The load is paired with FreeLibrary below, so the module's reference count ends where it
  // began.
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (!user32) return;
  using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable) enable(window);
  FreeLibrary(user32);
}

// The window rectangle around `client` for `style` at `dpi`: the DPI-aware call where the system has it.
void AdjustForFrame(RECT* client, DWORD style, DWORD extended_style, UINT dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  // Looked up once per process, and a null result is remembered too. GetModuleHandleW adds no
  // reference, so there is nothing to free.
  static const auto adjust_for_dpi = reinterpret_cast<AdjustForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjust_for_dpi != nullptr && adjust_for_dpi(client, style, FALSE, extended_style, dpi)) return;
  AdjustWindowRectEx(client, style, FALSE, extended_style);
}

// Shrinks the span [start, start + length) to fit [low, high) and moves it inside; a span already inside
// stays as it is. `minimum` wins over the fit.
void KeepInside(int* start, int* length, LONG low, LONG high, int minimum) {
  // With [0, 1920), start 300, length 2400 and minimum 400, the length becomes 1920 and the start
  // 0. With minimum 2000, the length is 2000 and the start first becomes -80; the last check then
  // moves it to 0. That check has to come last: it keeps the left or top edge in view and lets the
  // far edge overshoot.
  const int room = static_cast<int>(high - low);
  if (*length > room) *length = room;
  if (*length < minimum) *length = minimum;
  if (*start + *length > high) *start = static_cast<int>(high) - *length;
  if (*start < low) *start = static_cast<int>(low);
}

}  // namespace

Win32Window::Win32Window() { ++live_window_count; }

Win32Window::~Win32Window() {
  // Counted down first, so that the call below sees zero for the last object and drops the class.
  // In a destructor, virtual calls no longer reach a derived class, so a derived OnWindowDestroyed
  // does not run from here; such a class has to release its own state in its own destructor.
  --live_window_count;
  DestroyNativeWindow();
}

bool Win32Window::Open(const std::wstring& title, const Point& origin, const Size& size) {
  DestroyNativeWindow();

  const wchar_t* window_class = WindowClassRegistry::GetInstance()->GetWindowClass();

  const POINT target_point = {static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
  HMONITOR monitor = MonitorFromPoint(target_point, MONITOR_DEFAULTTONEAREST);
  const UINT dpi = dpi_source(monitor);
  // 96 DPI is a factor of 1; at 144 DPI it is 1.5, so a logical 800 becomes 1200.
  const double scale_factor = dpi / 96.0;
  int x = Scale(origin.x, scale_factor);
  int y = Scale(origin.y, scale_factor);
  int width = Scale(size.width, scale_factor);
  int height = Scale(size.height, scale_factor);
  // A window larger than its screen would hide its own edges (and what the UI code puts there): one whose
  // size does not fit is shrunk to the work area and moved inside it. One that fits keeps its scaled place.
  RECT work_area{};
  // One oversized dimension sends both axes through KeepInside. On a 1920x1040 work area at the
  // origin, a scaled 2400x900 window at y 300 is cut to 1920 wide and also moved up to y 140,
  // although its height fits.
  if (work_area_source(monitor, &work_area) &&
      (width > work_area.right - work_area.left || height > work_area.bottom - work_area.top)) {
    const SIZE minimum = MinimumWindowSize(nullptr, dpi);
    KeepInside(&x, &width, work_area.left, work_area.right, minimum.cx);
    KeepInside(&y, &height, work_area.top, work_area.bottom, minimum.cy);
  }

  // window_handle_ is set inside this call, by WM_NCCREATE, so HandleMessage already runs before
  // OnWindowCreated does. An override must cope with messages that arrive that early.
  HWND window = CreateWindowExW(0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                                nullptr, GetModuleHandleW(nullptr), this);
  if (!window) return false;

  // Applied while the window is still hidden, so the title bar has its theme before Show.
  ApplySystemTheme(window);
  return OnWindowCreated();
}

bool Win32Window::Show() { return ShowWindow(window_handle_, SW_SHOWNORMAL); }

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create_struct = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* that = static_cast<Win32Window*>(create_struct->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
    // EnableNonClientDpiScaling has to be called while WM_NCCREATE is being handled.
    EnableFullDpiSupportIfAvailable(window);
    if (that) that->window_handle_ = window;
    // The default procedure's result must be returned: a zero here would make CreateWindowExW
    // fail.
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // The slot is zero until WM_NCCREATE fills it. Messages sent earlier in creation, such as the
  // first WM_GETMINMAXINFO, therefore take the default path below.
  if (auto* that = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return that->HandleMessage(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // Cleared before the nested call, so that it runs the teardown hook without calling
      // DestroyWindow on a window already being destroyed.
      window_handle_ = nullptr;
      DestroyNativeWindow();
      if (quit_when_closed_) PostQuitMessage(0);
      return 0;

    case WM_DPICHANGED: {
      // Windows supplies a rectangle already suited to the new DPI. Applying it leads to WM_SIZE,
      // which resizes the child.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_SIZE: {
      const RECT rect = ClientRect();
      // Null until AttachChild, and WM_SIZE can arrive before that.
      if (child_content_) {
        MoveWindow(child_content_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
      }
      return 0;
    }

    case WM_ACTIVATE:
      // Default handling would focus the frame window instead, and keystrokes would miss the
      // content.
      if (child_content_) SetFocus(child_content_);
      return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;

    case WM_GETMINMAXINFO: {
      // One positive dimension is enough to set a limit; the other then contributes only its
      // frame.
      if (minimum_client_size_.width <= 0 && minimum_client_size_.height <= 0) break;
      const SIZE minimum =
          MinimumWindowSize(window, dpi_source(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = minimum.cx;
      info->ptMinTrackSize.y = minimum.cy;
      return 0;
    }
  }
  return default_procedure(window_handle_, message, wparam, lparam);
}

void Win32Window::DestroyNativeWindow() {
  // Overrides must tolerate repeated calls and a missing window: this runs before the handle is
  // checked, again through WM_DESTROY, and at the start of each Open.
  OnWindowDestroyed();
  if (window_handle_) {
    // The WM_DESTROY this sends comes back through HandleMessage, which clears the handle and calls this again.
    DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  // Zero is reached only from the last object's destructor, so closing or reopening a window keeps
  // the class. The outer call gets here after DestroyWindow has returned, which matters because a
  // class cannot be unregistered while a window of it exists.
  if (live_window_count == 0) WindowClassRegistry::GetInstance()->UnregisterWindowClass();
}

void Win32Window::AttachChild(HWND child) {
  child_content_ = child;
  // Needs an open window, since a null parent would mean the desktop. Reparenting precedes the
  // move because child coordinates are relative to the parent.
  SetParent(child, window_handle_);
  const RECT rect = ClientRect();
  MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  SetFocus(child);
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroyed() {}

SIZE Win32Window::MinimumWindowSize(HWND window, UINT dpi) const {
  if (minimum_client_size_.width <= 0 && minimum_client_size_.height <= 0) return {0, 0};
  const double scale_factor = dpi / 96.0;
  const int client_width = Scale(minimum_client_size_.width, scale_factor);
  const int client_height = Scale(minimum_client_size_.height, scale_factor);
  // An existing window's own frame, as the system draws it now; before creation, the frame for the DPI.
  RECT outer{};
  RECT inner{};
  if (window != nullptr && GetWindowRect(window, &outer) && GetClientRect(window, &inner)) {
    // A client rectangle starts at 0,0, so its right and bottom are its width and height. For a
    // 400x300 minimum at 144 DPI, the client part is 600x450; an outer size of 1000x800 around a
    // client of 984x761 adds a 16x39 frame, giving 616x489.
    return {client_width + (outer.right - outer.left) - inner.right, client_height + (outer.bottom - outer.top) - inner.bottom};
  }
  RECT rect{0, 0, client_width, client_height};
  AdjustForFrame(&rect, WS_OVERLAPPEDWINDOW, 0, dpi);
  // The adjusted rectangle grows outward from 0,0, so left and top can be negative and must be
  // subtracted.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

RECT Win32Window::ClientRect() const {
  RECT rect{};
  GetClientRect(window_handle_, &rect);
  return rect;
}

void Win32Window::ApplySystemTheme(HWND window) {
  DWORD light_mode = 0;
  DWORD light_mode_size = sizeof(light_mode);
  const LSTATUS result = RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr,
                                      &light_mode, &light_mode_size);
  if (result != ERROR_SUCCESS) return;
  // A stored 0 means dark; any other value gives a light title bar.
  const BOOL enable_dark_mode = light_mode == 0;
  window_attribute_setter(window, kUseImmersiveDarkMode, &enable_dark_mode, sizeof(enable_dark_mode));
}

void Win32Window::SetDpiSourceForTesting(DpiSource source) { dpi_source = source ? source : &DefaultDpiSource; }

void Win32Window::SetWorkAreaSourceForTesting(WorkAreaSource source) {
  work_area_source = source ? source : &DefaultWorkAreaSource;
}

// Reaches only the fall-through at the end of HandleMessage; WindowProcedure calls DefWindowProcW
// directly.
void Win32Window::SetDefaultProcedureForTesting(DefaultProcedure procedure) {
  default_procedure = procedure ? procedure : &CallDefWindowProc;
}

void Win32Window::SetWindowAttributeSetterForTesting(WindowAttributeSetter setter) {
  window_attribute_setter = setter ? setter : &DefaultWindowAttributeSetter;
}

