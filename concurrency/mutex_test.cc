/*
 * Exercises both kinds of mutex across threads. A blocked thread cannot report itself, so each
 * test has it set a flag or post a semaphore after acquiring and checks whether that happens.
 * Short waits expect silence, while long ones only bound a failure.
 */
#include "concurrency/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "concurrency/semaphore.h"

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
  // Time for the other thread to reach its Acquire; a slow start can hide a fault here but not
  // cause a failure.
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

TEST(MutexTest, MutexLockHoldsForItsScope) {
  Mutex mutex(kMutexRecursive);
  int counter = 0;
  std::thread threads[4];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 10000; ++i) {
        MutexLock lock(mutex);
        // A plain int, so without mutual exclusion lost updates could leave less than 4 * 10000.
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace halden
