/*
 * Reads the system clock into the caller's struct, so concurrent calls share no static buffer.
 */
#include <time.h>

#include "heartbeat/utc_clock.h"

namespace halden {
namespace heartbeat {

bool CurrentUtcCalendarTime(std::tm* out) {
  const time_t now = time(nullptr);
  if (now == static_cast<time_t>(-1)) return false;
  return gmtime_r(&now, out) != nullptr;
}

}  // namespace heartbeat
}  // namespace halden
