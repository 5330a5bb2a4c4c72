// Windows half: the shell's known-folder lookup and the wide directory calls.
#include "platform/windows_headers.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "values/app_data_dir_platform.h"

namespace halden {
namespace app_data_dir_internal {
namespace {

const wchar_t* Wide(const std::u16string& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }

}  // namespace

int32_t LookUpLocalAppDataDir(std::u16string* path) {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  if (SUCCEEDED(result) && folder != nullptr) {
    path->assign(reinterpret_cast<const char16_t*>(folder));
  }
  // The buffer is freed on failure too; CoTaskMemFree accepts null.
  CoTaskMemFree(folder);
  return static_cast<int32_t>(result);
}

CreateResult CreateDirectoryLevel(const std::u16string& path) {
  if (CreateDirectoryW(Wide(path), nullptr) != 0) return CreateResult::kCreated;
  return GetLastError() == ERROR_ALREADY_EXISTS ? CreateResult::kAlreadyExists : CreateResult::kFailed;
}

PathKind QueryPathKind(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kUnknown;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
}

}  // namespace app_data_dir_internal
}  // namespace halden
