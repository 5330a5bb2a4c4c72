#include "app/app_options.h"

#include "base/log.h"

namespace halden {

bool AppOptions::FillRequiredFromDefaults() {
  if (app_id_.empty() || api_key_.empty() || project_id_.empty()) {
    AppOptions loaded;
    if (LoadDefaultOptions(&loaded) != nullptr) {
      // Only the required fields, and only where the caller left them empty.
      if (app_id_.empty()) app_id_ = loaded.app_id_;
      if (api_key_.empty()) api_key_ = loaded.api_key_;
      if (project_id_.empty()) project_id_ = loaded.project_id_;
    } else {
      LogError("Failed to load default options when attempting to populate missing fields");
    }
  }
  if (!app_id_.empty() && !api_key_.empty() && !project_id_.empty()) return true;
  LogError("App ID, API key, and Project ID must be specified in App options.");
  return false;
}

}  // namespace halden
