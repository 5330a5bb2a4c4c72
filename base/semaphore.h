// A counting semaphore with a maximum count of 2147483647. Every semaphore in the system starts at count 0.
#ifndef QUILLMERE_BASE_SEMAPHORE_H_
#define QUILLMERE_BASE_SEMAPHORE_H_

#include <cstdint>

namespace halden {

class Semaphore {
 public:
  static constexpr int32_t kMaxCount = 0x7FFFFFFF;
  // A time-out of this many milliseconds means "no limit".
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  explicit Semaphore(int32_t initial_count);
  ~Semaphore();

  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one unit. At the maximum count the count stays unchanged and nothing is reported.
  void Post();
  // Blocks until a unit is taken.
  void Wait();
  // Takes a unit if one is available; never blocks. True if a unit was taken.
  bool TryWait();
  // Blocks at most `milliseconds` (kInfinite: no limit). True if a unit was taken in time.
  bool TimedWait(uint32_t milliseconds);
  // The same with a finite time in microseconds, waited as finely as the system allows (on Windows rounded up
  // to whole milliseconds).
  bool TimedWaitMicroseconds(uint64_t microseconds);

 private:
  void* handle_;  // OS object; see semaphore_win.cc / semaphore_posix.cc.
};

}  // namespace halden

#endif  // QUILLMERE_BASE_SEMAPHORE_H_
