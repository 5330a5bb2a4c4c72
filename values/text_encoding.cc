#include "values/text_encoding.h"

#include <climits>
#include <string>

#include "values/text_encoding_platform.h"

namespace halden {
namespace {

using text_encoding_internal::kErrorInvalidParameter;

void SetError(std::string* out_error, std::string message) {
  if (out_error != nullptr) *out_error = std::move(message);
}

// Measures, converts into a zero-filled buffer one unit larger than measured and accepts the result only when
// the conversion stayed inside the measured size. `In` and `Out` are the input and output unit types.
template <typename In, typename Out>
std::basic_string<Out> Convert(const In* text, int length,
                               int (*convert)(const In*, int, Out*, int, uint32_t*),
                               const char* measure_failure, const char* convert_failure,
                               std::string* out_error) {
  uint32_t error_code = 0;
  const int n = convert(text, length, nullptr, 0, &error_code);
  if (n <= 0) {
    SetError(out_error, measure_failure + std::to_string(error_code));
    return {};
  }
  std::basic_string<Out> out(static_cast<size_t>(n) + 1, Out(0));
  const int r = convert(text, length, &out[0], n, &error_code);
  if (r > 0 && r < n + 1 && out[static_cast<size_t>(n)] == Out(0)) {
    out.resize(static_cast<size_t>(r));
    return out;
  }
  SetError(out_error, convert_failure + std::to_string(r));
  return {};
}

}  // namespace

std::u16string Utf8ToNative(const std::string& text, std::string* out_error) {
  if (text.empty()) return {};
  // The platform counts input in a signed 32-bit int.
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    SetError(out_error, "Utf8ToNative failed with code " + std::to_string(kErrorInvalidParameter));
    return {};
  }
  return Convert<char, char16_t>(text.data(), static_cast<int>(text.size()), text_encoding_internal::Utf8ToUtf16,
                                 "Utf8ToNative failed with code ",
                                 "Utf8ToNative failed: MultiByteToWideChar returned ", out_error);
}

std::string NativeToUtf8(const char16_t* text, int32_t length, std::string* out_error) {
  if (length == 0) return {};
  // The platform would read a negative length as "up to a terminating zero"; callers always know the length,
  // so that mode is not offered and a negative length is the caller's mistake.
  if (length < 0 || text == nullptr) {
    SetError(out_error, "NativeToUtf8 failed with code " + std::to_string(kErrorInvalidParameter));
    return {};
  }
  return Convert<char16_t, char>(text, length, text_encoding_internal::Utf16ToUtf8,
                                 "NativeToUtf8 failed with code ",
                                 "NativeToUtf8 failed: WideCharToMultiByte returned ", out_error);
}

std::string NativeToUtf8(const std::u16string& text, std::string* out_error) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) {
    SetError(out_error, "NativeToUtf8 failed with code " + std::to_string(kErrorInvalidParameter));
    return {};
  }
  return NativeToUtf8(text.data(), static_cast<int32_t>(text.size()), out_error);
}

}  // namespace halden
