// Test helper: a host for UI code that stands in for the windowed engine. It hands the UI code a table of
// host services, delivers its platform messages to a messenger (for example an InProcessEngine's, with real
// plugins behind it) and posts every reply, draws the frames it asks for and records what they hold: the text
// drawn, the log lines and the requests to close the window. It also fakes the clipboard (a string), the pointer
// shape, timers (fired by the test with FireTimers) and the caret blink time, and can post messages to the UI
// code's handlers as the native side would. Like the engine, it never calls into the UI code inside a host
// service call; Pump runs the posted work.
#ifndef QUILLMERE_UI_TEST_UI_HOST_H_
#define QUILLMERE_UI_TEST_UI_HOST_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/weft_ui_code.h"

namespace quillmere_ui {

class TestUiHost {
 public:
  struct DrawnText {
    int32_t x;
    int32_t y;
    std::string text;
    WeftUiTextFace face;
    int32_t height;
    bool clipped = false;
    WeftUiRect clip = {0, 0, 0, 0};
  };
  struct Frame {
    std::vector<DrawnText> texts;
    std::vector<WeftUiRect> fills;
    std::vector<WeftUiColor> fill_colors;  // by fill
  };
  struct Timer {
    uint32_t delay_ms;
    WeftUiTimerCallback callback;
    void* user_data;
  };

  // The fake font: every code point is half as wide as the text is high.
  static int32_t TextWidth(const char* text, int32_t height) {
    int32_t code_points = 0;
    for (const char* p = text; *p != '\0'; ++p) code_points += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    return code_points * height / 2;
  }

  explicit TestUiHost(weft::BinaryMessenger* messenger, int32_t width = 1000, int32_t height = 640,
                      uint32_t dpi = 96)
      : messenger_(messenger), width_(width), height_(height), dpi_(dpi) {
    services_.struct_size = sizeof(services_);
    services_.host = reinterpret_cast<WeftUiHost*>(this);
    services_.send_platform_message = &SendPlatformMessage;
    services_.set_message_handler = [](WeftUiHost* host, const char* channel, WeftUiMessageHandler handler,
                                       void* user_data) {
      if (handler == nullptr) {
        Self(host)->handlers_.erase(channel);
      } else {
        Self(host)->handlers_[channel] = {handler, user_data};
      }
    };
    services_.send_response = [](WeftUiHost* host, const WeftUiResponseHandle*, const uint8_t*, size_t) {
      ++Self(host)->responses_;
    };
    services_.request_frame = [](WeftUiHost* host) { Self(host)->frame_requested_ = true; };
    services_.fill_rect = [](WeftUiHost* host, WeftUiFrame*, const WeftUiRect* rect, WeftUiColor color) {
      Self(host)->drawing_.fills.push_back(*rect);
      Self(host)->drawing_.fill_colors.push_back(color);
    };
    services_.draw_text = [](WeftUiHost* host, WeftUiFrame*, int32_t x, int32_t y, const char* text,
                             const WeftUiTextStyle* style) {
      Self(host)->drawing_.texts.push_back(DrawnText{x, y, text, style->face, style->height_px});
      return TextWidth(text, style->height_px);
    };
    services_.measure_text = [](WeftUiHost*, const char* text, const WeftUiTextStyle* style) {
      return TextWidth(text, style->height_px);
    };
    services_.close_main_window = [](WeftUiHost* host) {
      TestUiHost* self = Self(host);
      ++self->close_requests_;
      self->outstanding_at_close_ = self->outstanding_;
      self->frames_at_close_ = static_cast<int>(self->frames_.size());
    };
    services_.write_log = [](WeftUiHost* host, const char* line) { Self(host)->log_.push_back(line); };
    services_.set_clipboard_text = [](WeftUiHost* host, const char* text, size_t size) {
      TestUiHost* self = Self(host);
      if (self->clipboard_broken_) return false;
      self->clipboard_ = std::string(text, size);
      return true;
    };
    services_.get_clipboard_text = [](WeftUiHost* host, char* buffer, size_t size) -> int64_t {
      TestUiHost* self = Self(host);
      if (self->clipboard_broken_ || !self->clipboard_) return -1;
      const std::string& text = *self->clipboard_;
      if (buffer != nullptr) text.copy(buffer, std::min(size, text.size()));
      return static_cast<int64_t>(text.size());
    };
    services_.set_cursor = [](WeftUiHost* host, WeftUiCursor cursor) { Self(host)->cursors_.push_back(cursor); };
    services_.start_timer = [](WeftUiHost* host, uint32_t delay_ms, WeftUiTimerCallback callback,
                               void* user_data) -> uint64_t {
      TestUiHost* self = Self(host);
      self->timers_[++self->last_timer_] = Timer{delay_ms, callback, user_data};
      return self->last_timer_;
    };
    services_.cancel_timer = [](WeftUiHost* host, uint64_t id) { return Self(host)->timers_.erase(id) > 0; };
    services_.get_caret_blink_ms = [](WeftUiHost* host) { return Self(host)->caret_blink_ms_; };
    services_.draw_text_clipped = [](WeftUiHost* host, WeftUiFrame*, int32_t x, int32_t y, const char* text,
                                     const WeftUiTextStyle* style, const WeftUiRect* clip) {
      Self(host)->drawing_.texts.push_back(DrawnText{x, y, text, style->face, style->height_px, true, *clip});
      return TextWidth(text, style->height_px);
    };
  }

  // The services table as an older engine gives it: only its first `size` bytes (set before Start).
  void set_services_size(size_t size) { services_.struct_size = size; }
  void set_caret_blink_ms(uint32_t ms) { caret_blink_ms_ = ms; }
  void set_clipboard(std::optional<std::string> text) { clipboard_ = std::move(text); }
  void set_clipboard_broken(bool broken) { clipboard_broken_ = broken; }
  const std::optional<std::string>& clipboard() const { return clipboard_; }
  const std::vector<WeftUiCursor>& cursors() const { return cursors_; }
  // The timers started and not yet fired or cancelled, by id.
  const std::map<uint64_t, Timer>& timers() const { return timers_; }
  // Fires every pending timer once (as the loop would after their delay), then pumps.
  void FireTimers() {
    std::map<uint64_t, Timer> due;
    due.swap(timers_);
    for (const auto& [id, timer] : due) timer.callback(timer.user_data);
    Pump();
  }
  // Posts a message from the native side to the UI code's handler of `channel`; false when it has none.
  bool PostToUi(const std::string& channel, std::vector<uint8_t> message) {
    const auto found = handlers_.find(channel);
    if (found == handlers_.end()) return false;
    posted_.push_back([this, channel, message = std::move(message)] {
      const auto handler = handlers_.find(channel);
      if (handler == handlers_.end()) return;
      handler->second.first(channel.c_str(), message.data(), message.size(), nullptr, handler->second.second);
    });
    Pump();
    return true;
  }
  int responses() const { return responses_; }
  // Sets the view's size and DPI as a resize or DPI change does; the next frame has them.
  void Resize(int32_t width, int32_t height, uint32_t dpi) {
    width_ = width;
    height_ = height;
    dpi_ = dpi;
    WeftUiInputEvent event = {};
    event.kind = kWeftUiEventDpiChange;
    event.dpi = dpi;
    frame_requested_ = true;
    Send(event);
  }

  ~TestUiHost() { Shutdown(); }

  TestUiHost(const TestUiHost&) = delete;
  TestUiHost& operator=(const TestUiHost&) = delete;

  // Calls `entry` as the engine does (the version and the size of the UI code's table may be changed); true
  // when the UI code started.
  bool Start(WeftUiCodeEntry entry, const std::vector<std::string>& arguments,
             uint32_t interface_version = WEFT_UI_CODE_INTERFACE_VERSION, size_t code_size = sizeof(WeftUiCode)) {
    arguments_ = arguments;
    std::vector<const char*> argv;
    for (const std::string& argument : arguments_) argv.push_back(argument.c_str());
    WeftUiStartInfo start = {};
    start.struct_size = sizeof(start);
    start.interface_version = interface_version;
    start.argc = static_cast<int>(argv.size());
    start.argv = argv.empty() ? nullptr : argv.data();
    start.assets_path = "data/weft_assets";
    start.view_width = width_;
    start.view_height = height_;
    start.dpi = dpi_;
    start.host = &services_;
    code_ = {};
    code_.struct_size = code_size;
    started_ = entry(&start, &code_);
    frame_requested_ = true;  // the engine draws a first frame after creating the view
    return started_;
  }

  // Runs posted work and draws requested frames until there is nothing left to do or the UI code has asked
  // for the window to close (which ends the loop, as the window then goes).
  void Pump() {
    for (int rounds = 0; started_ && close_requests_ == 0 && rounds < 10000; ++rounds) {
      if (!posted_.empty()) {
        std::function<void()> work = std::move(posted_.front());
        posted_.pop_front();
        work();
        continue;
      }
      if (!frame_requested_) return;
      frame_requested_ = false;
      DrawFrame();
    }
  }

  // Delivers one input event, then pumps.
  void Send(WeftUiInputEvent event) {
    event.struct_size = sizeof(event);
    if (started_ && code_.handle_input != nullptr) code_.handle_input(code_.instance, &event);
    Pump();
  }
  void Type(const std::string& ascii) {
    for (char c : ascii) Send(Character(static_cast<unsigned char>(c)));
  }
  void Key(uint32_t key_code, uint32_t modifiers = 0) {
    WeftUiInputEvent event = {};
    event.kind = kWeftUiEventKeyDown;
    event.key_code = key_code;
    event.modifiers = modifiers;
    Send(event);
  }
  static WeftUiInputEvent Character(uint32_t code_point) {
    WeftUiInputEvent event = {};
    event.kind = kWeftUiEventCharacter;
    event.character = code_point;
    return event;
  }
  // A left click on the first text of the last frame that is exactly `text`; false when there is none.
  bool Click(const std::string& text) {
    const DrawnText* target = Find(text);
    if (target == nullptr) return false;
    ClickAt(target->x + 1, target->y + 1);
    return true;
  }
  void ClickAt(int32_t x, int32_t y) {
    WeftUiInputEvent event = {};
    event.kind = kWeftUiEventMouseDown;
    event.x = x;
    event.y = y;
    event.click_count = 1;
    Send(event);
    event.kind = kWeftUiEventMouseUp;
    Send(event);
  }
  void MoveTo(int32_t x, int32_t y) {
    WeftUiInputEvent event = {};
    event.kind = kWeftUiEventMouseMove;
    event.x = x;
    event.y = y;
    Send(event);
  }

  void Shutdown() {
    if (started_ && code_.shutdown != nullptr) code_.shutdown(code_.instance);
    started_ = false;
    posted_.clear();  // the engine drops what it still owed
    timers_.clear();
  }

  const DrawnText* Find(const std::string& text) const {
    if (frames_.empty()) return nullptr;
    for (const DrawnText& drawn : frames_.back().texts) {
      if (drawn.text == text) return &drawn;
    }
    return nullptr;
  }
  // Every text of the last frame.
  std::vector<std::string> LastFrameTexts() const {
    std::vector<std::string> texts;
    if (!frames_.empty()) {
      for (const DrawnText& drawn : frames_.back().texts) texts.push_back(drawn.text);
    }
    return texts;
  }

  const std::vector<Frame>& frames() const { return frames_; }
  const std::vector<std::string>& log() const { return log_; }
  int close_requests() const { return close_requests_; }
  int outstanding_at_close() const { return outstanding_at_close_; }
  int frames_at_close() const { return frames_at_close_; }
  int sent() const { return sent_; }
  // Each message sent, in order, with whether a frame had been asked for and not drawn yet when it went (the
  // engine draws such a frame before it delivers the message).
  struct SentMessage {
    std::string channel;
    bool after_frame_request;
  };
  const std::vector<SentMessage>& sends() const { return sends_; }
  int32_t width() const { return width_; }

 private:
  static TestUiHost* Self(WeftUiHost* host) { return reinterpret_cast<TestUiHost*>(host); }

  static void SendPlatformMessage(WeftUiHost* host, const char* channel, const uint8_t* message,
                                  size_t message_size, WeftUiReplyCallback reply, void* user_data) {
    TestUiHost* self = Self(host);
    ++self->sent_;
    self->sends_.push_back({channel, self->frame_requested_});
    ++self->outstanding_;
    std::vector<uint8_t> bytes(message, message + message_size);
    self->posted_.push_back([self, channel = std::string(channel), bytes, reply, user_data] {
      self->messenger_->Send(channel, bytes.data(), bytes.size(),
                             [self, reply, user_data](const uint8_t* data, size_t size) {
                               std::vector<uint8_t> answer(data, data + size);
                               self->posted_.push_back([self, answer, reply, user_data] {
                                 --self->outstanding_;
                                 if (reply != nullptr) reply(answer.data(), answer.size(), user_data);
                               });
                             });
    });
  }

  void DrawFrame() {
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    WeftUiFrame frame = {};
    frame.struct_size = sizeof(frame);
    frame.width = width_;
    frame.height = height_;
    frame.stride = width_ * 4;
    frame.pixels = pixels.data();
    frame.dpi = dpi_;
    drawing_ = Frame();
    if (code_.draw_frame != nullptr) code_.draw_frame(code_.instance, &frame);
    frames_.push_back(std::move(drawing_));
  }

  weft::BinaryMessenger* messenger_;
  int32_t width_;
  int32_t height_;
  uint32_t dpi_;
  WeftUiHostServices services_ = {};
  WeftUiCode code_ = {};
  bool started_ = false;
  std::vector<std::string> arguments_;
  std::deque<std::function<void()>> posted_;
  bool frame_requested_ = false;
  Frame drawing_;
  std::vector<Frame> frames_;
  std::vector<std::string> log_;
  std::map<std::string, std::pair<WeftUiMessageHandler, void*>> handlers_;
  int responses_ = 0;
  std::optional<std::string> clipboard_;
  bool clipboard_broken_ = false;
  std::vector<WeftUiCursor> cursors_;
  std::map<uint64_t, Timer> timers_;
  uint64_t last_timer_ = 0;
  uint32_t caret_blink_ms_ = 530;
  int sent_ = 0;
  std::vector<SentMessage> sends_;
  int outstanding_ = 0;
  int close_requests_ = 0;
  int outstanding_at_close_ = -1;
  int frames_at_close_ = -1;
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_TEST_UI_HOST_H_
