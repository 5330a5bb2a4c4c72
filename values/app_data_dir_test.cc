/*
 * Exercises folder creation and path splitting against a real file system. Each fixture test gets
 * its own temporary base folder, installed as the lookup override before the body runs and removed
 * with the fixture. Expected results are built from that base, while the state of the disk is read
 * through std::filesystem, independently of the functions under test. Error strings start with a
 * marker text, so a success that writes a message is caught as well as a failure that writes none.
 */
#include "values/app_data_dir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "values/test_app_data_dir.h"
#include "values/text_encoding.h"

namespace halden {
namespace {

namespace fs = std::filesystem;

const char kUntouched[] = "untouched";

// Points the known-folder lookup at a fresh temporary folder, so nothing lands in the user's own folders.
class AppDataDirTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running when the temporary folder could not be
  // made.
  void SetUp() override { ASSERT_TRUE(temp_.ok()); }

  // The directory `relative` (UTF-8, '/'-separated) below the base folder exists.
  bool IsDirectory(const std::string& relative) const {
    return fs::is_directory(fs::path(base_ + u"/" + Utf8ToNative(relative)));
  }

  // Counts direct children only; a nested tree such as x/y counts as one.
  size_t EntriesInBase() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(root_), fs::directory_iterator()));
  }

  // Must stay the first member: the two references below bind into it and the UTF-8 copy is
  // converted from it, and members are initialised in declaration order.
  ScopedTestAppDataDir temp_{"quillmere_app_data"};
  const fs::path& root_ = temp_.root();
  const std::u16string& base_ = temp_.app_data();
  const std::string base_utf8_ = NativeToUtf8(base_);
};

TEST_F(AppDataDirTest, RefusesMissingNamesAndBackslashes) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "AppDataDir failed: no app_name provided"},
      {"", "AppDataDir failed: no app_name provided"},
      {"a\\b", "AppDataDir failed: app_name should not contain backward slashes"},
      {"ok/\\", "AppDataDir failed: app_name should not contain backward slashes"},
  };
  for (const Case& c : cases) {
    for (bool should_create : {true, false}) {
      std::string error = kUntouched;
      EXPECT_EQ(AppDataDir(c.name, should_create, &error), "");
      EXPECT_EQ(error, c.message) << (c.name ? c.name : "(null)");
      EXPECT_EQ(AppDataDir(c.name, should_create, nullptr), "");
    }
  }
  // The name with a valid first level shows that the whole name is checked before anything is
  // created: "ok" must not be left behind.
  EXPECT_EQ(EntriesInBase(), 0u);
}

TEST_F(AppDataDirTest, CreatesTheFolderAndFindsItAgain) {
  std::string error = kUntouched;
  const std::string expected = base_utf8_ + "/halden-heartbeat";
  EXPECT_EQ(AppDataDir("halden-heartbeat", true, &error), expected);
  EXPECT_TRUE(IsDirectory("halden-heartbeat"));
  EXPECT_EQ(AppDataDir("halden-heartbeat", true, &error), expected);
  EXPECT_EQ(error, kUntouched);
  EXPECT_EQ(EntriesInBase(), 1u);
}

TEST_F(AppDataDirTest, CreatesEveryLevelAndSkipsEmptyPieces) {
  std::string error = kUntouched;
  EXPECT_EQ(AppDataDir("x//y/", true, &error), base_utf8_ + "/x/y");
  EXPECT_TRUE(IsDirectory("x"));
  EXPECT_TRUE(IsDirectory("x/y"));
  // The leading slash yields no empty level, and x and y already exist from the first call, so
  // only z is new.
  EXPECT_EQ(AppDataDir("/x/y/z", true, &error), base_utf8_ + "/x/y/z");
  EXPECT_TRUE(IsDirectory("x/y/z"));
  EXPECT_EQ(error, kUntouched);
}

TEST_F(AppDataDirTest, NonDirectoryInTheWayFailsAndKeepsEarlierLevels) {
  ASSERT_TRUE(fs::create_directory(root_ / "a"));
  std::ofstream(root_ / "a" / "file") << "x";
  std::string error = kUntouched;
  // The walk stops at the second level, so the message names a/file and not the full path
  // requested.
  EXPECT_EQ(AppDataDir("a/file/deeper", true, &error), "");
  EXPECT_EQ(error, "Could not create directory " + base_utf8_ + "/a/file: non-directory already exists");

  error = kUntouched;
  EXPECT_EQ(AppDataDir("new/file", true, &error), base_utf8_ + "/new/file");  // other levels still work
  EXPECT_EQ(error, kUntouched);
}

TEST_F(AppDataDirTest, MakeDirectoryReportsAMissingParent) {
  // Only one level is made per call, so the child fails until its parent exists; repeating the
  // successful call is also fine.
  const std::u16string path = base_ + u"/missing/child";
  std::string error = kUntouched;
  EXPECT_FALSE(MakeDirectory(path, &error));
  EXPECT_EQ(error, "Could not create directory " + base_utf8_ + "/missing/child");
  EXPECT_FALSE(MakeDirectory(path, nullptr));
  EXPECT_TRUE(MakeDirectory(base_ + u"/missing", &error));
  EXPECT_TRUE(MakeDirectory(path, &error));
  EXPECT_TRUE(MakeDirectory(path, &error));
}

TEST_F(AppDataDirTest, WithoutCreatingNothingIsTouchedAndSlashesStay) {
  std::string error = kUntouched;
  // Without creation the name is appended as given, so the doubled and trailing slashes survive,
  // unlike the "x/y" that creation returns for "x//y/".
  EXPECT_EQ(AppDataDir("p//q/", false, &error), base_utf8_ + "/p//q/");
  EXPECT_EQ(error, kUntouched);
  EXPECT_EQ(EntriesInBase(), 0u);
}

TEST_F(AppDataDirTest, NonAsciiNamesRoundTrip) {
  const std::string name = "caf\xC3\xA9/\xE6\x97\xA5\xE8\xA8\x98";
  std::string error = kUntouched;
  EXPECT_EQ(AppDataDir(name.c_str(), true, &error), base_utf8_ + "/" + name);
  EXPECT_EQ(error, kUntouched);
  // Looks the folder up by UTF-16 name, which proves the bytes were converted and not stored one
  // by one: C3 A9 is U+00E9.
  EXPECT_TRUE(fs::is_directory(fs::path(base_ + u"/caf\u00E9/\u65E5\u8A18")));
}

TEST_F(AppDataDirTest, EmptyBaseFolderGivesEmptyResultWithoutMessage) {
  const std::u16string empty;
  SetLocalAppDataDirOverrideForTesting(&empty);
  std::string error = kUntouched;
  EXPECT_EQ(AppDataDir("halden-heartbeat", true, &error), "");
  EXPECT_EQ(error, kUntouched);
  // The override holds a pointer to the local string, so it must be replaced before that string
  // dies. The checks above are non-fatal, so this line is reached even when they fail.
  SetLocalAppDataDirOverrideForTesting(&base_);
}

TEST_F(AppDataDirTest, ThreadsCreatingTheSameFolderAllSucceed) {
  constexpr int kThreads = 8;
  std::vector<std::string> results(kThreads);
  std::vector<std::string> errors(kThreads, kUntouched);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own slot of vectors sized beforehand, so no lock is needed. The
    // index is captured by value because the loop changes it. Threads that lose the race for a
    // level find it existing and must still succeed.
    threads.emplace_back([&, i] { results[i] = AppDataDir("race/one/two", true, &errors[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], base_utf8_ + "/race/one/two");
    EXPECT_EQ(errors[i], kUntouched);
  }
}

TEST(SplitStringTest, KeepsOnlyNonEmptyPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"///", {}},
      {"a", {"a"}},
      {"/a//b/", {"a", "b"}},
      {"halden-heartbeat", {"halden-heartbeat"}},
      {"x//y/", {"x", "y"}},
      {"one/two/three", {"one", "two", "three"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitString(c.text, '/'), c.pieces) << c.text;
  EXPECT_EQ(SplitString("a,,b", ','), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace halden
