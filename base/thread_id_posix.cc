// POSIX half of CurrentThreadId: the kernel's thread id, like GetCurrentThreadId on Windows.
#include <sys/syscall.h>
#include <unistd.h>

#include "base/thread.h"

namespace halden {

uint32_t CurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

}  // namespace halden
