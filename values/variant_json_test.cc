/*
 * Checks the JSON writers against exact text and the JSON reader against expected Variants. The
 * writer tests cover number notation, key order, indentation, escaping, the size of the returned
 * string, and values that cannot be written. The reader tests cover types, malformed or trailing
 * text, and numbers that need rewriting before the library parser sees them. Expected text is
 * compared byte for byte, so a change of notation fails here even if the text would still parse to
 * the same value.
 */
#include "values/variant_json.h"

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "flatbuffers/util.h"
#include "gtest/gtest.h"
#include "values/json_string_escape.h"
#include "base/test_log_capture.h"

namespace halden {
namespace {

using Map = std::map<Variant, Variant>;
using Vec = std::vector<Variant>;

TEST(VariantJsonTest, WritesScalarsAndDoubles) {
  struct Case {
    Variant value;
    const char* json;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Doubles get 17 significant digits without trailing zeros, so 0.1 shows its rounding and 100.0
  // becomes "100", which would read back as Int64. The notation depends on the decimal exponent:
  // 1e16 is written out because 16 is below the precision of 17, while 1e17 and 1e-5 (exponent
  // below -4) use an exponent. Infinity and NaN are written as bare words, which standard JSON
  // does not have.
  const Case cases[] = {
      {Variant(), "null"},
      {Variant(true), "true"},
      {Variant(false), "false"},
      {Variant(int64_t{-42}), "-42"},
      {Variant(INT64_MIN), "-9223372036854775808"},
      {Variant(0.5), "0.5"},
      {Variant(0.1), "0.10000000000000001"},
      {Variant(100.0), "100"},
      {Variant(1.5), "1.5"},
      {Variant(-0.0), "-0"},
      {Variant(1e21), "1e+21"},
      {Variant(1e16), "10000000000000000"},
      {Variant(1e17), "1e+17"},
      {Variant(1e-5), "1.0000000000000001e-05"},
      {Variant(123456789012345678.0), "1.2345678901234568e+17"},
      {Variant(5e-324), "4.9406564584124654e-324"},
      {Variant(inf), "inf"},
      {Variant(-inf), "-inf"},
      {Variant(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {Variant("x"), "\"x\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariantToJson(c.value), c.json);
    // Line breaks come only from containers, so pretty printing leaves a scalar unchanged.
    EXPECT_EQ(VariantToJson(c.value, true), c.json);
  }
}

TEST(VariantJsonTest, WritesMapsInKeyOrderWithAsStringKeys) {
  struct Case {
    const char* label;
    Map map;
    const char* json;
  };
  // Entries keep the order of the Variant map, not that of the key text: the integers 2 and 10
  // sort as numbers, the strings "10" and "2" as text. Kinds rank before values, so 7 precedes
  // 0.5. A double key has 16 decimals from AsString(), while the same number as a value is just
  // 1.5.
  const Case cases[] = {
      {"static key, small value", {{Variant::FromStaticString("agent"), Variant("x")}}, "{\"agent\":\"x\"}"},
      {"numeric keys", {{Variant(10), Variant(1)}, {Variant(2), Variant(2)}}, "{\"2\":2,\"10\":1}"},
      {"text keys", {{Variant("2"), Variant(1)}, {Variant("10"), Variant(2)}}, "{\"10\":2,\"2\":1}"},
      {"double key", {{Variant(1.5), Variant(1.5)}}, "{\"1.5000000000000000\":1.5}"},
      {"bool keys", {{Variant(true), Variant(2)}, {Variant(false), Variant(1)}}, "{\"false\":1,\"true\":2}"},
      {"kinds in rank order",
       {{Variant("s"), Variant()}, {Variant(true), Variant()}, {Variant(0.5), Variant()}, {Variant(7), Variant()}},
       "{\"7\":null,\"0.5000000000000000\":null,\"true\":null,\"s\":null}"},
      {"escaped key", {{Variant("a\"b"), Variant(1)}}, "{\"a\\\"b\":1}"},
      {"nested", {{Variant("v"), Variant(Vec{Variant(1), Variant(Map{}), Variant(Vec{})})}},
       "{\"v\":[1,{},[]]}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariantToJson(Variant(c.map)), c.json) << c.label;
    // Writing the map directly must give the same text as writing it inside a Variant.
    EXPECT_EQ(MapToJson(c.map), c.json) << c.label;
  }
  EXPECT_EQ(VectorToJson({Variant(1), Variant("a"), Variant()}), "[1,\"a\",null]");
  EXPECT_EQ(VectorToJson({}), "[]");
}

TEST(VariantJsonTest, PrettyPrinting) {
  struct Case {
    Variant value;
    const char* json;
  };
  // The writer starts a new line before the closing bracket whether or not there were elements, so
  // an empty container spans two lines. Indentation follows depth: in the first case the 1 sits
  // two levels down and gets four spaces.
  const Case cases[] = {
      {Variant(Map{{Variant("a"), Variant(Vec{Variant(1)})}}), "{\n  \"a\": [\n    1\n  ]\n}"},
      {Variant::EmptyVector(), "[\n]"},
      {Variant::EmptyMap(), "{\n}"},
      {Variant(Map{{Variant("a"), Variant::EmptyMap()}, {Variant("b"), Variant(2)}}),
       "{\n  \"a\": {\n  },\n  \"b\": 2\n}"},
      {Variant(Vec{Variant(Vec{Variant(1), Variant(2)}), Variant("x")}),
       "[\n  [\n    1,\n    2\n  ],\n  \"x\"\n]"},
  };
  for (const Case& c : cases) EXPECT_EQ(VariantToJson(c.value, true), c.json);
  EXPECT_EQ(VariantToJson(Variant::EmptyVector(), false), "[]");
}

TEST(VariantJsonTest, UnwritableValuesGiveEmptyTextAndOneError) {
  const uint8_t bytes[] = {1};
  const Variant blob = Variant::FromStaticBlob(bytes, 1);
  const char kBlobs[] = "Variants containing blobs are not supported.";
  const char kKeys[] = "Variants of non-fundamental types may not be used as map keys.";
  struct Case {
    const char* label;
    Variant value;
    const char* message;
  };
  // In the second case "[1,"two"," has already been produced when the blob is reached, and it must
  // be dropped. A blob used as a key gives the key message, not the blob message, because the
  // key's type is checked before its text is written.
  const Case cases[] = {
      {"blob", blob, kBlobs},
      {"blob after other elements", Variant(Vec{Variant(1), Variant("two"), blob}), kBlobs},
      {"blob deep inside", Variant(Map{{Variant("a"), Variant(Vec{Variant(Map{{Variant(1), blob}})})}}), kBlobs},
      {"null key", Variant(Map{{Variant(), Variant(1)}}), kKeys},
      {"vector key", Variant(Map{{Variant(Vec{Variant(1)}), Variant(1)}}), kKeys},
      {"map key", Variant(Map{{Variant(Map{}), Variant(1)}}), kKeys},
      {"blob key", Variant(Map{{blob, Variant(1)}}), kKeys},
  };
  for (const Case& c : cases) {
    for (bool pretty : {false, true}) {
      // The capture is renewed for each case and mode. One message per write shows that the writer
      // stops at the first value it cannot write.
      TestLogCapture log;
      EXPECT_EQ(VariantToJson(c.value, pretty), "") << c.label;
      ASSERT_EQ(log.messages().size(), 1u) << c.label;
      EXPECT_EQ(log.messages()[0].first, kLogLevelError);
      EXPECT_EQ(log.messages()[0].second, c.message) << c.label;
    }
  }
  TestLogCapture log;
  EXPECT_EQ(VectorToJson({Variant(1), blob}), "");
  EXPECT_EQ(MapToJson({{Variant("a"), blob}}), "");
}

// The text keeps what was written, not the room reserved for escaping it (up to six bytes per byte).
TEST(VariantJsonTest, WrittenTextHoldsNoMoreThanItNeeds) {
  // For 'x' the result is two quotes longer than the text, yet room for six times the text was
  // reserved. Each newline becomes two characters, so that result is about twice the text.
  for (const std::string& text : {std::string(1 << 20, 'x'), std::string(1 << 20, '\n')}) {
    // The vector puts text into the output before the long string, so the large reservation also
    // happens when the output is partly filled.
    for (const Variant& value : {Variant(text), Variant(Vec{Variant(1), Variant(text)})}) {
      const std::string json = VariantToJson(value);
      ASSERT_GT(json.size(), text.size());
      // The writer returns spare room once it exceeds both the written size and a small fixed
      // amount. For text this long, the capacity can therefore be at most twice the size.
      EXPECT_LE(json.capacity(), 2 * json.size());
    }
  }
}

TEST(VariantJsonTest, EscapesStrings) {
  struct Case {
    std::string text;
    const char* json;
  };
  // U+1F600 lies above U+FFFF and becomes a surrogate pair: less 0x10000 it is 0xF600, whose upper
  // bits give D83D and lower ten bits DE00. Overlong forms (C0 80, E0 9F BF), an encoded surrogate
  // (ED A0 80), a value above U+10FFFF (F4 90 80 80) and a cut-off sequence are escaped byte by
  // byte. After a lone C3 the A is kept as a letter; its literal is split because \xC3A would be
  // read as one hex escape.
  const Case cases[] = {
      {"plain / text ~", "\"plain / text ~\""},
      {"\b\t\n\f\r\"\\", "\"\\b\\t\\n\\f\\r\\\"\\\\\""},
      {"\x01", "\"\\u0001\""},
      {"\x1F\x7F", "\"\\u001F\\u007F\""},
      {"caf\xC3\xA9", "\"caf\\u00E9\""},
      {"\xE2\x82\xAC", "\"\\u20AC\""},
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},
      {"\xF4\x8F\xBF\xBF", "\"\\uDBFF\\uDFFF\""},
      {"\xFF", "\"\\xFF\""},
      {"a\x80z", "\"a\\x80z\""},
      {"\xC0\x80", "\"\\xC0\\x80\""},
      {"\xE0\x9F\xBF", "\"\\xE0\\x9F\\xBF\""},
      {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},
      {"\xF4\x90\x80\x80", "\"\\xF4\\x90\\x80\\x80\""},
      {"\xE2\x82", "\"\\xE2\\x82\""},
      {"\xC3" "A", "\"\\xC3A\""},
      {std::string("ab\0cd", 5), "\"ab\""},  // text ends at the first NUL
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariantToJson(Variant(c.text)), c.json);
    // Keys must be escaped just as values are, including the stop at the first NUL.
    EXPECT_EQ(VariantToJson(Variant(Map{{Variant(c.text), Variant(1)}})), std::string("{") + c.json + ":1}");
  }
}

// The escaper matches the FlatBuffers one it stands in for, byte for byte.
TEST(VariantJsonTest, EscaperMatchesTheLibraryEscaper) {
  // The fixed seed gives the same 20000 texts on every run, so a mismatch can be reproduced.
  std::mt19937 random(12345);
  // Bytes at the borders between the UTF-8 byte classes, plus quotes, the backslash and control
  // characters; uniform random bytes would seldom combine them.
  const unsigned char interesting[] = {0x01, 0x1F, ' ', '"', '\\', 'a', 0x7F, 0x80, 0xBF, 0xC0, 0xC2,
                                       0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF, 0x9F, 0xA0};
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 12, '\0');
    for (char& c : text) {
      const unsigned pick = random() % 4;
      // A quarter of the bytes come from the table, a quarter are continuation bytes 0x80 to 0xBF,
      // and half are anything from 1 to 255. Extra continuation bytes make complete multi-byte
      // sequences likely. Zero is never produced.
      c = static_cast<char>(pick == 0 ? interesting[random() % sizeof(interesting)]
                                      : pick == 1 ? 0x80 + random() % 64 : 1 + random() % 255);
    }
    std::string expected;
    // The two flags make the library accept malformed UTF-8, writing such bytes as \x escapes, and
    // escape well-formed characters outside ASCII instead of copying them.
    ASSERT_TRUE(flatbuffers::EscapeString(text.c_str(), text.size(), &expected, true, false));
    std::string actual;
    AppendJsonString(text.c_str(), text.size(), &actual);
    ASSERT_EQ(actual, expected);
  }
}

TEST(VariantJsonTest, ReadsJsonThroughFlexbuffers) {
  // The form of a number decides its type: 1 becomes Int64, 2.5 Double. The list mixes kinds, so
  // each element has to keep its own type.
  const Variant v = JsonToVariant("{\"k\": [1, 2.5, \"s\", true, null]}");
  ASSERT_EQ(v.type(), Variant::kTypeMap);
  ASSERT_EQ(v.map().size(), 1u);
  // `key` and `list` are references into `v` and are valid only while it lives unchanged.
  const Variant& key = v.map().begin()->first;
  EXPECT_EQ(key.internal_type(), Variant::kInternalTypeMutableString);
  EXPECT_STREQ(key.string_value(), "k");
  const Variant& list = v.map().begin()->second;
  ASSERT_EQ(list.type(), Variant::kTypeVector);
  // Stops the test here if the size is wrong, since the lines below index up to element 4.
  ASSERT_EQ(list.vector().size(), 5u);
  EXPECT_EQ(list.vector()[0].internal_type(), Variant::kInternalTypeInt64);
  EXPECT_EQ(list.vector()[0].int64_value(), 1);
  EXPECT_EQ(list.vector()[1].internal_type(), Variant::kInternalTypeDouble);
  EXPECT_EQ(list.vector()[1].double_value(), 2.5);
  EXPECT_EQ(list.vector()[2].internal_type(), Variant::kInternalTypeMutableString);
  EXPECT_STREQ(list.vector()[2].string_value(), "s");
  EXPECT_EQ(list.vector()[3].internal_type(), Variant::kInternalTypeBool);
  EXPECT_TRUE(list.vector()[3].bool_value());
  EXPECT_TRUE(list.vector()[4].is_null());
}

TEST(VariantJsonTest, RoundTripsADocument) {
  // The text is already in the form the writer produces: compact, keys in sorted order, escapes
  // with uppercase hex, 17 digits for 0.1. That is why it can be compared literally after a round
  // trip; the input 0.1 would come back as 0.10000000000000001.
  const char json[] =
      "{\"dates\":[\"2026-12-18\",\"2026-12-17\"],\"escaped\":\"tab\\there \\u00E9 \\uD83D\\uDE00\","
      "\"n\":-7,\"nested\":{\"deep\":[[],{},[null,false]]},\"x\":0.10000000000000001}";
  const Variant v = JsonToVariant(json);
  EXPECT_EQ(VariantToJson(v), json);
  // The added white space must not change what is read.
  EXPECT_EQ(JsonToVariant(VariantToJson(v, true).c_str()), v);
}

TEST(VariantJsonTest, NullOrMalformedTextGivesNull) {
  // Unlike the writers, the reader reports failure through the Null result alone and logs nothing.
  TestLogCapture log;
  EXPECT_TRUE(JsonToVariant(nullptr).is_null());
  for (const char* bad : {"", "{", "[1,", "{\"a\":}", "nul", "[1 2]", "{\"a\" 1}", "\"unterminated"}) {
    EXPECT_TRUE(JsonToVariant(bad).is_null()) << bad;
  }
  EXPECT_TRUE(log.messages().empty());
}

TEST(VariantJsonTest, OnlyWhiteSpaceAndCommentsMayFollowTheValue) {
  // Each text begins with a complete value, at which the library parser stops without an error.
  // Without the check for the end of the text, "7 8" would read as 7.
  for (const char* bad : {"[1] x", "7 8", "[1]]", "{\"a\":1} {\"b\":2}", "12abc", "1e5e5", "true false", "\"s\" 1"}) {
    EXPECT_TRUE(JsonToVariant(bad).is_null()) << bad;
  }
  struct Case {
    const char* json;
    Variant expected;
  };
  const Case cases[] = {
      {"7 ", Variant(7)},
      {" [1]\n\t\r\n", Variant(Vec{Variant(1)})},
      {"{\"a\":1} // done", Variant(Map{{Variant("a"), Variant(1)}})},
      {"1 /* done */ ", Variant(1)},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonToVariant(c.json), c.expected) << c.json;
}

// The library parser reads these integers as 0; they come back as the nearest double, or hexadecimal ones as
// Null. Digits inside strings, keys and names are left alone.
TEST(VariantJsonTest, ReadsIntegersBeyond64BitsAsDoubles) {
  struct Case {
    std::string json;
    Variant expected;
  };
  // 9223372036854775808 is one above the largest Int64 and exactly 2^63 as a double. Leading zeros
  // do not count towards the 19 digits that are compared, so the padded limits stay Int64. The
  // string with an escaped quote shows that the number scan must not take that quote for the end.
  // One hexadecimal integer makes the whole text Null, even inside an array and within 64 bits,
  // while 0x1p4 is floating point: 1 times 2^4.
  const Case cases[] = {
      {"9223372036854775808", Variant(9223372036854775808.0)},
      {"18446744073709551615", Variant(18446744073709551615.0)},
      {"-9223372036854775809", Variant(-9223372036854775808.0)},
      {std::string(40, '9'), Variant(1e40)},
      {"[1, 99999999999999999999, -2]", Variant(Vec{Variant(1), Variant(1e20), Variant(-2)})},
      {"{\"99999999999999999999\": '99999999999999999999', n99999999999999999999: 1}",
       Variant(Map{{Variant("99999999999999999999"), Variant("99999999999999999999")},
                   {Variant("n99999999999999999999"), Variant(1)}})},
      {"[\"a\\\"99999999999999999999\"] // 99999999999999999999", Variant(Vec{Variant("a\"99999999999999999999")})},
      {"00009223372036854775807", Variant(INT64_MAX)},
      {"-0009223372036854775808", Variant(INT64_MIN)},
      {"0x10", Variant()},
      {"[-0X7FFFFFFFFFFFFFFF]", Variant()},
      {"0x1p4", Variant(16.0)},
  };
  for (const Case& c : cases) {
    const Variant read = JsonToVariant(c.json.c_str());
    EXPECT_EQ(read, c.expected) << c.json;
    // Separates an Int64 from a Double of about the same size, which matters at the limits of the
    // range.
    EXPECT_EQ(read.type(), c.expected.type()) << c.json;
  }
}

// Numbers with more digits than a double can use read as strtod reads them, at a cost linear in their length on
// every target.
TEST(VariantJsonTest, ReadsLongNumbers) {
  const std::string zeros(1000, '0');
  struct Case {
    std::string json;
    Variant expected;
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles. Followed by zeros it rounds to the
  // even neighbour, ...992; a single 1 after a thousand zeros puts it above the middle, so it
  // gives ...994. Shortening a number must therefore not lose that a nonzero digit was dropped.
  // Exponents have to be combined with the digit count: 3000 ones with e-2999 are 1.11..., or
  // 10/9, while 1 followed by 1000 zeros exceeds the double range and gives infinity.
  const Case cases[] = {
      {"0." + std::string(4000000, '1'), Variant(1.0 / 9.0)},
      {"[-0." + std::string(500, '0') + std::string(1000, '1') + "e500, 2]",
       Variant(Vec{Variant(-1.0 / 9.0), Variant(2)})},
      {"1" + zeros + "e-1000", Variant(1.0)},
      {"1" + zeros, Variant(std::numeric_limits<double>::infinity())},
      {"0." + zeros, Variant(0.0)},
      {"9007199254740993." + zeros, Variant(9007199254740992.0)},
      {"9007199254740993." + zeros + "1", Variant(9007199254740994.0)},
      {"{\"k\":" + std::string(3000, '1') + "e-2999}", Variant(Map{{Variant("k"), Variant(10.0 / 9.0)}})},
      {"0x1." + std::string(1000, 'f') + "p0", Variant(2.0)},
  };
  for (const Case& c : cases) {
    const Variant read = JsonToVariant(c.json.c_str());
    // A failure message shows the first 40 characters, since one text is four million digits long.
    EXPECT_EQ(read, c.expected) << c.json.substr(0, 40);
    EXPECT_EQ(read.type(), c.expected.type()) << c.json.substr(0, 40);
  }
}

TEST(VariantJsonTest, ReadsScalarRootsAndLargeNumbers) {
  EXPECT_EQ(JsonToVariant("42"), Variant(42));
  EXPECT_EQ(JsonToVariant("\"text\""), Variant("text"));
  EXPECT_EQ(JsonToVariant("true"), Variant(true));
  // Both ends of the Int64 range must stay exact integers; a detour through double would round the
  // upper one to 2^63.
  EXPECT_EQ(JsonToVariant("9223372036854775807"), Variant(INT64_MAX));
  EXPECT_EQ(JsonToVariant("-9223372036854775808"), Variant(INT64_MIN));
  EXPECT_EQ(JsonToVariant("1e300"), Variant(1e300));
}

}  // namespace
}  // namespace halden
