// Decoding's memory use, measured by counting every allocation of this test executable.
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/standard_codec.h"
#include "gtest/gtest.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocated{0};

void* Allocate(size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocated.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace weft {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMessageSize = 128 * 1024;

// Bytes requested from the allocator while `message` is decoded (successfully or not).
size_t AllocatedByDecoding(const Bytes& message) {
  EncodableValue value;
  std::string error;
  g_allocated = 0;
  g_counting = true;
  StandardMessageCodec::GetInstance().DecodeMessage(message.data(), message.size(), &value, &error);
  g_counting = false;
  return g_allocated;
}

void AppendLongSize(size_t size, Bytes* out) {
  out->push_back(255);
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(size >> shift));
}

// `depth` containers, each announcing as many elements (or entries) as there are bytes after its header, the
// innermost holding one string that fills the message up to kMessageSize. With `maps`, every second level is
// a map whose first key is null. Every announcement passes the check against the bytes left, and the message
// fails only once the innermost string has been read.
Bytes NestedAnnouncements(int depth, bool maps) {
  Bytes message;
  for (int level = 0; level < depth; ++level) {
    const bool map = maps && level % 2 == 1;
    message.push_back(map ? 13 : 12);
    const size_t after = kMessageSize - message.size() - 5;
    AppendLongSize(map ? after / 2 : after, &message);
    if (map) message.push_back(0);  // the null key of the entry that holds the next level
  }
  message.push_back(7);
  const size_t text = kMessageSize - message.size() - 5;
  AppendLongSize(text, &message);
  message.resize(kMessageSize, 'x');
  return message;
}

TEST(StandardCodecAllocationTest, NestedAnnouncementsAllocateNoMoreThanAFlatListOfTheSameSize) {
  // The honest yardstick: a list of kMessageSize - 6 nulls, which needs one element per byte.
  Bytes flat = {12};
  AppendLongSize(kMessageSize - 6, &flat);
  flat.resize(kMessageSize, 0);
  const size_t flat_bytes = AllocatedByDecoding(flat);
  ASSERT_GE(flat_bytes, (kMessageSize - 6) * sizeof(EncodableValue));

  struct Case {
    int depth;
    bool maps;
  };
  for (const Case& c : {Case{1, false}, Case{2, false}, Case{127, false}, Case{127, true}}) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << (c.maps ? ", lists and maps" : ", lists"));
    const Bytes message = NestedAnnouncements(c.depth, c.maps);
    ASSERT_EQ(message.size(), kMessageSize);
    EXPECT_LE(AllocatedByDecoding(message), 2 * flat_bytes);
  }
}

}  // namespace
}  // namespace weft
