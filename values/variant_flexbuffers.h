// FlexBuffers from a Variant and back.
//
// Writing: Null, Int64, Double and Bool become the FlexBuffers scalars (the builder picks the widths),
// strings become strings, vectors untyped vectors, maps maps keyed by the AsString() text of each key. Keys
// must be Int64, Double, Bool or strings, and blobs are not supported: either logs an error and fails the
// whole conversion. Containers are closed even when a part of them failed, so a caller's builder stays
// consistent; the byte-vector forms then return an empty vector. Distinct keys with the same text (Int64 1
// and "1") give a map with a repeated key; reading it back keeps one entry.
//
// Reading: integers (direct or indirect, signed or unsigned) become Int64 from their signed 64-bit view,
// floats Double, keys and strings MutableString (cut at the first NUL), bools Bool, maps Map, vectors (untyped
// and typed) Vector; blobs become Null after an error message, null and unknown types Null. A reference must
// point into a buffer that was built here or verified: the reader trusts its offsets. The byte form verifies
// the buffer first, also checking that every key ends inside it (which the library's verifier misses; strings are read
// within their stored size for the same reason), and
// gives Null for a buffer that fails; it skips the deprecated typed string vector, which the verifier does not
// check as strings (that value reads as Null).
//
// Every form gives Null for a value nested deeper than the JSON reader allows: the root is at depth 1, and
// nothing may sit below depth 64. As a buffer may point many times at one of its parts, the byte form also
// bounds what it builds: at most kFlexbufferExpansionLimit bytes per byte of buffer, counting sizeof(Variant)
// for every value below the root (a map entry is two, its key and its value) and the length of every string
// and key. A buffer that would need more gives Null.
//
// No shared state: any thread, one call per value at a time.
#ifndef QUILLMERE_VALUES_VARIANT_FLEXBUFFERS_H_
#define QUILLMERE_VALUES_VARIANT_FLEXBUFFERS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "flatbuffers/flexbuffers.h"
#include "values/variant.h"

namespace halden {

// What the byte form of FlexbufferToVariant may build per byte of its buffer (see above).
constexpr size_t kFlexbufferExpansionLimit = 64;

// Finished buffers (512-byte initial buffer, shared keys), or an empty vector on failure.
std::vector<uint8_t> VariantToFlexbuffer(const Variant& variant);
std::vector<uint8_t> MapToFlexbuffer(const std::map<Variant, Variant>& map);
std::vector<uint8_t> VectorToFlexbuffer(const std::vector<Variant>& vector);

// Append one value to an open builder; false on failure (the value is still appended, possibly partly).
bool VariantToFlexbuffer(const Variant& variant, flexbuffers::Builder* builder);
bool MapToFlexbuffer(const std::map<Variant, Variant>& map, flexbuffers::Builder* builder);
bool VectorToFlexbuffer(const std::vector<Variant>& vector, flexbuffers::Builder* builder);

Variant FlexbufferToVariant(const flexbuffers::Reference& reference);
Variant FlexbufferToVariant(const flexbuffers::Map& map);
Variant FlexbufferToVariant(const flexbuffers::Vector& vector);

// The root of a finished buffer from outside, after verification; Null if it does not verify.
Variant FlexbufferToVariant(const uint8_t* data, size_t size);

}  // namespace halden

#endif  // QUILLMERE_VALUES_VARIANT_FLEXBUFFERS_H_
