#include "engine/runtime/windowed_engine_win.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "values/text_encoding.h"

namespace weft {
namespace runtime {
namespace {

constexpr wchar_t kHostWindowClass[] = L"WEFT_ENGINE_HOST_WINDOW";
constexpr UINT kWakeMessage = WM_APP + 1;

// The engine behind `host` for a service that only the main thread may call; null, with a log line naming
// `service`, on any other thread.
WindowedEngine* EngineOf(WeftUiHost* host, const char* service = __builtin_FUNCTION()) {
  if (host == nullptr || host->engine == nullptr) return nullptr;
  return host->engine->core()->CheckMainThread(service) ? host->engine : nullptr;
}

// For the services that any thread may call.
WindowedEngine* AnyThreadEngineOf(WeftUiHost* host) { return host == nullptr ? nullptr : host->engine; }

void ServiceSend(WeftUiHost* host, const char* channel, const uint8_t* message, size_t size,
                 WeftUiReplyCallback reply, void* user_data) {
  if (WindowedEngine* engine = AnyThreadEngineOf(host)) engine->SendFromUi(channel, message, size, reply, user_data);
}
void ServiceSetHandler(WeftUiHost* host, const char* channel, WeftUiMessageHandler handler, void* user_data) {
  if (WindowedEngine* engine = EngineOf(host, "set_message_handler")) engine->SetUiHandler(channel, handler, user_data);
}
void ServiceRespond(WeftUiHost* host, const WeftUiResponseHandle* response, const uint8_t* data, size_t size) {
  if (WindowedEngine* engine = EngineOf(host, "send_response")) engine->RespondFromUi(response, data, size);
}
void ServiceRequestFrame(WeftUiHost* host) {
  if (WindowedEngine* engine = AnyThreadEngineOf(host)) engine->RequestFrame();
}
void ServiceFillRect(WeftUiHost* host, WeftUiFrame* frame, const WeftUiRect* rect, WeftUiColor color) {
  if (WindowedEngine* engine = EngineOf(host, "fill_rect")) engine->FillUiRect(frame, rect, color);
}
int32_t ServiceDrawText(WeftUiHost* host, WeftUiFrame* frame, int32_t x, int32_t y, const char* text,
                        const WeftUiTextStyle* style) {
  WindowedEngine* engine = EngineOf(host, "draw_text");
  return engine == nullptr ? 0 : engine->DrawUiText(frame, x, y, text, style);
}
int32_t ServiceMeasureText(WeftUiHost* host, const char* text, const WeftUiTextStyle* style) {
  WindowedEngine* engine = EngineOf(host, "measure_text");
  return engine == nullptr ? 0 : engine->MeasureUiText(text, style);
}
void ServiceClose(WeftUiHost* host) {
  if (WindowedEngine* engine = EngineOf(host, "close_main_window")) engine->CloseMainWindow();
}
void ServiceLog(WeftUiHost* host, const char* line) {
  if (line == nullptr || EngineOf(host, "write_log") == nullptr) return;
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

// What a UI-side send keeps until its reply. Every way a send ends (a reply, a drop by the core, a failed send)
// comes through Deliver, which frees it; the UI code's callback runs once, unless shutdown already told it
// that no reply will come.
struct WindowedEngine::UiReply {
  WindowedEngine* engine;
  uint64_t sequence;
  WeftUiReplyCallback callback;
  void* user_data;
  bool settled = false;

  static void Deliver(const uint8_t* data, size_t size, void* context) {
    std::unique_ptr<UiReply> reply(static_cast<UiReply*>(context));
    if (reply->settled) return;
    WindowedEngine* engine = reply->engine;
    {
      std::lock_guard<std::mutex> lock(engine->replies_mutex_);
      engine->owed_replies_.erase(reply->sequence);
    }
    if (reply->callback == nullptr || !engine->ui_running_) return;
    const bool no_reply = size == WEFT_DESKTOP_NO_REPLY;
    UiCall call(engine);
    reply->callback(no_reply ? nullptr : data, no_reply ? WEFT_UI_NO_REPLY : size, reply->user_data);
  }
};

WindowedEngine::WindowedEngine(const WeftDesktopEngineProperties& properties)
    : QueuedEngine([this] {
        if (host_window_ != nullptr) PostMessageW(host_window_, kWakeMessage, 0, 0);
      }) {
  if (properties.assets_path != nullptr) assets_path_ = properties.assets_path;
  if (properties.icu_data_path != nullptr) icu_data_path_ = properties.icu_data_path;
  if (properties.aot_library_path != nullptr) aot_library_path_ = properties.aot_library_path;
  if (properties.ui_entrypoint != nullptr) entrypoint_ = properties.ui_entrypoint;
  for (int i = 0; i < properties.ui_entrypoint_argc; ++i) {
    const char* argument = properties.ui_entrypoint_argv[i];
    arguments_.emplace_back(argument == nullptr ? "" : argument);
  }
  assets_path_utf8_ = halden::NativeToUtf8(reinterpret_cast<const char16_t*>(assets_path_.data()),
                                          static_cast<int32_t>(assets_path_.size()));

  services_.struct_size = sizeof(services_);
  services_.host = &host_;
  services_.send_platform_message = &ServiceSend;
  services_.set_message_handler = &ServiceSetHandler;
  services_.send_response = &ServiceRespond;
  services_.request_frame = &ServiceRequestFrame;
  services_.fill_rect = &ServiceFillRect;
  services_.draw_text = &ServiceDrawText;
  services_.measure_text = &ServiceMeasureText;
  services_.close_main_window = &ServiceClose;
  services_.write_log = &ServiceLog;
  AddUiServices(&services_);
}

WindowedEngine::~WindowedEngine() { Shutdown(); }

void WindowedEngine::Shutdown() {
  // The UI code first (it hears no more), then the plugins while the messenger works, then the messenger.
  // Before the UI code's shutdown, each send still owed a reply is told that none will come, so that shutdown
  // is the last call into the UI code.
  if (ui_running_) {
    for (;;) {
      UiReply* reply = nullptr;
      {
        std::lock_guard<std::mutex> lock(replies_mutex_);
        replies_closed_ = true;
        if (owed_replies_.empty()) break;
        reply = owed_replies_.begin()->second;
        owed_replies_.erase(owed_replies_.begin());
      }
      reply->settled = true;
      if (reply->callback != nullptr) {
        UiCall call(this);
        reply->callback(nullptr, WEFT_UI_NO_REPLY, reply->user_data);
      }
    }
    StopTimers();
    deferred_input_.clear();
    ui_running_ = false;
    if (ui_code_.shutdown != nullptr) {
      UiCall call(this);
      ui_code_.shutdown(ui_code_.instance);
    }
    deferred_input_.clear();
  }
  StopTimers();
  core_.Shutdown();
  runner_.DropPending();
  ui_handlers_.clear();
  if (view_.window != nullptr) {
    SetWindowLongPtrW(view_.window, GWLP_USERDATA, 0);
    DestroyWindow(view_.window);
    view_.window = nullptr;
  }
  if (host_window_ != nullptr) {
    SetWindowLongPtrW(host_window_, GWLP_USERDATA, 0);
    DestroyWindow(host_window_);
    host_window_ = nullptr;
  }
  if (frame_dc_ != nullptr) {
    SelectObject(frame_dc_, frame_old_bitmap_);
    DeleteDC(frame_dc_);
    frame_dc_ = nullptr;
  }
  if (frame_bitmap_ != nullptr) {
    DeleteObject(frame_bitmap_);
    frame_bitmap_ = nullptr;
  }
  fonts_.Clear();
  if (ui_library_ != nullptr) {
    FreeLibrary(ui_library_);
    ui_library_ = nullptr;
  }
}

LRESULT CALLBACK WindowedEngine::HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* engine = reinterpret_cast<WindowedEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (engine != nullptr && message == kWakeMessage) {
    if (engine->ui_call_depth_ > 0) {
      // A loop inside a call into the UI code: the queue waits for that call to return.
      engine->wake_deferred_ = true;
      return 0;
    }
    QueuedEngine::RunQueued(engine);  // the engine may be gone after it
    return 0;
  }
  if (engine != nullptr && message == WM_TIMER) {
    // A timer's callback is a dispatch: the UI code may run a nested loop in which the engine is released.
    DispatchScope scope(engine);
    if (scope.live()) engine->OnTimer(static_cast<uint64_t>(wparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool WindowedEngine::StartView(int width, int height) {
  HINSTANCE instance = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&WindowedEngine::HostWindowProc), &instance);
  WNDCLASSW host_class{};
  host_class.lpfnWndProc = &WindowedEngine::HostWindowProc;
  host_class.hInstance = instance;
  host_class.lpszClassName = kHostWindowClass;
  RegisterClassW(&host_class);  // fails harmlessly when a second engine registers it again
  // A hidden top-level window: it parents the view until the host attaches it, and receives the wake messages.
  host_window_ = CreateWindowExW(0, kHostWindowClass, L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                 instance, nullptr);
  if (host_window_ == nullptr) return false;
  SetWindowLongPtrW(host_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The view starts on the primary monitor's scale; WM_DPICHANGED of the top-level window follows moves.
  dpi_ = WeftDesktopGetDpiForMonitor(MonitorFromWindow(host_window_, MONITOR_DEFAULTTOPRIMARY));
  if (!CreateViewWindow(instance, width, height)) return false;
  core_.set_view(&view_);
  return LoadUiCode(width, height);
}

bool WindowedEngine::LoadUiCode(int width, int height) {
  if (aot_library_path_.empty()) return false;
  ui_library_ = LoadLibraryW(aot_library_path_.c_str());
  if (ui_library_ == nullptr) return false;
  const char* entry_name = entrypoint_.empty() ? WEFT_UI_CODE_ENTRY_NAME : entrypoint_.c_str();
  auto entry = reinterpret_cast<WeftUiCodeEntry>(reinterpret_cast<void*>(GetProcAddress(ui_library_, entry_name)));
  if (entry == nullptr) return false;

  argv_.clear();
  for (const std::string& argument : arguments_) argv_.push_back(argument.c_str());
  WeftUiStartInfo start{};
  start.struct_size = sizeof(start);
  start.interface_version = WEFT_UI_CODE_INTERFACE_VERSION;
  start.argc = static_cast<int>(argv_.size());
  start.argv = argv_.empty() ? nullptr : argv_.data();
  start.assets_path = assets_path_utf8_.c_str();
  start.view_width = width;
  start.view_height = height;
  start.dpi = dpi_;
  start.host = &services_;
  ui_code_ = WeftUiCode{};
  ui_code_.struct_size = sizeof(ui_code_);
  ui_running_ = true;
  bool started = false;
  {
    UiCall call(this);
    started = entry(&start, &ui_code_);
  }
  if (!started) {
    ui_running_ = false;
    return false;
  }
  return true;
}

void WindowedEngine::EndUiCall() {
  if (--ui_call_depth_ > 0) return;
  // Every call into the UI code runs inside a dispatch of the engine's, so it is still here; once released
  // it hears nothing more.
  DispatchScope scope(this);
  if (!scope.live()) {
    deferred_input_.clear();
    return;
  }
  if (wake_deferred_) {
    wake_deferred_ = false;
    if (host_window_ != nullptr) PostMessageW(host_window_, kWakeMessage, 0, 0);
  }
  if (flushing_input_) return;
  flushing_input_ = true;
  while (!deferred_input_.empty() && ui_running_) {
    const WeftUiInputEvent event = deferred_input_.front();
    deferred_input_.pop_front();
    SendInput(event);
  }
  flushing_input_ = false;
}

void WindowedEngine::SetNextFrameCallback(WeftDesktopNextFrameCallback callback, void* user_data) {
  next_frame_callback_ = callback;
  next_frame_user_data_ = user_data;
}

void WindowedEngine::ReloadSystemFonts() {
  fonts_.Clear();
  RequestFrame();
}

void WindowedEngine::RequestFrame() {
  // Any thread: host_window_ is set before the UI code starts and cleared after it has shut down, and the
  // frame itself is drawn from the loop.
  if (host_window_ == nullptr || core_.shut_down() || frame_requested_.exchange(true)) return;
  runner_.Post({[this] {
                  frame_requested_ = false;
                  DrawFrame();
                },
                nullptr});
}

void WindowedEngine::SendFromUi(const char* channel, const uint8_t* message, size_t size, WeftUiReplyCallback reply,
                                void* user_data) {
  // Any thread: the owed list is shared with the loop.
  UiReply* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(replies_mutex_);
    if (replies_closed_) reply = nullptr;
    context = new UiReply{this, next_send_++, reply, user_data};
    if (reply != nullptr) owed_replies_[context->sequence] = context;
  }
  if (core_.Send(Side::kUi, channel, message, size, &UiReply::Deliver, context)) return;
  // Refused (a null channel, or a null message with a size): the callback learns it from the loop.
  runner_.Post({[context] { UiReply::Deliver(nullptr, WEFT_DESKTOP_NO_REPLY, context); },
                [context] { UiReply::Deliver(nullptr, WEFT_DESKTOP_NO_REPLY, context); }});
}

void WindowedEngine::DeliverToUi(WeftDesktopMessengerRef, const WeftDesktopMessage* message, void* user_data) {
  auto* entry = static_cast<UiHandler*>(user_data);
  if (!entry->engine->ui_running_) return;  // shutting down: the core drops the message's reply
  UiCall call(entry->engine);
  entry->handler(message->channel, message->message, message->message_size,
                 reinterpret_cast<const WeftUiResponseHandle*>(message->response_handle), entry->user_data);
}

void WindowedEngine::SetUiHandler(const char* channel, WeftUiMessageHandler handler, void* user_data) {
  if (channel == nullptr) return;
  if (handler == nullptr) {
    core_.SetHandler(Side::kUi, channel, nullptr, nullptr);
    ui_handlers_.erase(channel);
    return;
  }
  auto entry = std::make_unique<UiHandler>(UiHandler{handler, user_data, channel, this});
  core_.SetHandler(Side::kUi, channel, &WindowedEngine::DeliverToUi, entry.get());
  ui_handlers_[channel] = std::move(entry);
}

void WindowedEngine::RespondFromUi(const WeftUiResponseHandle* response, const uint8_t* data, size_t size) {
  core_.Respond(reinterpret_cast<const WeftDesktopMessageResponseHandle*>(response), data, size);
}

void WindowedEngine::CloseMainWindow() {
  if (view_.window == nullptr) return;
  HWND root = GetAncestor(view_.window, GA_ROOT);
  // Until the view is attached elsewhere its root is the hidden host window, which must not be
  // closed this way. Posting lets the calling UI code return before the close is handled.
  if (root != nullptr && root != host_window_) PostMessageW(root, WM_CLOSE, 0, 0);
}

bool WindowedEngine::HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                              LRESULT* result) {
  if (message == WM_DPICHANGED) {
    // The high word holds the vertical DPI, which Windows sets equal to the horizontal: a wparam
    // of 0x00900090 gives 144, or 150% scaling.
    const uint32_t dpi = HIWORD(wparam);
    if (dpi != 0 && dpi != dpi_) {
      dpi_ = dpi;
      WeftUiInputEvent event{};
      event.kind = kWeftUiEventDpiChange;
      event.dpi = dpi;
      SendInput(event);
      fonts_.Clear();
      RequestFrame();
    }
  }
  intptr_t answer = 0;
  // A DPI change is offered here too, after the engine has handled it. The caller's result is
  // written only when the message was taken.
  if (core_.OfferWindowMessage(window, message, wparam, lparam, &answer)) {
    *result = answer;
    return true;
  }
  return false;
}

}  // namespace runtime
}  // namespace weft
