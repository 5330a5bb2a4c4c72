// POSIX half of Semaphore: sem_t, whose maximum (SEM_VALUE_MAX) is also 2147483647, with timed waits on
// CLOCK_MONOTONIC so a change of the wall clock never shortens or stretches a wait.
#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "concurrency/semaphore.h"

namespace halden {

namespace {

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
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int ret;
  while ((ret = sem_clockwait(Native(handle_), CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
  }
  return ret == 0;
}

}  // namespace halden
