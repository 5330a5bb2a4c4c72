// Test-only helpers of the configuration tests: a log capture and a scratch folder that is also the current
// directory while a test runs (the candidate files are looked up there).
#ifndef QUILLMERE_APP_CONFIG_TEST_SUPPORT_H_
#define QUILLMERE_APP_CONFIG_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_options.h"
#include "base/log.h"
#include "base/test_log_capture.h"

namespace halden {
namespace config_test {

// Captured log lines as "<LEVEL> <message>", into `lines`, for as long as `capture` captures.
inline void StartConfigLogCapture(TestLogCapture* capture, std::vector<std::string>* lines) {
  capture->Start(std::nullopt, {lines, TestLogCapture::Style::kLevelWord, kLogLevelVerbose});
}

inline std::string ReadFixture(const char* name) {
  std::ifstream file(std::string(QUILLMERE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

// Each test gets a fresh, empty folder under the system's temporary folder (under Wine: inside the build's
// own prefix) as its current directory, the default config directory, and a log capture.
class ConfigFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = std::filesystem::temp_directory_path() / ("quillmere-options-test-" + std::to_string(stamp));
    std::filesystem::create_directories(dir_);
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    SetConfigDirectory("");
    StartConfigLogCapture(&capture_, &log_);
  }
  void TearDown() override {
    capture_.Stop();
    SetConfigDirectory("");
    std::filesystem::current_path(saved_cwd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path dir_;
  std::filesystem::path saved_cwd_;
  std::vector<std::string> log_;
  TestLogCapture capture_{TestLogCapture::kDeferred};
};

}  // namespace config_test
}  // namespace halden

#endif  // QUILLMERE_APP_CONFIG_TEST_SUPPORT_H_
