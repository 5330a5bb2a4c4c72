// JSON text from a Variant and back.
//
// The writers produce compact text (no white space) or, with `pretty`, text indented by two spaces per
// level with a space after each colon. Doubles use 17 significant digits in the general notation; map keys,
// which must be Int64, Double, Bool or strings, are written as the quoted text of their AsString(), in the
// map's own order. Strings are escaped as printable ASCII plus \b \t \n \f \r \" \\, \uXXXX for every other
// well-formed UTF-8 character (surrogate pairs above U+FFFF) and \xXX for each byte that starts no
// well-formed sequence. A blob or a key of another type anywhere in the value logs an error and makes the
// writer return "": partial text is never returned.
//
// JsonToVariant parses with the FlatBuffers JSON parser into FlexBuffers and converts that (see
// variant_flexbuffers.h); strings and keys come back as MutableString. Null text or a parse error gives Null.
// Only white space and comments may follow the value. Values nest at most 64 deep. An integer beyond the
// signed 64-bit range reads as the nearest Double, and so does a number of any length, in time linear in its
// length; a hexadecimal integer, which the parser would read as 0, gives Null.
//
// No shared state: any thread, one call per value at a time.
#ifndef QUILLMERE_VALUES_VARIANT_JSON_H_
#define QUILLMERE_VALUES_VARIANT_JSON_H_

#include <map>
#include <string>
#include <vector>

#include "values/variant.h"

namespace halden {

std::string VariantToJson(const Variant& variant);
std::string VariantToJson(const Variant& variant, bool pretty);
std::string MapToJson(const std::map<Variant, Variant>& map);
std::string VectorToJson(const std::vector<Variant>& vector);

Variant JsonToVariant(const char* json);

}  // namespace halden

#endif  // QUILLMERE_VALUES_VARIANT_JSON_H_
