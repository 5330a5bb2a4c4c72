#include "heartbeat/payload_encoding.h"

#include <cstdint>
#include <limits>

#include "heartbeat/base64.h"
#include "heartbeat/zlib_codec.h"

namespace halden {
namespace heartbeat {

std::string EncodePayload(const std::string& text) {
  // The compressor counts in 32 bits; a longer text would be cut short, and its token is far over the limit.
  const uint64_t n = text.size();
  const uint64_t capacity = n + n / 1000 + 40;
  if (capacity > std::numeric_limits<uint32_t>::max()) return std::string();

  ZLib zlib;
  zlib.EnableGzipFraming();
  std::string compressed(static_cast<size_t>(capacity), '\0');
  uint32_t written = static_cast<uint32_t>(capacity);
  if (zlib.Compress(reinterpret_cast<uint8_t*>(&compressed[0]), &written,
                    reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(n)) != 0) {
    return std::string();
  }
  compressed.resize(written);
  std::string token;
  Base64EncodeUrlSafe(compressed, &token);
  if (token.size() > kMaxPayloadLength) return std::string();
  return token;
}

}  // namespace heartbeat
}  // namespace halden
