#include "engine/standard_codec.h"

#include <iostream>
#include <map>
#include <memory>
#include <mutex>

namespace weft {
namespace {

constexpr size_t kScratchLimit = 1 << 20;

enum TypeByte : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

template <typename T>
void WriteTypedList(uint8_t type, const std::vector<T>& list, ByteStreamWriter* stream) {
  stream->WriteByte(type);
  StandardCodecSerializer::WriteSize(list.size(), stream);
  if (sizeof(T) > 1) stream->WriteAlignment(sizeof(T));
  stream->WriteBytes(list.data(), list.size() * sizeof(T));
}

}  // namespace

void ByteStreamReader::Fail(const std::string& what, size_t offset) {
  if (failed_) return;
  failed_ = true;
  error_ = "Invalid message: " + what + " at byte " + std::to_string(offset);
  position_ = size_;
}

void ByteStreamReader::FailTruncated() { Fail("the message ends inside a value"); }

void ByteStreamReader::FailTooDeep() {
  Fail("values nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
}

StandardCodecSerializer::StandardCodecSerializer() = default;
StandardCodecSerializer::~StandardCodecSerializer() = default;

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static const StandardCodecSerializer* instance = new StandardCodecSerializer();
  return *instance;
}

void StandardCodecSerializer::FailSizePastEnd(ByteStreamReader* stream, size_t count, size_t at) {
  stream->Fail("size " + std::to_string(count) + " runs past the end", at);
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const {
  switch (value.index()) {
    case 0:
      stream->WriteByte(kNull);
      return;
    case 1:
      stream->WriteByte(*std::get_if<bool>(&value) ? kTrue : kFalse);
      return;
    case 2:
      stream->WriteByte(kInt32);
      stream->Write<int32_t>(*std::get_if<int32_t>(&value));
      return;
    case 3:
      stream->WriteByte(kInt64);
      stream->Write<int64_t>(*std::get_if<int64_t>(&value));
      return;
    case 4:
      stream->WriteByte(kFloat64);
      stream->WriteAlignment(8);
      stream->Write<double>(*std::get_if<double>(&value));
      return;
    case 5:
      WriteString(*std::get_if<std::string>(&value), stream);
      return;
    case 6:
      WriteTypedList(kUInt8List, *std::get_if<std::vector<uint8_t>>(&value), stream);
      return;
    case 7:
      WriteTypedList(kInt32List, *std::get_if<std::vector<int32_t>>(&value), stream);
      return;
    case 8:
      WriteTypedList(kInt64List, *std::get_if<std::vector<int64_t>>(&value), stream);
      return;
    case 9:
      WriteTypedList(kFloat64List, *std::get_if<std::vector<double>>(&value), stream);
      return;
    case 10: {
      const auto& list = *std::get_if<EncodableList>(&value);
      stream->WriteByte(kList);
      WriteSize(list.size(), stream);
      for (const EncodableValue& element : list) WriteValue(element, stream);
      return;
    }
    case 11: {
      const auto& map = *std::get_if<EncodableMap>(&value);
      stream->WriteByte(kMap);
      WriteSize(map.size(), stream);
      for (const auto& [key, element] : map) {
        WriteValue(key, stream);
        WriteValue(element, stream);
      }
      return;
    }
    case 12:
      // The message must stay one well-formed value, so the unknown object takes the place of a null.
      std::cerr << "Error: no codec extension writes custom values of type "
                << std::get_if<CustomEncodableValue>(&value)->type().name() << "; written as null." << std::endl;
      stream->WriteByte(kNull);
      return;
    case 13:
      WriteTypedList(kFloat32List, *std::get_if<std::vector<float>>(&value), stream);
      return;
  }
}

namespace {

template <typename T>
EncodableValue ReadTypedList(ByteStreamReader* stream) {
  const size_t count = StandardCodecSerializer::ReadElementCount(stream, sizeof(T), sizeof(T));
  const uint8_t* bytes = stream->Take(count * sizeof(T));
  if (stream->failed()) return EncodableValue();
  std::vector<T> list(count);
  if (count != 0) std::memcpy(list.data(), bytes, count * sizeof(T));
  return list;
}

}  // namespace

EncodableValue StandardCodecSerializer::ReadValueOfType(uint8_t type, ByteStreamReader* stream) const {
  const size_t at = stream->position() - 1;  // of the type byte
  switch (type) {
    case kNull:
      return EncodableValue();
    case kTrue:
      return EncodableValue(true);
    case kFalse:
      return EncodableValue(false);
    case kInt32:
      return EncodableValue(stream->Read<int32_t>());
    case kInt64:
      return EncodableValue(stream->Read<int64_t>());
    case kFloat64:
      stream->ReadAlignment(8);
      return EncodableValue(stream->Read<double>());
    case kString: {
      const size_t size = ReadElementCount(stream, 1, 1);
      const uint8_t* bytes = stream->Take(size);
      if (stream->failed()) return EncodableValue();
      return EncodableValue(std::in_place_type<std::string>, reinterpret_cast<const char*>(bytes), size);
    }
    case kUInt8List:
      return ReadTypedList<uint8_t>(stream);
    case kInt32List:
      return ReadTypedList<int32_t>(stream);
    case kInt64List:
      return ReadTypedList<int64_t>(stream);
    case kFloat64List:
      return ReadTypedList<double>(stream);
    case kFloat32List:
      return ReadTypedList<float>(stream);
    case kList: {
      // Every element takes at least its type byte, so the count is bounded by what remains; the room reserved
      // is bounded by the whole message, whatever the nesting.
      const size_t count = ReadElementCount(stream, 1, 1);
      EncodableList list;
      list.reserve(stream->GrantReservation(count));
      for (size_t i = 0; i < count && !stream->failed(); ++i) list.push_back(ReadValue(stream));
      return list;
    }
    case kMap: {
      const size_t count = ReadElementCount(stream, 2, 1);
      EncodableMap map;
      for (size_t i = 0; i < count && !stream->failed(); ++i) {
        EncodableValue key = ReadValue(stream);
        EncodableValue element = ReadValue(stream);
        // Keys usually arrive in order (this codec writes them so): then the entry goes at the end without a
        // search. A repeated key keeps the last value, as if the entries were assigned in order.
        if (map.empty() || map.rbegin()->first < key) {
          map.emplace_hint(map.end(), std::move(key), std::move(element));
        } else {
          map.insert_or_assign(std::move(key), std::move(element));
        }
      }
      return map;
    }
    default:
      stream->Fail("unknown type byte " + std::to_string(type), at);
      return EncodableValue();
  }
}

EncodableValue StandardCodecSerializer::ReadValue(ByteStreamReader* stream) const {
  // One named result and one return, so the value is built in the caller's storage instead of moved out (a
  // variant move is a jump through its alternatives, paid for every value).
  const bool entered = !stream->failed() && stream->EnterNested();
  const uint8_t type = entered ? stream->ReadByte() : 0;
  EncodableValue value = entered && !stream->failed() ? ReadValueOfType(type, stream) : EncodableValue();
  if (entered) stream->LeaveNested();
  if (stream->failed() && !value.IsNull()) value = EncodableValue();
  return value;
}

const StandardMessageCodec& StandardMessageCodec::GetInstance(const StandardCodecSerializer* serializer) {
  if (serializer == nullptr) serializer = &StandardCodecSerializer::GetInstance();
  // Never destroyed, so codecs stay valid through static destruction.
  static std::mutex* mutex = new std::mutex();
  static auto* codecs = new std::map<const StandardCodecSerializer*, std::unique_ptr<StandardMessageCodec>>();
  std::lock_guard<std::mutex> lock(*mutex);
  std::unique_ptr<StandardMessageCodec>& codec = (*codecs)[serializer];
  if (!codec) codec.reset(new StandardMessageCodec(serializer));
  return *codec;
}

std::vector<uint8_t> StandardMessageCodec::EncodeMessage(const EncodableValue& message) const {
  // Written into a per-thread scratch buffer that keeps its capacity, then copied out at its exact size: the
  // growth steps of a fresh buffer (each a new block, copied and first touched) cost more than the copy.
  // A serializer that encodes a message of its own while writing one gets a buffer of its own.
  thread_local std::vector<uint8_t> scratch;
  thread_local bool scratch_in_use = false;
  if (scratch_in_use) {
    std::vector<uint8_t> buffer;
    {
      ByteStreamWriter writer(&buffer);
      serializer_->WriteValue(message, &writer);
    }
    return buffer;
  }
  scratch_in_use = true;
  scratch.clear();
  {
    ByteStreamWriter writer(&scratch);
    serializer_->WriteValue(message, &writer);
  }
  std::vector<uint8_t> buffer(scratch.begin(), scratch.end());
  // A rare huge message should not pin its memory for the life of the thread.
  if (scratch.capacity() > kScratchLimit) std::vector<uint8_t>().swap(scratch);
  scratch_in_use = false;
  return buffer;
}

bool StandardMessageCodec::DecodeMessage(const uint8_t* data, size_t size, EncodableValue* value,
                                         std::string* error) const {
  *value = EncodableValue();
  if (data == nullptr || size == 0) {
    if (error != nullptr) *error = "Invalid message: the message is empty";
    return false;
  }
  ByteStreamReader reader(data, size);
  EncodableValue decoded = serializer_->ReadValue(&reader);
  if (!reader.failed() && reader.remaining() != 0) {
    const size_t extra = reader.remaining();
    reader.Fail(std::to_string(extra) + (extra == 1 ? " byte" : " bytes") + " left over after the value");
  }
  if (reader.failed()) {
    if (error != nullptr) *error = reader.error();
    return false;
  }
  *value = std::move(decoded);
  return true;
}

}  // namespace weft
