// Internal: the file access that LoadConfigFile needs, one half per target (config_file_win.cc,
// config_file_posix.cc).
//
// Each half supplies ConfigFileReader's members and kConfigPathSeparator. A reader opens one existing regular
// file for reading in binary mode, without denying other processes read or write access, and closes it when
// destroyed. The Windows half opens by the UTF-16 form of the path (Utf8ToNative); the POSIX half opens the
// UTF-8 bytes as they are, because POSIX file names are bytes.
#ifndef QUILLMERE_APP_CONFIG_FILE_PLATFORM_H_
#define QUILLMERE_APP_CONFIG_FILE_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace halden {
namespace config_internal {

// Appended by SetConfigDirectory to a directory without a trailing separator: '\\' on Windows, '/' on POSIX.
extern const char kConfigPathSeparator;

enum class OpenResult {
  kOpened,
  kNotOpened,    // missing, not a regular file, or access refused
  kInvalidPath,  // the path has no native form; the converter's text is in *error
};

class ConfigFileReader {
 public:
  ConfigFileReader() = default;
  ~ConfigFileReader();
  ConfigFileReader(const ConfigFileReader&) = delete;
  ConfigFileReader& operator=(const ConfigFileReader&) = delete;

  // Opens `path` (UTF-8). Call once.
  OpenResult Open(const char* path, std::string* error);
  // Size of the open file in bytes as a 64-bit number, or -1 when it cannot be determined. The read position
  // is at the start afterwards.
  int64_t Size();
  // Reads up to `capacity` bytes at the read position. Returns the count read (0 at the end of the file), or
  // -1 on a read error.
  int64_t Read(char* buffer, size_t capacity);

 private:
  intptr_t handle_ = -1;  // Windows: HANDLE (INVALID_HANDLE_VALUE is -1); POSIX: file descriptor
};

// Test seam: when set, LoadConfigFile calls it with the path after measuring the open file and before reading
// it, so that a test can change the file in between.
extern void (*g_before_read_for_testing)(const char* path);

}  // namespace config_internal
}  // namespace halden

#endif  // QUILLMERE_APP_CONFIG_FILE_PLATFORM_H_
