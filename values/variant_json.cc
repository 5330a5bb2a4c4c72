#include "values/variant_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "flatbuffers/flexbuffers.h"
#include "flatbuffers/idl.h"
#include "values/json_string_escape.h"
#include "values/variant_flexbuffers.h"

namespace halden {
namespace {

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
  void Finish() { text_.resize(static_cast<size_t>(cursor_ - begin_)); }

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
  flatbuffers::Parser parser;
  flexbuffers::Builder builder(256, flexbuffers::BUILDER_FLAG_SHARE_KEYS);
  if (!parser.ParseFlexBuffer(json, nullptr, &builder)) return Variant();
  return FlexbufferToVariant(flexbuffers::GetRoot(builder.GetBuffer()));
}

}  // namespace halden
