// Test aid: while capturing, collects every log message instead of passing it to the installed sink, so
// assert-level reports do not end the test process. Stopping (or destruction) restores the previous sink and
// log level. Messages may arrive from any thread: the record is locked.
//
// A test may also have each message at or above a level appended, as text in one of three styles, to a list
// of its own, for comparing plain lists of lines.
#ifndef QUILLMERE_BASE_TEST_LOG_CAPTURE_H_
#define QUILLMERE_BASE_TEST_LOG_CAPTURE_H_

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"

namespace halden {

enum class TestLogStyle {
  kMessage,      // "message"
  kLevelWord,    // "WARNING message", "ERROR message", "ASSERT message", "OTHER message" for the rest
  kLevelLetter,  // "V message", "D", "I", "W", "E", "A"
};

// Where a capture also appends its messages as text.
struct TestLogMirror {
  std::vector<std::string>* lines = nullptr;  // not owned
  TestLogStyle style = TestLogStyle::kMessage;
  LogLevel min_level = kLogLevelVerbose;
};

class TestLogCapture {
 public:
  using Style = TestLogStyle;
  using Mirror = TestLogMirror;
  enum Deferred { kDeferred };

  // Captures at once, with `level` (if given) as the log level meanwhile.
  explicit TestLogCapture(std::optional<LogLevel> level = kLogLevelDebug, Mirror mirror = Mirror()) {
    Start(level, mirror);
  }
  // Captures from Start on.
  explicit TestLogCapture(Deferred) {}
  ~TestLogCapture() { Stop(); }
  TestLogCapture(const TestLogCapture&) = delete;
  TestLogCapture& operator=(const TestLogCapture&) = delete;

  void Start(std::optional<LogLevel> level = kLogLevelDebug, Mirror mirror = Mirror()) {
    Stop();
    mirror_ = mirror;
    old_level_ = GetLogLevel();
    old_callback_ = GetLogCallback(&old_data_);
    if (level) SetLogLevel(*level);
    SetLogCallback(&TestLogCapture::Collect, this);
    capturing_ = true;
  }
  void Stop() {
    if (!capturing_) return;
    capturing_ = false;
    SetLogCallback(old_callback_, old_data_);
    SetLogLevel(old_level_);
  }

  // Messages in order, each with its level. Read it once logging has stopped.
  const std::vector<std::pair<LogLevel, std::string>>& messages() const { return messages_; }
  // The texts of the messages at `level`, or of all, in order.
  std::vector<std::string> Texts(LogLevel level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& message : messages_) {
      if (message.first == level) texts.push_back(message.second);
    }
    return texts;
  }
  std::vector<std::string> AllTexts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& message : messages_) texts.push_back(message.second);
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }
  void clear() { Clear(); }

 private:
  static std::string Styled(Style style, LogLevel level, const char* message) {
    switch (style) {
      case Style::kLevelWord: {
        const char* word = level == kLogLevelWarning ? "WARNING"
                           : level == kLogLevelError ? "ERROR"
                           : level == kLogLevelAssert ? "ASSERT"
                                                      : "OTHER";
        return std::string(word) + " " + message;
      }
      case Style::kLevelLetter: {
        static const char* const kLetters[] = {"V", "D", "I", "W", "E", "A"};
        const bool known = level >= kLogLevelVerbose && level <= kLogLevelAssert;
        return std::string(known ? kLetters[level] : "?") + " " + message;
      }
      case Style::kMessage:
      default:
        return message;
    }
  }

  static void Collect(LogLevel level, const char* message, void* data) {
    auto* self = static_cast<TestLogCapture*>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.emplace_back(level, message);
    if (self->mirror_.lines != nullptr && level >= self->mirror_.min_level) {
      self->mirror_.lines->push_back(Styled(self->mirror_.style, level, message));
    }
  }

  mutable std::mutex mutex_;
  bool capturing_ = false;
  Mirror mirror_;
  LogLevel old_level_ = kLogLevelInfo;
  LogCallback old_callback_ = nullptr;
  void* old_data_ = nullptr;
  std::vector<std::pair<LogLevel, std::string>> messages_;
};

}  // namespace halden

#endif  // QUILLMERE_BASE_TEST_LOG_CAPTURE_H_
