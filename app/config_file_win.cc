// Win32 file access for the configuration file: CreateFileW on the UTF-16 path with read and write sharing,
// so that an editor holding the file open neither blocks us nor is blocked by us.
#include <string>

#include "app/config_file_platform.h"
#include "platform/windows_headers.h"
#include "values/text_encoding.h"

namespace halden {
namespace config_internal {

static_assert(sizeof(intptr_t) == sizeof(HANDLE), "a HANDLE fits the reader's handle field");
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are wchar_t on Windows");

const char kConfigPathSeparator = '\\';

namespace {
HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

ConfigFileReader::~ConfigFileReader() {
  if (AsHandle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(AsHandle(handle_));
}

OpenResult ConfigFileReader::Open(const char* path, std::string* error) {
  std::string conversion_error;
  const std::u16string native = Utf8ToNative(path, &conversion_error);
  if (!conversion_error.empty()) {
    *error = conversion_error;
    return OpenResult::kInvalidPath;
  }
  if (native.empty()) return OpenResult::kNotOpened;
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(native.c_str()), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return OpenResult::kNotOpened;
  // Only disk files: a pipe or device under the candidate name could block the read forever.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return OpenResult::kNotOpened;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return OpenResult::kOpened;
}

int64_t ConfigFileReader::Size() {
  LARGE_INTEGER zero = {};
  LARGE_INTEGER end = {};
  if (!SetFilePointerEx(AsHandle(handle_), zero, &end, FILE_END)) return -1;
  if (!SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_BEGIN)) return -1;
  return static_cast<int64_t>(end.QuadPart);
}

int64_t ConfigFileReader::Read(char* buffer, size_t capacity) {
  const DWORD request = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
  DWORD count = 0;
  if (!ReadFile(AsHandle(handle_), buffer, request, &count, nullptr)) return -1;
  return static_cast<int64_t>(count);
}

}  // namespace config_internal
}  // namespace halden
