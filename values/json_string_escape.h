// The JSON string form of UTF-8 text, as the FlatBuffers text escaper writes it with non-UTF-8 bytes allowed
// and natural UTF-8 off, written here so the common case (runs of plain ASCII) is appended in bulk.
#ifndef QUILLMERE_VALUES_JSON_STRING_ESCAPE_H_
#define QUILLMERE_VALUES_JSON_STRING_ESCAPE_H_

#include <cstddef>
#include <string>

namespace halden {

// Appends `size` bytes of `text` to `*out` as a quoted, escaped JSON string. Never fails.
void AppendJsonString(const char* text, size_t size, std::string* out);

}  // namespace halden

#endif  // QUILLMERE_VALUES_JSON_STRING_ESCAPE_H_
