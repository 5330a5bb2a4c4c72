// The JSON string form of UTF-8 text, as the FlatBuffers text escaper writes it with non-UTF-8 bytes allowed
// and natural UTF-8 off, written here so the common case (runs of plain ASCII) is appended in bulk.
#ifndef QUILLMERE_VALUES_JSON_STRING_ESCAPE_H_
#define QUILLMERE_VALUES_JSON_STRING_ESCAPE_H_

#include <cstddef>
#include <string>

namespace halden {

// The most output one input byte can give (a control character becomes \u00XX), plus the two quotes.
constexpr size_t MaxEscapedJsonStringSize(size_t size) { return 6 * size + 2; }

// Writes `size` bytes of `text` as a quoted, escaped JSON string to `out`, which has room for
// MaxEscapedJsonStringSize(size) characters. Returns the number of characters written. Never fails.
size_t EscapeJsonString(const char* text, size_t size, char* out);

// Appends the same text to `*out`.
void AppendJsonString(const char* text, size_t size, std::string* out);

}  // namespace halden

#endif  // QUILLMERE_VALUES_JSON_STRING_ESCAPE_H_
