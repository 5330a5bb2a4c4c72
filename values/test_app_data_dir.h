// Test helper: a fresh temporary folder that stands in for the local application-data folder, so that no test
// creates anything in the user's own folders. While alive it is what AppDataDir finds; on destruction the
// platform lookup is restored and the folder is deleted with everything in it.
#ifndef QUILLMERE_VALUES_TEST_APP_DATA_DIR_H_
#define QUILLMERE_VALUES_TEST_APP_DATA_DIR_H_

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "values/app_data_dir.h"

namespace halden {

class ScopedTestAppDataDir {
 public:
  // Makes <temp>/<prefix>_<unique>; the folder `app_data_subdir` below it (the root itself when empty) becomes
  // the local application-data folder. Check ok() before relying on it.
  explicit ScopedTestAppDataDir(const std::string& prefix, const std::string& app_data_subdir = std::string()) {
    std::random_device random;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = std::filesystem::temp_directory_path() /
            (prefix + "_" + std::to_string(stamp) + "_" + std::to_string(random()));
    const std::filesystem::path app_data = app_data_subdir.empty() ? root_ : root_ / app_data_subdir;
    std::error_code error;
    ok_ = std::filesystem::create_directories(app_data, error);
    app_data_ = app_data.u16string();
    SetLocalAppDataDirOverrideForTesting(&app_data_);
  }
  ~ScopedTestAppDataDir() {
    SetLocalAppDataDirOverrideForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScopedTestAppDataDir(const ScopedTestAppDataDir&) = delete;
  ScopedTestAppDataDir& operator=(const ScopedTestAppDataDir&) = delete;

  // True if the folders were created.
  bool ok() const { return ok_; }
  const std::filesystem::path& root() const { return root_; }
  // The stand-in application-data folder, as AppDataDir sees it.
  const std::u16string& app_data() const { return app_data_; }

 private:
  std::filesystem::path root_;
  std::u16string app_data_;
  bool ok_ = false;
};

}  // namespace halden

#endif  // QUILLMERE_VALUES_TEST_APP_DATA_DIR_H_
