// Reading the configuration file from disk, and the search over the candidate file names.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/app_options.h"
#include "app/config_file_platform.h"
#include "base/log.h"
#include "base/mutex.h"

namespace halden {

namespace {

constexpr int64_t kMaxConfigFileSize = 512000;

constexpr const char* kConfigFileCandidates[] = {"halden-services-desktop.json", "halden-services.json"};

// Heap-allocated and never destroyed, like the core's other process-wide locks; only held to copy the text.
Mutex& ConfigDirectoryLock() {
  static Mutex* const lock = new Mutex(kMutexRecursive);
  return *lock;
}

std::string& ConfigDirectory() {
  static std::string* const directory = new std::string();
  return *directory;
}

std::string CopyConfigDirectory() {
  MutexLock lock(ConfigDirectoryLock());
  return ConfigDirectory();
}

}  // namespace

namespace config_internal {
void (*g_before_read_for_testing)(const char* path) = nullptr;
}  // namespace config_internal

bool LoadConfigFile(const char* path, AppOptions* options) {
  return LoadConfigFileWithProblem(path, options, nullptr);
}

bool LoadConfigFileWithProblem(const char* path, AppOptions* options, std::string* problem) {
  const auto fail = [problem](std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return false;
  };
  if (path == nullptr) return fail("no file name");
  config_internal::ConfigFileReader file;
  std::string error;
  switch (file.Open(path, &error)) {
    case config_internal::OpenResult::kOpened:
      break;
    case config_internal::OpenResult::kInvalidPath:
      LogError("Can't convert path '%s' to UTF-16: %s", path, error.c_str());
      return fail("the file name is not valid UTF-8: " + error);
    case config_internal::OpenResult::kNotOpened:
      return fail("cannot be opened (missing, not a file, or access refused)");
  }
  // The size stays 64-bit: a file of 2 GiB or more is simply too large, and never wraps into a small or
  // negative buffer size.
  const int64_t size = file.Size();
  if (size < 0) return fail("its size cannot be read");
  if (size > kMaxConfigFileSize) {
    return fail("larger than " + std::to_string(kMaxConfigFileSize) + " bytes (" + std::to_string(size) + " bytes)");
  }
  const size_t capacity = static_cast<size_t>(size);
  std::unique_ptr<char[]> buffer(new char[capacity + 1]);
  if (config_internal::g_before_read_for_testing != nullptr) config_internal::g_before_read_for_testing(path);
  // The file is shared for writing, so it may shrink meanwhile. Its end before the measured size is a failed
  // read, like any other: what was read so far is not the file's text. Never read past the buffer.
  size_t length = 0;
  while (length < capacity) {
    const int64_t count = file.Read(buffer.get() + length, capacity - length);
    if (count <= 0) return fail("cannot be read to its end");
    length += static_cast<size_t>(count);
  }
  buffer[length] = '\0';
  return ParseConfigTextWithProblem(buffer.get(), options, problem) != nullptr;
}

AppOptions* LoadDefaultOptions(AppOptions* options) {
  std::unique_ptr<AppOptions> owned;
  if (options == nullptr) {
    owned.reset(new AppOptions());
    options = owned.get();
  }
  const std::string directory = CopyConfigDirectory();
  std::string tried;
  bool first = true;
  for (const char* name : kConfigFileCandidates) {
    const std::string path = directory + name;
    if (LoadConfigFile(path.c_str(), options)) {
      owned.release();  // now the caller's
      return options;
    }
    tried += path;
    if (first) tried += ", ";
    first = false;
  }
  owned.reset();
  LogError("Unable to load Halden app options ([%s] are missing or malformed)", tried.c_str());
  return nullptr;
}

void SetConfigDirectory(const char* path) {
  std::string directory = path != nullptr ? path : "";
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') {
    directory += config_internal::kConfigPathSeparator;
  }
  MutexLock lock(ConfigDirectoryLock());
  ConfigDirectory() = directory;
}

}  // namespace halden
