// Mutex and its scoped holder MutexLock.
//
// Every lock of the app platform core is a `Mutex`. A recursive mutex may be acquired again by the thread that
// owns it (each acquisition needs its own release). A non-recursive mutex records no owner: a second
// acquisition by the same thread blocks forever, any thread may release it, and releasing it while it is free
// leaves it free (it is a semaphore of count 1 and maximum 1).
//
// A recursive mutex is an OS object (mutex_win.cc, mutex_posix.cc). A non-recursive one is a single atomic word
// while no two threads meet on it: the first thread that has to wait makes a Semaphore to sleep on. So the
// many short-lived non-recursive locks (one per scheduled request, one per future) cost no OS object of their
// own unless they are contended.
#ifndef QUILLMERE_BASE_MUTEX_H_
#define QUILLMERE_BASE_MUTEX_H_

#include <atomic>
#include <cstdint>

namespace halden {

// Only bit 0 is read: set means recursive.
enum MutexMode : int32_t {
  kMutexNonRecursive = 0,
  kMutexRecursive = 1,
};

class Semaphore;

class Mutex {
 public:
  // A recursive mutex creates its OS object here. A failed creation is not detected: the mutex keeps a null
  // handle, and each acquisition reports a failed wait.
  explicit Mutex(MutexMode mode = kMutexRecursive);
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks without a time limit. A failed wait is reported at the assert level.
  void Acquire() {
    uint64_t free_state = 0;
    if (recursive()) {
      AcquireRecursive();
    } else if (!state_.compare_exchange_strong(free_state, kHeld, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
      AcquireContended();
    }
  }
  // Releases one acquisition. The OS result is ignored.
  void Release() {
    uint64_t held_alone = kHeld;
    if (recursive()) {
      ReleaseRecursive();
    } else if (!state_.compare_exchange_strong(held_alone, 0, std::memory_order_release,
                                               std::memory_order_relaxed)) {
      ReleaseContended();
    }
  }

 private:
  // Non-recursive state: bit 0 set while held; the bits above count the threads asleep on parking_.
  static constexpr uint64_t kHeld = 1;
  static constexpr uint64_t kWaiter = 2;

  bool recursive() const { return (mode_ & 1) != 0; }

  void AcquireRecursive();
  void ReleaseRecursive();
  void AcquireContended();
  void ReleaseContended();

  void* handle_;  // recursive mode: the OS object; see mutex_win.cc / mutex_posix.cc
  int32_t mode_;
  std::atomic<uint64_t> state_{0};               // non-recursive mode
  std::atomic<Semaphore*> parking_{nullptr};     // non-recursive mode: made by the first waiter, owned
};

// Acquires a mutex for the lifetime of the object.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Acquire(); }
  ~MutexLock() { mutex_.Release(); }

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace halden

#endif  // QUILLMERE_BASE_MUTEX_H_
