// JsonToVariant on arbitrary text, then the writers on what it read. Checks, beyond memory safety:
// - the library's text escaper and ours agree on the input bytes;
// - whatever the parser accepts can be written (it holds no blobs), compact and pretty;
// - written text reads back to a value that writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "flatbuffers/util.h"
#include "values/json_string_escape.h"
#include "values/variant.h"
#include "values/variant_json.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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

  const halden::Variant again = halden::JsonToVariant(compact.c_str());
  Check(halden::VariantToJson(again) == compact);
  Check(halden::VariantToJson(halden::JsonToVariant(pretty.c_str())) == compact);
  return 0;
}
