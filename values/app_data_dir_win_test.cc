// The real known-folder lookup (inside the per-build Wine prefix). Nothing is created here.
#include <string>

#include "gtest/gtest.h"
#include "values/app_data_dir.h"

namespace halden {
namespace {

TEST(AppDataDirWinTest, JoinsTheKnownFolderWithAForwardSlash) {
  std::string error = "untouched";
  const std::string path = AppDataDir("halden-heartbeat", false, &error);
  EXPECT_EQ(error, "untouched");
  ASSERT_GT(path.size(), std::string("\\/halden-heartbeat").size());
  const std::string tail = "/halden-heartbeat";
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  EXPECT_NE(path[path.size() - tail.size() - 1], '\\');  // the known folder has no trailing separator
  EXPECT_NE(path.find('\\'), std::string::npos);         // it keeps its own separators
}

}  // namespace
}  // namespace halden
