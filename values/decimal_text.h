// Decimal number text cut to a length that the C runtime's strtod reads in bounded time.
//
// The mingw-w64 runtime's strtod takes time that grows with the square of the number of digits. Beyond a few
// hundred significant digits the nearest double no longer depends on which digits follow, only on whether any
// of them is non-zero, so they can be replaced by a single 1 without changing what strtod returns.
#ifndef QUILLMERE_VALUES_DECIMAL_TEXT_H_
#define QUILLMERE_VALUES_DECIMAL_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace halden {

// Digits kept by ShortDecimalText. Every point halfway between two doubles has at most 767 significant digits.
constexpr size_t kMaxDecimalDigits = 800;

// The parts of [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits] at the start of some text.
struct DecimalText {
  const char* end = nullptr;  // one past the number; the start of the text if there is none
  bool negative = false;
  const char* integer_digits = nullptr;
  size_t integer_size = 0;
  const char* fraction_digits = nullptr;
  size_t fraction_size = 0;
  bool has_point_or_exponent = false;
  int64_t exponent = 0;  // saturated far beyond any double's range
};

// Reads the decimal number at `text`, without skipping white space first. Returns false if none starts there.
bool ScanDecimalText(const char* text, DecimalText* number);

// True if `number` has more digits than strtod should be given at once.
inline bool IsLongDecimalText(const DecimalText& number) {
  return number.integer_size + number.fraction_size > kMaxDecimalDigits;
}

// The same value as "[-]0.DDDe[-]N" with at most kMaxDecimalDigits + 1 digits: strtod reads both to the same
// double. Always has a point, so it reads as a floating-point number also where plain digits would be an integer.
std::string ShortDecimalText(const DecimalText& number);

}  // namespace halden

#endif  // QUILLMERE_VALUES_DECIMAL_TEXT_H_
