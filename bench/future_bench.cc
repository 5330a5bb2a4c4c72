// Futures against std::promise / std::future, in the same run. Compare the rows of each pair:
// - one operation's whole life: allocate a future, register one completion callback, complete it with a
//   result and release everything (the standard peer: a promise, its future, set_value, and the waiter taking
//   the value in place of the callback);
// - copying (and dropping) one shared Future on 1 and 4 threads at once, against copying a std::shared_future.
#include <future>

#include <benchmark/benchmark.h>

#include "concurrency/future.h"

namespace {

void CountCompletion(const halden::Future& future, void* count) { ++*static_cast<int*>(count); }

void BM_FutureAllocCompleteRelease(benchmark::State& state) {
  halden::ReferenceCountedFutureImpl futures(1);
  int completed = 0;
  for (auto _ : state) {
    halden::FutureHandle handle = futures.AllocTyped<int>(0);
    halden::Future future(&futures, handle);
    future.OnCompletion(CountCompletion, &completed);
    futures.CompleteWithResult(handle, 0, nullptr, 42);
  }
  benchmark::DoNotOptimize(completed);
}
BENCHMARK(BM_FutureAllocCompleteRelease);

void BM_StdPromiseSetGet(benchmark::State& state) {
  int completed = 0;
  for (auto _ : state) {
    std::promise<int> promise;
    std::future<int> future = promise.get_future();
    promise.set_value(42);
    completed += future.get() == 42 ? 1 : 0;
  }
  benchmark::DoNotOptimize(completed);
}
BENCHMARK(BM_StdPromiseSetGet);

void BM_FutureCopy(benchmark::State& state) {
  static halden::ReferenceCountedFutureImpl futures(1);
  static const halden::Future shared(&futures, futures.Alloc(0));
  for (auto _ : state) {
    halden::Future copy(shared);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_FutureCopy)->Threads(1)->Threads(4)->UseRealTime();

void BM_StdSharedFutureCopy(benchmark::State& state) {
  static std::promise<int> promise;
  static const std::shared_future<int> shared = promise.get_future().share();
  for (auto _ : state) {
    std::shared_future<int> copy(shared);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StdSharedFutureCopy)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
