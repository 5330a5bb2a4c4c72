/*
 * Both functions read one millisecond counter, so microsecond results are multiples of 1000.
 */
#include "base/tick_count.h"
#include "platform/windows_headers.h"

namespace halden {

uint64_t GetTickCountMs() { return GetTickCount64(); }

uint64_t GetTickCountUs() { return GetTickCount64() * 1000u; }

}  // namespace halden
