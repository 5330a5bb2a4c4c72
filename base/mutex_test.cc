#include "base/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/semaphore.h"

namespace halden {
namespace {

using std::chrono::milliseconds;

TEST(MutexTest, RecursiveNeedsOneReleasePerAcquisition) {
  Mutex mutex(kMutexRecursive);
  mutex.Acquire();
  mutex.Acquire();  // the owner re-enters
  mutex.Release();
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    mutex.Acquire();
    acquired = true;
    mutex.Release();
  });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(acquired) << "one release must not free a mutex acquired twice";
  mutex.Release();
  other.join();
  EXPECT_TRUE(acquired);
}

TEST(MutexTest, NonRecursiveIsReleasedByAnyThread) {
  Mutex mutex(kMutexNonRecursive);
  mutex.Acquire();
  std::thread releaser([&] { mutex.Release(); });
  releaser.join();
  // Had the release not counted, this acquisition would block for ever.
  Semaphore done(0);
  std::thread taker([&] {
    mutex.Acquire();
    done.Post();
  });
  EXPECT_TRUE(done.TimedWait(10000));
  taker.join();
  mutex.Release();
}

TEST(MutexTest, NonRecursiveBlocksASecondAcquisition) {
  Mutex mutex(kMutexNonRecursive);
  mutex.Acquire();
  Semaphore done(0);
  std::thread second([&] {
    mutex.Acquire();
    done.Post();
  });
  EXPECT_FALSE(done.TimedWait(150));
  mutex.Release();
  EXPECT_TRUE(done.TimedWait(10000));
  second.join();
  mutex.Release();
}

TEST(MutexTest, NonRecursiveReleasedTwiceAtOnceAdmitsOneHolder) {
  // Round after round two threads release the held mutex at the same moment; then it is acquired once, and a
  // second acquisition must wait for a release. The probe's wait only bounds how long a wrongly admitted second
  // holder may take to show; a slow machine can miss one, never invent one.
  constexpr int kRounds = 300;
  Mutex mutex(kMutexNonRecursive);
  mutex.Acquire();
  std::atomic<int> round{0};
  std::atomic<int> released{0};
  auto releaser = [&] {
    for (int r = 1; r <= kRounds; ++r) {
      while (round.load() < r) std::this_thread::yield();
      mutex.Release();
      ++released;
    }
  };
  std::thread first(releaser);
  std::thread second(releaser);
  int admitted_twice = 0;
  for (int r = 1; r <= kRounds; ++r) {
    round = r;
    while (released.load() < 2 * r) std::this_thread::yield();
    mutex.Acquire();
    Semaphore entered(0);
    std::thread other([&] {
      mutex.Acquire();
      entered.Post();
    });
    if (entered.TimedWait(2)) {
      ++admitted_twice;
    } else {
      mutex.Release();
      entered.Wait();
    }
    other.join();  // `other` holds the mutex now, as the next round needs
  }
  first.join();
  second.join();
  EXPECT_EQ(admitted_twice, 0);
  mutex.Release();
}

TEST(MutexTest, NonRecursiveAdmitsOneHolderAtATimeUnderContention) {
  // Four threads meet on the mutex all the time, so the waiting path (the parked threads and their wake-ups)
  // carries most acquisitions; a lost wake-up hangs, a second holder loses increments.
  Mutex mutex(kMutexNonRecursive);
  int counter = 0;  // guarded by `mutex` only
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        MutexLock lock(mutex);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, kThreads * kPerThread);
}

TEST(MutexTest, MutexLockHoldsForItsScope) {
  Mutex mutex(kMutexRecursive);
  int counter = 0;
  std::thread threads[4];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 10000; ++i) {
        MutexLock lock(mutex);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace halden
