// UI code for window_bench (app.so in a project folder of its own beside the program). The program loads the
// same module to drive it and to read what it counted. Two roles:
// - channel round trips: BenchUiSend sends messages on "bench.echo", each carrying its sequence number, keeping
//   `in_flight` of them outstanding; every reply is checked off once (a lost, doubled or altered reply counts
//   as a fault);
// - with `--proxy=PATH` among its arguments, it runs the UI code at PATH in its place and times every
//   draw_frame, fill_rect, draw_text, draw_text_clipped and measure_text call that code makes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/weft_ui_code.h"
#include "platform/windows_headers.h"

namespace {

const WeftUiHostServices* host = nullptr;

// --- channel round trips -----------------------------------------------------------------------------------

struct RoundTrips {
  uint32_t total = 0;
  uint32_t in_flight = 0;
  uint32_t sent = 0;
  uint32_t replied = 0;
  uint32_t faults = 0;
  std::vector<uint8_t> seen;
  LARGE_INTEGER started{};
  LARGE_INTEGER finished{};
};
RoundTrips trips;

void SendNext();

void OnReply(const uint8_t* reply, size_t size, void*) {
  uint32_t sequence = 0;
  if (reply == nullptr || size != 8 || std::memcmp(reply + 4, "echo", 4) != 0) {
    ++trips.faults;
  } else {
    std::memcpy(&sequence, reply, 4);
    if (sequence >= trips.total || trips.seen[sequence]++ != 0) ++trips.faults;
  }
  if (++trips.replied == trips.total) QueryPerformanceCounter(&trips.finished);
  SendNext();
}

void SendNext() {
  while (trips.sent < trips.total && trips.sent - trips.replied < trips.in_flight) {
    uint8_t message[8];
    std::memcpy(message, &trips.sent, 4);
    std::memcpy(message + 4, "echo", 4);
    ++trips.sent;
    host->send_platform_message(host->host, "bench.echo", message, sizeof(message), &OnReply, nullptr);
  }
}

// --- the proxied UI code -------------------------------------------------------------------------------------

struct Timed {
  uint64_t calls = 0;
  int64_t ticks = 0;
};
struct FrameStats {
  Timed draw_frame, fill_rect, draw_text, draw_text_clipped, measure_text;
};
FrameStats stats;

const WeftUiHostServices* real_host = nullptr;
WeftUiHostServices proxied_host{};
WeftUiCode proxied_code{};

class Timer {
 public:
  explicit Timer(Timed* timed) : timed_(timed) { QueryPerformanceCounter(&start_); }
  ~Timer() {
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    ++timed_->calls;
    timed_->ticks += end.QuadPart - start_.QuadPart;
  }

 private:
  Timed* timed_;
  LARGE_INTEGER start_;
};

void ProxyFill(WeftUiHost* h, WeftUiFrame* frame, const WeftUiRect* rect, WeftUiColor color) {
  Timer timer(&stats.fill_rect);
  real_host->fill_rect(h, frame, rect, color);
}
int32_t ProxyDrawText(WeftUiHost* h, WeftUiFrame* frame, int32_t x, int32_t y, const char* text,
                      const WeftUiTextStyle* style) {
  Timer timer(&stats.draw_text);
  return real_host->draw_text(h, frame, x, y, text, style);
}
int32_t ProxyDrawTextClipped(WeftUiHost* h, WeftUiFrame* frame, int32_t x, int32_t y, const char* text,
                             const WeftUiTextStyle* style, const WeftUiRect* clip) {
  Timer timer(&stats.draw_text_clipped);
  return real_host->draw_text_clipped(h, frame, x, y, text, style, clip);
}
int32_t ProxyMeasureText(WeftUiHost* h, const char* text, const WeftUiTextStyle* style) {
  Timer timer(&stats.measure_text);
  return real_host->measure_text(h, text, style);
}
void ProxyDrawFrame(void* instance, WeftUiFrame* frame) {
  Timer timer(&stats.draw_frame);
  proxied_code.draw_frame(instance, frame);
}

bool StartProxy(const std::string& path, const WeftUiStartInfo* start, WeftUiCode* code) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) return false;
  auto entry = reinterpret_cast<WeftUiCodeEntry>(reinterpret_cast<void*>(GetProcAddress(module, WEFT_UI_CODE_ENTRY_NAME)));
  if (entry == nullptr) return false;
  real_host = start->host;
  // The engine's table as it is (its size included), with the drawing services timed.
  std::memcpy(&proxied_host, real_host, std::min(sizeof(proxied_host), real_host->struct_size));
  proxied_host.fill_rect = &ProxyFill;
  proxied_host.draw_text = &ProxyDrawText;
  proxied_host.measure_text = &ProxyMeasureText;
  if (real_host->struct_size >= offsetof(WeftUiHostServices, draw_text_clipped) + sizeof(void*) &&
      real_host->draw_text_clipped != nullptr) {
    proxied_host.draw_text_clipped = &ProxyDrawTextClipped;
  }
  std::vector<const char*> argv;
  for (int i = 0; i < start->argc; ++i) {
    if (std::strncmp(start->argv[i], "--proxy=", 8) != 0) argv.push_back(start->argv[i]);
  }
  WeftUiStartInfo forwarded = *start;
  forwarded.argc = static_cast<int>(argv.size());
  forwarded.argv = argv.empty() ? nullptr : argv.data();
  forwarded.host = &proxied_host;
  proxied_code = WeftUiCode{};
  proxied_code.struct_size = code->struct_size;
  if (!entry(&forwarded, &proxied_code)) return false;
  *code = proxied_code;
  if (proxied_code.draw_frame != nullptr) code->draw_frame = &ProxyDrawFrame;
  return true;
}

}  // namespace

// Starts `total` round trips with at most `in_flight` outstanding; they run from the message loop.
extern "C" __declspec(dllexport) void BenchUiSend(uint32_t total, uint32_t in_flight) {
  trips = RoundTrips{};
  trips.total = total;
  trips.in_flight = in_flight == 0 ? 1 : in_flight;
  trips.seen.assign(total, 0);
  QueryPerformanceCounter(&trips.started);
  SendNext();
}

// Replies so far, faults so far (lost ones show as replies missing), and the ticks from the first send to the
// last reply.
extern "C" __declspec(dllexport) void BenchUiResult(uint32_t* replied, uint32_t* faults, int64_t* ticks) {
  *replied = trips.replied;
  *faults = trips.faults;
  *ticks = trips.finished.QuadPart - trips.started.QuadPart;
}

// Counts and ticks of the proxied code's calls, in the order of FrameStats; zeroed by each call.
extern "C" __declspec(dllexport) void BenchUiFrameStats(uint64_t calls[5], int64_t ticks[5]) {
  const Timed* all[5] = {&stats.draw_frame, &stats.fill_rect, &stats.draw_text, &stats.draw_text_clipped,
                         &stats.measure_text};
  for (int i = 0; i < 5; ++i) {
    calls[i] = all[i]->calls;
    ticks[i] = all[i]->ticks;
  }
  stats = FrameStats{};
}

extern "C" __declspec(dllexport) bool WeftUiCodeMain(const WeftUiStartInfo* start, WeftUiCode* code) {
  for (int i = 0; i < start->argc; ++i) {
    if (std::strncmp(start->argv[i], "--proxy=", 8) == 0) return StartProxy(start->argv[i] + 8, start, code);
  }
  host = start->host;
  code->instance = nullptr;
  code->shutdown = [](void*) { host = nullptr; };
  return true;
}
