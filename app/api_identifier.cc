#include "app/api_identifier.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace halden {

namespace {

// Atomic so that two threads never take the same number.
std::atomic<int32_t> g_next_identifier{0};

}  // namespace

std::string MakeApiIdentifier(const char* prefix, const void* address) {
  const int32_t number = g_next_identifier.fetch_add(1, std::memory_order_relaxed);
  if (prefix == nullptr) prefix = "";
  const auto value = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address));
  const int length = std::snprintf(nullptr, 0, "%s0x%016llx_%d", prefix, value, static_cast<int>(number));
  if (length < 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  // The buffer's terminating NUL slot belongs to the string (C++11 and later), so the whole text fits.
  std::snprintf(&text[0], text.size() + 1, "%s0x%016llx_%d", prefix, value, static_cast<int>(number));
  return text;
}

}  // namespace halden
