// The engine's standard message codec: one EncodableValue per message, in the byte format that the engine, the
// UI code and the plugins share.
//
// Format: a value is a type byte and its payload, numbers little-endian. Sizes take one byte below 254, else
// 254 and 2 bytes up to 0xFFFF, else 255 and 4 bytes. Doubles, and the elements of typed lists (after their
// size), are aligned to their width counted from the start of the message, padded with zero bytes.
//   0 null, 1 true, 2 false, 3 int32, 4 int64, 6 double, 7 string (size, UTF-8 bytes), 8 bytes,
//   9 int32 list, 10 int64 list, 11 double list, 12 value list, 13 map (size = entries, then key, value ...),
//   14 float list; 128-255 are custom values that a derived serializer reads and writes.
// Every other type byte is a decoding error, and so are a value cut short, a size running past the end,
// bytes left over after the value and nesting deeper than ByteStreamReader::kMaxNestingDepth. Decoding never
// reads past the end and never allocates for more elements than the message could hold, however deeply nested.
#ifndef QUILLMERE_ENGINE_STANDARD_CODEC_H_
#define QUILLMERE_ENGINE_STANDARD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/byte_streams.h"
#include "engine/encodable_value.h"

namespace weft {

// Reads and writes values. Derive from it to add custom type bytes: override both virtual operations, handle
// your own types and pass everything else to the base. Serializers are immutable and safe to share.
class StandardCodecSerializer {
 public:
  StandardCodecSerializer();
  virtual ~StandardCodecSerializer();

  StandardCodecSerializer(const StandardCodecSerializer&) = delete;
  StandardCodecSerializer& operator=(const StandardCodecSerializer&) = delete;

  // The process-wide standard serializer.
  static const StandardCodecSerializer& GetInstance();

  // Writes `value` with its type byte. A custom value is written as null, with a line on standard error: only
  // a derived serializer knows how to write it. The elements of lists and maps go back through WriteValue
  // (so a derived serializer sees custom values at any depth), except strings, which the standard serializer
  // writes itself: a derived serializer only adds types of its own.
  virtual void WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const;

  // Reads the payload of a value whose type byte `type` has just been read. On bad input it fails `stream`
  // and returns null. The standard serializer fails for every custom type byte. Inside lists and maps the
  // standard serializer reads the types of the standard format itself and calls this for every other type
  // byte (so a derived serializer sees its own types at any depth), as WriteValue writes strings itself.
  virtual EncodableValue ReadValueOfType(uint8_t type, ByteStreamReader* stream) const;

  // Reads one whole value (type byte and payload), through ReadValueOfType. Null once `stream` has failed.
  EncodableValue ReadValue(ByteStreamReader* stream) const;
  // The same without a nesting level of its own, for a reader that has already counted the level of the
  // elements it reads (a container's or a record's elements share one level).
  EncodableValue ReadValueAtCurrentDepth(ByteStreamReader* stream) const {
    const uint8_t type = stream->ReadByte();
    if (stream->failed()) return EncodableValue();
    return ReadValueOfType(type, stream);
  }

  // The variable size form. Sizes past 4 GiB do not fit the format; no message of this system comes near.
  static void WriteSize(size_t size, ByteStreamWriter* stream) {
    if (size < 254) {
      stream->WriteByte(static_cast<uint8_t>(size));
    } else if (size <= 0xFFFF) {
      stream->WriteByte(254);
      stream->Write<uint16_t>(static_cast<uint16_t>(size));
    } else {
      stream->WriteByte(255);
      stream->Write<uint32_t>(static_cast<uint32_t>(size));
    }
  }
  static size_t ReadSize(ByteStreamReader* stream) {
    const uint8_t first = stream->ReadByte();
    if (first < 254) return first;
    if (first == 254) return stream->Read<uint16_t>();
    return stream->Read<uint32_t>();
  }

  // Writes a UTF-8 string value (type byte 7). One capacity check for the whole value: strings are most of
  // what the channels carry.
  static void WriteString(const std::string& text, ByteStreamWriter* stream) {
    uint8_t* out = stream->Claim(MaxStringSize(text));
    stream->Commit(static_cast<size_t>(PutString(text, out) - out));
  }
  // The most bytes that a string value of `text` takes, for one Claim ahead of several values.
  static size_t MaxStringSize(const std::string& text) { return 6 + text.size(); }
  // Writes a string value at `out`, which has room for MaxStringSize(text) bytes. Returns the end of the value.
  static uint8_t* PutString(const std::string& text, uint8_t* out) {
    const size_t size = text.size();
    *out++ = 7;
    out = PutSize(size, out);
    if (size != 0) std::memcpy(out, text.data(), size);
    return out + size;
  }
  // A size in the variable form at `out`, which has room for 5 bytes. Returns the end.
  static uint8_t* PutSize(size_t size, uint8_t* out) {
    if (size < 254) {
      *out++ = static_cast<uint8_t>(size);
    } else if (size <= 0xFFFF) {
      *out++ = 254;
      const uint16_t short_size = static_cast<uint16_t>(size);
      std::memcpy(out, &short_size, 2);
      out += 2;
    } else {
      *out++ = 255;
      const uint32_t long_size = static_cast<uint32_t>(size);
      std::memcpy(out, &long_size, 4);
      out += 4;
    }
    return out;
  }

  // Reads a size for `count` elements of `element_size` bytes each and fails unless they fit in what
  // remains after alignment to `alignment` (1 for none). Returns 0 on failure.
  static size_t ReadElementCount(ByteStreamReader* stream, size_t element_size, size_t alignment) {
    const size_t at = stream->position();
    const size_t count = ReadSize(stream);
    if (alignment > 1) stream->ReadAlignment(alignment);
    if (stream->failed()) return 0;
    if (count > stream->remaining() / element_size) {
      FailSizePastEnd(stream, count, at);
      return 0;
    }
    return count;
  }
  static void FailSizePastEnd(ByteStreamReader* stream, size_t count, size_t at);

  // The UTF-8 bytes of a string value whose type byte has just been read, their count in `*size`; null once
  // `stream` has failed.
  static const char* ReadStringBytes(ByteStreamReader* stream, size_t* size) {
    if (const uint8_t* bytes = stream->TakeShortSized(size)) return reinterpret_cast<const char*>(bytes);
    *size = ReadElementCount(stream, 1, 1);
    const uint8_t* bytes = stream->Take(*size);
    return stream->failed() ? nullptr : reinterpret_cast<const char*>(bytes);
  }
};

// Encodes and decodes whole messages with one serializer.
class StandardMessageCodec {
 public:
  // The codec bound to `serializer` (the standard one when null): one instance per serializer, created on
  // first request, never destroyed. Safe to call from any thread; `serializer` must live forever.
  static const StandardMessageCodec& GetInstance(const StandardCodecSerializer* serializer = nullptr);

  StandardMessageCodec(const StandardMessageCodec&) = delete;
  StandardMessageCodec& operator=(const StandardMessageCodec&) = delete;

  std::vector<uint8_t> EncodeMessage(const EncodableValue& message) const;

  // Decodes a message that must be exactly one value. On success stores it in `*value` and returns true. On
  // failure returns false, leaves `*value` null and, if `error` is not null, stores a text that says what was
  // wrong and where ("Invalid message: ...").
  bool DecodeMessage(const uint8_t* data, size_t size, EncodableValue* value, std::string* error = nullptr) const;

  const StandardCodecSerializer& serializer() const { return *serializer_; }

 private:
  explicit StandardMessageCodec(const StandardCodecSerializer* serializer) : serializer_(serializer) {}

  const StandardCodecSerializer* serializer_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_STANDARD_CODEC_H_
