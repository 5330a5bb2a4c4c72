// Conversion between UTF-8, the system's encoding for strings and paths, and UTF-16, the platform's native
// wide encoding that file and directory calls take.
//
// Malformed input is not an error: each bad sequence becomes U+FFFD, the same on every target. Both functions
// return an empty string for empty input (without touching `out_error`) and on failure; on failure they assign
// a message to `*out_error` when it is not null. They never block and take no locks.
#ifndef QUILLMERE_VALUES_TEXT_ENCODING_H_
#define QUILLMERE_VALUES_TEXT_ENCODING_H_

#include <cstdint>
#include <string>

namespace halden {

// UTF-8 bytes of `text` (all of its length, embedded zeros included) as UTF-16.
std::u16string Utf8ToNative(const std::string& text, std::string* out_error = nullptr);

// `length` UTF-16 units starting at `text` as UTF-8. A negative length is refused as an invalid parameter.
std::string NativeToUtf8(const char16_t* text, int32_t length, std::string* out_error = nullptr);

// The whole of `text`; texts longer than a 32-bit length can count are refused.
std::string NativeToUtf8(const std::u16string& text, std::string* out_error = nullptr);

}  // namespace halden

#endif  // QUILLMERE_VALUES_TEXT_ENCODING_H_
