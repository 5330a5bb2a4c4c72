/*
 * Checks an app's three required options and fills the empty ones from the configuration file,
 * which is read only when at least one is empty.
 */
#include "app/app_options.h"

#include "base/log.h"

namespace halden {

std::string AppOptions::MissingRequiredOptions() const {
  std::string missing;
  const std::pair<const char*, const std::string*> required[] = {
      {"app ID", &app_id_}, {"API key", &api_key_}, {"project ID", &project_id_}};
  for (const auto& [label, value] : required) {
    if (!value->empty()) continue;
    if (!missing.empty()) missing += ", ";
    missing += label;
  }
  return missing;
}

bool AppOptions::FillRequiredFromDefaults(std::string* missing) {
  if (app_id_.empty() || api_key_.empty() || project_id_.empty()) {
    // Loaded into a separate object because LoadDefaultOptions writes in place and would overwrite
    // fields the caller has set.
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
  // Built after the completion, so fields the file supplied are not listed: with only the app ID
  // set it reads "API key, project ID".
  if (missing != nullptr) *missing = MissingRequiredOptions();
  return false;
}

}  // namespace halden
