#include "values/json_string_escape.h"

#include <cstdint>

namespace halden {
namespace {

// Bytes copied as they are: printable ASCII except the quote and the backslash.
struct PlainTable {
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int c = ' '; c <= '~'; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendUnicodeEscape(uint32_t unit, std::string* out) {
  const char escape[6] = {'\\', 'u', kHexDigits[(unit >> 12) & 0xF], kHexDigits[(unit >> 8) & 0xF],
                          kHexDigits[(unit >> 4) & 0xF], kHexDigits[unit & 0xF]};
  out->append(escape, sizeof(escape));
}

// Decodes the well-formed UTF-8 sequence at text[i] (not overlong, no surrogate, at most U+10FFFF).
// Returns its length and stores the code point, or returns 0 if the byte starts no such sequence.
size_t DecodeUtf8(const unsigned char* text, size_t size, size_t i, uint32_t* code_point) {
  const unsigned char lead = text[i];
  size_t length;
  uint32_t value;
  uint32_t minimum;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (size - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = text[i + k];
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

}  // namespace

void AppendJsonString(const char* text, size_t size, std::string* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  out->push_back('"');
  size_t i = 0;
  while (i < size) {
    size_t run = i;
    while (run < size && kPlain.plain[bytes[run]]) ++run;
    out->append(text + i, run - i);
    if (run == size) break;
    i = run;
    const unsigned char c = bytes[i];
    const char* pair = nullptr;
    switch (c) {
      case '\n': pair = "\\n"; break;
      case '\t': pair = "\\t"; break;
      case '\r': pair = "\\r"; break;
      case '\b': pair = "\\b"; break;
      case '\f': pair = "\\f"; break;
      case '"': pair = "\\\""; break;
      case '\\': pair = "\\\\"; break;
      default: break;
    }
    if (pair != nullptr) {
      out->append(pair, 2);
      ++i;
    } else if (c < 0x80) {  // other control characters and DEL
      AppendUnicodeEscape(c, out);
      ++i;
    } else {
      uint32_t code_point = 0;
      const size_t length = DecodeUtf8(bytes, size, i, &code_point);
      if (length == 0) {
        const char escape[4] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        out->append(escape, sizeof(escape));
        ++i;
      } else {
        if (code_point <= 0xFFFF) {
          AppendUnicodeEscape(code_point, out);
        } else {
          const uint32_t offset = code_point - 0x10000;
          AppendUnicodeEscape(0xD800 + (offset >> 10), out);
          AppendUnicodeEscape(0xDC00 + (offset & 0x3FF), out);
        }
        i += length;
      }
    }
  }
  out->push_back('"');
}

}  // namespace halden
