// UI code for the engine's own tests: it records what the engine does to it, and the test reads the record
// through TestUiCodeLog (the test process loads the same module). Entry-point arguments pick its behaviour:
//   --refuse      the entry refuses to start
//   --echo        at start, sends [1, 2, 3] on "test.echo" and records the reply
//   --thread      at start, a thread of its own sends [7] on "test.echo", requests a frame, and tries services
//                 that only the main thread may call (the handler for "test.thread", measure_text); the entry
//                 waits for it
// Always: handles "test.ui" from the native side (answers with the message and 0xEE), "test.close" (closes
// the main window) and "test.do" (runs the command the message holds as text, answers with its result; see
// RunCommand), requests one frame at start, and on each frame checks that the previous frame's pixels are
// still there, fills the frame and draws a line of text and a clipped one.
// Any call of the engine that comes while another is still running is recorded as "REENTERED".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "engine/weft_ui_code.h"
#include "platform/windows_headers.h"

namespace {

std::string& Log() {
  static std::string log;
  return log;
}

void Record(const std::string& event) { Log() += event + "\n"; }

const WeftUiHostServices* host = nullptr;
bool in_send = false;
int frames = 0;
int frames_wanted = 0;  // draw_frame asks for more frames until this many have been drawn
int calls_running = 0;
const char* const* start_argv = nullptr;
int start_argc = 0;

// Counts the engine's calls into this code, to catch one inside another.
class Entered {
 public:
  Entered() {
    if (calls_running++ > 0) Record("REENTERED");
  }
  ~Entered() { --calls_running; }
};

std::string Hex(const uint8_t* data, size_t size) {
  std::string text;
  char byte[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof(byte), "%02x", data[i]);
    text += byte;
  }
  return text;
}

std::thread::id main_thread;

void OnEchoReply(const uint8_t* reply, size_t size, void*) {
  Entered entered;
  if (size == WEFT_UI_NO_REPLY) {
    Record(std::string("echo no reply") + (reply == nullptr ? "" : " with bytes"));
    return;
  }
  Record("echo reply " + Hex(reply, size) + (in_send ? " inside send" : " from loop") +
         (std::this_thread::get_id() == main_thread ? "" : " off the main thread"));
}

void OnRefusedReply(const uint8_t* reply, size_t size, void*) {
  Entered entered;
  Record(std::string("refused send ") + (size == WEFT_UI_NO_REPLY && reply == nullptr ? "no reply" : "replied") +
         (in_send ? " inside send" : " from loop"));
}

void OnTimer(void* user_data) {
  Entered entered;
  Record(std::string("timer ") + static_cast<const char*>(user_data) + " fired");
}

// A stand-in for a modal loop that the UI code runs inside one of its calls: it starts a timer that is due
// at once, takes the focus from the view (Windows sends the view WM_KILLFOCUS) and pumps for a while.
void RunModalLoop() {
  host->start_timer(host->host, 0, &OnTimer, const_cast<char*>("modal"));
  Record("modal begin");
  SetFocus(nullptr);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 200) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
  Record("modal end");
}

// The commands of "test.do": "clip-set:TEXT", "clip-get", "clip-get-prefix:N", "cursor:N", "caret",
// "timers", "timer:NAME:MS", "modal", "frames:N", "refused-send", "args"; the answer is the result as text.
std::string RunCommand(const std::string& command) {
  const auto argument = [&](const char* name) { return command.substr(std::strlen(name)); };
  if (command.rfind("clip-set:", 0) == 0) {
    const std::string text = argument("clip-set:");
    return host->set_clipboard_text(host->host, text.data(), text.size()) ? "ok" : "failed";
  }
  if (command == "clip-get") {
    const int64_t size = host->get_clipboard_text(host->host, nullptr, 0);
    if (size < 0) return std::to_string(size);
    std::string text(static_cast<size_t>(size), '\0');
    const int64_t again = host->get_clipboard_text(host->host, &text[0], text.size());
    return std::to_string(again) + ":" + text;
  }
  if (command.rfind("clip-get-prefix:", 0) == 0) {
    std::string buffer(static_cast<size_t>(std::atoi(argument("clip-get-prefix:").c_str())), '#');
    std::string padded = buffer + "##";
    const int64_t size = host->get_clipboard_text(host->host, &padded[0], buffer.size());
    return std::to_string(size) + ":" + padded;
  }
  if (command.rfind("cursor:", 0) == 0) {
    host->set_cursor(host->host, static_cast<WeftUiCursor>(std::atoi(argument("cursor:").c_str())));
    return "";
  }
  if (command == "caret") return std::to_string(host->get_caret_blink_ms(host->host));
  if (command == "timers") {
    // Two timers; the second is cancelled. Then the cancel answers for an unknown and a cancelled id.
    const uint64_t kept = host->start_timer(host->host, 30, &OnTimer, const_cast<char*>("kept"));
    const uint64_t cancelled = host->start_timer(host->host, 30, &OnTimer, const_cast<char*>("cancelled"));
    const bool first_cancel = host->cancel_timer(host->host, cancelled);
    const bool second_cancel = host->cancel_timer(host->host, cancelled);
    const bool zero_cancel = host->cancel_timer(host->host, 0);
    const uint64_t refused = host->start_timer(host->host, 30, nullptr, nullptr);
    return std::to_string(kept) + " " + std::to_string(cancelled) + " cancel=" + std::to_string(first_cancel) +
           std::to_string(second_cancel) + std::to_string(zero_cancel) + " null=" + std::to_string(refused);
  }
  if (command.rfind("timer:", 0) == 0) {
    // timer:NAME:MS; the name is kept for the callback.
    const std::string rest = argument("timer:");
    const size_t colon = rest.find(':');
    static std::deque<std::string>* names = new std::deque<std::string>();
    names->push_back(rest.substr(0, colon));
    const uint64_t id = host->start_timer(host->host, static_cast<uint32_t>(std::atoi(rest.c_str() + colon + 1)),
                                          &OnTimer, const_cast<char*>(names->back().c_str()));
    return std::to_string(id);
  }
  if (command == "modal") {
    RunModalLoop();
    return "";
  }
  if (command.rfind("frames:", 0) == 0) {
    frames_wanted = frames + std::atoi(argument("frames:").c_str());
    host->request_frame(host->host);
    return "";
  }
  if (command == "refused-send") {
    in_send = true;
    host->send_platform_message(host->host, nullptr, nullptr, 0, &OnRefusedReply, nullptr);
    in_send = false;
    return "";
  }
  if (command == "args") {
    std::string joined;
    for (int i = 0; i < start_argc; ++i) joined += std::string(start_argv[i]) + ";";
    return joined;
  }
  return "unknown command";
}

void OnUiMessage(const char* channel, const uint8_t* message, size_t size, const WeftUiResponseHandle* response,
                 void*) {
  Entered entered;
  Record(std::string("ui got ") + channel + " " + Hex(message, size));
  std::vector<uint8_t> answer(message, message + size);
  answer.push_back(0xEE);
  host->send_response(host->host, response, answer.data(), answer.size());
}

void OnCommand(const char*, const uint8_t* message, size_t size, const WeftUiResponseHandle* response, void*) {
  Entered entered;
  const std::string result = RunCommand(std::string(reinterpret_cast<const char*>(message), size));
  host->send_response(host->host, response, reinterpret_cast<const uint8_t*>(result.data()), result.size());
}

void FromOwnThread() {
  const uint8_t message[] = {7};
  host->send_platform_message(host->host, "test.echo", message, sizeof(message), &OnEchoReply, nullptr);
  host->request_frame(host->host);
  host->set_message_handler(host->host, "test.thread", &OnUiMessage, nullptr);
  Record("thread timer " + std::to_string(host->start_timer(host->host, 1, &OnTimer, const_cast<char*>("thread"))) +
         " clipboard " + std::to_string(host->get_clipboard_text(host->host, nullptr, 0)));
  WeftUiTextStyle style{sizeof(WeftUiTextStyle), 20, kWeftUiTextRegular, 0xFFFFFFFF};
  Record("thread measured " + std::to_string(host->measure_text(host->host, "Weft", &style)));
}

void OnClose(const char*, const uint8_t*, size_t, const WeftUiResponseHandle* response, void*) {
  Entered entered;
  host->send_response(host->host, response, nullptr, 0);
  host->close_main_window(host->host);
}

uint32_t& PixelAt(WeftUiFrame* frame, int32_t x, int32_t y) {
  return *reinterpret_cast<uint32_t*>(frame->pixels + static_cast<size_t>(y) * frame->stride + x * 4);
}

// Draws text clipped to the 12 pixels right of x = 4 on a band of its own and reports whether any pixel
// changed inside the clip and outside it.
std::string DrawClippedText(WeftUiFrame* frame, const WeftUiTextStyle& style) {
  if (frame->height < 60 || frame->width < 100) return "";
  const uint32_t background = 0x00203040;
  const WeftUiRect band{0, 30, frame->width, 60};
  host->fill_rect(host->host, frame, &band, background);
  const WeftUiRect clip{4, 30, 16, 60};
  const int32_t width = host->draw_text_clipped(host->host, frame, 4, 32, "MMMMMMMM", &style, &clip);
  bool inside = false;
  bool outside = false;
  for (int32_t y = band.top; y < band.bottom; ++y) {
    for (int32_t x = 0; x < frame->width; ++x) {
      if ((PixelAt(frame, x, y) & 0x00FFFFFF) == background) continue;
      (x >= clip.left && x < clip.right ? inside : outside) = true;
    }
  }
  const bool full_width = width == host->measure_text(host->host, "MMMMMMMM", &style) && width > 12;
  return std::string(" clip in=") + (inside ? "1" : "0") + " out=" + (outside ? "1" : "0") +
         (full_width ? " full width" : " short width");
}

void DrawFrame(void*, WeftUiFrame* frame) {
  Entered entered;
  ++frames;
  // The previous frame left its number in the last pixel.
  uint32_t& marker = PixelAt(frame, frame->width - 1, frame->height - 1);
  const bool kept = frames > 1 && (marker & 0x00FFFFFF) == static_cast<uint32_t>(frames - 1);
  WeftUiRect all{0, 0, frame->width, frame->height};
  host->fill_rect(host->host, frame, &all, 0xFF203040);
  WeftUiTextStyle style{sizeof(WeftUiTextStyle), 20, kWeftUiTextRegular, 0xFFFFFFFF};
  const int32_t width = host->draw_text(host->host, frame, 4, 4, "Weft test frame", &style);
  const int32_t measured = host->measure_text(host->host, "Weft test frame", &style);
  const std::string clipped = DrawClippedText(frame, style);
  marker = static_cast<uint32_t>(frames);
  Record("frame " + std::to_string(frames) + " " + std::to_string(frame->width) + "x" +
         std::to_string(frame->height) + (width > 0 && width == measured ? " text" : " no text") +
         (kept ? " kept" : "") + clipped + " dpi=" + std::to_string(frame->dpi));
  if (frames < frames_wanted) host->request_frame(host->host);
}

void HandleInput(void*, const WeftUiInputEvent* event) {
  Entered entered;
  if (event->kind == kWeftUiEventResize) {
    Record("resize " + std::to_string(event->width) + "x" + std::to_string(event->height));
  } else if (event->kind == kWeftUiEventMouseDown) {
    Record("down " + std::to_string(event->button) + " clicks " + std::to_string(event->click_count));
  } else if (event->kind == kWeftUiEventMouseUp) {
    Record("up " + std::to_string(event->button));
  } else if (event->kind == kWeftUiEventCharacter) {
    Record("char " + std::to_string(event->character));
  } else {
    Record("input " + std::to_string(event->kind));
  }
  if (event->kind == kWeftUiEventKeyDown && event->key_code == 'M') RunModalLoop();
}

void Shutdown(void*) {
  Entered entered;
  Record("shutdown");
  host = nullptr;
}

}  // namespace

extern "C" __declspec(dllexport) const char* TestUiCodeLog() { return Log().c_str(); }
extern "C" __declspec(dllexport) void TestUiCodeClearLog() {
  Log().clear();
  frames = 0;
  frames_wanted = 0;
}

extern "C" __declspec(dllexport) bool WeftUiCodeMain(const WeftUiStartInfo* start, WeftUiCode* code) {
  Entered entered;
  std::string arguments;
  bool refuse = false;
  bool echo = false;
  bool thread = false;
  main_thread = std::this_thread::get_id();
  for (int i = 0; i < start->argc; ++i) {
    arguments += std::string(" ") + start->argv[i];
    if (std::strcmp(start->argv[i], "--refuse") == 0) refuse = true;
    if (std::strcmp(start->argv[i], "--echo") == 0) echo = true;
    if (std::strcmp(start->argv[i], "--thread") == 0) thread = true;
  }
  Record("start" + arguments + " assets=" + start->assets_path + " dpi=" + std::to_string(start->dpi));
  if (refuse) return false;
  host = start->host;
  start_argv = start->argv;
  start_argc = start->argc;
  code->instance = nullptr;
  code->draw_frame = &DrawFrame;
  code->handle_input = &HandleInput;
  code->shutdown = &Shutdown;
  host->set_message_handler(host->host, "test.ui", &OnUiMessage, nullptr);
  host->set_message_handler(host->host, "test.close", &OnClose, nullptr);
  host->set_message_handler(host->host, "test.do", &OnCommand, nullptr);
  if (echo) {
    const uint8_t message[] = {1, 2, 3};
    in_send = true;
    host->send_platform_message(host->host, "test.echo", message, sizeof(message), &OnEchoReply, nullptr);
    in_send = false;
    Record("echo sent");
  }
  if (thread) {
    std::thread worker(&FromOwnThread);
    worker.join();
    Record("thread done");
  } else {
    host->request_frame(host->host);
  }
  return true;
}
