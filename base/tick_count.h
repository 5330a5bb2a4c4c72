// The scheduler's time base: milliseconds since the system started, from a clock that never goes back.
#ifndef QUILLMERE_BASE_TICK_COUNT_H_
#define QUILLMERE_BASE_TICK_COUNT_H_

#include <cstdint>

namespace halden {

// Never blocks. Each platform half supplies it: GetTickCount64 on Windows, CLOCK_MONOTONIC on POSIX.
uint64_t GetTickCountMs();

}  // namespace halden

#endif  // QUILLMERE_BASE_TICK_COUNT_H_
