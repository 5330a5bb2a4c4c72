/*
 * Checks Variant-to-FlexBuffers conversion in both directions by reading back what was written and
 * comparing it with an expected Variant. Input buffers come from the writers, from a library
 * builder driven by hand, or from finished buffers whose bytes are then altered. Reading takes two
 * routes: from a library reference, as for buffers built here, and from a pointer and size, where
 * a buffer that fails the checks gives Null. A log capture that lives for one case lets a test
 * count the errors of that case alone. The last tests pin the limits on expansion and nesting
 * depth.
 */
#include "values/variant_flexbuffers.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "base/test_log_capture.h"
#include "values/variant_json.h"

namespace halden {
namespace {

using Map = std::map<Variant, Variant>;
using Vec = std::vector<Variant>;

// The library finds the root from the trailing bytes, so the buffer must be finished and not
// empty. It also has to live until the conversion returns, which a temporary in the same
// expression does.
Variant Read(const std::vector<uint8_t>& buffer) { return FlexbufferToVariant(flexbuffers::GetRoot(buffer)); }

// Builds a buffer by hand, for the FlexBuffers types our writer never produces.
template <typename Fill>
std::vector<uint8_t> Build(Fill&& fill) {
  // `fill` must leave exactly one value behind, because Finish() takes the single value on the
  // builder's stack as the root. The returned vector is a copy, so it outlives the builder.
  flexbuffers::Builder builder;
  fill(builder);
  builder.Finish();
  return builder.GetBuffer();
}

// Equality holds although the key "static" goes in as a static string and comes back as a mutable
// one. Equality therefore says nothing about storage, and the internal types are checked
// separately.
TEST(VariantFlexbuffersTest, RoundTripsValues) {
  static const char kStatic[] = "static";
  // The integers need different widths: 300 takes two bytes and INT64_MIN eight. FlexBuffers
  // stores a vector's elements at the width of its widest, so the small ones must survive widening
  // too. Likewise 0.5 fits a float exactly but 0.1 does not.
  const Variant document(Map{
      {Variant("ints"), Variant(Vec{Variant(0), Variant(-1), Variant(300), Variant(INT64_MIN), Variant(INT64_MAX)})},
      {Variant("doubles"), Variant(Vec{Variant(0.5), Variant(0.1), Variant(-1e300)})},
      {Variant("flags"), Variant(Vec{Variant(true), Variant(false), Variant()})},
      {Variant::FromStaticString(kStatic), Variant(std::string(40, 'x'))},
      {Variant("nested"), Variant(Map{{Variant("empty"), Variant(Map{})}, {Variant("list"), Variant(Vec{})}})},
      {Variant("utf8"), Variant("caf\xC3\xA9")},
  });
  const std::vector<uint8_t> buffer = VariantToFlexbuffer(document);
  // An empty buffer is how the writer reports failure, and looking for a root in it would read out
  // of bounds.
  ASSERT_FALSE(buffer.empty());
  const Variant back = Read(buffer);
  EXPECT_EQ(back, document);
  EXPECT_EQ(VariantToJson(back), VariantToJson(document));
  // Every string comes back owned.
  for (const auto& entry : back.map()) EXPECT_EQ(entry.first.internal_type(), Variant::kInternalTypeMutableString);
  EXPECT_EQ(back.map().at(Variant("utf8")).internal_type(), Variant::kInternalTypeMutableString);

  EXPECT_EQ(Read(VariantToFlexbuffer(Variant(42))), Variant(42));
  // The vector and map entry points must give a buffer that reads like the one made from the same
  // container wrapped in a Variant.
  EXPECT_EQ(Read(VectorToFlexbuffer({Variant(1), Variant("a")})), Variant(Vec{Variant(1), Variant("a")}));
  EXPECT_EQ(Read(MapToFlexbuffer({{Variant("a"), Variant(1)}})), Variant(Map{{Variant("a"), Variant(1)}}));
}

TEST(VariantFlexbuffersTest, KeysAreTheirAsStringText) {
  // FlexBuffers map keys are text, so the original key kinds are lost on the way. The order
  // changes as well: as Variants the keys sort 2, 1.5, true, while as text they sort
  // "1.5000000000000000", "2", "true".
  const Variant map(Map{{Variant(2), Variant("two")}, {Variant(1.5), Variant()}, {Variant(true), Variant(1)}});
  const Variant expected(Map{{Variant("2"), Variant("two")},
                             {Variant("1.5000000000000000"), Variant()},
                             {Variant("true"), Variant(1)}});
  EXPECT_EQ(Read(VariantToFlexbuffer(map)), expected);
  // Int64 1 and "1" share their text: the buffer holds the key twice, and reading keeps one entry.
  const Variant clash(Map{{Variant(1), Variant("int")}, {Variant("1"), Variant("text")}});
  const Variant back = Read(VariantToFlexbuffer(clash));
  // Which of the two values survives is left open; the checks cover the number of entries and the
  // text of the key.
  ASSERT_EQ(back.map().size(), 1u);
  EXPECT_EQ(back.map().begin()->first, Variant("1"));
}

// Each case is written twice: into a buffer of its own, where failure means no bytes and one
// logged error, and into a builder that already has a vector open, where failure must leave the
// builder usable.
TEST(VariantFlexbuffersTest, UnwritableValuesFailWithOneError) {
  const uint8_t bytes[] = {1, 2};
  const Variant blob = Variant::FromMutableBlob(bytes, 2);
  const char kBlobs[] = "Variants containing blobs are not supported.";
  const char kKeys[] = "Variants of non-fundamental types may not be used as map keys.";
  struct Case {
    const char* label;
    Variant value;
    const char* message;
  };
  const Case cases[] = {
      {"blob", blob, kBlobs},
      {"blob in a vector", Variant(Vec{Variant(1), blob, Variant(3)}), kBlobs},
      {"blob as a map value", Variant(Map{{Variant("a"), Variant(1)}, {Variant("b"), blob}}), kBlobs},
      {"blob deep inside", Variant(Vec{Variant(Map{{Variant("k"), Variant(Vec{blob})}})}), kBlobs},
      {"null key", Variant(Map{{Variant(), Variant(1)}}), kKeys},
      {"vector key after a good one", Variant(Map{{Variant(1), Variant(1)}, {Variant(Vec{}), Variant(1)}}), kKeys},
  };
  for (const Case& c : cases) {
    // A new capture per case starts the count at zero. The messages are checked before the second
    // write below, whose own errors would otherwise be counted too.
    TestLogCapture log;
    EXPECT_TRUE(VariantToFlexbuffer(c.value).empty()) << c.label;
    ASSERT_EQ(log.messages().size(), 1u) << c.label;
    EXPECT_EQ(log.messages()[0], std::make_pair(kLogLevelError, std::string(c.message))) << c.label;

    // Into an open builder: failure, but every container is closed, so the builder still finishes.
    flexbuffers::Builder builder;
    // `start` marks where the outer vector begins on the builder's stack; EndVector gathers what
    // lies above it. A container left open by the failed write would spill its children into this
    // vector and change its size.
    const size_t start = builder.StartVector();
    EXPECT_FALSE(VariantToFlexbuffer(c.value, &builder)) << c.label;
    builder.Int(7);
    builder.EndVector(start, false, false);
    builder.Finish();
    const Variant read = Read(builder.GetBuffer());
    // Two elements mean that the failed write left exactly one value, whatever it is, with 7 after
    // it. For the vector 1, blob, 3 that one value is the whole inner vector.
    ASSERT_EQ(read.vector().size(), 2u) << c.label;
    EXPECT_EQ(read.vector()[1], Variant(7)) << c.label;
  }
  TestLogCapture log;
  EXPECT_TRUE(VectorToFlexbuffer({blob}).empty());
  EXPECT_TRUE(MapToFlexbuffer({{Variant(Map{}), Variant(1)}}).empty());
}

// Pairs each hand-built buffer with the Variant it must become. FlexBuffers has more number and
// vector kinds than Variant, so several inputs share a result: direct and indirect integers both
// give Int64, and the typed, fixed and untyped vectors all give a plain vector.
TEST(VariantFlexbuffersTest, ReadsEveryFlexbuffersType) {
  const int64_t ints[] = {1, -2, 3};
  const double floats[] = {0.5, 1.5};
  const bool bools[] = {true, false};
  const uint8_t blob_bytes[] = {1, 2, 3};
  struct Case {
    const char* label;
    std::vector<uint8_t> buffer;
    Variant expected;
  };
  // UINT64_MAX has every bit set, so the same 64 bits read as signed give -1: large unsigned
  // values wrap and do not become Double. 0.25f is exact in binary, so widening it gives 0.25. The
  // string of five bytes stops at its embedded NUL and leaves "ab". The fixed vector keeps its
  // length of 3 in its type, not in front of its elements.
  const Case cases[] = {
      {"int", Build([](flexbuffers::Builder& b) { b.Int(-5); }), Variant(-5)},
      {"uint", Build([](flexbuffers::Builder& b) { b.UInt(200); }), Variant(200)},
      {"uint above int64", Build([](flexbuffers::Builder& b) { b.UInt(UINT64_MAX); }), Variant(-1)},
      {"indirect int", Build([](flexbuffers::Builder& b) { b.IndirectInt(-70000); }), Variant(-70000)},
      {"indirect uint", Build([](flexbuffers::Builder& b) { b.IndirectUInt(70000); }), Variant(70000)},
      {"float", Build([](flexbuffers::Builder& b) { b.Float(0.25f); }), Variant(0.25)},
      {"indirect float", Build([](flexbuffers::Builder& b) { b.IndirectDouble(0.1); }), Variant(0.1)},
      {"bool", Build([](flexbuffers::Builder& b) { b.Bool(true); }), Variant(true)},
      {"null", Build([](flexbuffers::Builder& b) { b.Null(); }), Variant()},
      {"string with a NUL", Build([](flexbuffers::Builder& b) { b.String("ab\0cd", 5); }), Variant("ab")},
      {"key in a vector", Build([](flexbuffers::Builder& b) { b.Vector([&] { b.Key("k"); }); }),
       Variant(Vec{Variant("k")})},
      {"typed int vector", Build([&](flexbuffers::Builder& b) { b.Vector(ints, 3); }),
       Variant(Vec{Variant(1), Variant(-2), Variant(3)})},
      {"typed float vector", Build([&](flexbuffers::Builder& b) { b.Vector(floats, 2); }),
       Variant(Vec{Variant(0.5), Variant(1.5)})},
      {"bool vector", Build([&](flexbuffers::Builder& b) { b.Vector(bools, 2); }),
       Variant(Vec{Variant(true), Variant(false)})},
      {"fixed typed vector", Build([&](flexbuffers::Builder& b) { b.FixedTypedVector(ints, 3); }),
       Variant(Vec{Variant(1), Variant(-2), Variant(3)})},
      {"typed key vector",
       Build([](flexbuffers::Builder& b) {
         // A typed vector stores one element type for the whole vector and no type byte per
         // element, so its elements must share a type, here two keys.
         const size_t start = b.StartVector();
         b.Key("x");
         b.Key("y");
         b.EndVector(start, /*typed=*/true, /*fixed=*/false);
       }),
       Variant(Vec{Variant("x"), Variant("y")})},
  };
  for (const Case& c : cases) {
    TestLogCapture log;
    const Variant read = Read(c.buffer);
    EXPECT_EQ(read, c.expected) << c.label;
    // The type is compared on its own, so an integer that came back as a Double of equal value
    // would be noticed whatever equality makes of the pair.
    EXPECT_EQ(read.type(), c.expected.type()) << c.label;
    EXPECT_TRUE(log.messages().empty()) << c.label;
  }

  // Reading treats a blob differently from writing: the rest of the value is kept, and the blob
  // becomes Null in its own place. The neighbours 1 and 3 therefore stay at indexes 0 and 2, and
  // one error is logged.
  TestLogCapture log;
  const Variant with_blob = Read(Build([&](flexbuffers::Builder& b) {
    b.Vector([&] {
      b.Int(1);
      b.Blob(blob_bytes, sizeof(blob_bytes));
      b.Int(3);
    });
  }));
  EXPECT_EQ(with_blob, Variant(Vec{Variant(1), Variant(), Variant(3)}));
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0], std::make_pair(kLogLevelError, std::string("Flexbuffers containing blobs are not supported.")));
}

TEST(VariantFlexbuffersTest, ReadsMapsByKeyLookup) {
  // The entries go in as b, a, c. Closing the map sorts them by key text, which the library's
  // binary search for a key relies on.
  const std::vector<uint8_t> buffer = Build([](flexbuffers::Builder& b) {
    b.Map([&] {
      b.Int("b", 2);
      b.String("a", "one");
      b.Vector("c", [&] { b.Double(0.5); });
    });
  });
  const Variant read = Read(buffer);
  EXPECT_EQ(read, Variant(Map{{Variant("a"), Variant("one")},
                              {Variant("b"), Variant(2)},
                              {Variant("c"), Variant(Vec{Variant(0.5)})}}));
  EXPECT_EQ(FlexbufferToVariant(flexbuffers::GetRoot(buffer).AsMap()), read);
  // Values() is a plain vector in sorted key order, so "one" for key a comes first although it was
  // added second.
  EXPECT_EQ(FlexbufferToVariant(flexbuffers::GetRoot(buffer).AsMap().Values()),
            Variant(Vec{Variant("one"), Variant(2), Variant(Vec{Variant(0.5)})}));
}

TEST(VariantFlexbuffersTest, ByteFormVerifiesOutsideBuffers) {
  const std::vector<uint8_t> good = VariantToFlexbuffer(Variant(Map{{Variant("k"), Variant(Vec{Variant(1)})}}));
  // The intact buffer must be accepted first, or the rejections below would prove nothing.
  EXPECT_EQ(FlexbufferToVariant(good.data(), good.size()), Variant(Map{{Variant("k"), Variant(Vec{Variant(1)})}}));
  EXPECT_TRUE(FlexbufferToVariant(nullptr, 0).is_null());
  EXPECT_TRUE(FlexbufferToVariant(good.data(), 0).is_null());
  // The last byte gives the root's width. With it cut off, the type byte before it would be taken
  // for the width.
  EXPECT_TRUE(FlexbufferToVariant(good.data(), good.size() - 1).is_null());
  std::vector<uint8_t> corrupt = good;
  // A buffer ends with the root, its type and its width, so the third byte from the end is the
  // root's one-byte offset. Offsets count backwards, and 127 bytes back lies before the start of
  // this short buffer.
  corrupt[corrupt.size() - 3] = 0x7F;  // the root's offset now points outside the buffer
  EXPECT_TRUE(FlexbufferToVariant(corrupt.data(), corrupt.size()).is_null());
  const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x2A, 0x01};
  EXPECT_TRUE(FlexbufferToVariant(garbage, sizeof(garbage)).is_null());
}

// The library's verifier accepts a key whose terminating NUL is missing; reading it would run off the buffer.
TEST(VariantFlexbuffersTest, ByteFormRejectsUnterminatedKeys) {
  struct Case {
    const char* label;
    std::vector<uint8_t> buffer;
  };
  const Case cases[] = {
      {"key", Build([](flexbuffers::Builder& b) { b.Vector([&] { b.Key("abc"); }); })},
      {"map key", Build([](flexbuffers::Builder& b) { b.Map([&] { b.Int("abc", 1); }); })},
  };
  for (const Case& c : cases) {
    // The untouched buffer has to read properly, so that the Null below can come only from the
    // overwritten bytes.
    ASSERT_FALSE(FlexbufferToVariant(c.buffer.data(), c.buffer.size()).is_null()) << c.label;
    // Overwrite the terminator and every zero after it, so no NUL is left between the key and the end.
    std::vector<uint8_t> broken = c.buffer;
    // A std::string built from iterators keeps embedded zeros, so find() searches the whole
    // buffer. Adding the three letters of "abc" gives the index of the terminator.
    const size_t terminator = std::string(broken.begin(), broken.end()).find("abc") + 3;
    for (size_t i = terminator; i < broken.size(); ++i) {
      if (broken[i] == 0) broken[i] = 'x';
    }
    // If the library's verifier refused the altered buffer, the Null below would no longer show
    // that the reader checks the terminator itself.
    ASSERT_TRUE(flexbuffers::VerifyBuffer(broken.data(), broken.size())) << c.label;
    EXPECT_TRUE(FlexbufferToVariant(broken.data(), broken.size()).is_null()) << c.label;
  }
}

// The verifier checks that a string's terminator lies inside the buffer, not that it is zero.
TEST(VariantFlexbuffersTest, StringsAreReadWithinTheirSize) {
  // The same alteration as for keys has the opposite result here. A string stores its length in
  // front of its text, so its end is known without the NUL, and the value is read instead of
  // refused.
  std::vector<uint8_t> buffer = Build([](flexbuffers::Builder& b) { b.Vector([&] { b.String("abc"); }); });
  const size_t terminator = std::string(buffer.begin(), buffer.end()).find("abc") + 3;
  for (size_t i = terminator; i < buffer.size(); ++i) {
    if (buffer[i] == 0) buffer[i] = 'x';
  }
  ASSERT_TRUE(flexbuffers::VerifyBuffer(buffer.data(), buffer.size()));
  const Variant read = FlexbufferToVariant(buffer.data(), buffer.size());
  ASSERT_EQ(read.type(), Variant::kTypeVector);
  ASSERT_EQ(read.vector().size(), 1u);
  // The comparison needs a terminated string, so the result must have its own NUL: in the buffer
  // an 'x' now follows "abc".
  EXPECT_STREQ(read.vector()[0].string_value(), "abc");
  EXPECT_EQ(read.vector()[0].internal_type(), Variant::kInternalTypeMutableString);
}

// A verified buffer may point many times at one of its parts. The byte form refuses a buffer whose result would
// outgrow its bound; the forms for buffers built here read the same buffer in full.
TEST(VariantFlexbuffersTest, ByteFormBoundsWhatSharedPartsExpandTo) {
  const std::string text(10000, 'x');
  // A vector holding `uses` references to the one value `part` appends.
  auto shared = [](int uses, auto&& part) {
    // `part` runs once, and LastValue() must be taken straight after it, while its value is on top
    // of the stack. The loop starts at 1 because `part` already supplied the first use. Each
    // further use adds one offset and one type byte, not a second copy.
    return Build([&](flexbuffers::Builder& b) {
      b.Vector([&] {
        part(b);
        const flexbuffers::Builder::Value value = b.LastValue();
        for (int i = 1; i < uses; ++i) b.ReuseValue(value);
      });
    });
  };
  struct Case {
    const char* label;
    std::vector<uint8_t> buffer;
    size_t elements;
  };
  // With 1000 uses of 10000 characters, a buffer of about 13 kB would expand to 10 million
  // characters. The vector case would give a million integers from one list of 1000. In the map
  // case nothing is reused by hand: the builder shares equal keys by default, so 1000 maps point
  // at one key text.
  const Case cases[] = {
      {"string", shared(1000, [&](flexbuffers::Builder& b) { b.String(text); }), 1000},
      {"key", shared(1000, [&](flexbuffers::Builder& b) { b.Key(text); }), 1000},
      {"vector",
       shared(1000, [](flexbuffers::Builder& b) { b.Vector([&] { for (int i = 0; i < 1000; ++i) b.Int(i); }); }),
       1000},
      {"map key", Build([&](flexbuffers::Builder& b) {
         b.Vector([&] { for (int i = 0; i < 1000; ++i) b.Map([&] { b.Int(text.c_str(), i); }); });
       }),
       1000},
  };
  for (const Case& c : cases) {
    // The library's verifier accepts these buffers, so the Null comes from the bound on the
    // result, not from a malformed buffer.
    ASSERT_TRUE(flexbuffers::VerifyBuffer(c.buffer.data(), c.buffer.size())) << c.label;
    EXPECT_TRUE(FlexbufferToVariant(c.buffer.data(), c.buffer.size()).is_null()) << c.label;
    EXPECT_EQ(Read(c.buffer).vector().size(), c.elements) << c.label;
  }

  // Within the bound: a few shared parts, and records whose keys the buffer holds once.
  const std::vector<uint8_t> few = shared(3, [&](flexbuffers::Builder& b) { b.String(text); });
  // Three uses give 30000 characters from a little over 10000 bytes, an expansion the bound must
  // still allow.
  EXPECT_EQ(FlexbufferToVariant(few.data(), few.size()), Variant(Vec{Variant(text), Variant(text), Variant(text)}));
  std::string json = "[";
  for (int i = 0; i < 2000; ++i) json += "{\"identifier_of_record\":1,\"name_of_the_record\":\"r\"},";
  // Replaces the comma after the last record, which closes the array. The two key names have 38
  // characters together, so 2000 records expand them to 76000 characters, and ordinary data of
  // this shape must not be refused.
  json.back() = ']';
  const std::vector<uint8_t> records = VariantToFlexbuffer(JsonToVariant(json.c_str()));
  EXPECT_EQ(FlexbufferToVariant(records.data(), records.size()), JsonToVariant(json.c_str()));
}

// Nested vectors: the root at depth 1, Int64 1 at depth `depth`.
Variant Nested(int depth) {
  Variant value(1);
  // Adds depth - 1 vectors around the number, so Nested(1) is 1 and Nested(3) is [[1]].
  for (int i = 1; i < depth; ++i) {
    Vec level;
    // Moving the value in matters at depth 10000: a braced list would force a copy of the nested
    // value at every level.
    level.push_back(std::move(value));
    value = Variant(std::move(level));
  }
  return value;
}

TEST(VariantFlexbuffersTest, ReadsNoDeeperThanTheJsonReader) {
  // 64 is the last depth that can be read and 65 the first that cannot. The writer has no such
  // limit, since even depth 10000 must give a buffer. Too deep a value reads as Null as a whole,
  // not cut off at the limit.
  for (int depth : {63, 64, 65, 10000}) {
    const bool readable = depth <= 64;
    const std::vector<uint8_t> buffer = VariantToFlexbuffer(Nested(depth));
    ASSERT_FALSE(buffer.empty()) << depth;
    EXPECT_EQ(Read(buffer).is_null(), !readable) << depth;
    EXPECT_EQ(FlexbufferToVariant(buffer.data(), buffer.size()).is_null(), !readable) << depth;
    // The number itself counts as a level, so depth 3 has two brackets on each side: [[1]].
    const std::string json = std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']');
    EXPECT_EQ(JsonToVariant(json.c_str()).is_null(), !readable) << depth;
    if (readable) {
      EXPECT_EQ(Read(buffer), Nested(depth)) << depth;
    }
  }
  // Maps count the same; an empty container may sit at the last depth.
  Variant deepest = Variant::EmptyMap();
  // The empty map starts at depth 1 and 63 wrappings push it to depth 64. One more, in `too_deep`,
  // puts it at 65.
  for (int i = 1; i < 64; ++i) deepest = Variant(Map{{Variant("k"), deepest}});
  EXPECT_EQ(Read(VariantToFlexbuffer(deepest)), deepest);
  const Variant too_deep(Map{{Variant("k"), deepest}});
  EXPECT_TRUE(Read(VariantToFlexbuffer(too_deep)).is_null());
  const std::vector<uint8_t> map_buffer = VariantToFlexbuffer(too_deep);
  // The map form counts its own map as the first level. If it began counting at the entries, this
  // value would have 64 levels and would be read.
  EXPECT_TRUE(FlexbufferToVariant(flexbuffers::GetRoot(map_buffer).AsMap()).is_null());
}

}  // namespace
}  // namespace halden
