// The windowed engine of weft_windows.dll: its view window, frames, text drawing and the UI code it runs.
//
// Work reaches the engine's queue from both sides and is run when the main thread's message loop delivers a
// wake message to the engine's hidden host window, so nothing is delivered inside a send call. A frame is
// drawn only on request: the UI code draws into a 32-bit top-down DIB section of the view's size, which is
// then presented with GDI; after each presented frame the next-frame callback, if set, runs once.
#ifndef QUILLMERE_ENGINE_RUNTIME_WINDOWED_ENGINE_WIN_H_
#define QUILLMERE_ENGINE_RUNTIME_WINDOWED_ENGINE_WIN_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/runtime/engine_core.h"
#include "engine/runtime/engine_instance.h"
#include "engine/weft_ui_code.h"
#include "engine/weft_windows.h"
#include "platform/windows_headers.h"

namespace weft {
namespace runtime {
class WindowedEngine;
}  // namespace runtime
}  // namespace weft

struct WeftUiHost {
  weft::runtime::WindowedEngine* engine;
};

struct WeftDesktopView {
  HWND window = nullptr;
};

struct WeftDesktopViewController {
  weft::runtime::WindowedEngine* engine = nullptr;
};

namespace weft {
namespace runtime {

// GDI fonts for the three faces, by pixel height, and the widths of the texts measured with them; both are
// made again when the system's fonts or the scale change. A frame measures and draws mostly the same texts as
// the one before, and measuring through GDI costs as much as a small fill.
class FontCache {
 public:
  FontCache() = default;
  ~FontCache() { Clear(); }
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  HFONT Get(int height_px, WeftUiTextFace face);
  // The width of `text` in the font of (height_px, face), measured with `dc` the first time.
  int32_t Width(HDC dc, const std::u16string& text, int height_px, WeftUiTextFace face);
  // Selects the font into `dc`, which keeps it until another font is selected through here or Clear() puts
  // the DC's own font back: selecting a font makes GDI look it up again, each time.
  void SelectInto(HDC dc, int height_px, WeftUiTextFace face);
  void Clear();

 private:
  std::map<std::pair<int, int>, HFONT> fonts_;
  std::unordered_map<std::u16string, int32_t> widths_;  // keyed by face, height and text
  HDC selected_dc_ = nullptr;
  HFONT selected_font_ = nullptr;
  HGDIOBJ original_font_ = nullptr;  // selected_dc_'s font before ours
};

class WindowedEngine : public QueuedEngine {
 public:
  explicit WindowedEngine(const WeftDesktopEngineProperties& properties);
  ~WindowedEngine() override;

  void SetNextFrameCallback(WeftDesktopNextFrameCallback callback, void* user_data) override;
  void ReloadSystemFonts() override;

  // Creates the host and view windows and starts the UI code. False on any failure (nothing is left running).
  bool StartView(int width, int height);

  WeftDesktopView* view() { return &view_; }
  void RequestFrame();
  bool HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

  // Host services for the UI code.
  void SendFromUi(const char* channel, const uint8_t* message, size_t size, WeftUiReplyCallback reply,
                  void* user_data);
  void SetUiHandler(const char* channel, WeftUiMessageHandler handler, void* user_data);
  void RespondFromUi(const WeftUiResponseHandle* response, const uint8_t* data, size_t size);
  void FillUiRect(WeftUiFrame* frame, const WeftUiRect* rect, WeftUiColor color);
  int32_t DrawUiText(WeftUiFrame* frame, int32_t x, int32_t y, const char* text, const WeftUiTextStyle* style);
  int32_t MeasureUiText(const char* text, const WeftUiTextStyle* style);
  void CloseMainWindow();
  // `clip`, when set, narrows the frame's own clipping.
  int32_t DrawUiTextClipped(WeftUiFrame* frame, int32_t x, int32_t y, const char* text, const WeftUiTextStyle* style,
                            const WeftUiRect* clip);
  bool SetClipboardText(const char* text, size_t size);
  int64_t GetClipboardText(char* buffer, size_t buffer_size);
  void SetCursorShape(WeftUiCursor cursor);
  uint64_t StartTimer(uint32_t delay_ms, WeftUiTimerCallback callback, void* user_data);
  bool CancelTimer(uint64_t timer_id);

  // The view window's procedure calls these.
  LRESULT HandleViewMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  struct UiHandler {
    WeftUiMessageHandler handler;
    void* user_data;
    std::string channel;
    WindowedEngine* engine;
  };
  struct UiReply;
  struct UiTimer {
    std::chrono::steady_clock::time_point due;
    WeftUiTimerCallback callback;
    void* user_data;
  };
  // Held around every call into the UI code. Loop work that comes while one runs (a modal loop inside it, or a
  // Win32 call of the UI code that sends the view a message) waits until the outermost call has returned, so
  // the UI code is never entered twice.
  class UiCall {
   public:
    explicit UiCall(WindowedEngine* engine) : engine_(engine) { ++engine_->ui_call_depth_; }
    ~UiCall() { engine_->EndUiCall(); }
    UiCall(const UiCall&) = delete;
    UiCall& operator=(const UiCall&) = delete;

   private:
    WindowedEngine* engine_;
  };

  static LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static void DeliverToUi(WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message, void* user_data);

  static LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool CreateViewWindow(HINSTANCE instance, int width, int height);
  bool LoadUiCode(int width, int height);
  void DrawFrame();
  bool EnsureFrameBuffer(int width, int height);
  void Present(HDC target);
  void SendInput(WeftUiInputEvent event);
  void EndUiCall();
  void OnTimer(uint64_t timer_id);
  void StopTimers();
  void Shutdown();

  // Properties, owned copies.
  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::string entrypoint_;
  std::vector<std::string> arguments_;
  std::vector<const char*> argv_;  // the UI code's argv: points into arguments_ for the engine's life
  std::string assets_path_utf8_;

  WeftUiHost host_{this};
  WeftUiHostServices services_{};
  WeftUiCode ui_code_{};
  HMODULE ui_library_ = nullptr;
  bool ui_running_ = false;
  std::map<std::string, std::unique_ptr<UiHandler>> ui_handlers_;
  // The UI code's sends still owed a reply callback, in send order; sends may come from any thread.
  std::mutex replies_mutex_;
  std::map<uint64_t, UiReply*> owed_replies_;  // guarded by replies_mutex_
  uint64_t next_send_ = 1;                     // guarded by replies_mutex_
  bool replies_closed_ = false;  // guarded by replies_mutex_; from shutdown on, sends get no reply callback
  int ui_call_depth_ = 0;
  bool wake_deferred_ = false;
  bool flushing_input_ = false;
  std::deque<WeftUiInputEvent> deferred_input_;
  std::map<uint64_t, UiTimer> timers_;
  uint64_t next_timer_id_ = 1;
  WeftUiCursor cursor_ = kWeftUiCursorArrow;

  HWND host_window_ = nullptr;
  WeftDesktopView view_;
  uint32_t dpi_ = 96;

  // The frame buffer.
  HDC frame_dc_ = nullptr;
  HBITMAP frame_bitmap_ = nullptr;
  HGDIOBJ frame_old_bitmap_ = nullptr;
  uint8_t* frame_pixels_ = nullptr;
  int frame_width_ = 0;
  int frame_height_ = 0;
  bool have_frame_ = false;
  std::atomic<bool> frame_requested_{false};  // request_frame may come from any thread
  bool drawing_ = false;
  FontCache fonts_;

  WeftDesktopNextFrameCallback next_frame_callback_ = nullptr;
  void* next_frame_user_data_ = nullptr;
  wchar_t high_surrogate_ = 0;
};

// Fills the clipboard, cursor, timer, caret and clipped-text entries of the services table.
void AddUiServices(WeftUiHostServices* services);

// The system's pointer for `cursor` (the arrow for an unknown value).
HCURSOR CursorHandle(WeftUiCursor cursor);

}  // namespace runtime
}  // namespace weft

#endif  // QUILLMERE_ENGINE_RUNTIME_WINDOWED_ENGINE_WIN_H_
