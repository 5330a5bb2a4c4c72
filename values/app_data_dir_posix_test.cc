// The POSIX stand-in for the known folder, read from the environment. Nothing is created here.
#include <cstdlib>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "values/app_data_dir.h"

namespace halden {
namespace {

// Sets or unsets one variable for the life of the object and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDataDirPosixTest, BaseFolderComesFromTheEnvironment) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/srv/data", "/home/u", "/srv/data/app"},
      {"/srv/data//", "/home/u", "/srv/data/app"},
      {"relative/data", "/home/u", "/home/u/.local/share/app"},
      {"", "/home/u", "/home/u/.local/share/app"},
      {nullptr, "/home/u/", "/home/u/.local/share/app"},
      {"/", "/home/u", "//app"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    std::string error = "untouched";
    EXPECT_EQ(AppDataDir("app", false, &error), c.expected);
    EXPECT_EQ(error, "untouched");
  }
}

TEST(AppDataDirPosixTest, NoUsableFolderIsALookupFailure) {
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home_env("HOME", home);
    std::string error;
    EXPECT_EQ(AppDataDir("app", true, &error), "");
    EXPECT_EQ(error, "Failed to find the local application data directory (error code: -2147024893)");
  }
}

}  // namespace
}  // namespace halden
