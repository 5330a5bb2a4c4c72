/*
 * Checks that default-stack and sized threads behave alike when run, joined, moved, detached and
 * misused. Routines report through an argument or through globals, which the tests read after
 * joining. The self-join tests share one pointer, flag and error code: the flag holds the new
 * thread back until its owner object has been assigned.
 */
#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace halden {
namespace {

std::atomic<int> g_no_arg_runs{0};
void CountRun() { ++g_no_arg_runs; }
void StoreId(void* arg) { *static_cast<uint32_t*>(arg) = CurrentThreadId(); }

TEST(ThreadTest, RunsBothRoutineFormsAndJoins) {
  uint32_t id = 0;
  Thread with_arg(StoreId, &id);
  EXPECT_TRUE(with_arg.Joinable());
  with_arg.Join();
  EXPECT_FALSE(with_arg.Joinable());
  EXPECT_NE(id, 0u);
  // A different id shows that the routine ran on another thread.
  EXPECT_NE(id, CurrentThreadId());

  // The counter is shared by the tests in this process, so the run is measured as a difference
  // from its earlier value.
  int before = g_no_arg_runs;
  Thread no_arg(CountRun);
  no_arg.Join();
  EXPECT_EQ(g_no_arg_runs, before + 1);
}

TEST(ThreadTest, CurrentThreadIdIsStable) { EXPECT_EQ(CurrentThreadId(), CurrentThreadId()); }

// Turns the outcome into a comparable value: the error code of a thrown system_error, or the zero
// std::errc if nothing was thrown.
std::errc ErrorOf(void (*operation)(Thread&), Thread& thread) {
  try {
    operation(thread);
  } catch (const std::system_error& error) {
    return static_cast<std::errc>(error.code().value());
  }
  return std::errc();
}

TEST(ThreadTest, MisuseRaisesTheStandardSystemErrors) {
  Thread empty;
  EXPECT_FALSE(empty.Joinable());
  EXPECT_EQ(ErrorOf([](Thread& t) { t.Join(); }, empty), std::errc::invalid_argument);
  EXPECT_EQ(ErrorOf([](Thread& t) { t.Detach(); }, empty), std::errc::invalid_argument);
}

Thread* g_self = nullptr;
// The new thread can run before the move assignment in the test is done. Setting this atomic flag
// afterwards publishes the finished object, so the thread does not join a half-assigned or empty
// one.
std::atomic<bool> g_self_assigned{false};
std::atomic<int> g_self_join_error{0};
void JoinSelf() {
  while (!g_self_assigned) std::this_thread::yield();
  try {
    g_self->Join();
  } catch (const std::system_error& error) {
    g_self_join_error = error.code().value();
  }
}

TEST(ThreadTest, JoiningFromTheThreadItselfIsADeadlockError) {
  Thread self;
  g_self = &self;
  self = Thread(JoinSelf);
  g_self_assigned = true;
  // The refused self-join must leave the thread joinable, or this join would throw.
  self.Join();
  EXPECT_EQ(g_self_join_error, static_cast<int>(std::errc::resource_deadlock_would_occur));
}

TEST(ThreadTest, DetachLeavesNoThread) {
  Thread thread(CountRun);
  thread.Detach();
  EXPECT_FALSE(thread.Joinable());
}

// A thread started with a stack size of its own: it runs with at least that much stack, joins, moves, detaches
// and reports a join from itself like a default one.
void UseStack(void* arg) {
  // Volatile keeps the writes from being optimised away, so the 96 KiB are really touched.
  volatile char block[96 * 1024];
  // A step of 512 bytes is smaller than a page, so each page of the block is written.
  for (size_t i = 0; i < sizeof(block); i += 512) block[i] = static_cast<char>(i);
  *static_cast<uint32_t*>(arg) = CurrentThreadId() + static_cast<uint32_t>(block[512] != 0 ? 0 : 1);
}

void JoinSelfWithStackSize() {
  while (!g_self_assigned) std::this_thread::yield();
  try {
    g_self->Join();
  } catch (const std::system_error& error) {
    g_self_join_error = error.code().value();
  }
}

TEST(ThreadTest, AThreadWithAStackSizeBehavesLikeADefaultOne) {
  uint32_t id = 0;
  Thread sized(UseStack, &id, 512 * 1024);
  EXPECT_TRUE(sized.Joinable());
  Thread moved(std::move(sized));
  // The move took the handle and left null behind, so destroying the source does not end the
  // process.
  EXPECT_FALSE(sized.Joinable());
  moved.Join();
  EXPECT_FALSE(moved.Joinable());
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, CurrentThreadId());

  Thread detached([](void*) {}, nullptr, 1);  // raised to the system's minimum
  detached.Detach();
  EXPECT_FALSE(detached.Joinable());

  // Both globals keep their values from an earlier self-join test: a flag still true would not
  // hold the thread back, and an old error code could pass for a new one.
  g_self_assigned = false;
  g_self_join_error = 0;
  Thread self;
  g_self = &self;
  // The stack size sends this self-join through JoinThread's own check and not through
  // std::thread.
  self = Thread([](void*) { JoinSelfWithStackSize(); }, nullptr, 256 * 1024);
  g_self_assigned = true;
  self.Join();
  EXPECT_EQ(g_self_join_error, static_cast<int>(std::errc::resource_deadlock_would_occur));
}

}  // namespace
}  // namespace halden
