// Internal: the platform halves behind DateProviderImpl.
#ifndef QUILLMERE_HEARTBEAT_UTC_CLOCK_H_
#define QUILLMERE_HEARTBEAT_UTC_CLOCK_H_

#include <ctime>

namespace halden {
namespace heartbeat {

// Each half reads the clock as whole seconds since the Unix epoch and breaks it down as UTC calendar time
// (Windows: _time64 and _gmtime64_s; POSIX: time and gmtime_r). False if either step fails. Thread-safe.
bool CurrentUtcCalendarTime(std::tm* out);

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_UTC_CLOCK_H_
