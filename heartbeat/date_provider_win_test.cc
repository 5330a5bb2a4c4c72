// The date must not follow the local time zone: with TZ set to zones 26 hours apart, local dates always
// differ, and the provider's date stays the same. The runtime reads TZ when _tzset is called.
#include <stdlib.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "heartbeat/date_provider.h"

namespace halden {
namespace heartbeat {
namespace {

std::string LocalDate() {
  const __time64_t now = _time64(nullptr);
  tm local = {};
  _localtime64_s(&local, &now);
  char text[16];
  strftime(text, sizeof(text), "%Y-%m-%d", &local);
  return text;
}

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = getenv("TZ");
    if (old != nullptr) old_ = old;
    Set(zone);
  }
  // An empty value removes the variable again.
  ~ScopedTimeZone() { Set(old_.c_str()); }
  static void Set(const char* zone) {
    _putenv_s("TZ", zone);
    _tzset();
  }

 private:
  std::string old_;
};

TEST(DateProviderImplWinTest, IgnoresTheLocalTimeZone) {
  DateProviderImpl provider;
  ScopedTimeZone restore("UTC0");
  for (int attempt = 0; attempt < 2; ++attempt) {  // a second try if UTC midnight falls between the reads
    ScopedTimeZone::Set("EST-14");  // the sign is reversed, as in POSIX: this is UTC+14
    const std::string east_local = LocalDate();
    const std::string east = provider.CurrentDate();
    ScopedTimeZone::Set("WST+12");  // UTC-12
    const std::string west_local = LocalDate();
    const std::string west = provider.CurrentDate();
    ScopedTimeZone::Set("UTC0");
    const std::string utc = LocalDate();
    if (east != west || west != utc) continue;
    EXPECT_NE(east_local, west_local) << "the time zones did not take effect";
    EXPECT_EQ(east, utc);
    return;
  }
  FAIL() << "the date followed the local time zone";
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
