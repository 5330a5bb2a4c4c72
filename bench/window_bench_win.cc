// What a person waits for in the window, measured through the real windowed engine, each against its limit in
// the same program:
// - channel round trips: UI code (window_bench_ui) sends a small message, a plugin's handler replies, the UI
//   code gets the reply; one at a time (latency) and 100,000 in flight (throughput), against as many
//   PostMessage round trips between two windows on this thread; every reply is checked off once;
// - a frame of Quillmere's own screen (data\app.so, run through the bench UI code, which times its drawing
//   calls) drawn and presented at 1280 x 720 and 1920 x 1080 at 144 DPI, against filling and presenting a
//   frame of the same size with GDI alone.
// Prints medians of the repetitions and the ratios. Usage: window_bench.exe [--repetitions=N] [--frames=N]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/plugin_registrar.h"
#include "engine/weft_view_controller.h"
#include "engine/window_test_support.h"
#include "host/plugin_list.h"
#include "platform/windows_headers.h"

namespace {

using weft::testing_support::ExeFolder;
using weft::testing_support::PumpUntil;

constexpr uint32_t kLatencyTrips = 10000;
constexpr uint32_t kThroughputTrips = 100000;
constexpr UINT kPing = WM_APP + 10;
constexpr UINT kPong = WM_APP + 11;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double TicksToSeconds(int64_t ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Pumps until `done`; a broken engine ends the program with a message instead of a hang.
void PumpOrDie(const std::function<bool()>& done, const char* what) {
  if (!PumpUntil(done, 120000)) {
    std::fprintf(stderr, "window_bench: timed out waiting for %s\n", what);
    std::exit(2);
  }
}

HWND MakeWindow(const wchar_t* class_name, WNDPROC procedure, DWORD style, int width, int height) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = class_name;
  RegisterClassW(&window_class);  // the second registration fails harmlessly
  return CreateWindowExW(0, class_name, L"window_bench", style, 0, 0, width, height, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// --- the limit: PostMessage round trips between two windows on this thread --------------------------------

struct PostLimit {
  HWND a = nullptr;
  HWND b = nullptr;
  uint32_t total = 0;
  uint32_t sent = 0;
  uint32_t replied = 0;
  uint32_t failed_posts = 0;
  bool one_at_a_time = true;
};
PostLimit post_limit;

void PostOrCount(HWND window, UINT message, WPARAM wparam) {
  if (!PostMessageW(window, message, wparam, 0)) ++post_limit.failed_posts;
}

LRESULT CALLBACK PostLimitProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kPing) {  // window b answers each ping
    PostOrCount(post_limit.a, kPong, wparam);
    return 0;
  }
  if (message == kPong) {  // window a counts the answers and, one at a time, sends the next
    ++post_limit.replied;
    if (post_limit.one_at_a_time && post_limit.sent < post_limit.total) PostOrCount(post_limit.b, kPing, post_limit.sent++);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

double RunPostLimit(uint32_t total, bool one_at_a_time) {
  post_limit.total = total;
  post_limit.sent = 0;
  post_limit.replied = 0;
  post_limit.one_at_a_time = one_at_a_time;
  const double start = Now();
  const uint32_t first = one_at_a_time ? 1 : total;
  for (uint32_t i = 0; i < first; ++i) PostOrCount(post_limit.b, kPing, post_limit.sent++);
  PumpOrDie([] { return post_limit.replied >= post_limit.total; }, "PostMessage round trips");
  return Now() - start;
}

// --- the engine: UI code -> plugin -> UI code --------------------------------------------------------------

struct BenchUi {
  HMODULE module = nullptr;
  void (*send)(uint32_t total, uint32_t in_flight) = nullptr;
  void (*result)(uint32_t* replied, uint32_t* faults, int64_t* ticks) = nullptr;
  void (*frame_stats)(uint64_t calls[5], int64_t ticks[5]) = nullptr;
};

// The program loads the engine's module itself, so that it can drive it and read its counts.
BenchUi LoadBenchUi() {
  BenchUi ui;
  ui.module = LoadLibraryW((ExeFolder() + L"\\window_bench_ui\\app.so").c_str());
  if (ui.module == nullptr) {
    std::fprintf(stderr, "window_bench: cannot load window_bench_ui\\app.so\n");
    std::exit(2);
  }
  ui.send = reinterpret_cast<decltype(ui.send)>(reinterpret_cast<void*>(GetProcAddress(ui.module, "BenchUiSend")));
  ui.result =
      reinterpret_cast<decltype(ui.result)>(reinterpret_cast<void*>(GetProcAddress(ui.module, "BenchUiResult")));
  ui.frame_stats = reinterpret_cast<decltype(ui.frame_stats)>(
      reinterpret_cast<void*>(GetProcAddress(ui.module, "BenchUiFrameStats")));
  return ui;
}

struct EngineTrips {
  double seconds = 0;
  uint32_t replied = 0;
  uint32_t faults = 0;
  uint64_t handled = 0;
};

EngineTrips RunEngineTrips(const BenchUi& ui, uint64_t* handled, uint32_t total, uint32_t in_flight) {
  const uint64_t handled_before = *handled;
  ui.send(total, in_flight);
  EngineTrips trips;
  int64_t ticks = 0;
  PumpOrDie(
      [&] {
        ui.result(&trips.replied, &trips.faults, &ticks);
        return trips.replied >= total;
      },
      "channel round trips");
  trips.seconds = TicksToSeconds(ticks);
  // Anything doubled would arrive after the last expected reply: give it the chance to.
  weft::testing_support::PumpBriefly();
  ui.result(&trips.replied, &trips.faults, &ticks);
  trips.handled = *handled - handled_before;
  return trips;
}

int ChannelRows(int repetitions) {
  post_limit.a = MakeWindow(L"WINDOW_BENCH_POST", &PostLimitProc, WS_POPUP, 10, 10);
  post_limit.b = MakeWindow(L"WINDOW_BENCH_POST", &PostLimitProc, WS_POPUP, 10, 10);

  BenchUi ui = LoadBenchUi();
  weft::WeftProject project(ExeFolder() + L"\\window_bench_ui");
  auto controller = std::make_unique<weft::WeftViewController>(64, 64, project);
  if (controller->engine() == nullptr) {
    std::fprintf(stderr, "window_bench: the engine did not start\n");
    return 2;
  }
  auto* registrar = weft::PluginRegistrarManager::GetInstance()->GetRegistrar<weft::PluginRegistrarWindows>(
      controller->engine()->GetRegistrarForPlugin("BenchEcho"));
  uint64_t handled = 0;
  registrar->messenger()->SetMessageHandler(
      "bench.echo", [&handled](const uint8_t* message, size_t size, weft::BinaryReply reply) {
        ++handled;
        reply(message, size);
      });

  struct Row {
    const char* name;
    uint32_t total;
    uint32_t in_flight;
    std::vector<double> limit, engine;
    uint32_t faults = 0;
  };
  Row rows[] = {{"channel round trip, one at a time", kLatencyTrips, 1, {}, {}},
                {"channel round trips, 100000 in flight", kThroughputTrips, kThroughputTrips, {}, {}}};
  int status = 0;
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    for (Row& row : rows) {
      post_limit.failed_posts = 0;
      row.limit.push_back(RunPostLimit(row.total, row.in_flight == 1) / row.total);
      if (post_limit.failed_posts != 0) std::printf("  (%u PostMessage calls failed)\n", post_limit.failed_posts);
      const EngineTrips trips = RunEngineTrips(ui, &handled, row.total, row.in_flight);
      row.engine.push_back(trips.seconds / row.total);
      if (trips.replied != row.total || trips.faults != 0 || trips.handled != row.total) {
        std::printf("  FAULT: %u replies, %u lost, doubled or altered, %llu handled, for %u messages\n", trips.replied,
                    trips.faults, static_cast<unsigned long long>(trips.handled), row.total);
        row.faults += 1;
        status = 1;
      }
    }
  }
  for (const Row& row : rows) {
    const double limit = Median(row.limit);
    const double engine = Median(row.engine);
    std::printf("%-44s engine %8.2f us  PostMessage limit %8.2f us  ratio %.2f  (%u each, %d runs, %s)\n", row.name,
                engine * 1e6, limit * 1e6, engine / limit, row.total, repetitions,
                row.faults == 0 ? "every reply once" : "REPLIES WRONG");
  }
  controller.reset();
  DestroyWindow(post_limit.a);
  DestroyWindow(post_limit.b);
  return status;
}

// --- frames ------------------------------------------------------------------------------------------------

struct FrameHost {
  weft::WeftViewController* controller = nullptr;
};
FrameHost frame_host;

LRESULT CALLBACK FrameHostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (frame_host.controller != nullptr) {
    if (auto result = frame_host.controller->HandleTopLevelWindowProc(window, message, wparam, lparam)) return *result;
  }
  if (message == WM_DPICHANGED || message == WM_CLOSE) return 0;  // the size stays; the bench closes it
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    ValidateRect(window, nullptr);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Fills a DIB of the size with GDI and presents it with BitBlt, as often as the engine rows draw.
std::vector<double> GdiFrames(int width, int height, int frames) {
  HWND window = MakeWindow(L"WINDOW_BENCH_GDI", &PlainProc, WS_POPUP | WS_VISIBLE, width, height);
  HDC window_dc = GetDC(window);
  HDC memory_dc = CreateCompatibleDC(window_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory_dc, bitmap);
  HBRUSH brushes[2] = {CreateSolidBrush(RGB(0x20, 0x30, 0x40)), CreateSolidBrush(RGB(0x40, 0x30, 0x20))};
  PumpUntil([] { return false; }, 200);
  std::vector<double> times;
  RECT all{0, 0, width, height};
  for (int i = 0; i < frames; ++i) {
    const double start = Now();
    FillRect(memory_dc, &all, brushes[i % 2]);
    GdiFlush();
    BitBlt(window_dc, 0, 0, width, height, memory_dc, 0, 0, SRCCOPY);
    GdiFlush();
    times.push_back(Now() - start);
  }
  SelectObject(memory_dc, old);
  DeleteObject(bitmap);
  DeleteObject(brushes[0]);
  DeleteObject(brushes[1]);
  DeleteDC(memory_dc);
  ReleaseDC(window, window_dc);
  DestroyWindow(window);
  return times;
}

struct ScreenFrames {
  std::vector<double> times;
  uint64_t calls[5] = {};
  int64_t ticks[5] = {};
  // The parts of the start: the engine, its view and the UI code's entry; the plugins' registration; the
  // first frame, from the request to the frame presented.
  double start_engine = 0;
  double start_plugins = 0;
  double start_first_frame = 0;
};

// Quillmere's screen with the application's plugins, in a window of exactly the size, at 144 DPI.
ScreenFrames QuillmereFrames(const BenchUi& ui, int width, int height, int frames) {
  HWND window = MakeWindow(L"WINDOW_BENCH_FRAME_HOST", &FrameHostProc, WS_POPUP | WS_VISIBLE, width, height);
  std::string app_so;
  {
    const std::wstring wide = ExeFolder() + L"\\data\\app.so";
    app_so.assign(wide.begin(), wide.end());  // the build folder's path is ASCII
  }
  weft::WeftProject project(ExeFolder() + L"\\window_bench_ui");
  project.set_ui_entrypoint_arguments({"--proxy=" + app_so});
  ScreenFrames result;
  double start = Now();
  auto controller = std::make_unique<weft::WeftViewController>(width, height, project);
  if (controller->engine() == nullptr || controller->view() == nullptr) {
    std::fprintf(stderr, "window_bench: Quillmere's UI code did not start\n");
    std::exit(2);
  }
  result.start_engine = Now() - start;
  frame_host.controller = controller.get();
  start = Now();
  const PluginList plugins = ApplicationPlugins();
  for (size_t i = 0; i < plugins.count; ++i) {
    plugins.entries[i].register_with_registrar(controller->engine()->GetRegistrarForPlugin(plugins.entries[i].name));
  }
  result.start_plugins = Now() - start;
  HWND view = controller->view()->GetNativeWindow();
  SetParent(view, window);
  MoveWindow(view, 0, 0, width, height, TRUE);
  // The first frame as the application's window has it, at 96 DPI; then the scale goes to 144 DPI.
  bool shown = false;
  start = Now();
  controller->engine()->SetNextFrameCallback([&shown] { shown = true; });
  controller->ForceRedraw();
  PumpOrDie([&shown] { return shown; }, "the first frame");
  result.start_first_frame = Now() - start;
  RECT suggested{0, 0, width, height};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  // The core's replies arrive and are drawn.
  PumpUntil([] { return false; }, 1000);
  uint64_t calls[5];
  int64_t ticks[5];
  ui.frame_stats(calls, ticks);  // from here on

  for (int i = 0; i < frames; ++i) {
    bool drawn = false;
    const double start = Now();
    controller->engine()->SetNextFrameCallback([&drawn] { drawn = true; });
    controller->ForceRedraw();
    PumpOrDie([&drawn] { return drawn; }, "a frame");
    result.times.push_back(Now() - start);
  }
  ui.frame_stats(result.calls, result.ticks);
  frame_host.controller = nullptr;
  controller.reset();
  DestroyWindow(window);
  return result;
}

void FrameRows(int frames) {
  const BenchUi ui = LoadBenchUi();
  const struct {
    int width, height;
  } sizes[] = {{1280, 720}, {1920, 1080}};
  for (const auto& size : sizes) {
    const ScreenFrames screen = QuillmereFrames(ui, size.width, size.height, frames);
    const std::vector<double> gdi = GdiFrames(size.width, size.height, frames);
    const double frame = Median(screen.times);
    const double limit = Median(gdi);
    std::printf("frame %4dx%-4d at 144 DPI %16s engine %8.0f us  GDI fill+present %8.0f us  ratio %.2f  (%d frames)\n",
                size.width, size.height, "", frame * 1e6, limit * 1e6, frame / limit, frames);
    const char* names[5] = {"draw_frame (the UI code, with its calls)", "fill_rect", "draw_text", "draw_text_clipped",
                            "measure_text"};
    for (int i = 0; i < 5; ++i) {
      if (screen.calls[i] == 0) continue;
      std::printf("    %-42s %6.1f calls/frame %8.0f us/frame\n", names[i],
                  static_cast<double>(screen.calls[i]) / frames, TicksToSeconds(screen.ticks[i]) / frames * 1e6);
    }
    const double drawing = TicksToSeconds(screen.ticks[0]) / frames;
    std::printf("    %-42s %24.0f us/frame (mean)\n", "rest: wake, DIB, flush, present", Median(screen.times) * 1e6 -
                drawing * 1e6);
    std::printf("    start: engine, view and UI code %.1f ms, plugins %.1f ms, first frame %.1f ms\n",
                screen.start_engine * 1e3, screen.start_plugins * 1e3, screen.start_first_frame * 1e3);
  }
}

int Argument(int argc, char** argv, const char* name, int fallback) {
  const size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') return std::atoi(argv[i] + length + 1);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = std::max(1, Argument(argc, argv, "--repetitions", 5));
  const int frames = std::max(1, Argument(argc, argv, "--frames", 60));
  const int status = ChannelRows(repetitions);
  FrameRows(frames);
  return status;
}
