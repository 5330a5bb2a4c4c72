// The one place that knows which operating system the code is built for.
//
// Portable code never tests compiler or OS macros itself: platform halves are separate files chosen by the
// build, and the rare portable decision that depends on the target reads QUILLMERE_OS_WINDOWS from here.
#ifndef QUILLMERE_PLATFORM_OS_H_
#define QUILLMERE_PLATFORM_OS_H_

#if defined(_WIN32)
#define QUILLMERE_OS_WINDOWS 1
#define QUILLMERE_OS_POSIX 0
#else
#define QUILLMERE_OS_WINDOWS 0
#define QUILLMERE_OS_POSIX 1
#endif

// Lets the compiler check printf-style arguments. mingw-w64 formats with its own C99-conforming printf.
#if defined(__MINGW32__)
#define QUILLMERE_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#elif defined(__GNUC__)
#define QUILLMERE_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#else
#define QUILLMERE_PRINTF_FORMAT(format_index, first_arg)
#endif

#endif  // QUILLMERE_PLATFORM_OS_H_
