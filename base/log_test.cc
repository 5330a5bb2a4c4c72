/*
 * Runs the logging facility and the logger objects and checks what comes out at each end: the sink
 * callback, standard output and the debugger output. The fixture swaps in recording functions for
 * the sink and the debugger hook, so a message logged by a test lands in one of its own vectors.
 * Level, sink and hook are process-wide, so a test relies on the teardown of the one before it.
 * Other tests cover re-entry from a sink, a sink changed during logging, and the abort, which is
 * run in a child process.
 */
#include "base/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/log_platform.h"
#include "base/logger.h"

namespace halden {
namespace {

// The text is copied into a string because the pointer given to a sink refers to a buffer on the
// stack of LogMessageV, gone once that call returns.
struct Captured {
  LogLevel level;
  std::string message;
  void* data;
};

// The sink data has to be the address of a Captured vector, since the cast is unchecked. A test
// that pairs this sink with other data must not log while the pair is installed.
void CaptureCallback(LogLevel level, const char* message, void* data) {
  static_cast<std::vector<Captured>*>(data)->push_back({level, message, data});
}

// The hook is a plain function pointer without a data argument, so the recorder reaches the
// fixture's vector through this global. It is non-null only between SetUp and TearDown.
std::vector<std::string>* g_debugger_lines = nullptr;
void CaptureDebugger(const char* text) { g_debugger_lines->push_back(text); }

// Restores the process-wide level, sink and debugger output after each test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_debugger_ = log_internal::g_debugger_output;
    // Set before the hook is installed, because CaptureDebugger dereferences it unchecked.
    // TearDown goes the other way round and removes the hook first.
    g_debugger_lines = &debugger_lines_;
    log_internal::g_debugger_output = CaptureDebugger;
  }
  void TearDown() override {
    SetLogLevel(kLogLevelInfo);
    // Null data matters as much as the null sink: the data is stored even when the default sink is
    // chosen, and StartsAtInfoWithTheDefaultSink expects to read null whatever test ran earlier.
    SetLogCallback(nullptr, nullptr);
    log_internal::g_debugger_output = saved_debugger_;
    g_debugger_lines = nullptr;
  }
  // With this sink in place nothing reaches standard output or the debugger hook, and an
  // assert-level message returns to the test, since the abort belongs to the default sink.
  void UseCapture() { SetLogCallback(CaptureCallback, &captured_); }

  std::vector<Captured> captured_;
  std::vector<std::string> debugger_lines_;
  void (*saved_debugger_)(const char*) = nullptr;
};

TEST_F(LogTest, StartsAtInfoWithTheDefaultSink) {
  // Starts as a non-null value, so the null found below proves that GetLogCallback wrote to it.
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetLogLevel(), kLogLevelInfo);
  EXPECT_EQ(GetLogCallback(&data), DefaultLogCallback);
  EXPECT_EQ(data, nullptr);
}

TEST_F(LogTest, DefaultSinkWritesPrefixTextAndNewlineToStdoutAndNoNewlineToDebugger) {
  ::testing::internal::CaptureStdout();
  LogDebug("hidden");
  LogInfo("x");
  LogWarning("w %d", 7);
  LogError("e");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "INFO: x\nWARNING: w 7\nERROR: e\n");
  EXPECT_THAT(debugger_lines_, ::testing::ElementsAre("INFO: x", "WARNING: w 7", "ERROR: e"));
}

TEST_F(LogTest, PercentInTheFormattedTextReachesBothOutputsUnchanged) {
  ::testing::internal::CaptureStdout();
  // The text passes through two formatting steps, LogInfo's and the default sink's. If the second
  // took it as a format, %d, %s and %n would read arguments that do not exist.
  LogInfo("%s", "100%d %s %n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "INFO: 100%d %s %n\n");
  EXPECT_THAT(debugger_lines_, ::testing::ElementsAre("INFO: 100%d %s %n"));
}

TEST_F(LogTest, LevelFilterIsInclusive) {
  UseCapture();
  struct Case {
    LogLevel current;
    LogLevel message;
    bool passes;
  } cases[] = {
      {kLogLevelInfo, kLogLevelDebug, false},    {kLogLevelInfo, kLogLevelInfo, true},
      {kLogLevelWarning, kLogLevelInfo, false},  {kLogLevelWarning, kLogLevelWarning, true},
      {kLogLevelVerbose, kLogLevelVerbose, true}, {kLogLevelAssert, kLogLevelError, false},
  };
  for (const Case& c : cases) {
    // Drops the previous case's message, so the size below is 0 or 1 for this case alone.
    captured_.clear();
    SetLogLevel(c.current);
    LogMessage(c.message, "m");
    EXPECT_EQ(captured_.size(), c.passes ? 1u : 0u) << c.current << " " << c.message;
  }
}

TEST_F(LogTest, LongMessagesKeepTheirFirst510Characters) {
  UseCapture();
  std::string long_text(600, 'a');
  // A cycling alphabet instead of one repeated letter, so that lost or shifted characters show up
  // as well as a wrong length.
  for (int i = 0; i < 600; ++i) long_text[i] = static_cast<char>('a' + i % 26);
  LogInfo("%s", long_text.c_str());
  ASSERT_EQ(captured_.size(), 1u);
  // LogMessageV passes 512 - 1 = 511 as the size, and one of those bytes holds the terminator,
  // which leaves 510 characters.
  EXPECT_EQ(captured_[0].message, long_text.substr(0, 510));
}

// Plain text, %s, %d and %% are formatted without vsnprintf, everything else with it: each case must give what
// vsnprintf gives, cut at 510 characters wherever the cut falls.
TEST_F(LogTest, EveryFormatGivesWhatVsnprintfGives) {
  UseCapture();
  // With 505 characters in front, just 5 more fit before the limit of 510, so what follows %s
  // decides where the cut falls.
  const std::string long_text(505, 'x');
  std::vector<std::string> expected;
  auto check = [&](const char* format, auto... args) {
    char reference[512];
    // The size must equal the one LogMessageV uses, 511, or the reference would be cut at another
    // place than the logged message.
    snprintf(reference, 511, format, args...);
    expected.push_back(reference);
    LogInfo(format, args...);
  };
  check("plain text");
  // An empty format still calls the sink once, with an empty message, so the two vectors stay in
  // step.
  check("");
  check("app %s created at %d", "demo", 42);
  // INT_MIN is the edge case: its magnitude 2147483648 fits unsigned but not int, and with the
  // sign it takes 11 of the 12 bytes in the digit buffer.
  check("%d %d %d %d", 0, -7, INT_MAX, INT_MIN);
  check("100%% of %s", "it");
  check("%s|%s", "", "empty before");
  const char* volatile no_text = nullptr;  // volatile: the compiler would warn about a null %s it can see
  check("%s", static_cast<const char*>(no_text));  // vsnprintf's own text for a null string
  // The width in %5d already makes FormatCommon give up. vsnprintf then starts again from the
  // first argument, because FormatCommon consumed a copy of the list.
  check("%5d|%-3s|%ld|%x|%.2f|%c", 42, "a", 123456789L, 255u, 2.5, 'z');
  check("ends in %");
  // Keeps 12345 of the number.
  check("%s%d", long_text.c_str(), 1234567);        // the cut inside a number
  check("%s%s", long_text.c_str(), "abcdefghij");   // inside a string
  check("%s%%%%%%%%%%%%", long_text.c_str());       // inside a run of %%
  // The limit is reached after abcde, so FormatCommon finishes by itself and never gets to %x.
  check("%sabcdefgh%x", long_text.c_str(), 255u);   // before a conversion left to vsnprintf
  ASSERT_EQ(captured_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(captured_[i].message, expected[i]) << i;
}

TEST_F(LogTest, DebuggerOutputIsCutTo1023CharactersWithPrefix) {
  std::string text(2000, 'z');
  ::testing::internal::CaptureStdout();
  // Calls WritePlatformLog directly, because a message sent through LogInfo would already be cut
  // to 510 characters and never reach the larger limit.
  auto write = [](LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WritePlatformLog(level, format, args);
    va_end(args);
  };
  write(kLogLevelWarning, "%s", text.c_str());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WARNING: " + text + "\n");  // standard output has no limit
  ASSERT_EQ(debugger_lines_.size(), 1u);
  // The prefix takes 9 characters. vsnprintf is given 1024 - 1 - 9 = 1014 bytes and spends one on
  // the terminator, so 1013 characters of text remain.
  EXPECT_EQ(debugger_lines_[0], "WARNING: " + text.substr(0, 1023 - 9 - 1));
}

TEST_F(LogTest, CallbackGetsLevelTextAndData) {
  UseCapture();
  LogAssert("t");
  ASSERT_EQ(captured_.size(), 1u);
  EXPECT_EQ(captured_[0].level, kLogLevelAssert);
  EXPECT_EQ(captured_[0].message, "t");
  EXPECT_EQ(captured_[0].data, &captured_);
}

TEST_F(LogTest, NullCallbackRestoresDefaultButKeepsData) {
  int marker = 0;
  SetLogCallback(CaptureCallback, &captured_);
  // The marker differs from the data installed just before, so finding it below shows that the
  // null callback did not stop the new data from being stored.
  SetLogCallback(nullptr, &marker);
  void* data = nullptr;
  EXPECT_EQ(GetLogCallback(&data), DefaultLogCallback);
  EXPECT_EQ(data, &marker);
}

TEST_F(LogTest, GetLogCallbackWithNullArgumentAsserts) {
  UseCapture();
  // The assert message is logged before the sink is read, and execution goes on only because the
  // capturing sink returns. The sink is then returned with no data stored.
  EXPECT_EQ(GetLogCallback(nullptr), CaptureCallback);
  ASSERT_EQ(captured_.size(), 1u);
  EXPECT_EQ(captured_[0].level, kLogLevelAssert);
  EXPECT_EQ(captured_[0].message, "callback_data");
}

// Two sinks, each with its own data, counting the calls that arrive with the other's data.
std::atomic<int> g_mismatched_sink_calls{0};
// Only the addresses of these two count; their values are never read.
int g_first_sink_data = 0;
int g_second_sink_data = 0;
void FirstSink(LogLevel, const char*, void* data) {
  if (data != &g_first_sink_data) ++g_mismatched_sink_calls;
}
void SecondSink(LogLevel, const char*, void* data) {
  if (data != &g_second_sink_data) ++g_mismatched_sink_calls;
}

TEST_F(LogTest, EverySinkGetsItsOwnDataWhileAnotherThreadChangesTheSink) {
  g_mismatched_sink_calls = 0;
  SetLogCallback(FirstSink, &g_first_sink_data);
  // The sink keeps changing for as long as the other thread logs.
  std::atomic<bool> done{false};
  // The flag is set after the last message, so the loop below keeps swapping sinks through the
  // whole run of 50000.
  std::thread logger([&done] {
    for (int message = 0; message < 50000; ++message) LogInfo("swapped");
    done = true;
  });
  // Begins with the second sink, as the first is already installed.
  for (bool second = true; !done.load(); second = !second) {
    if (second) {
      SetLogCallback(SecondSink, &g_second_sink_data);
    } else {
      SetLogCallback(FirstSink, &g_first_sink_data);
    }
  }
  logger.join();
  // The loop may end on either sink, so a known pair is installed before the final check.
  SetLogCallback(FirstSink, &g_first_sink_data);
  EXPECT_EQ(g_mismatched_sink_calls.load(), 0);
  void* data = nullptr;
  EXPECT_EQ(GetLogCallback(&data), FirstSink);
  EXPECT_EQ(data, &g_first_sink_data);
}

void LogAgainCallback(LogLevel level, const char* message, void* data) {
  auto* captured = static_cast<std::vector<Captured>*>(data);
  captured->push_back({level, message, data});
  // The size test ends the recursion: the outer call makes it 1 and logs, the nested call makes it
  // 2 and returns.
  if (captured->size() == 1) LogWarning("nested");  // re-enters the recursive log lock
}

TEST_F(LogTest, CallbackMayLogOnItsOwnThread) {
  SetLogCallback(LogAgainCallback, &captured_);
  LogInfo("outer");
  ASSERT_EQ(captured_.size(), 2u);
  EXPECT_EQ(captured_[1].message, "nested");
}

// Logs again from inside the sink, then records the outer message as it reads after the nested call.
void LogAgainThenRecordCallback(LogLevel level, const char* message, void* data) {
  auto* captured = static_cast<std::vector<Captured>*>(data);
  // Must be read before the push, after which the vector is no longer empty in either call.
  const bool outer = captured->empty();
  captured->push_back({level, message, data});
  if (!outer) return;
  LogWarning("nested %s", "message, longer than the outer one");
  // Reads the same pointer again. The nested text is longer than the outer one, so a buffer shared
  // by both calls would show its text here. The records are then outer, nested, outer.
  captured->push_back({level, message, data});
}

TEST_F(LogTest, NestedLoggingLeavesTheOuterMessageIntact) {
  SetLogCallback(LogAgainThenRecordCallback, &captured_);
  LogInfo("outer %d", 1);
  ASSERT_EQ(captured_.size(), 3u);
  EXPECT_EQ(captured_[1].message, "nested message, longer than the outer one");
  EXPECT_EQ(captured_[2].message, "outer 1");
}

using LogDeathTest = LogTest;

// The closing $ in the pattern requires the assert text to be the last output, so the match fails
// if LogAssert returns and the next line prints. The text arrives because the default sink flushes
// standard output before it aborts.
TEST_F(LogDeathTest, AssertUnderTheDefaultSinkWritesTheTextAndEndsTheProcess) {
  // The child sends standard output to standard error, where the death test reads it.
  EXPECT_DEATH(
      {
        dup2(fileno(stderr), fileno(stdout));
        LogAssert("t %d", 42);
        fprintf(stderr, "after the assertion\n");
      },
      "ASSERT: t 42\n$");
}

TEST_F(LogTest, LoggerFiltersByItsOwnLevelThenByTheParents) {
  UseCapture();
  // Lets everything through the process-wide filter, so the warning below can be dropped only by
  // the logger's own level.
  SetLogLevel(kLogLevelVerbose);
  Logger strict(&GetSystemLogger(), kLogLevelError);
  strict.LogWarning("dropped by the logger");
  EXPECT_TRUE(captured_.empty());
  strict.LogError("kept %d", 1);
  ASSERT_EQ(captured_.size(), 1u);
  EXPECT_EQ(captured_[0].message, "kept 1");

  captured_.clear();
  SetLogLevel(kLogLevelInfo);
  Logger app_logger(&GetSystemLogger());
  // The default level of a Logger passes everything, so the debug message that follows is stopped
  // by the process level, two steps further on.
  EXPECT_EQ(app_logger.GetLogLevel(), kLogLevelVerbose);
  app_logger.LogDebug("dropped by the process level");
  EXPECT_TRUE(captured_.empty());
  app_logger.LogMessage(kLogLevelInfo, "%s-%s", "a", "b");
  ASSERT_EQ(captured_.size(), 1u);
  EXPECT_EQ(captured_[0].message, "a-b");
}

TEST_F(LogTest, SystemLoggerLevelIsTheProcessLevel) {
  // Set through the object and read through the free function, then the reverse, which shows that
  // the object keeps no level of its own.
  GetMutableSystemLogger().SetLogLevel(kLogLevelWarning);
  EXPECT_EQ(GetLogLevel(), kLogLevelWarning);
  SetLogLevel(kLogLevelDebug);
  EXPECT_EQ(GetSystemLogger().GetLogLevel(), kLogLevelDebug);
}

}  // namespace
}  // namespace halden
