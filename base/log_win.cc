/*
 * Sends text to the Windows debugger as ANSI bytes, adding no newline.
 */
#include "base/log_platform.h"
#include "platform/windows_headers.h"

namespace halden {
namespace log_internal {

void WriteDebuggerOutput(const char* text) { OutputDebugStringA(text); }

}  // namespace log_internal
}  // namespace halden
