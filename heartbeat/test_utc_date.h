// Test support: today's UTC calendar date as "%Y-%m-%d", read independently of the heartbeat code, so that
// tests can check what the heartbeat store wrote.
#ifndef QUILLMERE_HEARTBEAT_TEST_UTC_DATE_H_
#define QUILLMERE_HEARTBEAT_TEST_UTC_DATE_H_

#include <ctime>
#include <string>

#include "platform/os.h"

namespace halden {
namespace heartbeat {

inline std::string UtcDateForTesting() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
#if QUILLMERE_OS_WINDOWS
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[16];
  std::strftime(text, sizeof(text), "%Y-%m-%d", &utc);
  return text;
}

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_TEST_UTC_DATE_H_
