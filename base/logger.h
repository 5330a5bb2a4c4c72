// Logger objects: components that belong to one app log through one of these instead of the free functions.
//
// A `Logger` filters by its own level and hands what passes to its parent, which filters again. The single
// `SystemLogger` (see GetSystemLogger) feeds the process-wide facility of base/log.h.
#ifndef QUILLMERE_BASE_LOGGER_H_
#define QUILLMERE_BASE_LOGGER_H_

#include <cstdarg>

#include "base/log.h"

namespace halden {

class LoggerBase {
 public:
  virtual ~LoggerBase();
  virtual void SetLogLevel(LogLevel level) = 0;
  virtual LogLevel GetLogLevel() const = 0;

  void LogDebug(const char* format, ...) const QUILLMERE_PRINTF_FORMAT(2, 3);
  void LogInfo(const char* format, ...) const QUILLMERE_PRINTF_FORMAT(2, 3);
  void LogWarning(const char* format, ...) const QUILLMERE_PRINTF_FORMAT(2, 3);
  void LogError(const char* format, ...) const QUILLMERE_PRINTF_FORMAT(2, 3);
  void LogAssert(const char* format, ...) const QUILLMERE_PRINTF_FORMAT(2, 3);
  void LogMessage(LogLevel level, const char* format, ...) const QUILLMERE_PRINTF_FORMAT(3, 4);
  // Drops the message if `level` < GetLogLevel(), else calls WriteMessageV.
  void LogMessageV(LogLevel level, const char* format, va_list args) const;

 protected:
  // Writes a message that has already passed this logger's filter.
  virtual void WriteMessageV(LogLevel level, const char* format, va_list args) const = 0;
};

class Logger : public LoggerBase {
 public:
  // `parent` is not owned and must outlive the logger.
  explicit Logger(const LoggerBase* parent, LogLevel level = kLogLevelVerbose)
      : parent_(parent), level_(level) {}
  ~Logger() override;

  void SetLogLevel(LogLevel level) override;
  LogLevel GetLogLevel() const override;

 protected:
  void WriteMessageV(LogLevel level, const char* format, va_list args) const override;

 private:
  const LoggerBase* parent_;
  LogLevel level_;
};

class SystemLogger : public LoggerBase {
 public:
  ~SystemLogger() override;

  // The process-wide level.
  void SetLogLevel(LogLevel level) override;
  LogLevel GetLogLevel() const override;

 protected:
  void WriteMessageV(LogLevel level, const char* format, va_list args) const override;
};

// The one SystemLogger of the process; it lives until the process ends.
const SystemLogger& GetSystemLogger();
SystemLogger& GetMutableSystemLogger();

}  // namespace halden

#endif  // QUILLMERE_BASE_LOGGER_H_
