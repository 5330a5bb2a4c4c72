// Test helpers shared by the heartbeat tests: a temporary local application-data folder and a logger that
// keeps what it is given. Every heartbeat message belongs at the error level; the fixture fails a test that
// logs at any other level.
#ifndef QUILLMERE_HEARTBEAT_HEARTBEAT_TEST_UTIL_H_
#define QUILLMERE_HEARTBEAT_HEARTBEAT_TEST_UTIL_H_

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logger.h"
#include "heartbeat/user_agent_source.h"
#include "values/app_data_dir.h"
#include "values/test_app_data_dir.h"
#include "values/text_encoding.h"

namespace halden {
namespace heartbeat {
namespace testing {

namespace fs = std::filesystem;

class CapturingLogger : public LoggerBase {
 public:
  void SetLogLevel(LogLevel) override {}
  LogLevel GetLogLevel() const override { return kLogLevelVerbose; }
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }
  // Messages logged at a level other than error, since construction (Clear keeps them).
  std::vector<std::string> not_errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return not_errors_;
  }

 protected:
  void WriteMessageV(LogLevel level, const char* format, va_list args) const override {
    char text[2048];
    std::vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(text);
    if (level != kLogLevelError) not_errors_.push_back(text);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> messages_;
  mutable std::vector<std::string> not_errors_;
};

// A user-agent source for controllers under test, built as the app's library registry builds its text: the
// registered "name/version" pieces in byte-wise name order, joined by single spaces. Safe from any thread.
class FakeUserAgentSource : public UserAgentSource {
 public:
  void Register(const std::string& name, const std::string& version, void* /*reserved*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    versions_[name] = version;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    versions_.clear();
  }
  std::string CurrentUserAgent() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string agent;
    for (const auto& [name, version] : versions_) agent += (agent.empty() ? "" : " ") + name + "/" + version;
    return agent;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> versions_;
};

// Points the local application-data folder at a fresh temporary folder for the life of the fixture.
class HeartbeatFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.ok()); }

  void TearDown() override {
    for (const std::string& message : capture_.not_errors()) ADD_FAILURE() << "not at the error level: " << message;
  }

  fs::path folder() const { return root_ / "halden-heartbeat"; }
  fs::path FileFor(const std::string& sanitised) const { return folder() / ("heartbeats-" + sanitised); }

  static std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Files of the folder other than the heartbeat files themselves (left-over temporary files).
  std::vector<std::string> StrayFiles() const {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(folder())) {
      const std::string name = entry.path().filename().string();
      if (name.find('.') != std::string::npos) stray.push_back(name);
    }
    return stray;
  }

  ScopedTestAppDataDir temp_{"quillmere_heartbeat"};
  const fs::path& root_ = temp_.root();
  const std::u16string& base_ = temp_.app_data();
  CapturingLogger capture_;
  Logger logger_{&capture_};
  FakeUserAgentSource agents_;
};

}  // namespace testing
}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_HEARTBEAT_TEST_UTIL_H_
