/*
 * Builds the UTF-8 path of an app's data directory: a base directory, from the system or a test
 * override, plus the app name, whose "/" separate nested levels. On request the levels are created
 * one at a time from the top. Failures come back as an empty string, with a message in `out_error`
 * where the caller passed one.
 */
#include "values/app_data_dir.h"

#include <atomic>
#include <cstring>

#include "values/app_data_dir_platform.h"
#include "values/text_encoding.h"

namespace halden {
namespace {

using app_data_dir_internal::CreateDirectoryLevel;
using app_data_dir_internal::CreateResult;
using app_data_dir_internal::PathKind;
using app_data_dir_internal::QueryPathKind;

// Holds the caller's pointer, not a copy, so the string must outlive its use here. Null means the
// system lookup.
std::atomic<const std::u16string*> g_local_app_data_override{nullptr};

// Returns the empty string so that a caller can report and return in one statement.
std::string Fail(std::string* out_error, std::string message) {
  if (out_error != nullptr) *out_error = std::move(message);
  return std::string();
}

int32_t LookUpBaseDir(std::u16string* path) {
  // The acquire load pairs with the release store in the setter, so a thread that sees the pointer
  // also sees the finished string.
  if (const std::u16string* dir = g_local_app_data_override.load(std::memory_order_acquire)) {
    *path = *dir;
    return 0;
  }
  return app_data_dir_internal::LookUpLocalAppDataDir(path);
}

}  // namespace

void SetLocalAppDataDirOverrideForTesting(const std::u16string* dir) {
  g_local_app_data_override.store(dir, std::memory_order_release);
}

// Leading, trailing and repeated delimiters give no empty pieces: "/a//b/" split at '/' gives "a"
// and "b".
std::vector<std::string> SplitString(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t start = text.find_first_not_of(delimiter);
  while (start != std::string::npos) {
    const size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, end - start));
    start = text.find_first_not_of(delimiter, end);
  }
  return pieces;
}

bool MakeDirectory(const std::u16string& path, std::string* out_error) {
  // Creating first and asking only afterwards means that a directory made by another process in
  // the meantime still counts as success.
  switch (CreateDirectoryLevel(path)) {
    case CreateResult::kCreated:
      return true;
    case CreateResult::kAlreadyExists:
      switch (QueryPathKind(path)) {
        case PathKind::kDirectory:
          return true;
        case PathKind::kOther:
          Fail(out_error, "Could not create directory " + NativeToUtf8(path) + ": non-directory already exists");
          return false;
        case PathKind::kUnknown:
          break;
      }
      break;
    case CreateResult::kFailed:
      break;
  }
  Fail(out_error, "Could not create directory " + NativeToUtf8(path));
  return false;
}

std::string AppDataDir(const char* app_name, bool should_create, std::string* out_error) {
  if (app_name == nullptr || app_name[0] == '\0') {
    return Fail(out_error, "AppDataDir failed: no app_name provided");
  }
  if (std::strchr(app_name, '\\') != nullptr) {
    return Fail(out_error, "AppDataDir failed: app_name should not contain backward slashes");
  }
  std::u16string path;
  const int32_t result = LookUpBaseDir(&path);
  if (result < 0) {
    return Fail(out_error, "Failed to find the local application data directory (error code: " +
                               std::to_string(result) + ")");
  }
  // The lookup succeeded but gave no directory: the result is empty and `out_error` is left as it
  // was.
  if (path.empty()) return std::string();

  const std::string name(app_name);
  if (should_create) {
    // `path` grows by one level per round, since each MakeDirectory call creates a single level.
    // Levels made before a failure stay on disk.
    for (const std::string& piece : SplitString(name, '/')) {
      path += u'/';
      path += Utf8ToNative(piece);
      if (!MakeDirectory(path, out_error)) return std::string();
    }
    return NativeToUtf8(path, out_error);
  }
  const std::u16string native_name = Utf8ToNative(name, out_error);
  // The name is not empty at this point, so an empty conversion is taken as a failure.
  if (native_name.empty()) return std::string();
  path += u'/';
  path += native_name;
  return NativeToUtf8(path, out_error);
}

}  // namespace halden
