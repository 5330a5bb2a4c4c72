// The process-wide logging facility of the app platform core.
//
// Six levels, one process-wide threshold (initially kLogLevelInfo) below which messages are dropped, and one
// replaceable sink, the log callback. The default sink writes each message with its level prefix to standard
// output and to the debugger output, and ends the process (abort) after an assert-level message.
//
// Messages are formatted printf-style into a 512-byte buffer of each call's own (on its stack): at most 510
// characters survive. Logging allocates nothing, and a message below the threshold is never formatted. Any thread may log, also while it
// holds any other lock of the core: the log lock is recursive and innermost.
#ifndef QUILLMERE_BASE_LOG_H_
#define QUILLMERE_BASE_LOG_H_

#include <cstdarg>
#include <cstdint>

#include "platform/os.h"

namespace halden {

enum LogLevel : int32_t {
  kLogLevelVerbose = 0,
  kLogLevelDebug = 1,
  kLogLevelInfo = 2,
  kLogLevelWarning = 3,
  kLogLevelError = 4,
  kLogLevelAssert = 5,
};

// The message is NUL-terminated and valid only during the call.
using LogCallback = void (*)(LogLevel level, const char* message, void* callback_data);

// Process-wide threshold. No lock.
void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();

void LogDebug(const char* format, ...) QUILLMERE_PRINTF_FORMAT(1, 2);
void LogInfo(const char* format, ...) QUILLMERE_PRINTF_FORMAT(1, 2);
void LogWarning(const char* format, ...) QUILLMERE_PRINTF_FORMAT(1, 2);
void LogError(const char* format, ...) QUILLMERE_PRINTF_FORMAT(1, 2);
// Under the default sink this does not return.
void LogAssert(const char* format, ...) QUILLMERE_PRINTF_FORMAT(1, 2);
void LogMessage(LogLevel level, const char* format, ...) QUILLMERE_PRINTF_FORMAT(2, 3);
// Formats and hands the message to the callback under the log lock, if `level` >= the current level.
void LogMessageV(LogLevel level, const char* format, va_list args);

// Installs the sink; null installs DefaultLogCallback. The data is stored in either case. Sink and data change
// together under the log lock, so a message logged meanwhile reaches the old pair or the new one.
void SetLogCallback(LogCallback callback, void* callback_data);
// Returns the sink and stores its data through `callback_data`, which must not be null; read together under
// the log lock.
LogCallback GetLogCallback(void** callback_data);

// The default sink: WritePlatformLog(level, "%s", message), then abort() for kLogLevelAssert.
void DefaultLogCallback(LogLevel level, const char* message, void* callback_data);

// Writes prefix, message and "\n" to standard output, and prefix and message (cut to 1023 characters) to the
// debugger output.
void WritePlatformLog(LogLevel level, const char* format, va_list args);

}  // namespace halden

#endif  // QUILLMERE_BASE_LOG_H_
