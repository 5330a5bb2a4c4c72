// Test aids for tests that run a windowed engine (Windows target only): the test executable's folder, a message
// pump with a bound, and a small top-level window that offers its messages to a view controller first, as the
// application's window does.
#ifndef QUILLMERE_ENGINE_WINDOW_TEST_SUPPORT_H_
#define QUILLMERE_ENGINE_WINDOW_TEST_SUPPORT_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/weft_view_controller.h"
#include "platform/windows_headers.h"

namespace weft {
namespace testing_support {

// The folder of the running executable (the build's bin folder, where the DLLs and test UI code are).
inline std::wstring ExeFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/"));
}

// Pumps the thread's messages until `done` holds; false when `timeout_ms` passes first, so that a broken engine
// fails the test instead of hanging it.
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// A few rounds of pumping, for checking that nothing more arrives.
inline void PumpBriefly() {
  int rounds = 0;
  PumpUntil([&] { return ++rounds > 20; });
}

// A hidden top-level window that offers every message to `controller`'s hook first. It records the messages
// from WM_USER up that reach its own handling, and counts close requests instead of closing, so that the view
// can still be read afterwards.
class TestHostWindow {
 public:
  TestHostWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &TestHostWindow::Procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"WEFT_TEST_HOST_WINDOW";
    RegisterClassW(&window_class);  // fails harmlessly for the second window
    window_ = CreateWindowExW(0, L"WEFT_TEST_HOST_WINDOW", L"test host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~TestHostWindow() {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  TestHostWindow(const TestHostWindow&) = delete;
  TestHostWindow& operator=(const TestHostWindow&) = delete;

  HWND window() const { return window_; }
  WeftViewController* controller = nullptr;
  std::vector<UINT> base_messages;
  int close_requests = 0;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestHostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      if (self->controller != nullptr) {
        if (auto result = self->controller->HandleTopLevelWindowProc(window, message, wparam, lparam)) return *result;
      }
      if (message >= WM_USER) self->base_messages.push_back(message);
      if (message == WM_CLOSE) {
        ++self->close_requests;
        return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
};

}  // namespace testing_support
}  // namespace weft

#endif  // QUILLMERE_ENGINE_WINDOW_TEST_SUPPORT_H_
