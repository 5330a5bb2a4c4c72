#include "values/variant_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "flatbuffers/flexbuffers.h"
#include "flatbuffers/idl.h"
#include "values/decimal_text.h"
#include "values/json_string_escape.h"
#include "values/variant_flexbuffers.h"

namespace halden {
namespace {

// Kept out of line: it is rare, and the writer's common path stays as short as it was.
[[gnu::noinline]] void ShrinkText(std::string* text) { text->shrink_to_fit(); }

// The writer's output: a string used as a raw buffer, grown geometrically, cut to the written size at the
// end. Pieces are copied with memcpy after one capacity check each, instead of going through the string's
// own append for every few bytes.
class Output {
 public:
  explicit Output(std::string* text) : text_(*text) {
    text_.resize(kInitialSize);
    begin_ = &text_[0];
    cursor_ = begin_;
    end_ = begin_ + text_.size();
  }

  // Room for `size` more characters at cursor().
  char* Reserve(size_t size) {
    if (static_cast<size_t>(end_ - cursor_) < size) Grow(size);
    return cursor_;
  }
  void Advance(size_t size) { cursor_ += size; }
  void Put(char c) {
    Reserve(1);
    *cursor_++ = c;
  }
  void Append(const char* data, size_t size) {
    Reserve(size);
    std::memcpy(cursor_, data, size);
    cursor_ += size;
  }
  // Cuts the text to what was written. A long string reserves room for its worst-case escaping, up to six
  // times its size; that room is given back rather than kept by the caller's string.
  void Finish() {
    const size_t size = static_cast<size_t>(cursor_ - begin_);
    text_.resize(size);
    if (text_.capacity() - size > std::max(size, kInitialSize * 4)) ShrinkText(&text_);
  }

 private:
  static constexpr size_t kInitialSize = 256;

  void Grow(size_t size) {
    const size_t used = static_cast<size_t>(cursor_ - begin_);
    text_.resize(std::max(text_.size() * 2, used + size));
    begin_ = &text_[0];
    cursor_ = begin_ + used;
    end_ = begin_ + text_.size();
  }

  std::string& text_;
  char* begin_;
  char* cursor_;
  char* end_;
};

// Stops at the first value it cannot write; the caller then drops the text.
class JsonWriter {
 public:
  JsonWriter(bool pretty, Output* out) : pretty_(pretty), out_(*out) {}

  bool Write(const Variant& value, size_t depth) {
    switch (value.internal_type()) {
      case Variant::kInternalTypeNull:
        out_.Append("null", 4);
        return true;
      case Variant::kInternalTypeInt64:
        AppendInt64(value.int64_value());
        return true;
      case Variant::kInternalTypeDouble:
        AppendDouble(value.double_value());
        return true;
      case Variant::kInternalTypeBool:
        if (value.bool_value()) {
          out_.Append("true", 4);
        } else {
          out_.Append("false", 5);
        }
        return true;
      case Variant::kInternalTypeStaticString:
      case Variant::kInternalTypeMutableString:
      case Variant::kInternalTypeSmallString:
        AppendString(value.string_value());
        return true;
      case Variant::kInternalTypeVector:
        return WriteVector(value.vector(), depth);
      case Variant::kInternalTypeMap:
        return WriteMap(value.map(), depth);
      default:
        LogError("Variants containing blobs are not supported.");
        return false;
    }
  }

  bool WriteVector(const std::vector<Variant>& vector, size_t depth) {
    out_.Put('[');
    bool first = true;
    for (const Variant& element : vector) {
      if (!first) out_.Put(',');
      first = false;
      NewLine(depth + 1);
      if (!Write(element, depth + 1)) return false;
    }
    NewLine(depth);
    out_.Put(']');
    return true;
  }

  bool WriteMap(const std::map<Variant, Variant>& map, size_t depth) {
    out_.Put('{');
    bool first = true;
    for (const auto& entry : map) {
      if (!first) out_.Put(',');
      first = false;
      NewLine(depth + 1);
      if (!WriteKey(entry.first)) return false;
      if (pretty_) {
        out_.Append(": ", 2);
      } else {
        out_.Put(':');
      }
      if (!Write(entry.second, depth + 1)) return false;
    }
    NewLine(depth);
    out_.Put('}');
    return true;
  }

 private:
  // A key is written as the JSON string of its AsString() text. A string key is its own text, so it is
  // escaped in place rather than copied first.
  bool WriteKey(const Variant& key) {
    if (key.is_string()) {
      AppendString(key.string_value());
      return true;
    }
    if (!key.is_fundamental_type()) {
      LogError("Variants of non-fundamental types may not be used as map keys.");
      return false;
    }
    AppendString(key.AsString().string_value());
    return true;
  }

  void AppendString(const char* text) {
    const size_t size = std::strlen(text);
    out_.Advance(EscapeJsonString(text, size, out_.Reserve(MaxEscapedJsonStringSize(size))));
  }

  void NewLine(size_t depth) {
    if (!pretty_) return;
    char* at = out_.Reserve(1 + depth * 2);
    at[0] = '\n';
    std::memset(at + 1, ' ', depth * 2);
    out_.Advance(1 + depth * 2);
  }

  void AppendInt64(int64_t value) {
    constexpr size_t kMaxSize = 20;  // "-9223372036854775808"
    char* at = out_.Reserve(kMaxSize);
    out_.Advance(static_cast<size_t>(std::to_chars(at, at + kMaxSize, value).ptr - at));
  }

  // What an output stream writes with precision 17 in its default notation (printf's "%.17g"), the non-finite
  // values included ("nan", "-nan", "inf", "-inf"), the same on every target.
  void AppendDouble(double value) {
    constexpr size_t kMaxSize = 32;  // "-1.2345678901234567e-308" is 24
    char* at = out_.Reserve(kMaxSize);
    const std::to_chars_result result = std::to_chars(at, at + kMaxSize, value, std::chars_format::general, 17);
    out_.Advance(static_cast<size_t>(result.ptr - at));
  }

  const bool pretty_;
  Output& out_;
};

template <typename Write>
std::string WriteJson(bool pretty, Write&& write) {
  std::string text;
  Output out(&text);
  JsonWriter writer(pretty, &out);
  if (!write(writer)) return std::string();
  out.Finish();
  return text;
}

// The library parser reads one value and stops; its next token tells whether anything but white space and
// comments follows.
class JsonParser : public flatbuffers::Parser {
 public:
  bool AtEnd() const { return token_ == kEndOfFileToken; }

 private:
  static constexpr int kEndOfFileToken = 256;  // the library's first token code
};

bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether decimal digits (no sign) name a value that fits a signed 64-bit integer.
bool FitsInt64(const char* digits, size_t size, bool negative) {
  while (size > 1 && *digits == '0') {
    ++digits;
    --size;
  }
  if (size != 19) return size < 19;
  return std::memcmp(digits, negative ? "9223372036854775808" : "9223372036854775807", 19) <= 0;
}

// The library parser reads an integer it cannot hold in 64 bits, and every hexadecimal integer, as 0, and
// hands long numbers to strtod, which is slow on them on some targets (see decimal_text.h). This finds the
// number tokens of the text the way the parser's scanner does (skipping strings, comments and names). An
// integer beyond 64 bits and a number with too many digits are rewritten, into a copy in `*rewritten`, as the
// short floating-point text of the same value, so they read as the nearest double; a hexadecimal integer makes
// the text fail (false). `*rewritten` stays empty if the text needs no change.
bool CheckNumbers(const char* json, std::string* rewritten) {
  const char* copied = json;  // the part of `json` before this is already in `*rewritten`
  const char* at = json;
  while (*at != '\0') {
    const char c = *at;
    if (c == '"' || c == '\'') {
      for (++at; *at != '\0' && *at != c; ++at) {
        if (*at == '\\' && at[1] != '\0') ++at;
      }
      if (*at != '\0') ++at;
    } else if (c == '/' && at[1] == '/') {
      while (*at != '\0' && *at != '\n') ++at;
    } else if (c == '/' && at[1] == '*') {
      at += 2;
      while (*at != '\0' && !(at[0] == '*' && at[1] == '/')) ++at;
      if (*at != '\0') at += 2;
    } else if (IsIdentifierStart(c)) {
      while (IsIdentifierStart(*at) || IsDigit(*at)) ++at;
    } else if (IsDigit(c) || c == '.' || c == '+' || c == '-') {
      const char* digits = c == '+' || c == '-' ? at + 1 : at;
      if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        // A hexadecimal floating-point number reads correctly (strtod reads it in linear time); a hexadecimal
        // integer does not.
        const char* end = digits + 2;
        while (IsHexDigit(*end)) ++end;
        if (*end != '.' && *end != 'p' && *end != 'P') return false;
        if (*end == '.') {
          ++end;
          while (IsHexDigit(*end)) ++end;
        }
        if (*end == 'p' || *end == 'P') {
          ++end;
          if (*end == '+' || *end == '-') ++end;
          while (IsDigit(*end)) ++end;
        }
        at = end;
        continue;
      }
      DecimalText number;
      if (!ScanDecimalText(at, &number)) {
        ++at;
        continue;
      }
      const bool integer_too_big = !number.has_point_or_exponent &&
                                   !FitsInt64(number.integer_digits, number.integer_size, number.negative);
      if (integer_too_big || IsLongDecimalText(number)) {
        rewritten->append(copied, static_cast<size_t>(at - copied));
        rewritten->append(ShortDecimalText(number));
        copied = number.end;
      }
      at = number.end;
    } else {
      ++at;
    }
  }
  if (!rewritten->empty()) rewritten->append(copied, static_cast<size_t>(at - copied));
  return true;
}

}  // namespace

std::string VariantToJson(const Variant& variant) { return VariantToJson(variant, false); }

std::string VariantToJson(const Variant& variant, bool pretty) {
  return WriteJson(pretty, [&](JsonWriter& writer) { return writer.Write(variant, 0); });
}

std::string MapToJson(const std::map<Variant, Variant>& map) {
  return WriteJson(false, [&](JsonWriter& writer) { return writer.WriteMap(map, 0); });
}

std::string VectorToJson(const std::vector<Variant>& vector) {
  return WriteJson(false, [&](JsonWriter& writer) { return writer.WriteVector(vector, 0); });
}

Variant JsonToVariant(const char* json) {
  if (json == nullptr) return Variant();
  std::string rewritten;
  if (!CheckNumbers(json, &rewritten)) return Variant();
  if (!rewritten.empty()) json = rewritten.c_str();
  JsonParser parser;
  flexbuffers::Builder builder(256, flexbuffers::BUILDER_FLAG_SHARE_KEYS);
  if (!parser.ParseFlexBuffer(json, nullptr, &builder) || !parser.AtEnd()) return Variant();
  return FlexbufferToVariant(flexbuffers::GetRoot(builder.GetBuffer()));
}

}  // namespace halden
