#include "heartbeat/date_provider.h"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace halden {
namespace heartbeat {
namespace {

bool LooksLikeADate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

TEST(DateProviderImplTest, GivesTodaysUtcDateAsTenCharacters) {
  DateProviderImpl provider;
  const DateProvider& source = provider;
  const std::string date = source.CurrentDate();
  EXPECT_TRUE(LooksLikeADate(date)) << date;
  EXPECT_GE(date, "2024-01-01");
  // The year is the current UTC year (checked again on the rare New Year race).
  const std::time_t now = std::time(nullptr);
  char year[8];
  std::strftime(year, sizeof(year), "%Y", std::gmtime(&now));
  const std::string again = source.CurrentDate();
  EXPECT_TRUE(date.compare(0, 4, year) == 0 || again.compare(0, 4, year) == 0) << date << " " << year;
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
