// POSIX half of CurrentThreadId (the kernel's thread id, like GetCurrentThreadId on Windows) and of
// UsePreciseTimedWaits (the thread's timer slack down to 1 ns).
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/thread.h"

namespace halden {

uint32_t CurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

void UsePreciseTimedWaits() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace halden
