#include "base/thread.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "base/thread_platform.h"

namespace halden {

Thread::Thread(Routine routine, void* arg) : thread_(routine, arg) {}

Thread::Thread(RoutineNoArg routine) : thread_(routine) {}

Thread::Thread(Routine routine, void* arg, size_t stack_size) {
  if (stack_size == 0) {
    thread_ = std::thread(routine, arg);
  } else {
    native_ = thread_internal::StartThread(routine, arg, stack_size);
  }
}

Thread::~Thread() {
  // Only the handle needs a check here; the std::thread member ends the process itself if still
  // joinable.
  if (native_ != nullptr) std::terminate();
}

Thread::Thread(Thread&& other) noexcept
    : thread_(std::move(other.thread_)), native_(std::exchange(other.native_, nullptr)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (native_ != nullptr) std::terminate();
  thread_ = std::move(other.thread_);
  native_ = std::exchange(other.native_, nullptr);
  return *this;
}

void Thread::Join() {
  if (native_ == nullptr) {
    // A join from the thread itself fails here, as the native form does, before the system is asked: the
    // system's own refusal is the same error, but a sanitizer's join interceptor loses track of the thread.
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    thread_.join();
    return;
  }
  thread_internal::JoinThread(native_);  // throws, keeping the thread, when called from the thread itself
  native_ = nullptr;
}

void Thread::Detach() {
  if (native_ == nullptr) {
    thread_.detach();
    return;
  }
  thread_internal::DetachThread(native_);
  native_ = nullptr;
}

bool Thread::Joinable() const { return native_ != nullptr || thread_.joinable(); }

namespace thread_internal {

void RunThreadStart(void* start_arg) {
  // Copied out first, because the record is freed before the routine runs.
  const ThreadStart start = *static_cast<ThreadStart*>(start_arg);
  delete static_cast<ThreadStart*>(start_arg);
  start.routine(start.arg);
}

}  // namespace thread_internal

}  // namespace halden
