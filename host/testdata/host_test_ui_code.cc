// UI code for the engine host window's tests: it paints every frame in one colour and counts what the engine
// does with it. The test loads the same file (the engine's data\app.so) and reads the counts through
// HostTestUiCodeGetCounts.
#include <algorithm>
#include <cstring>

#include "engine/weft_ui_code.h"
#include "host/testdata/host_test_ui_code.h"

namespace {

// Every callback writes to this one static record, which the test presets and reads in place
// through a pointer. WeftUiCodeMain stores the host's service table, hands the engine the draw,
// input and shutdown functions, sets handlers for two command channels and asks for a first frame.
// A command then makes the code listen for log lines or ask the about channel, and the raw bytes
// received are kept for the test to decode. Starting again does not clear the counts, so they add
// up over several engines until the test zeroes them.
HostTestUiCodeCounts counts{};
const WeftUiHostServices* host_services = nullptr;
bool shut_down = false;

// Longer input is cut to the array's 1024 bytes and the cut size is recorded. Nothing is copied
// for size 0, because the pointer may be null then.
void Keep(HostTestUiCodeMessage* into, const uint8_t* bytes, size_t size) {
  into->size = static_cast<uint32_t>(std::min(size, sizeof(into->bytes)));
  if (into->size > 0) std::memcpy(into->bytes, bytes, into->size);
}

void OnAbout(const uint8_t* reply, size_t size, void*) {
  if (size == WEFT_UI_NO_REPLY) return;
  Keep(&counts.about, reply, size);
  ++counts.about_replies;
}

void CloseOnAbout(const uint8_t* reply, size_t size, void* user_data) {
  OnAbout(reply, size, user_data);
  // Closes on a missing reply too; about_replies then stays 0, which tells the test the
  // difference.
  host_services->close_main_window(host_services->host);
}

void DrawFrame(void*, WeftUiFrame* frame) {
  if (shut_down) {
    ++counts.frames_after_shutdown;
    return;
  }
  ++counts.frames;
  counts.last_frame_dpi = frame->dpi;
  // The count has just gone up, so 1 means this is the first frame.
  if (counts.frames == 1 && counts.close_mode == 1) host_services->close_main_window(host_services->host);
  if (counts.frames == 1 && counts.close_mode == 2) {
    const uint8_t null_value[] = {0};
    host_services->send_platform_message(host_services->host, "dev.quillmere.host/about", null_value,
                                         sizeof(null_value), &CloseOnAbout, nullptr);
  }
  const WeftUiRect all = {0, 0, frame->width, frame->height};
  host_services->fill_rect(host_services->host, frame, &all, 0xFF2E7D32);
}

void HandleInput(void*, const WeftUiInputEvent* event) {
  if (event->kind == kWeftUiEventResize) {
    ++counts.resizes;
    counts.last_width = event->width;
    counts.last_height = event->height;
  } else if (event->kind == kWeftUiEventDpiChange) {
    ++counts.dpi_changes;
    // Lets the test see whether the DPI change came before or after a resize.
    counts.resizes_at_last_dpi_change = counts.resizes;
  }
}

void OnLogLine(const char*, const uint8_t* message, size_t size, const WeftUiResponseHandle* response, void*) {
  // Lines beyond the array are counted but not stored.
  if (counts.log_messages < kHostTestUiCodeMaxLogMessages) Keep(&counts.log[counts.log_messages], message, size);
  ++counts.log_messages;
  host_services->send_response(host_services->host, response, nullptr, 0);
}


void OnTestCommand(const char* channel, const uint8_t*, size_t, const WeftUiResponseHandle* response, void*) {
  if (std::strcmp(channel, "host.test.listen") == 0) {
    host_services->set_message_handler(host_services->host, "dev.quillmere.host/log", &OnLogLine, nullptr);
  } else {
    const uint8_t null_value[] = {0};
    host_services->send_platform_message(host_services->host, "dev.quillmere.host/about", null_value,
                                         sizeof(null_value), &OnAbout, nullptr);
  }
  host_services->send_response(host_services->host, response, nullptr, 0);
}

void Shutdown(void*) {
  ++counts.shutdowns;
  shut_down = true;
}

}  // namespace

extern "C" {

__declspec(dllexport) bool WeftUiCodeMain(const WeftUiStartInfo* start, WeftUiCode* code) {
  ++counts.starts;
  // The test's own load keeps this library in memory between engines, so the flag set by an
  // earlier shutdown would still be true.
  shut_down = false;
  host_services = start->host;
  counts.last_width = start->view_width;
  counts.last_height = start->view_height;
  code->instance = nullptr;
  code->draw_frame = &DrawFrame;
  code->handle_input = &HandleInput;
  code->shutdown = &Shutdown;
  host_services->set_message_handler(host_services->host, "host.test.listen", &OnTestCommand, nullptr);
  host_services->set_message_handler(host_services->host, "host.test.about", &OnTestCommand, nullptr);
  host_services->request_frame(host_services->host);
  return true;
}

__declspec(dllexport) HostTestUiCodeCounts* HostTestUiCodeGetCounts() { return &counts; }

}  // extern "C"
