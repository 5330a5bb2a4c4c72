/*
 * Each function takes its own clock reading and folds seconds and nanoseconds into one integer,
 * dropping the remainder: 1,999,999 ns counts as 1 ms.
 */
#include <time.h>

#include "base/tick_count.h"

namespace halden {

uint64_t GetTickCountMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t GetTickCountUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace halden
