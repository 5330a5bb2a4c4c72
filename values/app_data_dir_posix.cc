// POSIX half: the XDG data folder stands in for the local application-data folder, and paths are handed to
// the file system as UTF-8.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "values/app_data_dir_platform.h"
#include "values/text_encoding.h"

namespace halden {
namespace app_data_dir_internal {
namespace {

// The Windows result code for "path not found", so a failed lookup reads the same on both targets.
constexpr int32_t kPathNotFoundResult = static_cast<int32_t>(0x80070003u);

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Like the known folder, the base comes without a trailing separator (the root itself stays "/").
std::string WithoutTrailingSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string Utf8Path(const std::u16string& path) { return NativeToUtf8(path); }

}  // namespace

int32_t LookUpLocalAppDataDir(std::u16string* path) {
  std::string dir;
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); IsAbsolute(data_home)) {
    dir = WithoutTrailingSlashes(data_home);
  } else if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
    dir = WithoutTrailingSlashes(home);
    if (dir != "/") dir += '/';
    dir += ".local/share";
  } else {
    return kPathNotFoundResult;
  }
  *path = Utf8ToNative(dir);
  return 0;
}

CreateResult CreateDirectoryLevel(const std::u16string& path) {
  if (mkdir(Utf8Path(path).c_str(), 0777) == 0) return CreateResult::kCreated;
  return errno == EEXIST ? CreateResult::kAlreadyExists : CreateResult::kFailed;
}

PathKind QueryPathKind(const std::u16string& path) {
  struct stat info;
  if (stat(Utf8Path(path).c_str(), &info) != 0) return PathKind::kUnknown;
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

}  // namespace app_data_dir_internal
}  // namespace halden
