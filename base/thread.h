// Thread: one joinable OS thread, the only kind of thread the core starts (the scheduler's worker).
//
// A thread gets the system's default stack (8 MiB of address space on Linux), or one of a size given at start.
//
// Start and join failures are the standard library's `std::system_error`s: a thread that cannot be started is
// `resource_unavailable_try_again`; joining an empty object is `invalid_argument`, joining from the thread
// itself `resource_deadlock_would_occur`. Destroying a still-joinable Thread ends the process.
#ifndef QUILLMERE_BASE_THREAD_H_
#define QUILLMERE_BASE_THREAD_H_

#include <cstddef>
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
  // The same with a stack of at least `stack_size` bytes (raised to the system's minimum and rounded up to whole
  // pages); 0 means the default stack. The stack is reserved address space, used as the thread grows into it.
  Thread(Routine routine, void* arg, size_t stack_size);
  ~Thread();  // Terminates the process if still joinable, like std::thread.

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;  // Terminates the process if this one is still joinable.

  // Waits until the thread ends; the object then holds no thread.
  void Join();
  // Lets the thread run on unowned; the object then holds no thread.
  void Detach();
  // True while the object holds a thread.
  bool Joinable() const;

 private:
  std::thread thread_;  // a thread with the default stack
  void* native_ = nullptr;  // a thread with a stack size of its own; see thread_posix.cc / thread_win.cc
};

// The calling thread's numeric OS thread id. Stable for the life of the thread.
uint32_t CurrentThreadId();

// Asks the system to end the calling thread's timed waits on time rather than up to its default slack later
// (50 us on Linux, which groups wake-ups to save power). For a thread whose timed waits are its deadlines: the
// scheduler's worker. No effect on Windows, whose waits count whole milliseconds anyway.
void UsePreciseTimedWaits();

}  // namespace halden

#endif  // QUILLMERE_BASE_THREAD_H_
