#include "core_plugin/core_messages.h"

#include <utility>

namespace halden_core_windows {

using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;

CoreHaldenOptions::CoreHaldenOptions(std::string api_key, std::string app_id, std::string messaging_sender_id,
                                     std::string project_id)
    : required_{std::move(api_key), std::move(app_id), std::move(messaging_sender_id), std::move(project_id)} {}

const char* CoreHaldenOptions::FieldName(size_t index) {
  static const char* const kNames[kFieldCount] = {
      "api_key",      "app_id",        "messaging_sender_id", "project_id",    "extra_text_4",
      "database_url", "storage_bucket", "extra_text_7",       "tracking_id",   "extra_text_9",
      "extra_text_10", "extra_text_11", "extra_text_12",      "extra_text_13", "extra_text_14",
  };
  return index < kFieldCount ? kNames[index] : "";
}

EncodableList CoreHaldenOptions::ToEncodableList() const {
  EncodableList list;
  list.reserve(kFieldCount);
  for (const std::string& field : required_) list.emplace_back(field);
  for (const std::optional<std::string>& field : optional_) {
    list.push_back(field ? EncodableValue(*field) : EncodableValue());
  }
  return list;
}

bool CoreHaldenOptions::FromEncodableList(EncodableList&& list, std::optional<CoreHaldenOptions>* out,
                                          std::string* error) {
  if (list.size() < kFieldCount) {
    *error = "CoreHaldenOptions needs " + std::to_string(kFieldCount) + " values, got " +
             std::to_string(list.size());
    return false;
  }
  for (size_t i = 0; i < kFieldCount; ++i) {
    const bool is_string = std::holds_alternative<std::string>(list[i]);
    if (i < kRequiredFieldCount ? !is_string : !(is_string || list[i].IsNull())) {
      *error = "CoreHaldenOptions field " + std::to_string(i) + " (" + FieldName(i) + ") must be a string" +
               (i < kRequiredFieldCount ? "" : " or null");
      return false;
    }
  }
  CoreHaldenOptions& options =
      out->emplace(std::move(*std::get_if<std::string>(&list[0])), std::move(*std::get_if<std::string>(&list[1])),
                   std::move(*std::get_if<std::string>(&list[2])), std::move(*std::get_if<std::string>(&list[3])));
  for (size_t i = kRequiredFieldCount; i < kFieldCount; ++i) {
    if (auto* text = std::get_if<std::string>(&list[i])) options.optional_[i - kRequiredFieldCount] = std::move(*text);
  }
  return true;
}

CoreInitializeResponse::CoreInitializeResponse(std::string name, CoreHaldenOptions options,
                                               EncodableMap plugin_constants)
    : name_(std::move(name)), options_(std::move(options)), plugin_constants_(std::move(plugin_constants)) {}

CoreInitializeResponse::CoreInitializeResponse(std::string name, CoreHaldenOptions options,
                                               const bool* is_automatic_data_collection_enabled,
                                               EncodableMap plugin_constants)
    : CoreInitializeResponse(std::move(name), std::move(options), std::move(plugin_constants)) {
  set_is_automatic_data_collection_enabled(is_automatic_data_collection_enabled);
}

void CoreInitializeResponse::set_is_automatic_data_collection_enabled(const bool* value_arg) {
  if (value_arg) {
    is_automatic_data_collection_enabled_ = *value_arg;
  } else {
    is_automatic_data_collection_enabled_.reset();
  }
}

EncodableList CoreInitializeResponse::ToEncodableList() const {
  EncodableList list;
  list.reserve(kFieldCount);
  list.emplace_back(name_);
  list.emplace_back(CustomEncodableValue(options_));
  list.push_back(is_automatic_data_collection_enabled_ ? EncodableValue(*is_automatic_data_collection_enabled_)
                                                       : EncodableValue());
  list.emplace_back(plugin_constants_);
  return list;
}

bool CoreInitializeResponse::FromEncodableList(EncodableList&& list, std::optional<CoreInitializeResponse>* out,
                                               std::string* error) {
  if (list.size() < kFieldCount) {
    *error = "CoreInitializeResponse needs " + std::to_string(kFieldCount) + " values, got " +
             std::to_string(list.size());
    return false;
  }
  auto* plugin_constants = std::get_if<EncodableMap>(&list[3]);
  if (plugin_constants == nullptr) {
    *error = "CoreInitializeResponse field 3 (plugin_constants) must be a map";
    return false;
  }
  auto* custom = std::get_if<CustomEncodableValue>(&list[1]);
  const CoreHaldenOptions* options = custom ? custom->get_if<CoreHaldenOptions>() : nullptr;
  if (options == nullptr) {
    *error = "CoreInitializeResponse field 1 (options) must be a CoreHaldenOptions";
    return false;
  }
  auto* name = std::get_if<std::string>(&list[0]);
  if (name == nullptr) {
    *error = "CoreInitializeResponse field 0 (name) must be a string";
    return false;
  }
  const bool* enabled = std::get_if<bool>(&list[2]);
  if (enabled == nullptr && !list[2].IsNull()) {
    *error = "CoreInitializeResponse field 2 (is_automatic_data_collection_enabled) must be a bool or null";
    return false;
  }
  out->emplace(std::move(*name), *options, enabled, std::move(*plugin_constants));
  return true;
}

}  // namespace halden_core_windows
