// The codec of the core host API channels: the standard message codec extended by two custom types,
// 129 (CoreHaldenOptions) and 130 (CoreInitializeResponse), each written as its type byte followed by the
// standard encoding of its field list.
#ifndef QUILLMERE_CORE_PLUGIN_BRIDGE_CODEC_H_
#define QUILLMERE_CORE_PLUGIN_BRIDGE_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core_plugin/core_messages.h"
#include "engine/standard_codec.h"

namespace halden_core_windows {

class BridgeCodecSerializer : public weft::StandardCodecSerializer {
 public:
  static constexpr uint8_t kCoreHaldenOptionsType = 129;
  static constexpr uint8_t kCoreInitializeResponseType = 130;

  BridgeCodecSerializer();
  ~BridgeCodecSerializer() override;

  // A custom value holding one of the two records is written as that record; everything else (a custom value
  // of another type too) goes to the standard serializer.
  void WriteValue(const weft::EncodableValue& value, weft::ByteStreamWriter* stream) const override;

  // 129 and 130: the next value must be a list that builds the record; the result is a custom value holding
  // it. Otherwise `stream` fails with what was wrong (see bridge_codec.cc for the checks). Other types go to
  // the standard serializer.
  weft::EncodableValue ReadValueOfType(uint8_t type, weft::ByteStreamReader* stream) const override;

 private:
  // A key or value of the plugin constants: a string written at once, anything else through WriteValue.
  void WriteConstant(const weft::EncodableValue& value, weft::ByteStreamWriter* stream) const;
  // `at` is the offset of the record's type byte, where a failure is reported.
  size_t ReadRecordListSize(const char* record, size_t field_count, size_t at, weft::ByteStreamReader* stream) const;
  // The fields of a CoreHaldenOptions as views into the message; false once `stream` has failed.
  bool ReadOptionFields(size_t at, weft::ByteStreamReader* stream, CoreHaldenOptions::FieldViews* fields) const;
  // A custom value holding the response, or null once `stream` has failed.
  weft::EncodableValue ReadResponse(size_t at, weft::ByteStreamReader* stream) const;
};

// The standard message codec bound to the one process-wide BridgeCodecSerializer, created on the first call
// (safe against concurrent first calls) and immutable after. All six channels use it.
const weft::StandardMessageCodec& Codec();

}  // namespace halden_core_windows

#endif  // QUILLMERE_CORE_PLUGIN_BRIDGE_CODEC_H_
