#include <io.h>
#include <stdio.h>

#include "heartbeat/heartbeat_file_io.h"
#include "platform/windows_headers.h"

namespace halden {
namespace heartbeat {
namespace file_io {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

std::FILE* OpenStream(const std::u16string& path, const char* mode) {
  if (path.empty()) return nullptr;
  wchar_t wide_mode[8] = {};
  for (size_t i = 0; i + 1 < sizeof(wide_mode) / sizeof(wide_mode[0]) && mode[i] != '\0'; ++i) {
    wide_mode[i] = static_cast<wchar_t>(mode[i]);
  }
  return _wfopen(Wide(path), wide_mode);
}

bool FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  return _commit(_fileno(file)) == 0;
}

bool AtomicReplace(const std::u16string& from, const std::u16string& to) {
  // Windows will not replace a file that another handle holds open without delete sharing, which every CRT
  // reader does: another controller sharing the file, or another program reading it. Such a reader lets go
  // within milliseconds, so a refused move is tried again for about a second before the save gives up.
  constexpr int kAttempts = 20;
  constexpr DWORD kPauseMs = 50;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
    const DWORD error = GetLastError();
    if (attempt == kAttempts || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return false;
    Sleep(kPauseMs);
  }
}

bool RemoveFile(const std::u16string& path) { return _wremove(Wide(path)) == 0; }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

std::vector<std::u16string> FilesStartingWith(const std::u16string& path_prefix) {
  const size_t separator = path_prefix.find_last_of(u"/\\");
  const std::u16string folder = separator == std::u16string::npos ? u"" : path_prefix.substr(0, separator + 1);
  std::vector<std::u16string> files;
  WIN32_FIND_DATAW found;
  const std::u16string pattern = path_prefix + u"*";
  HANDLE search = FindFirstFileW(Wide(pattern), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      files.push_back(folder + reinterpret_cast<const char16_t*>(found.cFileName));
    }
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return files;
}

bool ProcessExists(uint32_t process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD exit_code = 0;
  const bool running = GetExitCodeProcess(process, &exit_code) == 0 || exit_code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace file_io
}  // namespace heartbeat
}  // namespace halden
