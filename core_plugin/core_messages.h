// The two records that cross the core host API channels.
//
// CoreHaldenOptions (custom type 129): the options of one app, always a list of exactly 15 values on the wire:
// four required strings, then eleven optional ones (null when absent). CoreInitializeResponse (custom type
// 130): the description of one app, a list of 4 values [name, options as custom 129, bool or null, map].
// Both are plain values: copying a response copies its options. Reading them from the wire, with the checks
// on each element, is the codec's part (bridge_codec.h).
#ifndef QUILLMERE_CORE_PLUGIN_CORE_MESSAGES_H_
#define QUILLMERE_CORE_PLUGIN_CORE_MESSAGES_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/encodable_value.h"

namespace halden_core_windows {

class BridgeCodecSerializer;

// Only the codec makes one: it opens the constructors that build a record straight from a message's bytes.
class RecordDecodeKey {
 private:
  friend class BridgeCodecSerializer;
  RecordDecodeKey() {}
};

class CoreHaldenOptions {
 public:
  static constexpr size_t kFieldCount = 15;
  static constexpr size_t kRequiredFieldCount = 4;
  // The fields as they lie in a message, in index order; an optional field whose view has no data is absent.
  using FieldViews = std::array<std::string_view, kFieldCount>;

  // Every optional field absent.
  CoreHaldenOptions(std::string api_key, std::string app_id, std::string messaging_sender_id,
                    std::string project_id);
  // For the codec: each field built once, from `fields`.
  CoreHaldenOptions(RecordDecodeKey key, const FieldViews& fields);

  const std::string& api_key() const { return required_[0]; }
  void set_api_key(std::string value_arg) { required_[0] = std::move(value_arg); }
  const std::string& app_id() const { return required_[1]; }
  void set_app_id(std::string value_arg) { required_[1] = std::move(value_arg); }
  const std::string& messaging_sender_id() const { return required_[2]; }
  void set_messaging_sender_id(std::string value_arg) { required_[2] = std::move(value_arg); }
  const std::string& project_id() const { return required_[3]; }
  void set_project_id(std::string value_arg) { required_[3] = std::move(value_arg); }

  // Optional fields: the getter returns null when the field is absent; the pointer setter makes it absent
  // when given null.
#define QUILLMERE_CORE_OPTIONAL_FIELD(name, index)                                              \
  const std::string* name() const { return Optional(index); }                                  \
  void set_##name(const std::string* value_arg) { SetOptional(index, value_arg); }             \
  void set_##name(std::string value_arg) { optional_[(index)-kRequiredFieldCount] = std::move(value_arg); }
  QUILLMERE_CORE_OPTIONAL_FIELD(extra_text_4, 4)
  QUILLMERE_CORE_OPTIONAL_FIELD(database_url, 5)
  QUILLMERE_CORE_OPTIONAL_FIELD(storage_bucket, 6)
  QUILLMERE_CORE_OPTIONAL_FIELD(extra_text_7, 7)
  QUILLMERE_CORE_OPTIONAL_FIELD(tracking_id, 8)
  QUILLMERE_CORE_OPTIONAL_FIELD(extra_text_9, 9)
  QUILLMERE_CORE_OPTIONAL_FIELD(extra_text_10, 10)
  QUILLMERE_CORE_OPTIONAL_FIELD(extra_text_11, 11)
  QUILLMERE_CORE_OPTIONAL_FIELD(extra_text_12, 12)
  QUILLMERE_CORE_OPTIONAL_FIELD(extra_text_13, 13)
  QUILLMERE_CORE_OPTIONAL_FIELD(extra_text_14, 14)
#undef QUILLMERE_CORE_OPTIONAL_FIELD

  // Field `index` (0-14) by position: a required field is never null.
  const std::string* Field(size_t index) const {
    return index < kRequiredFieldCount ? &required_[index] : Optional(index);
  }
  // Sets field `index` (0-14) by position; ClearField makes an optional field absent.
  void SetField(size_t index, std::string value) {
    if (index < kRequiredFieldCount) {
      required_[index] = std::move(value);
    } else {
      optional_[index - kRequiredFieldCount] = std::move(value);
    }
  }
  void SetField(size_t index, const char* data, size_t size) {
    if (index < kRequiredFieldCount) {
      required_[index].assign(data, size);
    } else {
      optional_[index - kRequiredFieldCount].emplace(data, size);
    }
  }
  void ClearField(size_t index) {
    if (index >= kRequiredFieldCount) optional_[index - kRequiredFieldCount].reset();
  }
  // The field's name as in the table of fields, e.g. "app_id".
  static const char* FieldName(size_t index);

  // The 15 wire values in index order, null for each absent optional field.
  weft::EncodableList ToEncodableList() const;

  friend bool operator==(const CoreHaldenOptions& a, const CoreHaldenOptions& b) {
    return a.required_ == b.required_ && a.optional_ == b.optional_;
  }

 private:
  const std::string* Optional(size_t index) const {
    const std::optional<std::string>& field = optional_[index - kRequiredFieldCount];
    return field ? &*field : nullptr;
  }
  void SetOptional(size_t index, const std::string* value) {
    std::optional<std::string>& field = optional_[index - kRequiredFieldCount];
    if (value) {
      field = *value;
    } else {
      field.reset();
    }
  }

  std::array<std::string, kRequiredFieldCount> required_;
  std::array<std::optional<std::string>, kFieldCount - kRequiredFieldCount> optional_;
};

class CoreInitializeResponse {
 public:
  static constexpr size_t kFieldCount = 4;

  // `is_automatic_data_collection_enabled` absent.
  CoreInitializeResponse(std::string name, CoreHaldenOptions options, weft::EncodableMap plugin_constants);
  CoreInitializeResponse(std::string name, CoreHaldenOptions options,
                         const bool* is_automatic_data_collection_enabled, weft::EncodableMap plugin_constants);
  // For the codec: the strings built once, from views into the message; the constants moved in.
  CoreInitializeResponse(RecordDecodeKey key, std::string_view name, const CoreHaldenOptions::FieldViews& options,
                         std::optional<bool> is_automatic_data_collection_enabled,
                         weft::EncodableMap&& plugin_constants);

  const std::string& name() const { return name_; }
  void set_name(std::string value_arg) { name_ = std::move(value_arg); }
  const CoreHaldenOptions& options() const { return options_; }
  CoreHaldenOptions* mutable_options() { return &options_; }
  void set_options(CoreHaldenOptions value_arg) { options_ = std::move(value_arg); }
  // Null when not given.
  const bool* is_automatic_data_collection_enabled() const {
    return is_automatic_data_collection_enabled_ ? &*is_automatic_data_collection_enabled_ : nullptr;
  }
  void set_is_automatic_data_collection_enabled(const bool* value_arg);
  void set_is_automatic_data_collection_enabled(bool value_arg) { is_automatic_data_collection_enabled_ = value_arg; }
  const weft::EncodableMap& plugin_constants() const { return plugin_constants_; }
  void set_plugin_constants(weft::EncodableMap value_arg) { plugin_constants_ = std::move(value_arg); }

  // [name, options as a custom value, bool or null, map].
  weft::EncodableList ToEncodableList() const;

 private:
  std::string name_;
  CoreHaldenOptions options_;
  std::optional<bool> is_automatic_data_collection_enabled_;
  weft::EncodableMap plugin_constants_;
};

}  // namespace halden_core_windows

#endif  // QUILLMERE_CORE_PLUGIN_CORE_MESSAGES_H_
