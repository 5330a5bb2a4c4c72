#include <time.h>

#include "heartbeat/utc_clock.h"

namespace halden {
namespace heartbeat {

bool CurrentUtcCalendarTime(std::tm* out) {
  const __time64_t now = _time64(nullptr);
  if (now == static_cast<__time64_t>(-1)) return false;
  // The _s form fills the caller's struct, so concurrent callers do not share the CRT's static one.
  return _gmtime64_s(out, &now) == 0;
}

}  // namespace heartbeat
}  // namespace halden
