// The scheduler's time base: milliseconds since the system started, from a clock that never goes back.
#ifndef QUILLMERE_BASE_TICK_COUNT_H_
#define QUILLMERE_BASE_TICK_COUNT_H_

#include <cstdint>

namespace halden {

// Never blocks. Each platform half supplies it: GetTickCount64 on Windows, CLOCK_MONOTONIC on POSIX.
uint64_t GetTickCountMs();
// The same clock in microseconds, as finely as the system counts it: GetTickCountMs() == GetTickCountUs() / 1000
// (on Windows the tick count times 1000).
uint64_t GetTickCountUs();

}  // namespace halden

#endif  // QUILLMERE_BASE_TICK_COUNT_H_
