#include "base/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log_platform.h"
#include "base/mutex.h"

namespace halden {

namespace {

constexpr size_t kMessageBufferSize = 512;
constexpr size_t kPlatformBufferSize = 1024;

const char* const kLogLevelPrefixes[] = {
    "VERBOSE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "ASSERT: ",
};

// An atomic, so that a change of level while another thread logs is well defined. Relaxed order costs the same
// as a plain load on the targets we build for.
std::atomic<int32_t> g_log_level{kLogLevelInfo};
// The sink and its data, one pair: both are read and changed only under the log lock, so a message never
// reaches one sink with another's data.
LogCallback g_log_callback = DefaultLogCallback;
void* g_log_callback_data = nullptr;

// Both locks live on the heap and are never destroyed: app heartbeat workers may still log while the
// process's static objects are being torn down.
Mutex* g_log_mutex = nullptr;
Mutex* g_platform_output_mutex = nullptr;

char g_platform_buffer[kPlatformBufferSize];

Mutex& LogMutex() {
  if (g_log_mutex == nullptr) g_log_mutex = new Mutex(kMutexRecursive);
  return *g_log_mutex;
}

Mutex& PlatformOutputMutex() {
  if (g_platform_output_mutex == nullptr) g_platform_output_mutex = new Mutex(kMutexRecursive);
  return *g_platform_output_mutex;
}

// Creates both locks during static initialisation, unless a message logged earlier already did.
const bool g_log_locks_created = (LogMutex(), PlatformOutputMutex(), true);

// Formats what most log formats are made of, plain text, %s, %d and %%, exactly as vsnprintf(out, size, ...)
// would, at a fraction of its cost. Returns false, with `out` in no defined state, at anything else (another
// conversion, a flag, width, precision or length, a lone '%' at the end, a null string for %s) and leaves that
// format to vsnprintf. The output stops at size - 1 characters, as vsnprintf's does.
bool FormatCommon(char* out, size_t size, const char* format, va_list args) {
  char* p = out;
  char* const last = out + size - 1;  // room for the terminating zero
  const char* f = format;
  while (p < last) {
    const char c = *f;
    if (c == '\0') break;
    if (c != '%') {
      *p++ = c;
      ++f;
      continue;
    }
    const char conversion = f[1];
    f += 2;
    if (conversion == '%') {
      *p++ = '%';
    } else if (conversion == 's') {
      const char* text = va_arg(args, const char*);
      if (text == nullptr) return false;
      while (*text != '\0' && p < last) *p++ = *text++;
    } else if (conversion == 'd') {
      const int value = va_arg(args, int);
      // Digits from the last, of the magnitude as unsigned (INT_MIN has no positive int).
      unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
      char digits[12];
      char* d = digits + sizeof(digits);
      do {
        *--d = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (value < 0) *--d = '-';
      while (d < digits + sizeof(digits) && p < last) *p++ = *d++;
    } else {
      return false;
    }
  }
  *p = '\0';
  return true;
}

const char* PrefixOf(LogLevel level) {
  return (level >= kLogLevelVerbose && level <= kLogLevelAssert) ? kLogLevelPrefixes[level] : "";
}

}  // namespace

namespace log_internal {
void (*g_debugger_output)(const char* text) = WriteDebuggerOutput;
}  // namespace log_internal

void SetLogLevel(LogLevel level) { g_log_level.store(level, std::memory_order_relaxed); }

LogLevel GetLogLevel() { return static_cast<LogLevel>(g_log_level.load(std::memory_order_relaxed)); }

void LogMessageV(LogLevel level, const char* format, va_list args) {
  // A message below the level is dropped before the lock is taken: the level is read without a lock anyway,
  // and a filtered message then never waits for another thread's formatting.
  if (level < GetLogLevel()) return;
  Mutex& mutex = LogMutex();
  MutexLock lock(mutex);
  if (level >= GetLogLevel()) {
    // A buffer of this call's own: a sink that logs again formats its message into another one, and the outer
    // message stays intact for the rest of the sink's call.
    char message[kMessageBufferSize];
    va_list common_args;
    va_copy(common_args, args);
    const bool formatted = FormatCommon(message, kMessageBufferSize - 1, format, common_args);
    va_end(common_args);
    if (!formatted) vsnprintf(message, kMessageBufferSize - 1, format, args);
    g_log_callback(level, message, g_log_callback_data);
  }
}

void LogMessage(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessageV(level, format, args);
  va_end(args);
}

// The level is compared before the arguments are gathered, so a filtered message costs no second call.
#define QUILLMERE_DEFINE_LOG_FUNCTION(name, level) \
  void name(const char* format, ...) {             \
    if ((level) < GetLogLevel()) return;           \
    va_list args;                                  \
    va_start(args, format);                        \
    LogMessageV(level, format, args);              \
    va_end(args);                                  \
  }

QUILLMERE_DEFINE_LOG_FUNCTION(LogDebug, kLogLevelDebug)
QUILLMERE_DEFINE_LOG_FUNCTION(LogInfo, kLogLevelInfo)
QUILLMERE_DEFINE_LOG_FUNCTION(LogWarning, kLogLevelWarning)
QUILLMERE_DEFINE_LOG_FUNCTION(LogError, kLogLevelError)
QUILLMERE_DEFINE_LOG_FUNCTION(LogAssert, kLogLevelAssert)

#undef QUILLMERE_DEFINE_LOG_FUNCTION

void SetLogCallback(LogCallback callback, void* callback_data) {
  MutexLock lock(LogMutex());
  g_log_callback = callback != nullptr ? callback : DefaultLogCallback;
  g_log_callback_data = callback_data;
}

LogCallback GetLogCallback(void** callback_data) {
  if (callback_data == nullptr) LogAssert("callback_data");
  MutexLock lock(LogMutex());
  if (callback_data != nullptr) *callback_data = g_log_callback_data;
  return g_log_callback;
}

namespace {

void WritePlatformLogWithFormat(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WritePlatformLog(level, format, args);
  va_end(args);
}

}  // namespace

void DefaultLogCallback(LogLevel level, const char* message, void* /*callback_data*/) {
  // The message goes in as an argument, never as a format: a '%' in it reaches the outputs unchanged.
  WritePlatformLogWithFormat(level, "%s", message);
  if (level == kLogLevelAssert) {
    fflush(stdout);
    abort();
  }
}

void WritePlatformLog(LogLevel level, const char* format, va_list args) {
  const char* prefix = PrefixOf(level);

  va_list stdout_args;
  va_copy(stdout_args, args);
  fputs(prefix, stdout);
  vfprintf(stdout, format, stdout_args);
  fputc('\n', stdout);
  va_end(stdout_args);

  MutexLock lock(PlatformOutputMutex());
  const size_t prefix_length = strlen(prefix);
  memcpy(g_platform_buffer, prefix, prefix_length);
  vsnprintf(g_platform_buffer + prefix_length, kPlatformBufferSize - 1 - prefix_length, format, args);
  g_platform_buffer[kPlatformBufferSize - 1] = '\0';
  log_internal::g_debugger_output(g_platform_buffer);
}

}  // namespace halden
