// Test helpers for the window tests: a DPI source and a title-bar call that record what they are asked, a
// private HKEY_CURRENT_USER for the theme setting, and a drain of the thread's message queue.
#ifndef QUILLMERE_HOST_TEST_WINDOW_SUPPORT_H_
#define QUILLMERE_HOST_TEST_WINDOW_SUPPORT_H_

#include <string>
#include <vector>

#include "host/win32_window.h"
#include "platform/windows_headers.h"

// Answers every DPI question with one value while alive.
class FakeDpi {
 public:
  FakeDpi() {
    instance_ = this;
    Win32Window::SetDpiSourceForTesting(&FakeDpi::Answer);
  }
  ~FakeDpi() {
    Win32Window::SetDpiSourceForTesting(nullptr);
    instance_ = nullptr;
  }
  FakeDpi(const FakeDpi&) = delete;
  FakeDpi& operator=(const FakeDpi&) = delete;

  void Set(UINT dpi) { dpi_ = dpi; }
  HMONITOR last_monitor() const { return last_monitor_; }

 private:
  static UINT Answer(HMONITOR monitor) {
    instance_->last_monitor_ = monitor;
    return instance_->dpi_;
  }

  static inline FakeDpi* instance_ = nullptr;
  UINT dpi_ = 96;
  HMONITOR last_monitor_ = nullptr;
};

// Records the title-bar calls instead of making them (Wine's DWM does not keep the dark-mode attribute).
class RecordedWindowAttributes {
 public:
  RecordedWindowAttributes() {
    instance_ = this;
    Win32Window::SetWindowAttributeSetterForTesting(&RecordedWindowAttributes::Record);
  }
  ~RecordedWindowAttributes() {
    Win32Window::SetWindowAttributeSetterForTesting(nullptr);
    instance_ = nullptr;
  }
  RecordedWindowAttributes(const RecordedWindowAttributes&) = delete;
  RecordedWindowAttributes& operator=(const RecordedWindowAttributes&) = delete;

  // The dark-mode values set on `window` (attribute 20, 4 bytes), in order.
  std::vector<BOOL> DarkModeValues(HWND window) const {
    std::vector<BOOL> values;
    for (const Call& call : calls_) {
      if (call.window == window && call.attribute == 20 && call.size == sizeof(BOOL)) values.push_back(call.value);
    }
    return values;
  }
  // Calls with any other attribute or size.
  int OtherCalls() const {
    int count = 0;
    for (const Call& call : calls_) count += call.attribute != 20 || call.size != sizeof(BOOL);
    return count;
  }
  void Clear() { calls_.clear(); }

 private:
  struct Call {
    HWND window;
    DWORD attribute;
    DWORD size;
    BOOL value;
  };

  static HRESULT Record(HWND window, DWORD attribute, const void* value, DWORD size) {
    instance_->calls_.push_back({window, attribute, size, size == sizeof(BOOL) ? *static_cast<const BOOL*>(value) : 0});
    return S_OK;
  }

  static inline RecordedWindowAttributes* instance_ = nullptr;
  std::vector<Call> calls_;
};

// While alive, HKEY_CURRENT_USER of this process is a scratch key of its own (inside the Wine prefix's real
// one), so a test sets the theme value without touching the user's setting.
class ScratchCurrentUser {
 public:
  ScratchCurrentUser() : path_(L"Software\\Quillmere\\HostTest\\" + std::to_wstring(GetCurrentProcessId())) {
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch_, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, scratch_);
  }
  ~ScratchCurrentUser() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(scratch_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  ScratchCurrentUser(const ScratchCurrentUser&) = delete;
  ScratchCurrentUser& operator=(const ScratchCurrentUser&) = delete;

  void SetLightTheme(DWORD value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, REG_DWORD, &value, sizeof(value));
  }
  void SetLightThemeText(const std::wstring& text) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  void RemoveLightTheme() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue); }

 private:
  static constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  static constexpr wchar_t kThemeValue[] = L"AppsUseLightTheme";

  std::wstring path_;
  HKEY scratch_ = nullptr;
};

struct DrainResult {
  bool quit = false;
  WPARAM quit_code = 0;
};

// Dispatches every message waiting for this thread; reports a quit message among them.
inline DrainResult DrainMessages() {
  DrainResult result;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      result.quit = true;
      result.quit_code = message.wParam;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return result;
}

#endif  // QUILLMERE_HOST_TEST_WINDOW_SUPPORT_H_
