// The conversion primitives that text_encoding.cc builds on, one half per target.
//
// Both follow the platform's code-page conversion with flags 0: with `capacity` 0 (and `out` null) they
// return the number of output units needed; otherwise they write at most `capacity` units and return the
// number written. On failure they return 0 and store the platform error code in `*error_code`. Bad input
// sequences become U+FFFD. `length` is the input size in units and is positive.
#ifndef QUILLMERE_VALUES_TEXT_ENCODING_PLATFORM_H_
#define QUILLMERE_VALUES_TEXT_ENCODING_PLATFORM_H_

#include <cstdint>

namespace halden {
namespace text_encoding_internal {

// Error codes the platform reports, by their Windows values, so both targets print the same numbers.
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorInvalidParameter = 87;

int Utf8ToUtf16(const char* text, int length, char16_t* out, int capacity, uint32_t* error_code);
int Utf16ToUtf8(const char16_t* text, int length, char* out, int capacity, uint32_t* error_code);

}  // namespace text_encoding_internal
}  // namespace halden

#endif  // QUILLMERE_VALUES_TEXT_ENCODING_PLATFORM_H_
