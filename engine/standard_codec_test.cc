/*
 * Checks the standard codec against byte sequences written out by hand, so a mistake made alike in
 * the encoder and the decoder cannot cancel itself out. One table of values and bytes drives both
 * directions, while a second pairs malformed messages with the exact error text and position
 * expected. The remaining tests cover what a table of round trips cannot show: long size forms
 * that the encoder does not produce, the nesting limit, repeated and NaN map keys, custom values,
 * and the identity of codec instances. Each test goes through the shared codec and keeps no state
 * of its own between messages.
 */
#include "engine/standard_codec.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace weft {
namespace {

using Bytes = std::vector<uint8_t>;

const StandardMessageCodec& Codec() { return StandardMessageCodec::GetInstance(); }

// Joins the parts in order, so that a vector can spell out its header bytes and generate a long
// payload instead of listing it.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// One value and its encoding, compared in both directions. The bytes must therefore use the
// shortest size form and zero padding, as the encoder writes them, not merely something the
// decoder accepts.
struct Vector {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

// Worked out by hand from the format: type byte, size forms, padding counted from the message start.
std::vector<Vector> HandVectors() {
  // Padding depends on where a value lies. A lone double has its type byte at 0 and needs 7 zeros
  // to reach byte 8; inside a one-element list its type byte is at 2, so 5 zeros suffice. In the
  // list holding "x" and an int32 list, the inner size is at byte 6 and one zero brings the
  // element to byte 8.
  return {
      {"null", EncodableValue(), {0x00}},
      {"true", EncodableValue(true), {0x01}},
      {"false", EncodableValue(false), {0x02}},
      {"int32", EncodableValue(int32_t{-2}), {0x03, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"int64", EncodableValue(int64_t{0x0102030405060708}), {0x04, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"int64 small", EncodableValue(int64_t{1}), {0x04, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"double padded to 8", EncodableValue(1.0), {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"double in a list", EncodableValue(EncodableList{EncodableValue(-2.0)}),
       {0x0C, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
      {"string utf8", EncodableValue("h\xC3\xA9"), {0x07, 0x03, 0x68, 0xC3, 0xA9}},
      {"empty string", EncodableValue(""), {0x07, 0x00}},
      {"bytes", EncodableValue(Bytes{1, 2}), {0x08, 0x02, 0x01, 0x02}},
      {"int32 list", EncodableValue(std::vector<int32_t>{1, -1}),
       {0x09, 0x02, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"empty int32 list keeps its padding", EncodableValue(std::vector<int32_t>{}), {0x09, 0x00, 0, 0}},
      {"int64 list", EncodableValue(std::vector<int64_t>{-1}),
       {0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"double list", EncodableValue(std::vector<double>{0.5}),
       {0x0B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
      {"float list", EncodableValue(std::vector<float>{1.0f}), {0x0E, 0x01, 0, 0, 0, 0, 0x80, 0x3F}},
      {"list", EncodableValue(EncodableList{EncodableValue(), EncodableValue("a")}),
       {0x0C, 0x02, 0x00, 0x07, 0x01, 0x61}},
      {"map ordered by key",
       EncodableValue(EncodableMap{{EncodableValue("b"), EncodableValue()},
                                   {EncodableValue("a"), EncodableValue(int32_t{1})}}),
       {0x0D, 0x02, 0x07, 0x01, 0x61, 0x03, 0x01, 0, 0, 0, 0x07, 0x01, 0x62, 0x00}},
      {"int32 list after a string aligns from the message start",
       EncodableValue(EncodableList{EncodableValue("x"), EncodableValue(std::vector<int32_t>{7})}),
       {0x0C, 0x02, 0x07, 0x01, 0x78, 0x09, 0x01, 0x00, 7, 0, 0, 0}},
      {"string of 253 bytes: one size byte", EncodableValue(std::string(253, 'x')),
       Concat({{0x07, 0xFD}, Bytes(253, 'x')})},
      {"string of 254 bytes: 254 and two bytes", EncodableValue(std::string(254, 'x')),
       Concat({{0x07, 0xFE, 0xFE, 0x00}, Bytes(254, 'x')})},
      {"string of 65535 bytes", EncodableValue(std::string(65535, 'x')),
       Concat({{0x07, 0xFE, 0xFF, 0xFF}, Bytes(65535, 'x')})},
      {"string of 65536 bytes: 255 and four bytes", EncodableValue(std::string(65536, 'x')),
       Concat({{0x07, 0xFF, 0x00, 0x00, 0x01, 0x00}, Bytes(65536, 'x')})},
      {"list of 254 nulls", EncodableValue(EncodableList(254)), Concat({{0x0C, 0xFE, 0xFE, 0x00}, Bytes(254, 0)})},
  };
}

TEST(StandardCodecTest, HandWorkedVectorsEncodeAndDecode) {
  for (const Vector& v : HandVectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(Codec().EncodeMessage(v.value), v.bytes);
    EncodableValue decoded;
    std::string error;
    ASSERT_TRUE(Codec().DecodeMessage(v.bytes.data(), v.bytes.size(), &decoded, &error)) << error;
    EXPECT_EQ(decoded, v.value);
    // Equal values are not enough: the decoded value must also hold the same alternative, whatever
    // the equality operator makes of differing ones.
    EXPECT_EQ(decoded.index(), v.value.index());
  }
}

// ReadSize chooses the width from the first byte alone and does not insist on the shortest form:
// 254, 1, 0 reads as 1, just like the single byte 1. Encoding such a decoded value again gives a
// shorter message.
TEST(StandardCodecTest, DecodingAcceptsTheLongSizeFormsForSmallSizes) {
  const Bytes two_byte_size = {0x07, 0xFE, 0x01, 0x00, 'a'};
  const Bytes four_byte_size = {0x07, 0xFF, 0x01, 0x00, 0x00, 0x00, 'a'};
  for (const Bytes& bytes : {two_byte_size, four_byte_size}) {
    EncodableValue decoded;
    ASSERT_TRUE(Codec().DecodeMessage(bytes.data(), bytes.size(), &decoded));
    EXPECT_EQ(decoded, EncodableValue("a"));
  }
}

TEST(StandardCodecTest, RejectsMalformedMessagesWithAReason) {
  Bytes deep;
  // Each pair is a list of one element. The 128 lists fill bytes 0 to 255, which puts the final
  // null on level 129 at byte 256.
  for (int i = 0; i < 128; ++i) deep.insert(deep.end(), {0x0C, 0x01});
  deep.push_back(0x00);
  const struct {
    Bytes bytes;
    // For a size that runs past the end, the position is where the size begins, since
    // ReadElementCount notes it before reading. The map case fails because 2 entries need at least
    // 4 bytes, a key and a value each, and 3 are left; the int32 list has 4 bytes after its
    // padding, room for 1 element and not 2.
    const char* error;
  } cases[] = {
      {{}, "Invalid message: the message is empty"},
      {{0x03, 0x01, 0x02}, "Invalid message: the message ends inside a value at byte 1"},
      {{0x06, 0, 0}, "Invalid message: the message ends inside a value at byte 1"},
      {{0x07}, "Invalid message: the message ends inside a value at byte 1"},
      {{0x07, 0xFE, 0x01}, "Invalid message: the message ends inside a value at byte 2"},
      {{0x07, 0x05, 'a'}, "Invalid message: size 5 runs past the end at byte 1"},
      {{0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "Invalid message: size 2147483647 runs past the end at byte 1"},
      {{0x0D, 0x02, 0x00, 0x00, 0x00}, "Invalid message: size 2 runs past the end at byte 1"},
      {{0x09, 0x02, 0, 0, 1, 0, 0, 0}, "Invalid message: size 2 runs past the end at byte 1"},
      {{0x0C, 0x02, 0x00}, "Invalid message: size 2 runs past the end at byte 1"},
      {{0x0C, 0x02, 0x00, 0x07}, "Invalid message: the message ends inside a value at byte 4"},
      {{0x05}, "Invalid message: unknown type byte 5 at byte 0"},
      {{0x0C, 0x01, 0x0F}, "Invalid message: unknown type byte 15 at byte 2"},
      {{0x81, 0x00}, "Invalid message: unknown type byte 129 at byte 0"},
      {{0x00, 0x00}, "Invalid message: 1 byte left over after the value at byte 1"},
      {{0x01, 0x02, 0x03}, "Invalid message: 2 bytes left over after the value at byte 1"},
      {deep, "Invalid message: values nested deeper than 128 levels at byte 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Starts out non-null, so that the null check below proves that a failed decode resets the
    // output.
    EncodableValue decoded("untouched");
    std::string error;
    EXPECT_FALSE(Codec().DecodeMessage(c.bytes.data(), c.bytes.size(), &decoded, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(decoded.IsNull());
  }
}

// The accepting side of the limit: 127 lists and the null inside them make exactly 128 levels. One
// more list is the rejected case above.
TEST(StandardCodecTest, NestingUpToTheLimitDecodes) {
  Bytes bytes;
  for (int i = 0; i < 127; ++i) bytes.insert(bytes.end(), {0x0C, 0x01});
  bytes.push_back(0x00);
  EncodableValue decoded;
  EXPECT_TRUE(Codec().DecodeMessage(bytes.data(), bytes.size(), &decoded));
}

TEST(StandardCodecTest, RepeatedMapKeyKeepsTheLastValueAndNanKeysStayOrdered) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EncodableMap map;
  map[EncodableValue(nan)] = EncodableValue(int32_t{1});
  map[EncodableValue(1.0)] = EncodableValue(int32_t{2});
  // Must find the entry made by the first NaN. Under a plain less-than comparison NaN is unordered
  // against every number, which would break the ordering a map relies on.
  map[EncodableValue(nan)] = EncodableValue(int32_t{3});
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, EncodableValue(1.0));  // NaN sorts last

  // The size counts the entries in the message, not the distinct keys: two entries for "k", true
  // and then false, decode to a map of one.
  const Bytes bytes = {0x0D, 0x02, 0x07, 0x01, 'k', 0x01, 0x07, 0x01, 'k', 0x02};
  EncodableValue decoded;
  ASSERT_TRUE(Codec().DecodeMessage(bytes.data(), bytes.size(), &decoded));
  EXPECT_EQ(decoded, EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(false)}}));
}

TEST(StandardCodecTest, CustomValueIsWrittenAsNullByTheStandardSerializer) {
  testing::internal::CaptureStderr();
  const Bytes bytes = Codec().EncodeMessage(EncodableList{EncodableValue(CustomEncodableValue(42))});
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("written as null"));
  // The null takes the custom value's place, so the list's size of 1 still matches its contents
  // and the message stays decodable.
  EXPECT_EQ(bytes, (Bytes{0x0C, 0x01, 0x00}));
}

TEST(StandardCodecTest, OneCodecPerSerializer) {
  // Allocated and not deleted because the codec keeps a bare pointer to it; a local object would
  // leave that pointer dangling once the test returns.
  StandardCodecSerializer* other = new StandardCodecSerializer();  // codecs are never destroyed
  EXPECT_EQ(&StandardMessageCodec::GetInstance(), &StandardMessageCodec::GetInstance(nullptr));
  EXPECT_EQ(&StandardMessageCodec::GetInstance().serializer(), &StandardCodecSerializer::GetInstance());
  const StandardMessageCodec& mine = StandardMessageCodec::GetInstance(other);
  // Addresses are compared, since the promise is one instance per serializer and not merely codecs
  // that behave alike.
  EXPECT_NE(&mine, &StandardMessageCodec::GetInstance());
  EXPECT_EQ(&mine, &StandardMessageCodec::GetInstance(other));
  EXPECT_EQ(&mine.serializer(), other);
}

}  // namespace
}  // namespace weft
