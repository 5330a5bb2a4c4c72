// Many apps created just before their process ends all keep the day's heartbeat: the end of the process waits
// for the heartbeat work already scheduled.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/test_utc_date.h"
#include "platform/os.h"
#include "values/test_app_data_dir.h"

namespace halden {
namespace {

namespace fs = std::filesystem;

TEST(AppExitTest, AppsCreatedJustBeforeTheProcessEndsKeepTodaysHeartbeat) {
  constexpr int kApps = 200;
  ScopedTestAppDataDir temp("app_exit", "data");
  ASSERT_TRUE(temp.ok());
  const fs::path data = temp.root() / "data";
  const std::string today_before = heartbeat::UtcDateForTesting();
  const std::string command =
      std::string("\"") + QUILLMERE_APP_EXIT_PROBE + "\" \"" + data.u8string() + "\" " + std::to_string(kApps);
#if QUILLMERE_OS_WINDOWS
  // cmd.exe takes off the outermost pair of quotes.
  const std::string shell_command = "\"" + command + "\"";
#else
  const std::string& shell_command = command;
#endif
  ASSERT_EQ(std::system(shell_command.c_str()), 0) << command;
  const std::string today_after = heartbeat::UtcDateForTesting();

  std::vector<int> lost;
  for (int i = 0; i < kApps; ++i) {
    std::ifstream file(data / "halden-heartbeat" / ("heartbeats-netexampleexitexit" + std::to_string(i)),
                       std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.find(today_before) == std::string::npos && bytes.find(today_after) == std::string::npos) {
      lost.push_back(i);
    }
  }
  EXPECT_THAT(lost, testing::IsEmpty()) << lost.size() << " of " << kApps << " heartbeats lost";
}

}  // namespace
}  // namespace halden
