#include "base/semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace halden {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(SemaphoreTest, CountsPostsAndWaits) {
  Semaphore semaphore(0);
  EXPECT_FALSE(semaphore.TryWait());
  semaphore.Post();
  semaphore.Post();
  EXPECT_TRUE(semaphore.TryWait());
  semaphore.Wait();
  EXPECT_FALSE(semaphore.TryWait());
  EXPECT_FALSE(semaphore.TimedWait(0)) << "a zero time-out behaves like TryWait";
  semaphore.Post();
  EXPECT_TRUE(semaphore.TimedWait(0));
}

TEST(SemaphoreTest, TimedWaitRunsOutWhenNobodyPosts) {
  Semaphore semaphore(0);
  auto start = Clock::now();
  EXPECT_FALSE(semaphore.TimedWait(300));
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(290));  // a little slack for timer granularity
  EXPECT_LT(waited, milliseconds(5000));
}

TEST(SemaphoreTest, TimedWaitTakesAUnitPostedInTime) {
  Semaphore semaphore(0);
  std::thread poster([&] {
    std::this_thread::sleep_for(milliseconds(50));
    semaphore.Post();
  });
  EXPECT_TRUE(semaphore.TimedWait(30000));
  poster.join();
  EXPECT_FALSE(semaphore.TryWait()) << "the count is back to 0";
}

TEST(SemaphoreTest, InfiniteTimeoutWaitsForAPost) {
  Semaphore semaphore(0);
  std::thread poster([&] {
    std::this_thread::sleep_for(milliseconds(20));
    semaphore.Post();
  });
  EXPECT_TRUE(semaphore.TimedWait(Semaphore::kInfinite));
  poster.join();
}

TEST(SemaphoreTest, PostAtTheMaximumLeavesTheCountUnchanged) {
  Semaphore semaphore(Semaphore::kMaxCount);
  semaphore.Post();  // reported nowhere, count stays at the maximum
  EXPECT_TRUE(semaphore.TryWait());
  semaphore.Post();  // back at the maximum
  semaphore.Post();  // ignored again
  int taken = 0;
  // Taking all 2^31-1 units would take too long; two are enough to tell 'unchanged' from 'wrapped to 0'.
  while (taken < 2 && semaphore.TryWait()) ++taken;
  EXPECT_EQ(taken, 2);
}

}  // namespace
}  // namespace halden
