/*
 * Builds the two records and turns them back into lists in wire order. Callers construct them from
 * owned strings, while the codec uses the constructors taking a RecordDecodeKey, which copy the
 * text out of views into the message. The order of required_ followed by optional_ is the wire
 * order, so the constructors, FieldName and ToEncodableList must all agree on it.
 */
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

namespace {

// Absence is judged by the data pointer, not the length: a default view gives nullopt, while a
// view of length 0 with a non-null pointer gives a present, empty string.
std::optional<std::string> OptionalField(std::string_view field) {
  return field.data() != nullptr ? std::optional<std::string>(std::in_place, field) : std::nullopt;
}

}  // namespace

// Every field is initialised by name, so that the compiler writes each once instead of clearing the whole
// record first.
CoreHaldenOptions::CoreHaldenOptions(RecordDecodeKey /*key*/, const FieldViews& fields)
    : required_{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3])},
      optional_{OptionalField(fields[4]),  OptionalField(fields[5]),  OptionalField(fields[6]),
                OptionalField(fields[7]),  OptionalField(fields[8]),  OptionalField(fields[9]),
                OptionalField(fields[10]), OptionalField(fields[11]), OptionalField(fields[12]),
                OptionalField(fields[13]), OptionalField(fields[14])} {}

// Entries must stay in index order, so that index 5 gives "database_url". Dropping one would still
// compile and leave a null pointer at the end of the table.
const char* CoreHaldenOptions::FieldName(size_t index) {
  static const char* const kNames[kFieldCount] = {
      "api_key",      "app_id",        "messaging_sender_id", "project_id",    "extra_text_4",
      "database_url", "storage_bucket", "extra_text_7",       "tracking_id",   "extra_text_9",
      "extra_text_10", "extra_text_11", "extra_text_12",      "extra_text_13", "extra_text_14",
  };
  // An index of 15 or more gives an empty string instead of reading past the table.
  return index < kFieldCount ? kNames[index] : "";
}

EncodableList CoreHaldenOptions::ToEncodableList() const {
  EncodableList list;
  list.reserve(kFieldCount);
  for (const std::string& field : required_) list.emplace_back(field);
  for (const std::optional<std::string>& field : optional_) {
    // An absent field adds a null rather than being skipped; otherwise later fields would move
    // down and be read under the wrong index.
    list.push_back(field ? EncodableValue(*field) : EncodableValue());
  }
  return list;
}

CoreInitializeResponse::CoreInitializeResponse(std::string name, CoreHaldenOptions options,
                                               EncodableMap plugin_constants)
    : name_(std::move(name)), options_(std::move(options)), plugin_constants_(std::move(plugin_constants)) {}

CoreInitializeResponse::CoreInitializeResponse(std::string name, CoreHaldenOptions options,
                                               const bool* is_automatic_data_collection_enabled,
                                               EncodableMap plugin_constants)
    : CoreInitializeResponse(std::move(name), std::move(options), std::move(plugin_constants)) {
  // Set in the body because a delegating constructor cannot also initialise members. The
  // pointed-to bool is copied, so it need not outlive the call.
  set_is_automatic_data_collection_enabled(is_automatic_data_collection_enabled);
}

// The key is handed on to open the matching options constructor. Name and options are copied out
// of the views, so the record does not depend on the message buffer afterwards; the constants are
// moved from the caller's map.
CoreInitializeResponse::CoreInitializeResponse(RecordDecodeKey key, std::string_view name,
                                               const CoreHaldenOptions::FieldViews& options,
                                               std::optional<bool> is_automatic_data_collection_enabled,
                                               EncodableMap&& plugin_constants)
    : name_(name),
      options_(key, options),
      is_automatic_data_collection_enabled_(is_automatic_data_collection_enabled),
      plugin_constants_(std::move(plugin_constants)) {}

// Null makes the flag absent, which is a third state beside true and false.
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
  // Wrapped as a custom value so that the serializer writes the options as a record with type byte
  // 129; a plain list here would lose that byte.
  list.emplace_back(CustomEncodableValue(options_));
  list.push_back(is_automatic_data_collection_enabled_ ? EncodableValue(*is_automatic_data_collection_enabled_)
                                                       : EncodableValue());
  list.emplace_back(plugin_constants_);
  return list;
}

}  // namespace halden_core_windows
