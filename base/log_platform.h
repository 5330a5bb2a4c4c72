// Internal: the platform half of the logging facility. log_win.cc and log_posix.cc each supply it.
#ifndef QUILLMERE_BASE_LOG_PLATFORM_H_
#define QUILLMERE_BASE_LOG_PLATFORM_H_

namespace halden {
namespace log_internal {

// Hands one NUL-terminated text to the debugger output. Windows: OutputDebugStringA. POSIX: no such channel,
// so nothing happens.
void WriteDebuggerOutput(const char* text);

// Where WritePlatformLog sends its buffer: WriteDebuggerOutput, unless a test has put an observer in its place.
extern void (*g_debugger_output)(const char* text);

}  // namespace log_internal
}  // namespace halden

#endif  // QUILLMERE_BASE_LOG_PLATFORM_H_
