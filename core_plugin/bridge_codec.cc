#include "core_plugin/bridge_codec.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core_plugin/core_messages.h"

namespace halden_core_windows {

using weft::ByteStreamReader;
using weft::ByteStreamWriter;
using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;

namespace {

constexpr uint8_t kListType = 12;
constexpr uint8_t kNullType = 0;
constexpr uint8_t kTrueType = 1;
constexpr uint8_t kFalseType = 2;
constexpr uint8_t kStringType = 7;
constexpr uint8_t kMapType = 13;

// The most bytes that WriteOptions writes.
size_t MaxOptionsSize(const CoreHaldenOptions& options) {
  size_t size = 3;  // type byte, list type byte, field count
  for (size_t i = 0; i < CoreHaldenOptions::kFieldCount; ++i) {
    const std::string* field = options.Field(i);
    size += field != nullptr ? weft::StandardCodecSerializer::MaxStringSize(*field) : 1;
  }
  return size;
}

// Writes the record at `out`, which has room for MaxOptionsSize(options) bytes; returns the end. The record's
// list is written in place rather than built first: the bytes are those of ToEncodableList().
uint8_t* PutOptions(const CoreHaldenOptions& options, uint8_t* out) {
  *out++ = BridgeCodecSerializer::kCoreHaldenOptionsType;
  *out++ = kListType;
  *out++ = static_cast<uint8_t>(CoreHaldenOptions::kFieldCount);
  for (size_t i = 0; i < CoreHaldenOptions::kFieldCount; ++i) {
    const std::string* field = options.Field(i);
    if (field != nullptr) {
      out = weft::StandardCodecSerializer::PutString(*field, out);
    } else {
      *out++ = kNullType;
    }
  }
  return out;
}

void WriteOptions(const CoreHaldenOptions& options, ByteStreamWriter* stream) {
  uint8_t* out = stream->Claim(MaxOptionsSize(options));
  stream->Commit(static_cast<size_t>(PutOptions(options, out) - out));
}

}  // namespace

BridgeCodecSerializer::BridgeCodecSerializer() = default;

void BridgeCodecSerializer::WriteConstant(const EncodableValue& value, ByteStreamWriter* stream) const {
  if (const auto* text = std::get_if<std::string>(&value)) {
    WriteString(*text, stream);
  } else {
    WriteValue(value, stream);
  }
}
BridgeCodecSerializer::~BridgeCodecSerializer() = default;

void BridgeCodecSerializer::WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const {
  if (const auto* custom = std::get_if<CustomEncodableValue>(&value)) {
    if (const auto* response = custom->get_if<CoreInitializeResponse>()) {
      // Everything up to the constants' entries in one claim: type bytes, field count, name, options, flag and
      // the map's type byte and size.
      const CoreHaldenOptions& options = response->options();
      const weft::EncodableMap& constants = response->plugin_constants();
      uint8_t* const start =
          stream->Claim(3 + MaxStringSize(response->name()) + MaxOptionsSize(options) + 1 + 6);
      uint8_t* out = start;
      *out++ = kCoreInitializeResponseType;
      *out++ = kListType;
      *out++ = static_cast<uint8_t>(CoreInitializeResponse::kFieldCount);
      out = PutString(response->name(), out);
      out = PutOptions(options, out);
      const bool* enabled = response->is_automatic_data_collection_enabled();
      *out++ = enabled == nullptr ? kNullType : (*enabled ? kTrueType : kFalseType);
      *out++ = kMapType;
      out = PutSize(constants.size(), out);
      stream->Commit(static_cast<size_t>(out - start));
      // Keys and values may hold records too, so anything but a string goes through this serializer.
      for (const auto& [key, constant] : constants) {
        WriteConstant(key, stream);
        WriteConstant(constant, stream);
      }
      return;
    }
    if (const auto* options = custom->get_if<CoreHaldenOptions>()) {
      WriteOptions(*options, stream);
      return;
    }
  }
  weft::StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue BridgeCodecSerializer::ReadValueOfType(uint8_t type, ByteStreamReader* stream) const {
  if (type == kCoreHaldenOptionsType) {
    const size_t at = stream->position() - 1;
    CoreHaldenOptions::FieldViews fields;
    if (!ReadOptionFields(at, stream, &fields)) return EncodableValue();
    return EncodableValue(std::in_place_type<CustomEncodableValue>, std::in_place_type<CoreHaldenOptions>,
                          RecordDecodeKey(), fields);
  }
  if (type == kCoreInitializeResponseType) {
    const size_t at = stream->position() - 1;
    return ReadResponse(at, stream);
  }
  return weft::StandardCodecSerializer::ReadValueOfType(type, stream);
}

// The record readers take the list straight from the stream instead of building an EncodableList first, and
// keep the stream's nesting count as ReadValue would: one check before the first element covers all the
// elements of a record's list, which sit one level below it. Strings are taken as views into the message and
// the record is built once all its fields are in, so that each of its strings is built once, in place. A
// record list must hold at least its field count of elements (more are read and ignored).
// CoreHaldenOptions: elements 0-3 strings, 4-14 strings or null. CoreInitializeResponse, checked in this
// order: element 3 a map, element 1 a CoreHaldenOptions, element 0 a string, element 2 a bool or null.

size_t BridgeCodecSerializer::ReadRecordListSize(const char* record, size_t field_count, size_t at,
                                                  ByteStreamReader* stream) const {
  const uint8_t type = stream->ReadByte();
  if (stream->failed()) return 0;
  if (type != kListType) {
    stream->Fail(std::string(record) + " must be a list", at);
    return 0;
  }
  const size_t count = ReadElementCount(stream, 1, 1);
  if (stream->failed()) return 0;
  if (count < field_count) {
    stream->Fail(std::string(record) + " needs " + std::to_string(field_count) + " values, got " +
                     std::to_string(count),
                 at);
    return 0;
  }
  return count;
}

bool BridgeCodecSerializer::ReadOptionFields(size_t at, ByteStreamReader* stream,
                                             CoreHaldenOptions::FieldViews* fields) const {
  if (!stream->EnterNested()) return false;
  const size_t count = ReadRecordListSize("CoreHaldenOptions", CoreHaldenOptions::kFieldCount, at, stream);
  if (!stream->failed() && stream->EnterNested()) {
    // The usual fields (strings with a one-byte size, or null where allowed) in one scan; the first one that
    // is anything else, and the fields after it, are read one by one below, which also reports what is wrong.
    size_t i = 0;
    const uint8_t* const start = stream->next();
    const uint8_t* const end = start + stream->remaining();
    const uint8_t* p = start;
    for (; i < CoreHaldenOptions::kFieldCount && p != end; ++i) {
      if (*p == kStringType) {
        if (end - p < 2) break;
        const size_t size = p[1];
        if (size >= 254 || size > static_cast<size_t>(end - p - 2)) break;
        (*fields)[i] = std::string_view(reinterpret_cast<const char*>(p + 2), size);
        p += 2 + size;
      } else if (*p == kNullType && i >= CoreHaldenOptions::kRequiredFieldCount) {
        ++p;
      } else {
        break;
      }
    }
    stream->Skip(static_cast<size_t>(p - start));
    for (; i < count && !stream->failed(); ++i) {
      if (i >= CoreHaldenOptions::kFieldCount) {
        ReadValueAtCurrentDepth(stream);  // trailing elements are read and ignored
        continue;
      }
      const uint8_t type = stream->ReadByte();
      if (type == kStringType && !stream->failed()) {
        size_t size;
        if (const char* text = ReadStringBytes(stream, &size)) (*fields)[i] = std::string_view(text, size);
      } else if (type == kNullType && i >= CoreHaldenOptions::kRequiredFieldCount) {
        // absent: the view stays without data
      } else if (!stream->failed()) {
        stream->Fail("CoreHaldenOptions field " + std::to_string(i) + " (" + CoreHaldenOptions::FieldName(i) +
                         ") must be a string" + (i < CoreHaldenOptions::kRequiredFieldCount ? "" : " or null"),
                     at);
      }
    }
    stream->LeaveNested();
  }
  stream->LeaveNested();
  return !stream->failed();
}

EncodableValue BridgeCodecSerializer::ReadResponse(size_t at, ByteStreamReader* stream) const {
  if (!stream->EnterNested()) return EncodableValue();
  const size_t count =
      ReadRecordListSize("CoreInitializeResponse", CoreInitializeResponse::kFieldCount, at, stream);
  if (stream->failed() || !stream->EnterNested()) {
    stream->LeaveNested();
    return EncodableValue();
  }
  // The usual shapes (a string name, a bool or null flag) are read as they lie in the message; anything else
  // goes through ReadValueOfType and is judged below.
  std::string_view name;
  EncodableValue other_name;  // holds the name when it comes in another shape
  bool name_is_string = false;
  if (stream->Peek() == kStringType) {
    stream->ReadByte();
    size_t size;
    if (const char* text = ReadStringBytes(stream, &size)) {
      name = std::string_view(text, size);
      name_is_string = true;
    }
  } else {
    other_name = ReadValueAtCurrentDepth(stream);
    if (const auto* text = std::get_if<std::string>(&other_name)) {
      name = *text;
      name_is_string = true;
    }
  }
  CoreHaldenOptions::FieldViews options;
  bool has_options = false;
  if (stream->Peek() == kCoreHaldenOptionsType) {
    const size_t options_at = stream->position();
    stream->ReadByte();
    has_options = ReadOptionFields(options_at, stream, &options);
  } else {
    ReadValueAtCurrentDepth(stream);  // not a CoreHaldenOptions, whatever it is
  }
  std::optional<bool> enabled;
  bool enabled_is_valid = false;
  const int flag = stream->Peek();
  if (flag == kNullType || flag == kTrueType || flag == kFalseType) {
    stream->ReadByte();
    if (flag != kNullType) enabled = flag == kTrueType;
    enabled_is_valid = true;
  } else {
    const EncodableValue value = ReadValueAtCurrentDepth(stream);
    if (const bool* given = std::get_if<bool>(&value)) {
      enabled = *given;
      enabled_is_valid = true;
    } else {
      enabled_is_valid = value.IsNull();
    }
  }
  EncodableValue constants = ReadValueAtCurrentDepth(stream);
  for (size_t i = CoreInitializeResponse::kFieldCount; i < count && !stream->failed(); ++i) {
    ReadValueAtCurrentDepth(stream);
  }
  stream->LeaveNested();
  stream->LeaveNested();
  if (stream->failed()) return EncodableValue();

  const char* error = nullptr;
  auto* map = std::get_if<EncodableMap>(&constants);
  if (map == nullptr) {
    error = "CoreInitializeResponse field 3 (plugin_constants) must be a map";
  } else if (!has_options) {
    error = "CoreInitializeResponse field 1 (options) must be a CoreHaldenOptions";
  } else if (!name_is_string) {
    error = "CoreInitializeResponse field 0 (name) must be a string";
  } else if (!enabled_is_valid) {
    error = "CoreInitializeResponse field 2 (is_automatic_data_collection_enabled) must be a bool or null";
  }
  if (error != nullptr) {
    stream->Fail(error, at);
    return EncodableValue();
  }
  // Built in the caller's storage: every return hands back a new value.
  return EncodableValue(std::in_place_type<CustomEncodableValue>, std::in_place_type<CoreInitializeResponse>,
                        RecordDecodeKey(), name, options, enabled, std::move(*map));
}

const weft::StandardMessageCodec& Codec() {
  static const weft::StandardMessageCodec& codec =
      weft::StandardMessageCodec::GetInstance(new BridgeCodecSerializer());
  return codec;
}

}  // namespace halden_core_windows
