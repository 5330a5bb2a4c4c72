// The date must not follow the local time zone: with TZ set to zones 26 hours apart, local dates always
// differ, and the provider's date stays the same.
#include <stdlib.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "heartbeat/date_provider.h"

namespace halden {
namespace heartbeat {
namespace {

std::string LocalDate() {
  const time_t now = time(nullptr);
  tm local = {};
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof(text), "%Y-%m-%d", &local);
  return text;
}

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = getenv("TZ");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    Set(zone);
  }
  ~ScopedTimeZone() { had_old_ ? Set(old_.c_str()) : Unset(); }
  static void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  static void Unset() {
    unsetenv("TZ");
    tzset();
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

TEST(DateProviderImplPosixTest, IgnoresTheLocalTimeZone) {
  DateProviderImpl provider;
  ScopedTimeZone restore("UTC");
  for (int attempt = 0; attempt < 2; ++attempt) {  // a second try if UTC midnight falls between the reads
    ScopedTimeZone::Set("EAST-14");  // POSIX signs are reversed: this is UTC+14
    const std::string east_local = LocalDate();
    const std::string east = provider.CurrentDate();
    ScopedTimeZone::Set("WEST+12");  // UTC-12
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
