// The FlexBuffers reader on two kinds of input:
// - the raw bytes as an outside buffer: the verifying byte form must reject or read it safely;
// - the bytes as JSON, parsed into FlexBuffers by the library parser: the buffer must verify, read the same
//   through the verifying and the trusting form, and survive a write and read of our own unchanged.
// The byte form may refuse a buffer only where its result would exceed the bound on what it builds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flatbuffers/flexbuffers.h"
#include "flatbuffers/idl.h"
#include "base/log.h"
#include "values/variant.h"
#include "values/variant_flexbuffers.h"
#include "values/variant_json.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The conversions' error messages are expected here; printing them would only slow the fuzzer down.
void DropLog(halden::LogLevel, const char*, void*) {}

// Compared as text: a NaN is never equal to itself, but writes the same every time.
bool SameValue(const halden::Variant& a, const halden::Variant& b) {
  return halden::VariantToJson(a) == halden::VariantToJson(b);
}

// What the byte form spends on reading `value` back from a buffer without repeated keys: sizeof(Variant) for
// every value below the root (two for a map entry) and the length of every string and key.
size_t Expansion(const halden::Variant& value) {
  size_t total = 0;
  switch (value.type()) {
    case halden::Variant::kTypeStaticString:
    case halden::Variant::kTypeMutableString:
      return std::strlen(value.string_value());
    case halden::Variant::kTypeVector:
      for (const halden::Variant& element : value.vector()) total += sizeof(halden::Variant) + Expansion(element);
      return total;
    case halden::Variant::kTypeMap:
      for (const auto& entry : value.map()) {
        total += 2 * sizeof(halden::Variant) + Expansion(entry.first) + Expansion(entry.second);
      }
      return total;
    default:
      return 0;
  }
}

// `read` is the byte form's result for `buffer`, whose trusted reading is `expected`.
bool ReadsAsOrOverBound(const halden::Variant& read, const std::vector<uint8_t>& buffer,
                        const halden::Variant& expected) {
  if (read.is_null() && !expected.is_null()) {
    return Expansion(expected) > halden::kFlexbufferExpansionLimit * buffer.size();
  }
  return SameValue(read, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halden::SetLogCallback(DropLog, nullptr);
  const halden::Variant raw = halden::FlexbufferToVariant(data, size);
  if (!raw.is_null()) {
    // Whatever a verified buffer held, writing it again and reading that back keeps it.
    const std::vector<uint8_t> rewritten = halden::VariantToFlexbuffer(raw);
    if (!rewritten.empty()) {
      Check(ReadsAsOrOverBound(halden::FlexbufferToVariant(rewritten.data(), rewritten.size()), rewritten, raw));
    }
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  flatbuffers::Parser parser;
  flexbuffers::Builder builder(256, flexbuffers::BUILDER_FLAG_SHARE_KEYS);
  if (!parser.ParseFlexBuffer(text.c_str(), nullptr, &builder)) return 0;
  const std::vector<uint8_t>& buffer = builder.GetBuffer();
  const halden::Variant verified = halden::FlexbufferToVariant(buffer.data(), buffer.size());
  const halden::Variant trusted = halden::FlexbufferToVariant(flexbuffers::GetRoot(buffer));
  Check(ReadsAsOrOverBound(verified, buffer, trusted));

  const std::vector<uint8_t> ours = halden::VariantToFlexbuffer(trusted);
  Check(!ours.empty());
  Check(ReadsAsOrOverBound(halden::FlexbufferToVariant(ours.data(), ours.size()), ours, trusted));
  return 0;
}
