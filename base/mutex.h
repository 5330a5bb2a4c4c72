// Mutex and its scoped holder MutexLock.
//
// Every lock of the app platform core is a `Mutex`. A recursive mutex may be acquired again by the thread that
// owns it (each acquisition needs its own release). A non-recursive mutex records no owner: a second
// acquisition by the same thread blocks forever, and any thread may release it.
#ifndef QUILLMERE_BASE_MUTEX_H_
#define QUILLMERE_BASE_MUTEX_H_

#include <cstdint>

namespace halden {

// Only bit 0 is read: set means recursive.
enum MutexMode : int32_t {
  kMutexNonRecursive = 0,
  kMutexRecursive = 1,
};

class Mutex {
 public:
  // Creates the OS object. A failed creation is not detected: the mutex keeps a null handle.
  explicit Mutex(MutexMode mode = kMutexRecursive);
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks without a time limit. A failed wait is reported at the assert level.
  void Acquire();
  // Releases one acquisition. The OS result is ignored.
  void Release();

 private:
  bool recursive() const { return (mode_ & 1) != 0; }

  void* handle_;  // OS object; see mutex_win.cc / mutex_posix.cc.
  int32_t mode_;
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
