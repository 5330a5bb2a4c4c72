// Win32 half of Semaphore: an unnamed OS semaphore of maximum count 2147483647.
#include "base/semaphore.h"
#include "platform/windows_headers.h"

namespace halden {

// A negative count makes the creation fail, which leaves handle_ null.
Semaphore::Semaphore(int32_t initial_count)
    : handle_(CreateSemaphoreA(nullptr, initial_count, kMaxCount, nullptr)) {}

Semaphore::~Semaphore() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void Semaphore::Post() { ReleaseSemaphore(handle_, 1, nullptr); }

void Semaphore::Wait() { WaitForSingleObject(handle_, INFINITE); }

bool Semaphore::TryWait() { return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }

bool Semaphore::TimedWait(uint32_t milliseconds) {
  static_assert(Semaphore::kInfinite == INFINITE, "no-limit time-out must match the platform's");
  return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
}

bool Semaphore::TimedWaitMicroseconds(uint64_t microseconds) {
  // Rounds up so that a short wait does not turn into a poll: 1 gives 1 ms, 1001 gives 2 ms, and 0
  // stays 0.
  const uint64_t milliseconds = (microseconds + 999) / 1000;
  // Capped one below kInfinite, so that a long finite time such as 4294967295000 microseconds
  // waits 4294967294 ms and not without limit.
  return TimedWait(milliseconds < kInfinite ? static_cast<uint32_t>(milliseconds) : kInfinite - 1);
}

}  // namespace halden
