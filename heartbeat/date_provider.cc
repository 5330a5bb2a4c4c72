/*
 * Turns a UTC calendar reading into date text through a stream; a failed reading returns early,
 * before any formatting.
 */
#include "heartbeat/date_provider.h"

#include <iomanip>
#include <sstream>

#include "heartbeat/utc_clock.h"

namespace halden {
namespace heartbeat {

std::string DateProviderImpl::CurrentDate() const {
  std::tm utc = {};
  if (!CurrentUtcCalendarTime(&utc)) return std::string();
  std::ostringstream text;
  text << std::put_time(&utc, "%Y-%m-%d");
  return text.str();
}

}  // namespace heartbeat
}  // namespace halden
