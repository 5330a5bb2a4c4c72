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

char* PutUnicodeEscape(uint32_t unit, char* out) {
  out[0] = '\\';
  out[1] = 'u';
  out[2] = kHexDigits[(unit >> 12) & 0xF];
  out[3] = kHexDigits[(unit >> 8) & 0xF];
  out[4] = kHexDigits[(unit >> 4) & 0xF];
  out[5] = kHexDigits[unit & 0xF];
  return out + 6;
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

size_t EscapeJsonString(const char* text, size_t size, char* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  char* const begin = out;
  *out++ = '"';
  size_t i = 0;
  while (i < size) {
    // Plain bytes are copied while they are scanned: the texts written here are mostly short, where this
    // beats a scan followed by a memcpy call.
    while (i < size && kPlain.plain[bytes[i]]) *out++ = static_cast<char>(bytes[i++]);
    if (i == size) break;
    const unsigned char c = bytes[i];
    char escaped = 0;
    switch (c) {
      case '\n': escaped = 'n'; break;
      case '\t': escaped = 't'; break;
      case '\r': escaped = 'r'; break;
      case '\b': escaped = 'b'; break;
      case '\f': escaped = 'f'; break;
      case '"': escaped = '"'; break;
      case '\\': escaped = '\\'; break;
      default: break;
    }
    if (escaped != 0) {
      out[0] = '\\';
      out[1] = escaped;
      out += 2;
      ++i;
    } else if (c < 0x80) {  // other control characters and DEL
      out = PutUnicodeEscape(c, out);
      ++i;
    } else {
      uint32_t code_point = 0;
      const size_t length = DecodeUtf8(bytes, size, i, &code_point);
      if (length == 0) {
        out[0] = '\\';
        out[1] = 'x';
        out[2] = kHexDigits[c >> 4];
        out[3] = kHexDigits[c & 0xF];
        out += 4;
        ++i;
      } else {
        if (code_point <= 0xFFFF) {
          out = PutUnicodeEscape(code_point, out);
        } else {
          const uint32_t offset = code_point - 0x10000;
          out = PutUnicodeEscape(0xD800 + (offset >> 10), out);
          out = PutUnicodeEscape(0xDC00 + (offset & 0x3FF), out);
        }
        i += length;
      }
    }
  }
  *out++ = '"';
  return static_cast<size_t>(out - begin);
}

void AppendJsonString(const char* text, size_t size, std::string* out) {
  const size_t old_size = out->size();
  out->resize(old_size + MaxEscapedJsonStringSize(size));
  const size_t written = EscapeJsonString(text, size, &(*out)[old_size]);
  out->resize(old_size + written);
}

}  // namespace halden
