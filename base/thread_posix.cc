// POSIX half of Thread's own-stack threads: pthread_create with a stack size attribute.
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <system_error>

#include "base/thread_platform.h"

namespace halden {
namespace thread_internal {

namespace {

void* RunStart(void* start_arg) {
  RunThreadStart(start_arg);
  return nullptr;
}

// Raises the size to the minimum first, then rounds up to whole pages: with 4096-byte pages,
// 100000 becomes 25 pages, or 102400.
size_t RoundedStackSize(size_t stack_size) {
  const long page_size = sysconf(_SC_PAGESIZE);
  const size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
  if (stack_size < static_cast<size_t>(PTHREAD_STACK_MIN)) stack_size = static_cast<size_t>(PTHREAD_STACK_MIN);
  return (stack_size + page - 1) / page * page;
}

}  // namespace

void* StartThread(Thread::Routine routine, void* arg, size_t stack_size) {
  pthread_attr_t attr;
  int result = pthread_attr_init(&attr);
  if (result == 0) {
    result = pthread_attr_setstacksize(&attr, RoundedStackSize(stack_size));
    auto start = std::make_unique<ThreadStart>(ThreadStart{routine, arg});
    auto thread = std::make_unique<pthread_t>();
    // Both records stay owned here until creation succeeds, so a failure frees them on the way to
    // the throw.
    if (result == 0) result = pthread_create(thread.get(), &attr, RunStart, start.get());
    pthread_attr_destroy(&attr);
    if (result == 0) {
      // The new thread may already have freed the record; release() only gives up the pointer and
      // does not touch what it points to.
      start.release();  // the thread frees it
      return thread.release();
    }
  }
  throw std::system_error(result, std::generic_category());
}

void JoinThread(void* handle) {
  auto* thread = static_cast<pthread_t*>(handle);
  // Checked before pthread_join, so a self-join gets the promised error without relying on the
  // system to detect the deadlock.
  if (pthread_equal(*thread, pthread_self())) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  const int result = pthread_join(*thread, nullptr);
  // Throws before the delete, because the caller still holds the handle after a failure.
  if (result != 0) throw std::system_error(result, std::generic_category());
  delete thread;
}

void DetachThread(void* handle) {
  auto* thread = static_cast<pthread_t*>(handle);
  pthread_detach(*thread);
  // Frees only the heap copy of the thread's id; the thread itself runs on.
  delete thread;
}

}  // namespace thread_internal
}  // namespace halden
