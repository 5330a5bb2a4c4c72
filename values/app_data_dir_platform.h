// The file-system calls AppDataDir needs, one half per target. Paths are UTF-16.
#ifndef QUILLMERE_VALUES_APP_DATA_DIR_PLATFORM_H_
#define QUILLMERE_VALUES_APP_DATA_DIR_PLATFORM_H_

#include <cstdint>
#include <string>

namespace halden {
namespace app_data_dir_internal {

// Looks up the local application-data folder. Returns a result code: 0 on success with the path, without a
// trailing separator, in `*path`; a negative code on failure (Windows: the HRESULT of the known-folder call).
int32_t LookUpLocalAppDataDir(std::u16string* path);

enum class CreateResult {
  kCreated,
  kAlreadyExists,  // something, directory or not, already has that name
  kFailed,
};

// Creates one directory level with default permissions.
CreateResult CreateDirectoryLevel(const std::u16string& path);

enum class PathKind {
  kUnknown,  // the query failed
  kDirectory,
  kOther,
};

PathKind QueryPathKind(const std::u16string& path);

}  // namespace app_data_dir_internal
}  // namespace halden

#endif  // QUILLMERE_VALUES_APP_DATA_DIR_PLATFORM_H_
