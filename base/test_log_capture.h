// Test helper: while alive, collects every log message instead of passing it to the installed sink, so
// assert-level reports do not end the test process. Restores the previous sink and level on destruction.
#ifndef QUILLMERE_BASE_TEST_LOG_CAPTURE_H_
#define QUILLMERE_BASE_TEST_LOG_CAPTURE_H_

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"

namespace halden {

class TestLogCapture {
 public:
  TestLogCapture() : old_level_(GetLogLevel()) {
    old_callback_ = GetLogCallback(&old_data_);
    SetLogLevel(kLogLevelDebug);
    SetLogCallback(&TestLogCapture::Collect, this);
  }
  ~TestLogCapture() {
    SetLogCallback(old_callback_, old_data_);
    SetLogLevel(old_level_);
  }
  TestLogCapture(const TestLogCapture&) = delete;
  TestLogCapture& operator=(const TestLogCapture&) = delete;

  // Messages in order, each with its level.
  const std::vector<std::pair<LogLevel, std::string>>& messages() const { return messages_; }
  void clear() { messages_.clear(); }

 private:
  static void Collect(LogLevel level, const char* message, void* data) {
    static_cast<TestLogCapture*>(data)->messages_.emplace_back(level, message);
  }

  LogLevel old_level_;
  LogCallback old_callback_ = nullptr;
  void* old_data_ = nullptr;
  std::vector<std::pair<LogLevel, std::string>> messages_;
};

}  // namespace halden

#endif  // QUILLMERE_BASE_TEST_LOG_CAPTURE_H_
