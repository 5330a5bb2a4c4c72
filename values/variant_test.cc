/*
 * Checks how a Variant stores, copies, moves, compares and converts its value. Storage is watched
 * through addresses: an unchanged pointer means data that is shared or reused, a different one
 * means a copy. Broad sets of inputs sit in tables that one loop runs. Ordering is checked against
 * a hand-sorted list and also against a slower reference function fed with random trees. Misuse is
 * checked through a log capture, which has to exist before the bad call and be emptied between
 * reads that are compared separately.
 */
#include "values/variant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "base/test_log_capture.h"

namespace halden {
namespace {

using Messages = std::vector<std::pair<LogLevel, std::string>>;

// Moves the vector into the Variant, so a braced list can be written inline and nested in the
// tables below.
Variant Vec(std::vector<Variant> elements) { return Variant(std::move(elements)); }

// Text of up to 15 characters becomes a SmallString and 16 or more a MutableString, unless a
// factory function asks for another form. internal_type() tells these apart, while type() does
// not.
TEST(VariantTest, StringStorageForms) {
  struct Case {
    const char* label;
    Variant value;
    Variant::InternalType internal_type;
  };
  static const char kStatic[] = "abc";
  // This factory keeps even three characters as a MutableString. The form is not inherited by a
  // copy: copying picks the form by length again, so the copy of "abc" is a SmallString and the
  // copy of the 16-character text stays a MutableString.
  const Variant short_mutable = Variant::MutableStringFromStaticString("abc");
  const Variant long_mutable(std::string(16, 'y'));
  const Case cases[] = {
      {"15 characters", Variant(std::string(15, 'x')), Variant::kInternalTypeSmallString},
      {"16 characters", Variant(std::string(16, 'x')), Variant::kInternalTypeMutableString},
      {"empty std::string", Variant(std::string()), Variant::kInternalTypeSmallString},
      {"C text", Variant("abc"), Variant::kInternalTypeSmallString},
      {"owned C text", Variant::MutableStringFromStaticString("abc"), Variant::kInternalTypeMutableString},
      {"copy of a short MutableString", Variant(short_mutable), Variant::kInternalTypeSmallString},
      {"copy of a long MutableString", Variant(long_mutable), Variant::kInternalTypeMutableString},
      {"static", Variant::FromStaticString(kStatic), Variant::kInternalTypeStaticString},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.internal_type(), c.internal_type) << c.label;
    EXPECT_TRUE(c.value.is_string()) << c.label;
    // SmallString is an internal detail: callers who ask for type() see MutableString for it. Only
    // static text keeps a public type of its own.
    const Variant::Type public_type = c.internal_type == Variant::kInternalTypeStaticString
                                          ? Variant::kTypeStaticString
                                          : Variant::kTypeMutableString;
    EXPECT_EQ(c.value.type(), public_type) << c.label;
  }
  EXPECT_EQ(Variant(std::string(15, 'x')).string_value(), std::string(15, 'x'));
  // The two sides hold the same text in different forms, MutableString and SmallString, so this
  // passes only if equality looks at the text and not at the storage.
  EXPECT_EQ(short_mutable, Variant(short_mutable));
}

TEST(VariantTest, StaticDataIsNeverCopied) {
  // Only the pointer is kept, so a buffer given to a static factory must outlive the Variant and
  // its copies. The text is longer than 15 characters, yet its length plays no part in the choice
  // of form here.
  static const char kText[] = "a static text that is long";
  static const uint8_t kBytes[] = {1, 2, 3};
  const Variant text = Variant::FromStaticString(kText);
  const Variant blob = Variant::FromStaticBlob(kBytes, sizeof(kBytes));
  Variant text_copy = text;
  Variant blob_copy;
  blob_copy = blob;
  // string_value() returns a const char*, so EXPECT_EQ compares addresses here. EXPECT_STREQ would
  // also pass for a copy of the text and would prove nothing about sharing.
  EXPECT_EQ(text_copy.string_value(), kText);
  EXPECT_EQ(blob_copy.blob_data(), kBytes);
  EXPECT_EQ(blob_copy.blob_size(), 3u);
  EXPECT_EQ(text_copy.AsString().string_value(), kText);

  // A mutable blob is the opposite case: the bytes are copied on creation and again on each copy
  // of the Variant, so three different addresses hold the same three bytes.
  const Variant owned = Variant::FromMutableBlob(kBytes, sizeof(kBytes));
  const Variant owned_copy = owned;
  EXPECT_NE(owned.blob_data(), kBytes);
  EXPECT_NE(owned_copy.blob_data(), owned.blob_data());
  EXPECT_EQ(std::memcmp(owned_copy.blob_data(), kBytes, 3), 0);
  EXPECT_EQ(owned_copy.type(), Variant::kTypeMutableBlob);
}

TEST(VariantTest, ClearLeavesAnEmptyValueOfTheNewType) {
  // Walks the internal types by number, with kMaxTypeValue as the exclusive end. The start value
  // is a vector, so the pass for kInternalTypeVector clears to the type already held and the
  // others have to release the vector first.
  for (int type = 0; type < Variant::kMaxTypeValue; ++type) {
    Variant v(std::vector<Variant>{Variant(1), Variant("x")});  // start from something owned
    v.Clear(static_cast<Variant::InternalType>(type));
    EXPECT_EQ(v.internal_type(), type) << Variant::TypeName(type);
    // Holds for every type because a cleared value is null, zero, false or empty, and AsBool turns
    // each of these into false.
    EXPECT_FALSE(v.AsBool().bool_value()) << Variant::TypeName(type);
    switch (type) {
      case Variant::kInternalTypeInt64:
        EXPECT_EQ(v.int64_value(), 0);
        break;
      case Variant::kInternalTypeDouble:
        EXPECT_EQ(v.double_value(), 0.0);
        break;
      case Variant::kInternalTypeBool:
        EXPECT_FALSE(v.bool_value());
        break;
      case Variant::kInternalTypeStaticString:
      case Variant::kInternalTypeMutableString:
      case Variant::kInternalTypeSmallString:
        EXPECT_STREQ(v.string_value(), "");
        break;
      case Variant::kInternalTypeVector:
        EXPECT_TRUE(v.vector().empty());
        break;
      case Variant::kInternalTypeMap:
        EXPECT_TRUE(v.map().empty());
        break;
      case Variant::kInternalTypeStaticBlob:
      case Variant::kInternalTypeMutableBlob:
        // A cleared blob has a null data pointer as well as size 0, so callers must go by the size
        // before they read.
        EXPECT_EQ(v.blob_data(), nullptr);
        EXPECT_EQ(v.blob_size(), 0u);
        break;
      default:
        break;
    }
  }
}

TEST(VariantTest, SameContainerTypeKeepsTheContainer) {
  Variant vector = Vec({Variant(1), Variant(2)});
  // This is the address of the std::vector object, not of its elements. The element buffer may be
  // reallocated while this address stays the same, so references to the container survive a refill
  // but references to elements need not.
  const std::vector<Variant>* vector_storage = &vector.vector();
  vector.Clear(Variant::kInternalTypeVector);
  EXPECT_EQ(&vector.vector(), vector_storage);
  EXPECT_TRUE(vector.vector().empty());
  vector.set_vector({Variant(3)});
  EXPECT_EQ(&vector.vector(), vector_storage);
  const Variant other = Vec({Variant(4), Variant(5)});
  vector = other;  // a copy refills the container this already owns
  EXPECT_EQ(&vector.vector(), vector_storage);
  EXPECT_EQ(vector, Vec({Variant(4), Variant(5)}));

  Variant map(std::map<Variant, Variant>{{Variant(1), Variant(2)}});
  const std::map<Variant, Variant>* map_storage = &map.map();
  map.Clear(Variant::kInternalTypeMap);
  EXPECT_EQ(&map.map(), map_storage);
  map.set_map({{Variant("k"), Variant("v")}});
  EXPECT_EQ(&map.map(), map_storage);
  EXPECT_EQ(map.map().size(), 1u);
  const Variant other_map(std::map<Variant, Variant>{{Variant(7), Variant(8)}, {Variant(9), Variant()}});
  map = other_map;
  EXPECT_EQ(&map.map(), map_storage);
  EXPECT_EQ(map, other_map);

  // The lengths fall from 40 to 30 to 20. Each is above the 15-character limit, so the value stays
  // a MutableString, and each fits the capacity left by the first text, so the buffer address can
  // stay the same. A longer text could force a new buffer, and one of 15 characters or fewer would
  // change the form.
  Variant text(std::string(40, 'a'));
  const char* text_storage = text.string_value();
  text.Clear(Variant::kInternalTypeMutableString);
  EXPECT_EQ(text.internal_type(), Variant::kInternalTypeMutableString);
  EXPECT_EQ(text.string_value(), text_storage);  // the string keeps its buffer
  const std::string shorter(30, 'b');
  text.set_mutable_string(shorter);
  EXPECT_EQ(text.string_value(), text_storage);
  const Variant other_text(std::string(20, 'c'));
  text = other_text;  // a long copy reuses the heap string too
  EXPECT_EQ(text.string_value(), text_storage);
  EXPECT_EQ(text, other_text);
}

TEST(VariantTest, MovesTakeOverStorageAndLeaveNull) {
  Variant map(std::map<Variant, Variant>{{Variant("a"), Variant(std::string(20, 'v'))}});
  // Both addresses are taken before the move: the map itself and the heap text of a value inside
  // it. If both are found again in the target, the map changed owner without its contents being
  // copied.
  const std::map<Variant, Variant>* storage = &map.map();
  const char* value_text = map.map().begin()->second.string_value();
  Variant target(3.5);
  target = std::move(map);
  EXPECT_TRUE(map.is_null());  // NOLINT(bugprone-use-after-move): a moved-from Variant is Null by contract
  EXPECT_EQ(&target.map(), storage);
  EXPECT_EQ(target.map().begin()->second.string_value(), value_text);

  // For short text only the content and the type are compared, not an address. The source still
  // has to end up Null, just as it does when a container is moved.
  Variant small("short");
  Variant moved(std::move(small));
  EXPECT_TRUE(small.is_null());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.internal_type(), Variant::kInternalTypeSmallString);
  EXPECT_STREQ(moved.string_value(), "short");

  // Growing a vector moves its elements: their heap strings stay where they were.
  std::vector<Variant> elements;
  elements.emplace_back(std::string(32, 'z'));
  const char* first_text = elements[0].string_value();
  // Going from 1 to 101 elements forces the std::vector to reallocate. It moves elements only if
  // their move constructor is noexcept, and otherwise copies them when it can. Dropping noexcept
  // from Variant would therefore give the text a new address and fail the check below.
  for (int i = 0; i < 100; ++i) elements.emplace_back(i);
  EXPECT_EQ(elements[0].string_value(), first_text);
}

// In these calls the source lives inside the value being overwritten. The new content has to be
// taken out before the old content is released or cleared, or the source would be gone while it is
// being read.
TEST(VariantTest, SettingFromPartsOfItselfIsSafe) {
  Variant v = Vec({Vec({Variant(1), Variant(std::string(20, 'q'))}), Variant(2)});
  // Traced through: v starts as [[1, q-text], 2], becomes its first element [1, q-text], and then
  // becomes the second element of that, the plain text. The first step copies from inside v and
  // the second one moves.
  v = v.vector()[0];
  EXPECT_EQ(v, Vec({Variant(1), Variant(std::string(20, 'q'))}));
  v = std::move(v.vector()[1]);
  EXPECT_EQ(v, Variant(std::string(20, 'q')));

  Variant nested = Vec({Vec({Variant(7)})});
  nested.set_vector(nested.vector()[0].vector());
  EXPECT_EQ(nested, Vec({Variant(7)}));
  // The argument is the very container that nested already owns. Clearing the old one before
  // taking the new one would leave it empty, but the contents have to survive.
  nested.set_vector(std::move(nested.vector()));
  EXPECT_EQ(nested, Vec({Variant(7)}));

  Variant text(std::string(20, 'r'));
  text.set_mutable_string(text.string_value());
  EXPECT_EQ(text, Variant(std::string(20, 'r')));
  Variant long_text(std::string(20, 's'));
  long_text.set_mutable_string(long_text.string_value() + 10);  // short now: copied out before release
  EXPECT_EQ(long_text.internal_type(), Variant::kInternalTypeSmallString);
  EXPECT_STREQ(long_text.string_value(), "ssssssssss");

  const uint8_t bytes[] = {9, 8, 7};
  Variant blob = Variant::FromMutableBlob(bytes, 3);
  blob.set_mutable_blob(blob.blob_data(), blob.blob_size());
  EXPECT_EQ(blob, Variant::FromStaticBlob(bytes, 3));
  Variant self = Vec({Variant(1)});
  // A plain self-assignment: clearing the target before copying would lose the element, as source
  // and target are one object.
  self = self;
  EXPECT_EQ(self, Vec({Variant(1)}));
}

TEST(VariantTest, Equality) {
  static const char kAbc[] = "abc";
  const uint8_t bytes[] = {1, 2, 3};
  const uint8_t same_bytes[] = {1, 2, 3};
  const uint8_t other_bytes[] = {1, 2, 4};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* label;
    Variant a;
    Variant b;
    bool equal;
  };
  // Types are compared before values, so 5 and 5.0 differ, as do 1 and true. The string forms
  // count as one type and so do the blob forms, but an empty string is not an empty blob. Text is
  // compared up to its first NUL: the four characters a, b, NUL, c equal "ab". Doubles follow IEEE
  // rules, so NaN differs from itself and 0.0 equals -0.0.
  const Case cases[] = {
      {"null", Variant(), Variant(), true},
      {"static and small", Variant::FromStaticString(kAbc), Variant("abc"), true},
      {"static and mutable", Variant::FromStaticString(kAbc), Variant::MutableStringFromStaticString("abc"), true},
      {"text ends at a NUL", Variant(std::string("ab\0c", 4)), Variant("ab"), true},
      {"different text", Variant("abc"), Variant("abd"), false},
      {"int and double", Variant(5), Variant(5.0), false},
      {"int and bool", Variant(1), Variant(true), false},
      {"nan", Variant(nan), Variant(nan), false},
      {"zeros", Variant(0.0), Variant(-0.0), true},
      {"vectors", Vec({Variant(1), Variant("x")}), Vec({Variant(1), Variant::FromStaticString("x")}), true},
      {"vector sizes", Vec({Variant(1)}), Vec({Variant(1), Variant(1)}), false},
      {"vector elements", Vec({Variant(1), Variant(2)}), Vec({Variant(1), Variant(3)}), false},
      {"maps", Variant(std::map<Variant, Variant>{{Variant(1), Variant(2)}}),
       Variant(std::map<Variant, Variant>{{Variant(1), Variant(2)}}), true},
      {"map values", Variant(std::map<Variant, Variant>{{Variant(1), Variant(2)}}),
       Variant(std::map<Variant, Variant>{{Variant(1), Variant(3)}}), false},
      {"map keys", Variant(std::map<Variant, Variant>{{Variant(1), Variant(2)}}),
       Variant(std::map<Variant, Variant>{{Variant(3), Variant(2)}}), false},
      {"map sizes", Variant(std::map<Variant, Variant>{{Variant(1), Variant(2)}}),
       Variant(std::map<Variant, Variant>{{Variant(1), Variant(2)}, {Variant(3), Variant(4)}}), false},
      {"static blob, same pointer", Variant::FromStaticBlob(bytes, 3), Variant::FromStaticBlob(bytes, 3), true},
      {"static and mutable blob", Variant::FromStaticBlob(bytes, 3), Variant::FromMutableBlob(same_bytes, 3),
       true},
      {"blob bytes", Variant::FromStaticBlob(bytes, 3), Variant::FromStaticBlob(other_bytes, 3), false},
      {"blob sizes", Variant::FromStaticBlob(bytes, 2), Variant::FromStaticBlob(bytes, 3), false},
      {"string and blob", Variant(""), Variant::FromStaticBlob(nullptr, 0), false},
  };
  for (const Case& c : cases) {
    // Equality has to be symmetric, and != has to be its exact opposite, for NaN too. Checking
    // both directions matters for rows with mixed forms, where each side may take a different
    // path.
    EXPECT_EQ(c.a == c.b, c.equal) << c.label;
    EXPECT_EQ(c.b == c.a, c.equal) << c.label;
    EXPECT_EQ(c.a != c.b, !c.equal) << c.label;
  }
  // Equal static blobs are equal by pointer: the bytes behind it are not read.
  const uint8_t* dangling = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(0x10));
  EXPECT_EQ(Variant::FromStaticBlob(dangling, 1000), Variant::FromStaticBlob(dangling, 1000));
}

TEST(VariantTest, Ordering) {
  // A blob is ordered by size first and by bytes only among equal sizes. The single byte 0xFF
  // therefore comes before {1, 2}, although 0xFF is greater than 1.
  const uint8_t small_bytes[] = {0xFF};
  const uint8_t bytes_a[] = {1, 2};
  const uint8_t bytes_b[] = {1, 3};
  // Each value is less than the next one.
  const std::vector<Variant> ascending = {
      Variant(),
      Variant(int64_t{-5}),
      Variant(5),
      Variant(-1e300),
      Variant(1.0),
      Variant(false),
      Variant(true),
      Variant(""),
      Variant("10"),
      Variant("2"),
      Variant("abc"),
      Variant::EmptyVector(),
      Vec({Variant(1), Variant(2)}),
      Vec({Variant(1), Variant(2), Variant(0)}),
      Vec({Variant(1), Variant(3)}),
      Variant::EmptyMap(),
      Variant(std::map<Variant, Variant>{{Variant(1), Variant(1)}}),
      Variant(std::map<Variant, Variant>{{Variant(1), Variant(2)}}),
      Variant(std::map<Variant, Variant>{{Variant(1), Variant(2)}, {Variant(0.5), Variant()}}),
      Variant(std::map<Variant, Variant>{{Variant(2), Variant(0)}}),
      Variant::FromStaticBlob(nullptr, 0),
      Variant::FromMutableBlob(small_bytes, 1),
      Variant::FromStaticBlob(bytes_a, 2),
      Variant::FromMutableBlob(bytes_b, 2),
  };
  // Compares every pair and not just neighbours, so the order is also shown to be transitive over
  // the list. The type decides first: 5 comes before -1e300 because integers rank below doubles.
  // Text goes by characters, so "10" comes before "2", and a vector that is a prefix of another
  // comes first.
  for (size_t i = 0; i < ascending.size(); ++i) {
    EXPECT_FALSE(ascending[i] < ascending[i]) << i;
    for (size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_TRUE(ascending[i] < ascending[j]) << i << " < " << j;
      EXPECT_FALSE(ascending[j] < ascending[i]) << j << " < " << i;
    }
  }
  // The first differing element decides before the length does: 3 against 2 settles it, although
  // the right side has one element more.
  EXPECT_TRUE(Vec({Variant(1), Variant(3)}) > Vec({Variant(1), Variant(2), Variant(9)}));
  EXPECT_TRUE(Variant(5) < Variant(1.0));

  static const char kAbc[] = "abc";
  const Variant forms[] = {Variant::FromStaticString(kAbc), Variant("abc"),
                           Variant::MutableStringFromStaticString("abc")};
  // No form may be less than another, since std::map treats two keys as the same when neither is
  // less than the other.
  for (const Variant& a : forms) {
    for (const Variant& b : forms) EXPECT_FALSE(a < b);
  }
  // As map keys, the string forms are one key.
  std::map<Variant, Variant> map;
  for (const Variant& key : forms) map[key] = Variant(1);
  EXPECT_EQ(map.size(), 1u);
}

// Ordering as first defined: walk to the first pair that is not equal (==), and let that pair decide (<).
bool ReferenceLess(const Variant& a, const Variant& b) {
  // Values of different types, and values that are not containers, go to the operator under test.
  // This function is thus an independent check only of the walk through vectors and maps; the
  // order of plain values is covered by the hand-sorted list.
  if (a.type() != b.type() || a.is_string() || a.is_blob() || (!a.is_vector() && !a.is_map())) return a < b;
  if (a.is_vector()) {
    const std::vector<Variant>& x = a.vector();
    const std::vector<Variant>& y = b.vector();
    size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
    // Has to come before x[i] and y[i] are read, because one of them may not exist. When one side
    // ends with everything equal so far, the shorter one is less: [1, 2] is less than [1, 2, 0].
    if (i == x.size() || i == y.size()) return x.size() < y.size();
    // The pair at i is known to be unequal, so it alone decides. When it is a pair of NaNs the
    // answer is false both ways, and later elements are not looked at.
    return ReferenceLess(x[i], y[i]);
  }
  auto ix = a.map().begin();
  auto iy = b.map().begin();
  for (; ix != a.map().end() && iy != b.map().end(); ++ix, ++iy) {
    // The key is looked at before its value, and entries are met in key order. {1: 2} is less than
    // {2: 0} because of the keys, although its value is greater.
    if (!(ix->first == iy->first)) return ReferenceLess(ix->first, iy->first);
    if (!(ix->second == iy->second)) return ReferenceLess(ix->second, iy->second);
  }
  return a.map().size() < b.map().size();
}

// Small trees from few distinct leaves (NaN among them, never as a key), so that random pairs often share a
// prefix.
Variant RandomTree(uint32_t* seed, int depth) {
  *seed = *seed * 1103515245u + 12345u;
  // At depth 0 only picks 0 to 4 are possible, which are the leaves, so the recursion ends. Higher
  // depths add vectors and maps. The low bits of such a generator repeat in short cycles, so the
  // pick uses bits from 16 up.
  const uint32_t pick = (*seed >> 16) % (depth > 0 ? 7 : 5);
  switch (pick) {
    case 0: return Variant(int64_t{(*seed >> 8) % 2});
    case 1: return Variant((*seed >> 8) % 2 == 0 ? 0.5 : std::numeric_limits<double>::quiet_NaN());
    case 2: return Variant((*seed >> 8) % 2 == 0 ? "a" : "b");
    case 3: return Variant();
    case 4: return Variant(true);
    case 5: {
      std::vector<Variant> elements;
      // The count, 0 to 2, is read once before the loop. The recursive calls change the seed, but
      // not the number of elements still to come.
      for (uint32_t n = (*seed >> 4) % 3; n > 0; --n) elements.push_back(RandomTree(seed, depth - 1));
      return Variant(std::move(elements));
    }
    default: {
      std::map<Variant, Variant> entries;
      // The keys are the integers 2 and 1, so they are distinct and ordered. A NaN key would break
      // the map: it is neither less nor greater than another double, so it would pass for the same
      // key as any of them.
      for (uint32_t n = (*seed >> 4) % 3; n > 0; --n) entries[Variant(n)] = RandomTree(seed, depth - 1);
      return Variant(std::move(entries));
    }
  }
}

TEST(VariantTest, OrderingDecidesAtTheFirstPairThatIsNotEqual) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN pair is not equal, so it decides, and it is ordered neither way.
  EXPECT_FALSE(Vec({Variant(nan), Variant(1)}) < Vec({Variant(nan), Variant(2)}));
  // In both directions the NaN pair stops the walk, so the 1 and 2 behind it have no effect. In
  // the next check 1 against 2 comes first and decides before NaN is reached.
  EXPECT_FALSE(Vec({Variant(nan), Variant(2)}) < Vec({Variant(nan), Variant(1)}));
  EXPECT_TRUE(Vec({Variant(1), Variant(nan)}) < Vec({Variant(2), Variant(nan)}));
  const Variant map_a(std::map<Variant, Variant>{{Variant(1), Variant(nan)}, {Variant(2), Variant(1)}});
  const Variant map_b(std::map<Variant, Variant>{{Variant(1), Variant(nan)}, {Variant(2), Variant(2)}});
  EXPECT_FALSE(map_a < map_b);
  EXPECT_FALSE(map_b < map_a);

  // The fixed seed makes each run produce the same trees, so a reported round number can be
  // reproduced. The trees a and b are drawn in separate statements, which also fixes the order of
  // the draws.
  uint32_t seed = 7;
  for (int round = 0; round < 20000; ++round) {
    const Variant a = RandomTree(&seed, 3);
    const Variant b = RandomTree(&seed, 3);
    ASSERT_EQ(a < b, ReferenceLess(a, b)) << round;
    ASSERT_EQ(b < a, ReferenceLess(b, a)) << round;
  }
}

// Chains nested `depth` levels deep that differ only at the bottom: one walk down decides.
TEST(VariantTest, OrdersDeepTreesInOneWalk) {
  // Builds from the inside out: with depth 2 and leaf 1 the result is [1, [0, 1]]. Two chains of
  // equal depth have the same number in front on each level, so a comparison has to go down to the
  // leaf.
  auto chain = [](int depth, int leaf) {
    Variant value(leaf);
    for (int i = 0; i < depth; ++i) {
      std::vector<Variant> level;
      level.push_back(Variant(i));
      // The inner chain is moved into the new level. A copy here, or a braced list, which copies
      // its elements, would duplicate the whole chain on each level.
      level.push_back(std::move(value));
      value = Variant(std::move(level));
    }
    return value;
  };
  const Variant one = chain(20000, 1);
  // Testing each level with == before going down with < would walk the rest of the chain again on
  // every level, about 200 million steps for a depth of 20000 instead of 20000.
  const Variant two = chain(20000, 2);
  EXPECT_TRUE(one < two);
  EXPECT_FALSE(two < one);
  EXPECT_FALSE(one < chain(20000, 1));
}

TEST(VariantTest, AsString) {
  const uint8_t bytes[] = {1};
  struct Case {
    Variant value;
    const char* expected;
  };
  // Doubles are written in fixed notation with 16 decimals, so 1e-20 shows as zero and 1e20 gets
  // no exponent. Null, containers and blobs give empty text.
  const Case cases[] = {
      {Variant(int64_t{-42}), "-42"},
      {Variant(INT64_MIN), "-9223372036854775808"},
      {Variant(0.5), "0.5000000000000000"},
      {Variant(-2.25), "-2.2500000000000000"},
      {Variant(1e20), "100000000000000000000.0000000000000000"},
      {Variant(1e-20), "0.0000000000000000"},
      {Variant(1e100),
       "100000000000000001590289110975991804683608085639452813897813275"},  // cut to 63 characters
      {Variant(true), "true"},
      {Variant(false), "false"},
      {Variant("text"), "text"},
      {Variant(), ""},
      {Vec({Variant(1)}), ""},
      {Variant::EmptyMap(), ""},
      {Variant::FromStaticBlob(bytes, 1), ""},
  };
  for (const Case& c : cases) {
    const Variant text = c.value.AsString();
    ASSERT_TRUE(text.is_string());
    const std::string expected = std::string(c.expected).substr(0, 63);
    EXPECT_EQ(text.string_value(), expected);
    // Only text made from an integer, a double or a string may be a SmallString, and only up to 15
    // characters. "-42" is one, while "0.5000000000000000" has 18 characters and is not. "true" is
    // short too, but comes back as a StaticString.
    EXPECT_EQ(text.internal_type() == Variant::kInternalTypeSmallString,
              expected.size() <= 15 && (c.value.is_int64() || c.value.is_double() || c.value.is_string()))
        << expected;
  }
  EXPECT_EQ(Variant(true).AsString().type(), Variant::kTypeStaticString);
  EXPECT_EQ(Variant(std::string(20, 'x')).AsString().type(), Variant::kTypeMutableString);
  const Variant nan_text = Variant(std::numeric_limits<double>::quiet_NaN()).AsString();
  // Only the beginning is compared, because the C standard lets a library print more after "nan".
  EXPECT_EQ(std::string(nan_text.string_value()).find("nan"), 0u);
  EXPECT_STREQ(Variant(-std::numeric_limits<double>::infinity()).AsString().string_value(), "-inf");
}

TEST(VariantTest, AsInt64) {
  struct Case {
    Variant value;
    int64_t expected;
  };
  // Doubles are cut towards zero and held to the int64 range, with NaN giving 0. Text is read up
  // to the first character that does not fit, so "12abc" gives 12 and "0x1F" gives 0. Text is also
  // held to the 32-bit range: "3000000000" gives 2147483647, although an int64 could hold the
  // number.
  const Case cases[] = {
      {Variant(int64_t{1} << 40), int64_t{1} << 40},
      {Variant(-2.9), -2},
      {Variant(2.9), 2},
      {Variant(1e30), INT64_MAX},
      {Variant(-1e30), INT64_MIN},
      {Variant(std::numeric_limits<double>::quiet_NaN()), 0},
      {Variant(true), 1},
      {Variant(false), 0},
      {Variant("12abc"), 12},
      {Variant("  -7"), -7},
      {Variant("+8"), 8},
      {Variant("abc"), 0},
      {Variant("0x1F"), 0},
      {Variant("3000000000"), 2147483647},
      {Variant("-3000000000"), -2147483647 - 1},
      {Variant("99999999999999999999999"), 2147483647},
      {Variant(), 0},
      {Vec({Variant(5)}), 0},
  };
  for (const Case& c : cases) {
    const Variant result = c.value.AsInt64();
    // The type is checked first because reading the wrong type returns 0, which would look right
    // in the rows that expect 0.
    ASSERT_TRUE(result.is_int64());
    EXPECT_EQ(result.int64_value(), c.expected) << c.value.AsString().string_value();
  }
}

TEST(VariantTest, AsDouble) {
  struct Case {
    Variant value;
    double expected;
  };
  // Text is read as far as it forms a number, so "1.5e3x" gives 1500, and text without a number
  // gives 0. Null and containers give 0 as well.
  const Case cases[] = {
      {Variant(3), 3.0},        {Variant(2.5), 2.5},        {Variant(true), 1.0},
      {Variant(false), 0.0},    {Variant("1.5e3x"), 1500.0}, {Variant("  -0.25"), -0.25},
      {Variant("abc"), 0.0},    {Variant(), 0.0},           {Variant::EmptyMap(), 0.0},
  };
  for (const Case& c : cases) {
    const Variant result = c.value.AsDouble();
    ASSERT_TRUE(result.is_double());
    EXPECT_EQ(result.double_value(), c.expected);
  }
}

// Text with more digits than a double can use reads as strtod reads it, at a cost linear in its length on
// every target.
TEST(VariantTest, AsDoubleOfLongNumbers) {
  const std::string zeros(1000, '0');
  struct Case {
    std::string text;
    double expected;
  };
  // The exponent has to be applied to the full number, not to the digits alone: 1 followed by 1000
  // zeros is far beyond the double range, yet with e-1000 it is exactly 1. Likewise 500 zeros
  // after the point and e500 cancel out and leave -0.111..., the double nearest to -1/9. The row
  // with four million digits would take very long if the cost grew with the square of the length.
  const Case cases[] = {
      {"0." + std::string(4000000, '1'), 1.0 / 9.0},
      {"0." + std::string(1000, '1') + "xyz", 1.0 / 9.0},
      {" \t-0." + std::string(500, '0') + std::string(1000, '1') + "e500", -1.0 / 9.0},
      {"1" + zeros + "e-1000", 1.0},
      {"1" + zeros + ".5e-1000", 1.0},
      {"." + zeros + "e1000", 0.0},
      // 2^53 + 1 lies halfway between two doubles: only a non-zero digit far behind it rounds it up.
      {"9007199254740993." + zeros, 9007199254740992.0},
      {"9007199254740993." + zeros + "1", 9007199254740994.0},
      {"9007199254740993" + zeros + "e-1000", 9007199254740992.0},
  };
  for (const Case& c : cases) {
    const Variant result = Variant(c.text).AsDouble();
    ASSERT_TRUE(result.is_double());
    // Prints only the first 40 characters, as a text can be millions of characters long.
    EXPECT_EQ(result.double_value(), c.expected) << c.text.substr(0, 40);
  }
}

TEST(VariantTest, AsBool) {
  const uint8_t bytes[] = {0};
  struct Case {
    const char* label;
    Variant value;
    bool expected;
  };
  // Numbers are true unless they equal zero, so NaN is true and -0.0 is false. Only empty text and
  // exactly "false" are false; "0" and "False" are true. Containers and blobs go by size and not
  // by content, so a vector holding one Null and a blob holding one zero byte are true.
  const Case cases[] = {
      {"null", Variant(), false},
      {"0", Variant(0), false},
      {"-1", Variant(-1), true},
      {"0.0", Variant(0.0), false},
      {"-0.0", Variant(-0.0), false},
      {"nan", Variant(std::numeric_limits<double>::quiet_NaN()), true},
      {"false", Variant(false), false},
      {"true", Variant(true), true},
      {"empty text", Variant(""), false},
      {"text false", Variant::FromStaticString("false"), false},
      {"text 0", Variant("0"), true},
      {"text False", Variant("False"), true},
      {"empty vector", Variant::EmptyVector(), false},
      {"vector", Vec({Variant()}), true},
      {"empty map", Variant::EmptyMap(), false},
      {"empty blob", Variant::FromStaticBlob(bytes, 0), false},
      {"blob", Variant::FromMutableBlob(bytes, 1), true},
  };
  for (const Case& c : cases) {
    const Variant result = c.value.AsBool();
    ASSERT_TRUE(result.is_bool());
    EXPECT_EQ(result.bool_value(), c.expected) << c.label;
  }
}

TEST(VariantTest, TypeNames) {
  // The position in this array is the type's number, so the order has to match InternalType. A new
  // type needs its name here and a higher count in the checks below.
  const char* const names[] = {"Null",   "Int64", "Double",     "Bool",        "StaticString", "MutableString",
                               "Vector", "Map",   "StaticBlob", "MutableBlob", "SmallString"};
  EXPECT_EQ(Variant::num_variant_types(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_STREQ(Variant::TypeName(i), names[i]);

  TestLogCapture log;
  // 11 is the first number past the valid ones. The call still returns usable text, an empty
  // string, and logs one assert message.
  EXPECT_STREQ(Variant::TypeName(11), "");
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0].first, kLogLevelAssert);
}

TEST(VariantTest, WrongTypeReadsReportTwiceAndReturnEmptyValues) {
  TestLogCapture log;
  const Variant small("abc");
  Variant number(1);

  // Compares the whole log and then empties it, so it has to follow each bad read directly. A read
  // that logs too much, too little or in the wrong order fails here and does not disturb the next
  // check. The error with the failed condition comes first, then the assert with the readable
  // message.
  auto expect_report = [&](const char* condition, const std::string& message) {
    const Messages expected = {{kLogLevelError, condition}, {kLogLevelAssert, message}};
    EXPECT_EQ(log.messages(), expected);
    log.clear();
  };
  // The expected text is the condition as it is spelled in the implementation, so rewording that
  // check there means changing this string too.
  const char kTypeCheck[] = "this->type_ == static_cast<InternalType>(type)";

  EXPECT_EQ(small.int64_value(), 0);
  expect_report(kTypeCheck, "Expected Variant to be of type Int64, but it was of type SmallString.");
  EXPECT_EQ(small.double_value(), 0.0);
  expect_report(kTypeCheck, "Expected Variant to be of type Double, but it was of type SmallString.");
  EXPECT_FALSE(number.bool_value());
  expect_report(kTypeCheck, "Expected Variant to be of type Bool, but it was of type Int64.");
  EXPECT_TRUE(number.vector().empty());
  number.vector().push_back(Variant(1));  // harmless, and gone on the next such read
  // The push_back line was itself a wrong-type read and logged its own two messages, which have to
  // go before the next report is compared.
  log.clear();
  EXPECT_TRUE(number.vector().empty());
  expect_report(kTypeCheck, "Expected Variant to be of type Vector, but it was of type Int64.");
  // std::as_const selects the const overload, while the vector reads above use the non-const one
  // on the same object. Both have to report and return an empty container.
  EXPECT_TRUE(std::as_const(number).map().empty());
  expect_report(kTypeCheck, "Expected Variant to be of type Map, but it was of type Int64.");
  // string_value() accepts several internal types, so its check is is_string() and the message
  // names no single expected type. The blob reads below work the same way with is_blob().
  EXPECT_STREQ(number.string_value(), "");
  expect_report("is_string()", "Expected Variant to be a String, but it was of type Int64.");
  EXPECT_EQ(small.blob_data(), nullptr);
  expect_report("is_blob()", "Expected Variant to be a Blob, but it was of type SmallString.");
  EXPECT_EQ(Variant().blob_size(), 0u);
  expect_report("is_blob()", "Expected Variant to be a Blob, but it was of type Null.");

  // Reads of the right type log nothing, and the earlier bad reads left both values unchanged.
  EXPECT_EQ(number.int64_value(), 1);
  EXPECT_STREQ(small.string_value(), "abc");
  EXPECT_TRUE(log.messages().empty());
}

TEST(VariantTest, ConstructionFromValues) {
  EXPECT_EQ(Variant(7).type(), Variant::kTypeInt64);
  EXPECT_EQ(Variant(7u).type(), Variant::kTypeInt64);
  EXPECT_EQ(Variant(1.5f).type(), Variant::kTypeDouble);
  EXPECT_EQ(Variant(true).type(), Variant::kTypeBool);
  EXPECT_EQ(Variant("x").type(), Variant::kTypeMutableString);  // text literals are copied, never bools
  // A null pointer is accepted as static text and reads as empty text.
  EXPECT_EQ(Variant::FromStaticString(nullptr), Variant(""));
  Variant cleared(5);
  cleared.Clear(Variant::kTypeVector);  // the public type names work too
  EXPECT_EQ(cleared, Variant::EmptyVector());
  Variant v;
  // A null source with a non-zero size asks for a blob of that size filled with zero bytes, which
  // can be written later.
  v.set_mutable_blob(nullptr, 4);
  ASSERT_EQ(v.blob_size(), 4u);
  const uint8_t zeros[4] = {};
  EXPECT_EQ(std::memcmp(v.blob_data(), zeros, 4), 0);
}

}  // namespace
}  // namespace halden
