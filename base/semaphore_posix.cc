// POSIX half of Semaphore: sem_t, whose maximum (SEM_VALUE_MAX) is also 2147483647, with timed waits on
// CLOCK_MONOTONIC so a change of the wall clock never shortens or stretches a wait.
#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "base/semaphore.h"

// gcc 12's ThreadSanitizer does not intercept sem_clockwait, so a unit taken through it would not order the
// poster's writes before the waiter's reads and every timed wait would look like a race. Under that sanitizer
// only, timed waits use sem_timedwait (intercepted) on the wall clock.
#if defined(__SANITIZE_THREAD__)
#define QUILLMERE_SEMAPHORE_WALL_CLOCK_WAIT 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLMERE_SEMAPHORE_WALL_CLOCK_WAIT 1
#endif
#endif

namespace halden {

namespace {

#if defined(QUILLMERE_SEMAPHORE_WALL_CLOCK_WAIT)
constexpr clockid_t kWaitClock = CLOCK_REALTIME;
int WaitUntil(sem_t* semaphore, const timespec& deadline) { return sem_timedwait(semaphore, &deadline); }
#else
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;
int WaitUntil(sem_t* semaphore, const timespec& deadline) {
  return sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline);
}
#endif

sem_t* Native(void* handle) { return static_cast<sem_t*>(handle); }

}  // namespace

Semaphore::Semaphore(int32_t initial_count) : handle_(nullptr) {
  auto* native = new (std::nothrow) sem_t;
  if (native == nullptr) return;
  if (initial_count < 0 || sem_init(native, 0, static_cast<unsigned>(initial_count)) != 0) {
    delete native;
    return;
  }
  handle_ = native;
}

Semaphore::~Semaphore() {
  if (handle_ == nullptr) return;
  sem_destroy(Native(handle_));
  delete Native(handle_);
}

void Semaphore::Post() {
  // At SEM_VALUE_MAX sem_post fails with EOVERFLOW and leaves the count as it is.
  if (handle_ != nullptr) sem_post(Native(handle_));
}

void Semaphore::Wait() {
  if (handle_ == nullptr) return;
  while (sem_wait(Native(handle_)) != 0 && errno == EINTR) {
  }
}

bool Semaphore::TryWait() {
  if (handle_ == nullptr) return false;
  int ret;
  while ((ret = sem_trywait(Native(handle_))) != 0 && errno == EINTR) {
  }
  return ret == 0;
}

bool Semaphore::TimedWait(uint32_t milliseconds) {
  if (handle_ == nullptr) return false;
  if (milliseconds == kInfinite) {
    Wait();
    return true;
  }
  if (milliseconds == 0) return TryWait();
  return TimedWaitMicroseconds(static_cast<uint64_t>(milliseconds) * 1000u);
}

bool Semaphore::TimedWaitMicroseconds(uint64_t microseconds) {
  if (handle_ == nullptr) return false;
  if (microseconds == 0) return TryWait();
  timespec deadline;
  clock_gettime(kWaitClock, &deadline);
  deadline.tv_sec += static_cast<time_t>(microseconds / 1000000u);
  deadline.tv_nsec += static_cast<long>(microseconds % 1000000u) * 1000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int ret;
  while ((ret = WaitUntil(Native(handle_), deadline)) != 0 && errno == EINTR) {
  }
  return ret == 0;
}

}  // namespace halden
