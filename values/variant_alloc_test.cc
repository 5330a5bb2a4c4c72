// The allocation rules of Variant, counted with a replaced global allocator: short strings and short
// AsString results stay inline, moves and same-type clears never allocate, static data is never copied.
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "values/variant.h"

namespace {

std::atomic<long> g_allocations{0};

void* CountedAllocate(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace halden {
namespace {

// Heap allocations made while `body` runs.
template <typename Body>
long AllocationsDuring(Body&& body) {
  const long before = g_allocations.load(std::memory_order_relaxed);
  body();
  return g_allocations.load(std::memory_order_relaxed) - before;
}

TEST(VariantAllocationTest, CounterSeesHeapStrings) {
  EXPECT_EQ(AllocationsDuring([] { Variant v(std::string(16, 'x')); }), 2);  // the argument and the copy
}

TEST(VariantAllocationTest, ShortStringsStayInline) {
  const std::string fifteen(15, 'a');  // within the standard string's own inline buffer too
  EXPECT_EQ(AllocationsDuring([&] {
              Variant v(fifteen);
              Variant copy = v;
              Variant literal("agent");
              Variant assigned;
              assigned = literal;
              assigned.set_mutable_string(fifteen);
            }),
            0);
  const Variant short_mutable = Variant::MutableStringFromStaticString("abc");
  EXPECT_EQ(AllocationsDuring([&] { Variant copy = short_mutable; }), 0);
}

TEST(VariantAllocationTest, ShortAsStringResultsStayInline) {
  const Variant values[] = {Variant(int64_t{-42}), Variant(INT64_MAX / 10000), Variant(true),
                            Variant::FromStaticString("a long static text, not copied"), Variant()};
  for (const Variant& value : values) {
    EXPECT_EQ(AllocationsDuring([&] {
                const Variant text = value.AsString();
                EXPECT_TRUE(text.is_string());
              }),
              0)
        << value.AsString().string_value();
  }
  // "%.16f" is never short, so a double's text takes one heap string.
  const Variant half(0.5);
  EXPECT_EQ(AllocationsDuring([&] { const Variant text = half.AsString(); }), 2);  // string object and buffer
}

TEST(VariantAllocationTest, MovesNeverAllocate) {
  Variant map(std::map<Variant, Variant>{{Variant("k"), Variant(std::string(40, 'v'))}});
  Variant vector(std::vector<Variant>{Variant(std::string(40, 'w')), Variant(1)});
  Variant text(std::string(40, 't'));
  const uint8_t bytes[] = {1, 2, 3};
  Variant blob = Variant::FromMutableBlob(bytes, sizeof(bytes));
  EXPECT_EQ(AllocationsDuring([&] {
              Variant a(std::move(map));
              Variant b;
              b = std::move(vector);
              Variant c(std::move(text));
              Variant d(std::move(blob));
              std::swap(a, b);
            }),
            0);
}

TEST(VariantAllocationTest, ClearToTheSameContainerKeepsIt) {
  Variant vector(std::vector<Variant>{Variant(1), Variant(2)});
  Variant map(std::map<Variant, Variant>{{Variant(1), Variant(2)}});
  Variant text(std::string(40, 't'));
  static const char kTwentyCharacters[] = "uuuuuuuuuuuuuuuuuuuu";
  EXPECT_EQ(AllocationsDuring([&] {
              vector.Clear(Variant::kInternalTypeVector);
              map.Clear(Variant::kInternalTypeMap);
              text.Clear(Variant::kInternalTypeMutableString);
              text.set_mutable_string(kTwentyCharacters);  // fits the kept buffer
            }),
            0);
}

TEST(VariantAllocationTest, StaticDataIsNeverCopied) {
  static const char kText[] = "a static text that is longer than fifteen characters";
  static const uint8_t kBytes[64] = {};
  const Variant text = Variant::FromStaticString(kText);
  const Variant blob = Variant::FromStaticBlob(kBytes, sizeof(kBytes));
  EXPECT_EQ(AllocationsDuring([&] {
              Variant a = text;
              Variant b = blob;
              a = b;
              const Variant as_text = text.AsString();
              EXPECT_EQ(as_text.string_value(), kText);
            }),
            0);
}

TEST(VariantAllocationTest, ContainerGrowthMovesElements) {
  std::vector<Variant> elements;
  elements.reserve(1);
  elements.emplace_back(std::string(40, 'g'));
  // Growing to 2 reallocates the buffer once; the element's heap string moves along without a copy.
  EXPECT_EQ(AllocationsDuring([&] { elements.emplace_back(int64_t{1}); }), 1);

  std::map<Variant, Variant> map;
  Variant key(std::string(40, 'k'));
  Variant value(std::string(40, 'v'));
  // One node; key and value move in.
  EXPECT_EQ(AllocationsDuring([&] { map.emplace(std::move(key), std::move(value)); }), 1);
}

}  // namespace
}  // namespace halden
