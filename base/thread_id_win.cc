// Win32 half of CurrentThreadId and UsePreciseTimedWaits.
#include "base/thread.h"
#include "platform/windows_headers.h"

namespace halden {

uint32_t CurrentThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

void UsePreciseTimedWaits() {}

}  // namespace halden
