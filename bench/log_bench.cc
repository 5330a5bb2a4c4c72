// Cost of one log call that the level filters out, and of one that reaches a sink, for our facility and for
// spdlog with a null sink, in the same run.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <memory>

#include "base/log.h"
#include "base/mutex.h"

namespace {

void CountingCallback(halden::LogLevel, const char* message, void* data) {
  ++*static_cast<size_t*>(data);
  benchmark::DoNotOptimize(message);
}

void BM_Ours_Filtered(benchmark::State& state) {
  halden::SetLogLevel(halden::kLogLevelInfo);
  for (auto _ : state) halden::LogDebug("app %s created at %d", "demo", 42);
}
BENCHMARK(BM_Ours_Filtered)->ThreadRange(1, 2);

void BM_Ours_ToCallback(benchmark::State& state) {
  size_t count = 0;
  halden::SetLogCallback(CountingCallback, &count);
  for (auto _ : state) halden::LogInfo("app %s created at %d", "demo", 42);
  halden::SetLogCallback(nullptr, nullptr);
  benchmark::DoNotOptimize(count);
}
BENCHMARK(BM_Ours_ToCallback);

// What a filtered message would cost if it took the log lock before comparing levels.
void BM_Ours_LockAndCompare(benchmark::State& state) {
  static halden::Mutex mutex(halden::kMutexRecursive);
  for (auto _ : state) {
    halden::MutexLock lock(mutex);
    benchmark::DoNotOptimize(halden::GetLogLevel() <= halden::kLogLevelDebug);
  }
}
BENCHMARK(BM_Ours_LockAndCompare)->ThreadRange(1, 2);

std::shared_ptr<spdlog::logger> NullLogger() {
  static auto logger = [] {
    auto l = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    l->set_level(spdlog::level::info);
    return l;
  }();
  return logger;
}

void BM_Spdlog_Filtered(benchmark::State& state) {
  auto logger = NullLogger();
  for (auto _ : state) logger->debug("app {} created at {}", "demo", 42);
}
BENCHMARK(BM_Spdlog_Filtered)->ThreadRange(1, 2);

void BM_Spdlog_ToNullSink(benchmark::State& state) {
  auto logger = NullLogger();
  for (auto _ : state) logger->info("app {} created at {}", "demo", 42);
}
BENCHMARK(BM_Spdlog_ToNullSink);

}  // namespace
