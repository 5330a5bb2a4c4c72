// What an app costs. App::Create on the calling thread, against its two expensive parts measured alone in the
// same run: starting and joining one thread (each app's heartbeat worker) and building one heartbeat file store
// (folder lookup and an append-mode open). Then what 1, 100 and 1000 live apps hold, per app: heap bytes in use,
// resident memory, address space and threads, once every app's creation heartbeat has been written.
//
// Everything lands in a temporary application-data folder that is removed at the end.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/app_options.h"
#include "app/app_registry.h"
#include "base/logger.h"
#include "heartbeat/heartbeat_file_store.h"
#include "values/app_data_dir.h"

namespace {

namespace fs = std::filesystem;
using halden::App;

// Redirects the application-data folder for the whole run.
class TemporaryAppData {
 public:
  TemporaryAppData() {
    root_ = fs::temp_directory_path() /
            ("quillmere_app_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root_);
    base_ = root_.u16string();
    halden::SetLocalAppDataDirOverrideForTesting(&base_);
  }
  ~TemporaryAppData() {
    halden::SetLocalAppDataDirOverrideForTesting(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  fs::path root_;
  std::u16string base_;
};

TemporaryAppData& AppData() {
  static TemporaryAppData data;
  return data;
}

halden::AppOptions Options() {
  halden::AppOptions options;
  options.set_app_id("1:100:desktop:abc");
  options.set_api_key("bench-key");
  options.set_project_id("bench-project");
  options.set_package_name("net.example.bench");
  return options;
}

// Fields of /proc/self/status, in kB (or a plain count for Threads).
long StatusField(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// One App::Create per iteration, with `state.range(0)` other apps alive so that the registries already exist
// (0: every creation is the first, and registers the built-in libraries anew). Deleting the app is not timed.
// Names repeat after 1000, so the folder holds no more heartbeat files than a thousand apps make.
void BM_AppCreate(benchmark::State& state) {
  AppData();
  const halden::AppOptions options = Options();
  std::vector<App*> residents;
  for (int64_t i = 0; i < state.range(0); ++i) residents.push_back(App::Create(options, ("resident" + std::to_string(i)).c_str()));
  int64_t serial = 0;
  for (auto _ : state) {
    const std::string name = "app" + std::to_string(serial++ % 1000);
    App* app = App::Create(options, name.c_str());
    benchmark::DoNotOptimize(app);
    state.PauseTiming();
    app->WaitForHeartbeatForTesting(60000);
    delete app;
    state.ResumeTiming();
  }
  for (App* app : residents) delete app;
}
BENCHMARK(BM_AppCreate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Peer: one thread started and joined, as each app's scheduler starts its worker on the first heartbeat.
void BM_Peer_ThreadStartJoin(benchmark::State& state) {
  for (auto _ : state) {
    std::thread worker([] {});
    worker.join();
  }
}
BENCHMARK(BM_Peer_ThreadStartJoin)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Peer: the heartbeat store that each app's controller builds on the calling thread.
void BM_Peer_HeartbeatFileStore(benchmark::State& state) {
  AppData();
  halden::Logger logger(&halden::GetSystemLogger());
  int64_t serial = 0;
  for (auto _ : state) {
    halden::heartbeat::HeartbeatFileStore store("net.example.bench.store" + std::to_string(serial++ % 1000), logger,
                                                halden::heartbeat::HeartbeatFileStore::Leftovers::kLeaveToCaller);
    benchmark::DoNotOptimize(&store);
  }
}
BENCHMARK(BM_Peer_HeartbeatFileStore)->Unit(benchmark::kMicrosecond)->UseRealTime();

// `state.range(0)` apps created, their heartbeats written, measured, destroyed. The counters are per app.
void BM_AppFootprint(benchmark::State& state) {
  AppData();
  const int64_t count = state.range(0);
  const halden::AppOptions options = Options();
  double heap = 0, rss = 0, address_space = 0, threads = 0, create_us = 0;
  for (auto _ : state) {
    const size_t heap_before = HeapInUse();
    const long rss_before = StatusField("VmRSS");
    const long size_before = StatusField("VmSize");
    const long threads_before = StatusField("Threads");
    std::vector<App*> apps;
    apps.reserve(static_cast<size_t>(count));
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < count; ++i) apps.push_back(App::Create(options, ("footprint" + std::to_string(i)).c_str()));
    create_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    for (App* app : apps) app->WaitForHeartbeatForTesting(60000);
    heap = static_cast<double>(HeapInUse() - heap_before);
    rss = static_cast<double>(StatusField("VmRSS") - rss_before) * 1024;
    address_space = static_cast<double>(StatusField("VmSize") - size_before) * 1024;
    threads = static_cast<double>(StatusField("Threads") - threads_before);
    state.PauseTiming();
    halden::DestroyAllApps();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(count);
  state.counters["heap_B_per_app"] = heap / n;
  state.counters["rss_B_per_app"] = rss / n;
  state.counters["vsize_B_per_app"] = address_space / n;
  state.counters["threads_per_app"] = threads / n;
  state.counters["create_us_per_app"] = create_us / n;
}
BENCHMARK(BM_AppFootprint)->Arg(1)->Arg(100)->Arg(1000)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
