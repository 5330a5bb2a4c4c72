// The gzip reader on arbitrary bytes, into a fixed buffer and into a new one. Beyond memory safety:
// - the two agree: a member that decodes into a buffer of its announced size decodes to the same bytes;
// - anything decoded is the whole member, so compressing it again and decoding that gives the same bytes;
// - the input itself, compressed within the payload's output bound, decodes back to itself.
// The first input byte picks the fixed buffer's size, so output space that runs out is reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/log.h"
#include "heartbeat/zlib_codec.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void DropLog(halden::LogLevel, const char*, void*) {}

void RoundTrip(halden::heartbeat::ZLib& zlib, const uint8_t* data, uint32_t size) {
  std::vector<uint8_t> packed(size + size / 1000 + 40);
  uint32_t packed_len = static_cast<uint32_t>(packed.size());
  Check(zlib.Compress(packed.data(), &packed_len, data, size) == 0);
  std::vector<uint8_t> again(size + 1);
  uint32_t again_len = size;
  Check(zlib.Uncompress(again.data(), &again_len, packed.data(), packed_len) == 0);
  Check(again_len == size && std::memcmp(again.data(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using halden::heartbeat::ZLib;
  halden::SetLogCallback(DropLog, nullptr);
  halden::SetLogLevel(halden::kLogLevelDebug);  // the messages are formatted too, then dropped
  if (size == 0 || size > (1 << 20)) return 0;
  const uint32_t capacity = static_cast<uint32_t>(data[0]) * 64;
  const uint8_t* source = data + 1;
  const uint32_t source_len = static_cast<uint32_t>(size - 1);

  ZLib zlib;
  zlib.EnableGzipFraming();
  std::vector<uint8_t> fixed(capacity + 1);
  uint32_t fixed_len = capacity;
  const int fixed_status = zlib.Uncompress(fixed.data(), &fixed_len, source, source_len);
  if (fixed_status == 0) Check(fixed_len <= capacity);

  std::unique_ptr<uint8_t[]> fresh;
  uint32_t fresh_len = 1 << 16;
  const int fresh_status = zlib.UncompressGzipToNewBuffer(&fresh, &fresh_len, source, source_len);
  Check((fresh_status == 0) == (fresh != nullptr));
  if (fixed_status == 0 && fresh_status == 0) {
    Check(fixed_len == fresh_len && std::memcmp(fixed.data(), fresh.get(), fixed_len) == 0);
  }

  if (fresh_status == 0) RoundTrip(zlib, fresh.get(), fresh_len);
  RoundTrip(zlib, source, source_len);
  return 0;
}
