// UI code for the engine host window's tests: it paints every frame in one colour and counts what the engine
// does with it. The test loads the same file (the engine's data\app.so) and reads the counts through
// HostTestUiCodeGetCounts.
#include "engine/weft_ui_code.h"
#include "host/testdata/host_test_ui_code.h"

namespace {

HostTestUiCodeCounts counts{};
const WeftUiHostServices* host_services = nullptr;
bool shut_down = false;

void DrawFrame(void*, WeftUiFrame* frame) {
  if (shut_down) {
    ++counts.frames_after_shutdown;
    return;
  }
  ++counts.frames;
  const WeftUiRect all = {0, 0, frame->width, frame->height};
  host_services->fill_rect(host_services->host, frame, &all, 0xFF2E7D32);
}

void HandleInput(void*, const WeftUiInputEvent* event) {
  if (event->kind == kWeftUiEventResize) {
    ++counts.resizes;
    counts.last_width = event->width;
    counts.last_height = event->height;
  }
}

void Shutdown(void*) {
  ++counts.shutdowns;
  shut_down = true;
}

}  // namespace

extern "C" {

__declspec(dllexport) bool WeftUiCodeMain(const WeftUiStartInfo* start, WeftUiCode* code) {
  ++counts.starts;
  shut_down = false;
  host_services = start->host;
  counts.last_width = start->view_width;
  counts.last_height = start->view_height;
  code->instance = nullptr;
  code->draw_frame = &DrawFrame;
  code->handle_input = &HandleInput;
  code->shutdown = &Shutdown;
  host_services->request_frame(host_services->host);
  return true;
}

__declspec(dllexport) HostTestUiCodeCounts* HostTestUiCodeGetCounts() { return &counts; }

}  // extern "C"
