// The only internal header that includes <windows.h>. Include it from *_win.cc files and Win32-only folders,
// never from a portable header.
#ifndef QUILLMERE_PLATFORM_WINDOWS_HEADERS_H_
#define QUILLMERE_PLATFORM_WINDOWS_HEADERS_H_

#include "platform/os.h"

#if !QUILLMERE_OS_WINDOWS
#error "platform/windows_headers.h is for the windows target only"
#endif

// Windows 10 is the oldest system the program supports (per-monitor DPI v2, dark title bars).
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WINVER
#define WINVER 0x0A00
#endif
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>

#endif  // QUILLMERE_PLATFORM_WINDOWS_HEADERS_H_
