// The windowed engine's services for editing UI code: the clipboard's Unicode text, the mouse pointer over the
// view, one-shot timers from the message loop, the caret blink time and text clipped to a rectangle.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/runtime/windowed_engine_win.h"
#include "values/text_encoding.h"

namespace weft {
namespace runtime {
namespace {

// These services are for the main thread only; from another thread each is refused with a log line.
WindowedEngine* EngineOf(WeftUiHost* host, const char* service) {
  if (host == nullptr || host->engine == nullptr) return nullptr;
  return host->engine->core()->CheckMainThread(service) ? host->engine : nullptr;
}

bool ServiceSetClipboard(WeftUiHost* host, const char* text, size_t size) {
  WindowedEngine* engine = EngineOf(host, "set_clipboard_text");
  return engine != nullptr && engine->SetClipboardText(text, size);
}
int64_t ServiceGetClipboard(WeftUiHost* host, char* buffer, size_t buffer_size) {
  WindowedEngine* engine = EngineOf(host, "get_clipboard_text");
  return engine == nullptr ? -1 : engine->GetClipboardText(buffer, buffer_size);
}
void ServiceSetCursor(WeftUiHost* host, WeftUiCursor cursor) {
  if (WindowedEngine* engine = EngineOf(host, "set_cursor")) engine->SetCursorShape(cursor);
}
uint64_t ServiceStartTimer(WeftUiHost* host, uint32_t delay_ms, WeftUiTimerCallback callback, void* user_data) {
  WindowedEngine* engine = EngineOf(host, "start_timer");
  return engine == nullptr ? 0 : engine->StartTimer(delay_ms, callback, user_data);
}
bool ServiceCancelTimer(WeftUiHost* host, uint64_t timer_id) {
  WindowedEngine* engine = EngineOf(host, "cancel_timer");
  return engine != nullptr && engine->CancelTimer(timer_id);
}
uint32_t ServiceCaretBlink(WeftUiHost* host) {
  if (EngineOf(host, "get_caret_blink_ms") == nullptr) return 0;
  // INFINITE is the system's "do not blink"; 0 is a failed call, where a steady caret is the safe choice.
  const UINT blink = GetCaretBlinkTime();
  return blink == INFINITE ? 0 : blink;
}
int32_t ServiceDrawTextClipped(WeftUiHost* host, WeftUiFrame* frame, int32_t x, int32_t y, const char* text,
                               const WeftUiTextStyle* style, const WeftUiRect* clip) {
  WindowedEngine* engine = EngineOf(host, "draw_text_clipped");
  return engine == nullptr ? 0 : engine->DrawUiTextClipped(frame, x, y, text, style, clip);
}

// Another program (or Wine's bridge to the X clipboard) may hold the clipboard for a moment.
bool OpenClipboardWithRetry(HWND owner) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(owner)) return true;
    Sleep(5);
  }
  return false;
}

}  // namespace

void AddUiServices(WeftUiHostServices* services) {
  services->set_clipboard_text = &ServiceSetClipboard;
  services->get_clipboard_text = &ServiceGetClipboard;
  services->set_cursor = &ServiceSetCursor;
  services->start_timer = &ServiceStartTimer;
  services->cancel_timer = &ServiceCancelTimer;
  services->get_caret_blink_ms = &ServiceCaretBlink;
  services->draw_text_clipped = &ServiceDrawTextClipped;
}

HCURSOR CursorHandle(WeftUiCursor cursor) {
  switch (cursor) {
    case kWeftUiCursorIBeam:
      return LoadCursorW(nullptr, IDC_IBEAM);
    case kWeftUiCursorHand:
      return LoadCursorW(nullptr, IDC_HAND);
    default:
      return LoadCursorW(nullptr, IDC_ARROW);
  }
}

bool WindowedEngine::SetClipboardText(const char* text, size_t size) {
  if (text == nullptr && size != 0) return false;
  const std::u16string wide = size == 0 ? std::u16string() : halden::Utf8ToNative(std::string(text, size));
  // The memory is ready before the clipboard is emptied, so a failure leaves the old contents.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(char16_t));
  if (memory == nullptr) return false;
  void* locked = GlobalLock(memory);
  if (locked == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(locked, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  GlobalUnlock(memory);
  if (!OpenClipboardWithRetry(host_window_)) {
    GlobalFree(memory);
    return false;
  }
  bool written = false;
  if (EmptyClipboard()) written = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  if (!written) GlobalFree(memory);  // owned by the clipboard only once set
  return written;
}

int64_t WindowedEngine::GetClipboardText(char* buffer, size_t buffer_size) {
  if (buffer == nullptr && buffer_size != 0) return -1;
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboardWithRetry(host_window_)) return -1;
  int64_t result = -1;
  std::string utf8;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const char16_t*>(GlobalLock(data))) {
      // The text ends at its terminator, or at the end of the block if a careless writer left none.
      const size_t capacity = GlobalSize(data) / sizeof(char16_t);
      size_t length = 0;
      while (length < capacity && wide[length] != 0) ++length;
      length = std::min<size_t>(length, std::numeric_limits<int32_t>::max());
      utf8 = halden::NativeToUtf8(wide, static_cast<int32_t>(length));
      GlobalUnlock(data);
      result = static_cast<int64_t>(utf8.size());
    }
  }
  CloseClipboard();
  if (result > 0 && buffer != nullptr) std::memcpy(buffer, utf8.data(), std::min(buffer_size, utf8.size()));
  return result;
}

void WindowedEngine::SetCursorShape(WeftUiCursor cursor) {
  cursor_ = cursor;
  if (view_.window == nullptr) return;
  // Shown at once when the pointer is over the view, not only at the next mouse move.
  POINT point{};
  if (GetCursorPos(&point) && WindowFromPoint(point) == view_.window) SetCursor(CursorHandle(cursor_));
}

uint64_t WindowedEngine::StartTimer(uint32_t delay_ms, WeftUiTimerCallback callback, void* user_data) {
  if (callback == nullptr || !ui_running_ || host_window_ == nullptr) return 0;
  const uint64_t id = next_timer_id_++;
  const UINT first_wait = std::min<uint32_t>(std::max<uint32_t>(delay_ms, USER_TIMER_MINIMUM), USER_TIMER_MAXIMUM);
  if (SetTimer(host_window_, static_cast<UINT_PTR>(id), first_wait, nullptr) == 0) return 0;
  timers_[id] = UiTimer{std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms), callback, user_data};
  return id;
}

bool WindowedEngine::CancelTimer(uint64_t timer_id) {
  auto found = timers_.find(timer_id);
  if (found == timers_.end()) return false;
  KillTimer(host_window_, static_cast<UINT_PTR>(timer_id));
  timers_.erase(found);
  return true;
}

void WindowedEngine::OnTimer(uint64_t timer_id) {
  auto found = timers_.find(timer_id);
  if (found == timers_.end()) {
    KillTimer(host_window_, static_cast<UINT_PTR>(timer_id));
    return;
  }
  if (ui_call_depth_ > 0) {
    // A loop inside a call into the UI code: try again soon, after that call.
    SetTimer(host_window_, static_cast<UINT_PTR>(timer_id), USER_TIMER_MINIMUM, nullptr);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < found->second.due) {
    // Windows timers may come a little early, and long delays are armed in steps.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(found->second.due - now).count();
    const UINT wait = static_cast<UINT>(std::min<long long>(std::max<long long>(left, USER_TIMER_MINIMUM),
                                                            USER_TIMER_MAXIMUM));
    SetTimer(host_window_, static_cast<UINT_PTR>(timer_id), wait, nullptr);
    return;
  }
  KillTimer(host_window_, static_cast<UINT_PTR>(timer_id));
  const UiTimer timer = found->second;
  timers_.erase(found);
  if (!ui_running_) return;
  UiCall call(this);
  timer.callback(timer.user_data);
}

void WindowedEngine::StopTimers() {
  for (const auto& entry : timers_) KillTimer(host_window_, static_cast<UINT_PTR>(entry.first));
  timers_.clear();
}

}  // namespace runtime
}  // namespace weft
