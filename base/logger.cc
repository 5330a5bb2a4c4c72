/*
 * Passes messages along a chain of loggers, each of which applies its own level before handing on
 * the unformatted format and arguments. The printf-style methods all meet in LogMessageV, which
 * filters and then calls the virtual WriteMessageV. A Logger forwards to its parent there, and the
 * SystemLogger ends the chain in the process-wide functions, where the text is finally formatted.
 */
#include "base/logger.h"

namespace halden {

LoggerBase::~LoggerBase() = default;

// GetLogLevel is virtual, so this one check serves both a stored level and the process-wide one. A
// level equal to the threshold passes.
void LoggerBase::LogMessageV(LogLevel level, const char* format, va_list args) const {
  if (level < GetLogLevel()) return;
  WriteMessageV(level, format, args);
}

void LoggerBase::LogMessage(LogLevel level, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  LogMessageV(level, format, args);
  va_end(args);
}

#define QUILLMERE_DEFINE_LOGGER_FUNCTION(name, level) \
  void LoggerBase::name(const char* format, ...) const { \
    va_list args;                                        \
    va_start(args, format);                              \
    LogMessageV(level, format, args);                    \
    va_end(args);                                        \
  }

QUILLMERE_DEFINE_LOGGER_FUNCTION(LogDebug, kLogLevelDebug)
QUILLMERE_DEFINE_LOGGER_FUNCTION(LogInfo, kLogLevelInfo)
QUILLMERE_DEFINE_LOGGER_FUNCTION(LogWarning, kLogLevelWarning)
QUILLMERE_DEFINE_LOGGER_FUNCTION(LogError, kLogLevelError)
QUILLMERE_DEFINE_LOGGER_FUNCTION(LogAssert, kLogLevelAssert)

#undef QUILLMERE_DEFINE_LOGGER_FUNCTION

Logger::~Logger() = default;

void Logger::SetLogLevel(LogLevel level) { level_ = level; }

LogLevel Logger::GetLogLevel() const { return level_; }

void Logger::WriteMessageV(LogLevel level, const char* format, va_list args) const {
  // Goes through the parent's LogMessageV rather than its WriteMessageV, so the parent's filter
  // applies too: a debug message that passes here is still dropped by a parent at info.
  parent_->LogMessageV(level, format, args);
}

SystemLogger::~SystemLogger() = default;

// The namespace qualifier is essential here and in the two methods below: the bare name would find
// the member itself and recurse without end.
void SystemLogger::SetLogLevel(LogLevel level) { halden::SetLogLevel(level); }

LogLevel SystemLogger::GetLogLevel() const { return halden::GetLogLevel(); }

void SystemLogger::WriteMessageV(LogLevel level, const char* format, va_list args) const {
  halden::LogMessageV(level, format, args);
}

SystemLogger& GetMutableSystemLogger() {
  // Never destroyed, so app loggers may use it until the very end of the process.
  static SystemLogger* const system_logger = new SystemLogger;
  // The local static is created on first use, so a logger used during static initialisation
  // already finds it.
  return *system_logger;
}

const SystemLogger& GetSystemLogger() { return GetMutableSystemLogger(); }

}  // namespace halden
