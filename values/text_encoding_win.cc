// The conversion primitives on Windows: the code-page conversion calls with CP_UTF8, flags 0 and no default
// character. char16_t and wchar_t are both 16-bit units there.
#include "platform/windows_headers.h"
#include "values/text_encoding_platform.h"

namespace halden {
namespace text_encoding_internal {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are wchar_t on Windows");

int Utf8ToUtf16(const char* text, int length, char16_t* out, int capacity, uint32_t* error_code) {
  const int result =
      MultiByteToWideChar(CP_UTF8, 0, text, length, reinterpret_cast<wchar_t*>(out), capacity);
  if (result == 0) *error_code = GetLastError();
  return result;
}

int Utf16ToUtf8(const char16_t* text, int length, char* out, int capacity, uint32_t* error_code) {
  const int result = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(text), length, out,
                                         capacity, nullptr, nullptr);
  if (result == 0) *error_code = GetLastError();
  return result;
}

}  // namespace text_encoding_internal
}  // namespace halden
