// The scheduler against Boost.Asio, in the same run: throughput of immediate tasks (Scheduler::Schedule with no
// delay against io_context::post, each with one worker thread), and the wake-up delay of a task due in 1 ms
// (Schedule with a delay of 1 against steady_timer). Compare the rows of each pair.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "concurrency/scheduler.h"
#include "base/semaphore.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 1000;

// One io_context with a single thread running it, like the scheduler's single worker.
class AsioWorker {
 public:
  AsioWorker() : guard_(boost::asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
  ~AsioWorker() {
    guard_.reset();
    thread_.join();
  }
  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

void BM_SchedulerImmediateTasks(benchmark::State& state) {
  halden::scheduler::Scheduler scheduler;
  halden::Semaphore done(0);
  std::atomic<int> left{0};
  for (auto _ : state) {
    left.store(kBatch, std::memory_order_relaxed);
    for (int i = 0; i < kBatch; ++i) {
      scheduler.Schedule([&] {
        if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) done.Post();
      });
    }
    done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SchedulerImmediateTasks)->UseRealTime();

void BM_AsioPostImmediateTasks(benchmark::State& state) {
  AsioWorker worker;
  halden::Semaphore done(0);
  std::atomic<int> left{0};
  for (auto _ : state) {
    left.store(kBatch, std::memory_order_relaxed);
    for (int i = 0; i < kBatch; ++i) {
      boost::asio::post(worker.context(), [&] {
        if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) done.Post();
      });
    }
    done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioPostImmediateTasks)->UseRealTime();

// Time from scheduling a task due in 1 ms until it starts to run.
void BM_SchedulerWakeUp1ms(benchmark::State& state) {
  halden::scheduler::Scheduler scheduler;
  halden::Semaphore done(0);
  scheduler.Schedule([] {});  // start the worker outside the measurement
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (auto _ : state) {
    Clock::time_point ran;
    const Clock::time_point start = Clock::now();
    scheduler.Schedule([&] {
      ran = Clock::now();
      done.Post();
    }, 1);
    done.Wait();
    state.SetIterationTime(std::chrono::duration<double>(ran - start).count());
  }
}
BENCHMARK(BM_SchedulerWakeUp1ms)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_AsioSteadyTimerWakeUp1ms(benchmark::State& state) {
  AsioWorker worker;
  halden::Semaphore done(0);
  boost::asio::steady_timer timer(worker.context());
  for (auto _ : state) {
    Clock::time_point ran;
    const Clock::time_point start = Clock::now();
    timer.expires_after(std::chrono::milliseconds(1));
    timer.async_wait([&](const boost::system::error_code&) {
      ran = Clock::now();
      done.Post();
    });
    done.Wait();
    state.SetIterationTime(std::chrono::duration<double>(ran - start).count());
  }
}
BENCHMARK(BM_AsioSteadyTimerWakeUp1ms)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
