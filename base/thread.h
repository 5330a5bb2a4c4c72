// Thread: one joinable OS thread, the only kind of thread the core starts (the scheduler's worker).
//
// Start and join failures are the standard library's `std::system_error`s: a thread that cannot be started is
// `resource_unavailable_try_again`; joining an empty object is `invalid_argument`, joining from the thread
// itself `resource_deadlock_would_occur`. Destroying a still-joinable Thread ends the process.
#ifndef QUILLMERE_BASE_THREAD_H_
#define QUILLMERE_BASE_THREAD_H_

#include <cstdint>
#include <thread>

namespace halden {

class Thread {
 public:
  using Routine = void (*)(void* arg);
  using RoutineNoArg = void (*)();

  Thread() = default;
  // Starts the thread at once; it runs `routine(arg)` and ends.
  Thread(Routine routine, void* arg);
  explicit Thread(RoutineNoArg routine);
  ~Thread() = default;  // std::thread terminates the process if still joinable.

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&&) noexcept = default;

  // Waits until the thread ends; the object then holds no thread.
  void Join();
  // Lets the thread run on unowned; the object then holds no thread.
  void Detach();
  // True while the object holds a thread.
  bool Joinable() const;

 private:
  std::thread thread_;
};

// The calling thread's numeric OS thread id. Stable for the life of the thread.
uint32_t CurrentThreadId();

}  // namespace halden

#endif  // QUILLMERE_BASE_THREAD_H_
