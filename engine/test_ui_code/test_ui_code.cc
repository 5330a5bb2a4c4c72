// UI code for the engine's own tests: it records what the engine does to it, and the test reads the record
// through TestUiCodeLog (the test process loads the same module). Entry-point arguments pick its behaviour:
//   --refuse      the entry refuses to start
//   --echo        at start, sends [1, 2, 3] on "test.echo" and records the reply
//   --thread      at start, a thread of its own sends [7] on "test.echo", requests a frame, and tries services
//                 that only the main thread may call (the handler for "test.thread", measure_text); the entry
//                 waits for it
// Always: handles "test.ui" from the native side (answers with the message and 0xEE), "test.close" (closes
// the main window), requests one frame at start, fills each frame and draws a line of text on it.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/weft_ui_code.h"

namespace {

std::string& Log() {
  static std::string log;
  return log;
}

void Record(const std::string& event) { Log() += event + "\n"; }

const WeftUiHostServices* host = nullptr;
bool in_send = false;
int frames = 0;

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
  Record("echo reply " + Hex(reply, size) + (in_send ? " inside send" : " from loop") +
         (std::this_thread::get_id() == main_thread ? "" : " off the main thread"));
}

void OnUiMessage(const char* channel, const uint8_t* message, size_t size, const WeftUiResponseHandle* response,
                 void*) {
  Record(std::string("ui got ") + channel + " " + Hex(message, size));
  std::vector<uint8_t> answer(message, message + size);
  answer.push_back(0xEE);
  host->send_response(host->host, response, answer.data(), answer.size());
}

void FromOwnThread() {
  const uint8_t message[] = {7};
  host->send_platform_message(host->host, "test.echo", message, sizeof(message), &OnEchoReply, nullptr);
  host->request_frame(host->host);
  host->set_message_handler(host->host, "test.thread", &OnUiMessage, nullptr);
  WeftUiTextStyle style{sizeof(WeftUiTextStyle), 20, kWeftUiTextRegular, 0xFFFFFFFF};
  Record("thread measured " + std::to_string(host->measure_text(host->host, "Weft", &style)));
}

void OnClose(const char*, const uint8_t*, size_t, const WeftUiResponseHandle* response, void*) {
  host->send_response(host->host, response, nullptr, 0);
  host->close_main_window(host->host);
}

void DrawFrame(void*, WeftUiFrame* frame) {
  ++frames;
  WeftUiRect all{0, 0, frame->width, frame->height};
  host->fill_rect(host->host, frame, &all, 0xFF203040);
  WeftUiTextStyle style{sizeof(WeftUiTextStyle), 20, kWeftUiTextRegular, 0xFFFFFFFF};
  const int32_t width = host->draw_text(host->host, frame, 4, 4, "Weft test frame", &style);
  const int32_t measured = host->measure_text(host->host, "Weft test frame", &style);
  Record("frame " + std::to_string(frames) + " " + std::to_string(frame->width) + "x" +
         std::to_string(frame->height) + (width > 0 && width == measured ? " text" : " no text"));
}

void HandleInput(void*, const WeftUiInputEvent* event) {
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
}

void Shutdown(void*) {
  Record("shutdown");
  host = nullptr;
}

}  // namespace

extern "C" __declspec(dllexport) const char* TestUiCodeLog() { return Log().c_str(); }
extern "C" __declspec(dllexport) void TestUiCodeClearLog() {
  Log().clear();
  frames = 0;
}

extern "C" __declspec(dllexport) bool WeftUiCodeMain(const WeftUiStartInfo* start, WeftUiCode* code) {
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
  Record("start" + arguments + " assets=" + start->assets_path);
  if (refuse) return false;
  host = start->host;
  code->instance = nullptr;
  code->draw_frame = &DrawFrame;
  code->handle_input = &HandleInput;
  code->shutdown = &Shutdown;
  host->set_message_handler(host->host, "test.ui", &OnUiMessage, nullptr);
  host->set_message_handler(host->host, "test.close", &OnClose, nullptr);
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
