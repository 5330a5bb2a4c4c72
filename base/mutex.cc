// Mutex: the recursive mode over the platform's OS mutex (mutex_platform.h); the non-recursive mode, the same
// on every platform, an atomic word and a Semaphore for the threads that have to wait.
#include "base/mutex.h"

#include "base/log.h"
#include "base/mutex_platform.h"
#include "base/semaphore.h"

namespace halden {

Mutex::Mutex(MutexMode mode)
    : handle_((mode & 1) != 0 ? mutex_internal::CreateRecursiveMutex() : nullptr), mode_(mode) {}

Mutex::~Mutex() {
  if (handle_ != nullptr) mutex_internal::DestroyRecursiveMutex(handle_);
  delete parking_.load(std::memory_order_acquire);
}

void Mutex::AcquireRecursive() {
  if (!mutex_internal::AcquireRecursiveMutex(handle_)) {
    // The text is the Windows build's condition, so both targets report a failed wait alike.
    LogAssert("ret == ((((DWORD )0x00000000L) ) + 0 )");
  }
}

void Mutex::ReleaseRecursive() { mutex_internal::ReleaseRecursiveMutex(handle_); }

void Mutex::AcquireContended() {
  Semaphore* parking = parking_.load(std::memory_order_acquire);
  if (parking == nullptr) {
    auto* made = new Semaphore(0);
    if (parking_.compare_exchange_strong(parking, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
      parking = made;
    } else {
      delete made;  // another waiter's is in place
    }
  }
  uint64_t state = state_.load(std::memory_order_relaxed);
  for (;;) {
    if ((state & kHeld) == 0) {
      if (state_.compare_exchange_weak(state, state | kHeld, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return;
      }
      continue;
    }
    // Counted as a waiter only while the mutex is held, so the release that frees it sees the count and posts.
    if (!state_.compare_exchange_weak(state, state + kWaiter, std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
      continue;
    }
    // Each post matches one waiter taken off the count; a post that comes before the wait is kept by the
    // semaphore. A woken waiter competes for the mutex again.
    parking->Wait();
    state = state_.load(std::memory_order_relaxed);
  }
}

void Mutex::ReleaseContended() {
  uint64_t state = state_.load(std::memory_order_relaxed);
  for (;;) {
    // Free already (a second release at once, or one without an acquisition): it stays free, as a semaphore
    // of maximum 1 refuses to count past 1.
    if ((state & kHeld) == 0) return;
    uint64_t next = state - kHeld;
    if (next >= kWaiter) next -= kWaiter;  // one waiter is woken below and taken off the count
    if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      // A counted waiter stored the semaphore before it counted itself in.
      if (state >= kWaiter) parking_.load(std::memory_order_acquire)->Post();
      return;
    }
  }
}

}  // namespace halden
