#include "concurrency/scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/tick_count.h"

namespace halden {
namespace scheduler {
namespace {

using std::chrono::milliseconds;

// Records events from work items and lets the test wait for them without fixed sleeps.
class Journal {
 public:
  void Add(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
    changed_.notify_all();
  }
  // Waits (at most 10 s, far beyond any expected delay) until `count` values are in.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return values_.size() >= count; });
  }
  std::vector<int> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> values_;
};

// A one-way gate that a work item can block on.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Counts its own destruction, to show when the scheduler lets go of an item.
class CountedCallback : public callback::Callback {
 public:
  CountedCallback(std::atomic<int>* runs, std::atomic<int>* destroyed) : runs_(runs), destroyed_(destroyed) {}
  ~CountedCallback() override { ++*destroyed_; }
  void Run() override { ++*runs_; }

 private:
  std::atomic<int>* runs_;
  std::atomic<int>* destroyed_;
};

TEST(SchedulerTest, RunsByDueTimeThenSchedulingOrder) {
  Scheduler scheduler;
  Journal journal;
  Gate gate;
  // Hold the worker so that the next items are all queued before any of them runs.
  scheduler.Schedule([&] { gate.Pass(); });
  // The delays are long enough that the immediate items, scheduled after them, are still due first on a
  // loaded machine: an immediate item is due when it is scheduled.
  scheduler.Schedule([&] { journal.Add(50); }, 1000);
  scheduler.Schedule([&] { journal.Add(10); }, 500);
  for (int i = 1; i <= 5; ++i) scheduler.Schedule([&journal, i] { journal.Add(i); });
  gate.Open();
  ASSERT_TRUE(journal.WaitFor(7));
  EXPECT_EQ(journal.values(), (std::vector<int>{1, 2, 3, 4, 5, 10, 50}));
}

// A delayed item that falls due while immediate items wait takes its place among them by due time.
TEST(SchedulerTest, DelayedItemRunsAmongImmediateItemsByDueTime) {
  Scheduler scheduler;
  Journal journal;
  Gate gate;
  scheduler.Schedule([&] { gate.Pass(); });
  scheduler.Schedule([&] { journal.Add(10); }, 100);
  for (int i = 1; i <= 2; ++i) scheduler.Schedule([&journal, i] { journal.Add(i); });
  // Well past the delayed item's due time, so that the next ones are due after it even on a loaded machine.
  std::this_thread::sleep_for(milliseconds(300));
  for (int i = 3; i <= 4; ++i) scheduler.Schedule([&journal, i] { journal.Add(i); });
  gate.Open();
  ASSERT_TRUE(journal.WaitFor(5));
  EXPECT_EQ(journal.values(), (std::vector<int>{1, 2, 10, 3, 4}));
}

TEST(SchedulerTest, DelayIsRespected) {
  Scheduler scheduler;
  Journal journal;
  const uint64_t start = GetTickCountMs();
  std::atomic<uint64_t> ran_at{0};
  scheduler.Schedule([&] {
    ran_at = GetTickCountMs();
    journal.Add(1);
  }, 80);
  ASSERT_TRUE(journal.WaitFor(1));
  // The Windows tick count can be coarse, so allow one tick period below the delay.
  EXPECT_GE(ran_at - start, 80u - 16u);
}

// Start times of the first `runs` runs of a repeating item that takes `work_ms` per run.
std::vector<uint64_t> RepeatStarts(uint64_t interval_ms, int work_ms, size_t runs) {
  Scheduler scheduler;
  std::mutex mutex;
  std::vector<uint64_t> starts;
  Journal journal;
  scheduler.Schedule([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      starts.push_back(GetTickCountMs());
    }
    std::this_thread::sleep_for(milliseconds(work_ms));
    journal.Add(0);
  }, 0, interval_ms);
  EXPECT_TRUE(journal.WaitFor(runs));
  scheduler.Shutdown();
  std::lock_guard<std::mutex> lock(mutex);
  starts.resize(runs);
  return starts;
}

// The median gap between consecutive starts; one late wake-up on a loaded machine does not move it.
uint64_t MedianGap(const std::vector<uint64_t>& starts) {
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  return gaps[gaps.size() / 2];
}

TEST(SchedulerTest, RepeatIntervalIncludesTheRunTime) {
  // A fast item keeps the interval between starts (about 100), not interval + run time (about 160).
  std::vector<uint64_t> fast = RepeatStarts(100, 60, 7);
  for (size_t i = 1; i < fast.size(); ++i) EXPECT_GE(fast[i] - fast[i - 1], 100u - 16u) << i;
  EXPECT_LT(MedianGap(fast), 135u);

  // A slow item runs back to back (about 150 apart), once per pass, never twice to catch up.
  std::vector<uint64_t> slow = RepeatStarts(100, 150, 5);
  for (size_t i = 1; i < slow.size(); ++i) EXPECT_GE(slow[i] - slow[i - 1], 150u - 16u) << i;
  EXPECT_LT(MedianGap(slow), 200u);
}

TEST(SchedulerTest, CancelRules) {
  Scheduler scheduler;
  Journal journal;

  // A one-shot request that has run cannot be cancelled.
  RequestHandle once = scheduler.Schedule([&] { journal.Add(1); });
  ASSERT_TRUE(journal.WaitFor(1));
  scheduler.Schedule([&] { journal.Add(2); });  // runs after `once` has been marked triggered
  ASSERT_TRUE(journal.WaitFor(2));
  EXPECT_TRUE(once.IsTriggered());
  EXPECT_FALSE(once.Cancel());
  EXPECT_FALSE(once.IsCancelled());

  // A repeating request that has run can be cancelled once, and runs no more.
  std::atomic<int> repeats{0};
  RequestHandle repeating = scheduler.Schedule([&] { ++repeats; }, 0, 20);
  while (!repeating.IsTriggered()) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_TRUE(repeating.Cancel());
  const int after_cancel = repeats;
  EXPECT_FALSE(repeating.Cancel());
  EXPECT_TRUE(repeating.IsCancelled());
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(repeats, after_cancel);

  // Cancelled before it is due: never runs.
  std::atomic<int> runs{0};
  RequestHandle later = scheduler.Schedule([&] { ++runs; }, 50);
  EXPECT_TRUE(later.Cancel());
  scheduler.Schedule([&] { journal.Add(3); }, 100);
  ASSERT_TRUE(journal.WaitFor(3));
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(later.IsTriggered());
  EXPECT_TRUE(later.IsCancelled());

  RequestHandle empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_FALSE(empty.Cancel());
  EXPECT_FALSE(empty.IsTriggered());
}

// The handle operations wait for a running item; several threads may wait on one request at once.
TEST(SchedulerTest, HandleOperationsWaitWhileTheItemRuns) {
  Scheduler scheduler;
  Gate started;
  Gate finish;
  std::atomic<bool> finished{false};
  std::atomic<int> runs{0};
  RequestHandle handle = scheduler.Schedule([&] {
    ++runs;
    if (runs == 1) {
      started.Open();
      finish.Pass();
      finished = true;
    }
  }, 0, 1000);
  started.Pass();
  std::atomic<int> saw_the_run_end{0};
  std::atomic<int> cancelled{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      if (i == 0 ? handle.Cancel() : handle.IsTriggered()) ++cancelled;
      if (finished) ++saw_the_run_end;
    });
  }
  // Let the waiters reach the lock; the test holds either way.
  std::this_thread::sleep_for(milliseconds(30));
  finish.Open();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(saw_the_run_end, 3);
  EXPECT_EQ(cancelled, 3);  // Cancel succeeded, and both readers saw the item triggered
  EXPECT_TRUE(handle.IsCancelled());
}

// Requests whose handles are gone are kept and reused: each new request must still start with its own flags,
// whether its block is new or was a repeating one's or a cancelled one's before.
TEST(SchedulerTest, EachRequestStartsAfreshWhateverRanBefore) {
  Scheduler scheduler;
  Journal journal;
  int expected = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) scheduler.Schedule([&] { journal.Add(0); });  // handles dropped at once
    expected += 4;
    ASSERT_TRUE(journal.WaitFor(static_cast<size_t>(expected)));  // their blocks are free for reuse now
    std::atomic<int> repeats{0};
    RequestHandle repeating = scheduler.Schedule([&] { ++repeats; }, 0, 5);
    EXPECT_FALSE(repeating.IsCancelled());
    while (!repeating.IsTriggered()) std::this_thread::sleep_for(milliseconds(1));
    EXPECT_TRUE(repeating.Cancel());  // a repeating request that has run can be cancelled
    repeating = RequestHandle();

    RequestHandle once = scheduler.Schedule([&] { journal.Add(1); }, 20);
    EXPECT_FALSE(once.IsTriggered());
    EXPECT_FALSE(once.IsCancelled());
    ++expected;
    ASSERT_TRUE(journal.WaitFor(static_cast<size_t>(expected)));
    EXPECT_TRUE(once.IsTriggered());
    EXPECT_FALSE(once.Cancel());  // a one-shot request that has run cannot
  }
}

TEST(SchedulerTest, ReleasesEveryItemItWasGiven) {
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  Journal journal;
  {
    Scheduler scheduler;
    scheduler.Schedule(new CountedCallback(&runs, &destroyed));                // runs, then released
    RequestHandle cancelled = scheduler.Schedule(new CountedCallback(&runs, &destroyed), 30);
    cancelled.Cancel();                                                         // released unrun
    scheduler.Schedule(new CountedCallback(&runs, &destroyed), 3600 * 1000);    // released at destruction
    RequestHandle none = scheduler.Schedule(static_cast<callback::Callback*>(nullptr));
    scheduler.Schedule([&] { journal.Add(0); }, 60);
    ASSERT_TRUE(journal.WaitFor(1));
    EXPECT_FALSE(none.IsTriggered());
    EXPECT_EQ(destroyed, 2);
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(destroyed, 3);
}

TEST(SchedulerTest, DestructionDoesNotWaitForFarItems) {
  std::atomic<int> runs{0};
  const uint64_t start = GetTickCountMs();
  {
    Scheduler scheduler;
    scheduler.Schedule([&] { ++runs; }, 3600 * 1000);
    std::this_thread::sleep_for(milliseconds(20));  // let the worker go to sleep on the hour
  }
  EXPECT_LT(GetTickCountMs() - start, 5000u);
  EXPECT_EQ(runs, 0);
}

TEST(SchedulerTest, ShutdownWhileRunningStillRunsItemsAlreadyDue) {
  Scheduler scheduler;
  Journal journal;
  Gate gate;
  Gate started;
  scheduler.Schedule([&] {
    started.Open();
    gate.Pass();
    journal.Add(0);
  });
  started.Pass();
  scheduler.Schedule([&] { journal.Add(1); });
  scheduler.Schedule([&] { journal.Add(2); });
  std::atomic<int> late{0};
  scheduler.Schedule([&] { ++late; }, 3600 * 1000);
  std::thread stopper([&] { scheduler.Shutdown(); });
  // Give Shutdown time to mark the scheduler as terminating; the test holds either way.
  std::this_thread::sleep_for(milliseconds(50));
  gate.Open();
  stopper.join();
  EXPECT_EQ(journal.values(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(late, 0);
}

// A worker that never runs out of due items never sleeps; Shutdown must still end it.
TEST(SchedulerTest, ShutdownEndsAWorkerThatNeverRunsOutOfDueItems) {
  Scheduler scheduler;
  Journal journal;
  // Slower than its own interval, so it is always due again at once.
  scheduler.Schedule([&] {
    std::this_thread::sleep_for(milliseconds(15));
    journal.Add(0);
  }, 0, 5);
  // Schedules its own successor, with no delay.
  std::function<void()> again = [&] { scheduler.Schedule(again); };
  scheduler.Schedule(again);
  ASSERT_TRUE(journal.WaitFor(3));
  scheduler.Shutdown();
  const size_t runs = journal.values().size();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(journal.values().size(), runs);
}

TEST(SchedulerTest, ScheduleAfterShutdownNeverRuns) {
  std::atomic<int> runs{0};
  Scheduler scheduler;
  scheduler.Shutdown();
  scheduler.Shutdown();  // a second call does nothing
  RequestHandle handle = scheduler.Schedule([&] { ++runs; });
  EXPECT_TRUE(handle.IsValid());
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(handle.IsTriggered());
  EXPECT_TRUE(handle.Cancel());
}

TEST(SchedulerTest, ItemsMayScheduleAndOtherThreadsMayScheduleConcurrently) {
  Scheduler scheduler;
  Journal journal;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each item schedules a follow-up from inside the worker.
        scheduler.Schedule([&] { scheduler.Schedule([&] { journal.Add(1); }); });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(journal.WaitFor(kThreads * kPerThread));
}

}  // namespace
}  // namespace scheduler
}  // namespace halden
