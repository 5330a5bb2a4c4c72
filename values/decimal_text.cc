/*
 * Splits a decimal number into sign, digit runs and exponent, then rebuilds it in a short
 * normalised form. The scan copies no digits: its result points into the source text, which must
 * therefore stay alive and unchanged until the short form has been built.
 */
#include "values/decimal_text.h"

#include <charconv>

namespace halden {
namespace {

constexpr int64_t kMaxExponent = int64_t{1} << 40;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The terminating zero is not a digit, so it ends the run.
size_t DigitRun(const char* text) {
  size_t size = 0;
  while (IsDigit(text[size])) ++size;
  return size;
}

}  // namespace

bool ScanDecimalText(const char* text, DecimalText* number) {
  *number = DecimalText();
  number->end = text;
  const char* at = text;
  if (*at == '+' || *at == '-') number->negative = *at++ == '-';
  number->integer_digits = at;
  number->integer_size = DigitRun(at);
  at += number->integer_size;
  number->fraction_digits = at;
  if (*at == '.') {
    number->has_point_or_exponent = true;
    number->fraction_digits = ++at;
    number->fraction_size = DigitRun(at);
    at += number->fraction_size;
  }
  // A lone sign or point is refused, while "5." and ".5" pass.
  if (number->integer_size == 0 && number->fraction_size == 0) return false;
  if (*at == 'e' || *at == 'E') {
    // Read through a separate pointer, so in "1e+" the number ends after the 1.
    const char* exponent = at + 1;
    bool negative = false;
    if (*exponent == '+' || *exponent == '-') negative = *exponent++ == '-';
    if (IsDigit(*exponent)) {
      int64_t value = 0;
      for (; IsDigit(*exponent); ++exponent) {
        // Further digits are consumed but ignored once the limit is reached, so the value stays
        // below about 1.1e13 and cannot overflow.
        if (value < kMaxExponent) value = value * 10 + (*exponent - '0');
      }
      number->exponent = negative ? -value : value;
      number->has_point_or_exponent = true;
      at = exponent;
    }
  }
  number->end = at;
  return true;
}

std::string ShortDecimalText(const DecimalText& number) {
  // The digits as one run, integer part first; the value is 0.<digits> times ten to the power `point`.
  const size_t size = number.integer_size + number.fraction_size;
  auto digit = [&](size_t i) {
    return i < number.integer_size ? number.integer_digits[i] : number.fraction_digits[i - number.integer_size];
  };
  size_t first = 0;
  while (first < size && digit(first) == '0') ++first;
  std::string text = number.negative ? "-0." : "0.";
  // Zero keeps its sign and drops its exponent.
  if (first == size) return text + '0';
  const size_t kept = size - first < kMaxDecimalDigits ? size - first : kMaxDecimalDigits;
  for (size_t i = first; i < first + kept; ++i) text += digit(i);
  for (size_t i = first + kept; i < size; ++i) {
    if (digit(i) != '0') {
      text += '1';
      break;
    }
  }
  // For "0.00123", one integer digit minus three leading zeros gives -2, hence 0.123e-2.
  const int64_t point = static_cast<int64_t>(number.integer_size) - static_cast<int64_t>(first) + number.exponent;
  char exponent[24] = {'e'};
  // to_chars writes no terminator, so the length comes from its end pointer.
  text.append(exponent, static_cast<size_t>(std::to_chars(exponent + 1, exponent + sizeof(exponent), point).ptr -
                                            exponent));
  return text;
}

}  // namespace halden
