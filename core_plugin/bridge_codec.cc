#include "core_plugin/bridge_codec.h"

#include <optional>
#include <string>
#include <utility>

#include "core_plugin/core_messages.h"

namespace halden_core_windows {

using weft::ByteStreamReader;
using weft::ByteStreamWriter;
using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableValue;

namespace {

constexpr uint8_t kListType = 12;
constexpr uint8_t kNullType = 0;
constexpr uint8_t kTrueType = 1;
constexpr uint8_t kFalseType = 2;
constexpr uint8_t kMapType = 13;

void WriteOptions(const CoreHaldenOptions& options, ByteStreamWriter* stream) {
  // The record's list, written in place rather than built first: the bytes are those of ToEncodableList().
  stream->WriteByte(BridgeCodecSerializer::kCoreHaldenOptionsType);
  stream->WriteByte(kListType);
  weft::StandardCodecSerializer::WriteSize(CoreHaldenOptions::kFieldCount, stream);
  for (size_t i = 0; i < CoreHaldenOptions::kFieldCount; ++i) {
    const std::string* field = options.Field(i);
    if (field) {
      weft::StandardCodecSerializer::WriteString(*field, stream);
    } else {
      stream->WriteByte(kNullType);
    }
  }
}

}  // namespace

BridgeCodecSerializer::BridgeCodecSerializer() = default;
BridgeCodecSerializer::~BridgeCodecSerializer() = default;

void BridgeCodecSerializer::WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const {
  if (const auto* custom = std::get_if<CustomEncodableValue>(&value)) {
    if (const auto* options = custom->get_if<CoreHaldenOptions>()) {
      WriteOptions(*options, stream);
      return;
    }
    if (const auto* response = custom->get_if<CoreInitializeResponse>()) {
      stream->WriteByte(kCoreInitializeResponseType);
      stream->WriteByte(kListType);
      WriteSize(CoreInitializeResponse::kFieldCount, stream);
      WriteString(response->name(), stream);
      WriteOptions(response->options(), stream);
      const bool* enabled = response->is_automatic_data_collection_enabled();
      stream->WriteByte(enabled == nullptr ? kNullType : (*enabled ? kTrueType : kFalseType));
      // Keys and values may hold records too, so they go through this serializer.
      const weft::EncodableMap& constants = response->plugin_constants();
      stream->WriteByte(kMapType);
      WriteSize(constants.size(), stream);
      for (const auto& [key, constant] : constants) {
        WriteValue(key, stream);
        WriteValue(constant, stream);
      }
      return;
    }
  }
  weft::StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue BridgeCodecSerializer::ReadValueOfType(uint8_t type, ByteStreamReader* stream) const {
  if (type != kCoreHaldenOptionsType && type != kCoreInitializeResponseType) {
    return weft::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
  const size_t at = stream->position() - 1;
  EncodableValue list_value = ReadValue(stream);
  if (stream->failed()) return EncodableValue();
  auto* list = std::get_if<EncodableList>(&list_value);
  std::string error;
  if (type == kCoreHaldenOptionsType) {
    std::optional<CoreHaldenOptions> options;
    if (list == nullptr) {
      error = "CoreHaldenOptions must be a list";
    } else if (CoreHaldenOptions::FromEncodableList(std::move(*list), &options, &error)) {
      return CustomEncodableValue(std::move(*options));
    }
  } else {
    std::optional<CoreInitializeResponse> response;
    if (list == nullptr) {
      error = "CoreInitializeResponse must be a list";
    } else if (CoreInitializeResponse::FromEncodableList(std::move(*list), &response, &error)) {
      return CustomEncodableValue(std::move(*response));
    }
  }
  stream->Fail(error, at);
  return EncodableValue();
}

const weft::StandardMessageCodec& Codec() {
  static const weft::StandardMessageCodec& codec =
      weft::StandardMessageCodec::GetInstance(new BridgeCodecSerializer());
  return codec;
}

}  // namespace halden_core_windows
