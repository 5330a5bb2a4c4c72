// JsonToVariant on arbitrary text, then the writers on what it read. Checks, beyond memory safety:
// - the library's text escaper and ours agree on the input bytes;
// - whatever the parser accepts can be written (it holds no blobs), compact and pretty;
// - written text reads back, and from then on text and value stay the same. The first trip may change the
//   text once, as the text form itself loses a little: -0.0 is written "-0", which reads as the integer 0,
//   and a string ends at its first NUL. Non-finite doubles are written as nan or inf, which is not JSON and
//   need not read back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "flatbuffers/util.h"
#include "values/json_string_escape.h"
#include "base/log.h"
#include "values/variant.h"
#include "values/variant_json.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The conversions' error messages are expected here; printing them would only slow the fuzzer down.
void DropLog(halden::LogLevel, const char*, void*) {}

bool HasNonFiniteDouble(const halden::Variant& value) {
  switch (value.type()) {
    case halden::Variant::kTypeDouble:
      return !std::isfinite(value.double_value());
    case halden::Variant::kTypeVector:
      for (const halden::Variant& element : value.vector()) {
        if (HasNonFiniteDouble(element)) return true;
      }
      return false;
    case halden::Variant::kTypeMap:
      for (const auto& entry : value.map()) {
        if (HasNonFiniteDouble(entry.second)) return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halden::SetLogCallback(DropLog, nullptr);
  const std::string text(reinterpret_cast<const char*>(data), size);

  const char* c_text = text.c_str();  // the escaper's input, like every Variant string, ends at a NUL
  std::string library_escaped;
  flatbuffers::EscapeString(c_text, std::char_traits<char>::length(c_text), &library_escaped, true, false);
  std::string escaped;
  halden::AppendJsonString(c_text, std::char_traits<char>::length(c_text), &escaped);
  Check(escaped == library_escaped);

  const halden::Variant value = halden::JsonToVariant(text.c_str());
  if (value.is_null()) return 0;
  const std::string compact = halden::VariantToJson(value);
  const std::string pretty = halden::VariantToJson(value, true);
  Check(!compact.empty() && !pretty.empty());

  if (HasNonFiniteDouble(value)) return 0;
  const halden::Variant again = halden::JsonToVariant(compact.c_str());
  Check(!again.is_null());
  Check(halden::JsonToVariant(pretty.c_str()) == again || HasNonFiniteDouble(again));
  const std::string settled = halden::VariantToJson(again);
  const halden::Variant third = halden::JsonToVariant(settled.c_str());
  Check(halden::VariantToJson(third) == settled);
  return 0;
}
