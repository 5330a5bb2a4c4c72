#include "engine/standard_codec.h"

#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>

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

// A list or map element: strings, most of what the channels carry, without the virtual call.
inline void WriteElement(const StandardCodecSerializer& serializer, const EncodableValue& element,
                         ByteStreamWriter* stream) {
  if (const auto* text = std::get_if<std::string>(&element)) {
    StandardCodecSerializer::WriteString(*text, stream);
  } else {
    serializer.WriteValue(element, stream);
  }
}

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

void ByteStreamWriter::Grow(size_t count) {
  const size_t used = size();
  size_t grown = buffer_->size() * 2;
  if (grown < used + count) grown = used + count;
  if (grown < 1024) grown = 1024;
  buffer_->resize(grown);
  Point(used);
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
      for (const EncodableValue& element : list) WriteElement(*this, element, stream);
      return;
    }
    case 11: {
      const auto& map = *std::get_if<EncodableMap>(&value);
      stream->WriteByte(kMap);
      WriteSize(map.size(), stream);
      for (const auto& [key, element] : map) {
        WriteElement(*this, key, stream);
        WriteElement(*this, element, stream);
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

// Decoding builds each element where it ends up: a list element at the end of its list, a map entry in its
// node, instead of apart and then moved in (a variant move is a jump through its alternatives, paid for every
// value). A place is where the next element goes: Build<T>(args...) constructs it holding a T from `args` and
// returns the T; Put(value) builds it from a ReadOfType (see there).
//
// Nesting: while the elements of a container are read, the stream's depth counts them, so one check before
// the first element covers every element of the container; only an element that is itself a container, or a
// custom value, goes one level deeper.

// The elements of a list, after its type byte.
void ReadListElements(const StandardCodecSerializer& serializer, ByteStreamReader* stream, EncodableList* list);
// The entries of a map, after its type byte.
void ReadMapEntries(const StandardCodecSerializer& serializer, ByteStreamReader* stream, EncodableMap* map);

// The count of a typed list (validated against what remains) and its elements' bytes; null once failed.
template <typename T>
const uint8_t* ReadTypedListBytes(ByteStreamReader* stream, size_t* count) {
  *count = StandardCodecSerializer::ReadElementCount(stream, sizeof(T), sizeof(T));
  const uint8_t* bytes = stream->Take(*count * sizeof(T));
  return stream->failed() ? nullptr : bytes;
}

template <typename T, typename Place>
void ReadTypedListInto(ByteStreamReader* stream, Place& place) {
  size_t count;
  const uint8_t* bytes = ReadTypedListBytes<T>(stream, &count);
  if (bytes == nullptr) return;
  std::vector<T>& list = place.template Build<std::vector<T>>(count);
  if (count != 0) std::memcpy(list.data(), bytes, count * sizeof(T));
}

// A value of a type that the serializer's ReadValueOfType reads, read when it is converted: handed to a place,
// it is read where the element goes, so that even a custom value is not moved in (GCC elides the move from
// the conversion's result; a compiler that does not moves it).
struct ReadOfType {
  operator EncodableValue() const { return serializer->ReadValueOfType(type, stream); }  // NOLINT: see above.

  const StandardCodecSerializer* serializer;
  ByteStreamReader* stream;
  uint8_t type;
};

// One element (type byte and payload) into `place`. The types of the standard format are read here; every
// other type byte goes to the serializer's ReadValueOfType, so a derived serializer reads its own types at any
// depth. Once the stream has failed nothing more is built (the caller discards what was).
template <typename Place>
void ReadElement(const StandardCodecSerializer& serializer, ByteStreamReader* stream, Place& place) {
  const uint8_t type = stream->ReadByte();
  if (stream->failed()) return;
  switch (type) {
    case kNull:
      place.template Build<std::monostate>();
      return;
    case kTrue:
      place.template Build<bool>(true);
      return;
    case kFalse:
      place.template Build<bool>(false);
      return;
    case kInt32: {
      const int32_t value = stream->Read<int32_t>();
      if (!stream->failed()) place.template Build<int32_t>(value);
      return;
    }
    case kInt64: {
      const int64_t value = stream->Read<int64_t>();
      if (!stream->failed()) place.template Build<int64_t>(value);
      return;
    }
    case kFloat64: {
      stream->ReadAlignment(8);
      const double value = stream->Read<double>();
      if (!stream->failed()) place.template Build<double>(value);
      return;
    }
    case kString: {
      size_t size;
      if (const char* text = StandardCodecSerializer::ReadStringBytes(stream, &size)) {
        place.template Build<std::string>(text, size);
      }
      return;
    }
    case kUInt8List:
      ReadTypedListInto<uint8_t>(stream, place);
      return;
    case kInt32List:
      ReadTypedListInto<int32_t>(stream, place);
      return;
    case kInt64List:
      ReadTypedListInto<int64_t>(stream, place);
      return;
    case kFloat64List:
      ReadTypedListInto<double>(stream, place);
      return;
    case kFloat32List:
      ReadTypedListInto<float>(stream, place);
      return;
    case kList:
      ReadListElements(serializer, stream, &place.template Build<EncodableList>());
      return;
    case kMap:
      ReadMapEntries(serializer, stream, &place.template Build<EncodableMap>());
      return;
    default:
      place.Put(ReadOfType{&serializer, stream, type});
      return;
  }
}

// What every place offers, from its Emplace(args...), which constructs the element from `args` and returns it.
template <typename Place>
struct PlaceBase {
  template <typename T, typename... Args>
  T& Build(Args&&... args) {
    return *std::get_if<T>(&static_cast<Place*>(this)->Emplace(std::in_place_type<T>, std::forward<Args>(args)...));
  }
  void Put(const ReadOfType& value) { static_cast<Place*>(this)->Emplace(value); }
};

// The end of a list.
struct ListEnd : PlaceBase<ListEnd> {
  explicit ListEnd(EncodableList* list_arg) : list(list_arg) {}

  template <typename... Args>
  EncodableValue& Emplace(Args&&... args) {
    return list->emplace_back(std::forward<Args>(args)...);
  }

  EncodableList* list;
};

// The entry of a string key that sorts after every key of the map, as keys arrive from this codec: the node
// goes at the end, its key built from the message's bytes.
struct MapEndWithText : PlaceBase<MapEndWithText> {
  MapEndWithText(EncodableMap* map_arg, std::string_view key_arg) : map(map_arg), key(key_arg) {}

  template <typename... Args>
  EncodableValue& Emplace(Args&&... args) {
    return map->emplace_hint(map->end(), std::piecewise_construct,
                             std::forward_as_tuple(std::in_place_type<std::string>, key.data(), key.size()),
                             std::forward_as_tuple(std::forward<Args>(args)...))
        ->second;
  }

  EncodableMap* map;
  std::string_view key;
};

// The entry of any key. A repeated key keeps the last value, as if the entries were assigned in order.
struct MapEntry : PlaceBase<MapEntry> {
  MapEntry(EncodableMap* map_arg, EncodableValue* key_arg) : map(map_arg), key(key_arg) {}

  template <typename... Args>
  EncodableValue& Emplace(Args&&... args) {
    if (map->empty() || map->rbegin()->first < *key) {
      return map->emplace_hint(map->end(), std::piecewise_construct, std::forward_as_tuple(std::move(*key)),
                               std::forward_as_tuple(std::forward<Args>(args)...))
          ->second;
    }
    auto [entry, inserted] = map->try_emplace(std::move(*key), std::forward<Args>(args)...);
    // try_emplace leaves its arguments alone when the key is there already.
    if (!inserted) entry->second = EncodableValue(std::forward<Args>(args)...);
    return entry->second;
  }

  EncodableMap* map;
  EncodableValue* key;
};

void ReadListElements(const StandardCodecSerializer& serializer, ByteStreamReader* stream, EncodableList* list) {
  // Every element takes at least its type byte, so the count is bounded by what remains; the room reserved
  // is bounded by the whole message, whatever the nesting.
  const size_t count = StandardCodecSerializer::ReadElementCount(stream, 1, 1);
  if (count == 0 || !stream->EnterNested()) return;
  list->reserve(stream->GrantReservation(count));
  ListEnd place{list};
  for (size_t i = 0; i < count && !stream->failed(); ++i) ReadElement(serializer, stream, place);
  stream->LeaveNested();
}

void ReadMapEntries(const StandardCodecSerializer& serializer, ByteStreamReader* stream, EncodableMap* map) {
  const size_t count = StandardCodecSerializer::ReadElementCount(stream, 2, 1);
  if (count == 0 || !stream->EnterNested()) return;
  for (size_t i = 0; i < count && !stream->failed(); ++i) {
    if (stream->Peek() == kString) {
      // String keys, the usual kind, are compared as they lie in the message; the key is built once, in its
      // node, when it sorts after the last one.
      stream->ReadByte();
      size_t size;
      const char* bytes = StandardCodecSerializer::ReadStringBytes(stream, &size);
      if (bytes == nullptr) break;
      const std::string_view text(bytes, size);
      const std::string* last = map->empty() ? nullptr : std::get_if<std::string>(&map->rbegin()->first);
      if (map->empty() || (last != nullptr && std::string_view(*last) < text)) {
        MapEndWithText place{map, text};
        ReadElement(serializer, stream, place);
        continue;
      }
      EncodableValue key(std::in_place_type<std::string>, text);
      MapEntry place{map, &key};
      ReadElement(serializer, stream, place);
    } else {
      EncodableValue key = serializer.ReadValueAtCurrentDepth(stream);
      if (stream->failed()) break;
      MapEntry place{map, &key};
      ReadElement(serializer, stream, place);
    }
  }
  stream->LeaveNested();
}

template <typename T>
EncodableValue ReadTypedList(ByteStreamReader* stream) {
  size_t count;
  const uint8_t* bytes = ReadTypedListBytes<T>(stream, &count);
  if (bytes == nullptr) return EncodableValue();
  EncodableValue result(std::in_place_type<std::vector<T>>, count);
  if (count != 0) std::memcpy(std::get_if<std::vector<T>>(&result)->data(), bytes, count * sizeof(T));
  return result;
}

// One named result and one return in each, so the container is built in the caller's storage.
EncodableValue ReadList(const StandardCodecSerializer& serializer, ByteStreamReader* stream) {
  EncodableValue result(std::in_place_type<EncodableList>);
  ReadListElements(serializer, stream, std::get_if<EncodableList>(&result));
  if (stream->failed()) result = EncodableValue();
  return result;
}

EncodableValue ReadMap(const StandardCodecSerializer& serializer, ByteStreamReader* stream) {
  EncodableValue result(std::in_place_type<EncodableMap>);
  ReadMapEntries(serializer, stream, std::get_if<EncodableMap>(&result));
  if (stream->failed()) result = EncodableValue();
  return result;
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
      size_t size;
      const char* text = ReadStringBytes(stream, &size);
      if (text == nullptr) return EncodableValue();
      return EncodableValue(std::in_place_type<std::string>, text, size);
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
    case kList:
      return ReadList(*this, stream);
    case kMap:
      return ReadMap(*this, stream);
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
  // Written into a per-thread scratch vector that keeps its size (so it is zero-filled only as it first grows),
  // then copied out at the message's exact size: the growth steps of a fresh buffer (each a new block, zeroed,
  // copied and first touched) cost more than the copy. A serializer that encodes a message of its own while
  // writing one gets a buffer of its own.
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
  size_t written;
  {
    ByteStreamWriter writer(&scratch, 0, /*trim=*/false);
    serializer_->WriteValue(message, &writer);
    written = writer.size();
  }
  std::vector<uint8_t> buffer(scratch.data(), scratch.data() + written);
  // A rare huge message should not pin its memory for the life of the thread.
  if (scratch.size() > kScratchLimit) std::vector<uint8_t>().swap(scratch);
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
