// The FlexBuffers reader on two kinds of input:
// - the raw bytes as an outside buffer: the verifying byte form must reject or read it safely;
// - the bytes as JSON, parsed into FlexBuffers by the library parser: the buffer must verify, read the same
//   through the verifying and the trusting form, and survive a write and read of our own unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "flatbuffers/flexbuffers.h"
#include "flatbuffers/idl.h"
#include "app/log.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halden::SetLogCallback(DropLog, nullptr);
  const halden::Variant raw = halden::FlexbufferToVariant(data, size);
  if (!raw.is_null()) {
    // Whatever a verified buffer held, writing it again and reading that back keeps it.
    const std::vector<uint8_t> rewritten = halden::VariantToFlexbuffer(raw);
    if (!rewritten.empty()) Check(SameValue(halden::FlexbufferToVariant(rewritten.data(), rewritten.size()), raw));
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  flatbuffers::Parser parser;
  flexbuffers::Builder builder(256, flexbuffers::BUILDER_FLAG_SHARE_KEYS);
  if (!parser.ParseFlexBuffer(text.c_str(), nullptr, &builder)) return 0;
  const std::vector<uint8_t>& buffer = builder.GetBuffer();
  const halden::Variant verified = halden::FlexbufferToVariant(buffer.data(), buffer.size());
  const halden::Variant trusted = halden::FlexbufferToVariant(flexbuffers::GetRoot(buffer));
  Check(SameValue(verified, trusted));

  const std::vector<uint8_t> ours = halden::VariantToFlexbuffer(trusted);
  Check(!ours.empty());
  Check(SameValue(halden::FlexbufferToVariant(ours.data(), ours.size()), trusted));
  return 0;
}
