#include "values/variant_json.h"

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

// Appends into one string and stops at the first value it cannot write; the caller drops the text then.
class JsonWriter {
 public:
  JsonWriter(bool pretty, std::string* out) : pretty_(pretty), out_(*out) {}

  bool Write(const Variant& value, size_t depth) {
    switch (value.internal_type()) {
      case Variant::kInternalTypeNull:
        out_.append("null", 4);
        return true;
      case Variant::kInternalTypeInt64:
        AppendInt64(value.int64_value());
        return true;
      case Variant::kInternalTypeDouble:
        AppendDouble(value.double_value());
        return true;
      case Variant::kInternalTypeBool:
        if (value.bool_value()) {
          out_.append("true", 4);
        } else {
          out_.append("false", 5);
        }
        return true;
      case Variant::kInternalTypeStaticString:
      case Variant::kInternalTypeMutableString:
      case Variant::kInternalTypeSmallString: {
        const char* text = value.string_value();
        AppendJsonString(text, std::strlen(text), &out_);
        return true;
      }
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
    out_.push_back('[');
    bool first = true;
    for (const Variant& element : vector) {
      if (!first) out_.push_back(',');
      first = false;
      NewLine(depth + 1);
      if (!Write(element, depth + 1)) return false;
    }
    NewLine(depth);
    out_.push_back(']');
    return true;
  }

  bool WriteMap(const std::map<Variant, Variant>& map, size_t depth) {
    out_.push_back('{');
    bool first = true;
    for (const auto& entry : map) {
      if (!first) out_.push_back(',');
      first = false;
      NewLine(depth + 1);
      if (!WriteKey(entry.first)) return false;
      out_.push_back(':');
      if (pretty_) out_.push_back(' ');
      if (!Write(entry.second, depth + 1)) return false;
    }
    NewLine(depth);
    out_.push_back('}');
    return true;
  }

 private:
  // A key is written as the JSON string of its AsString() text. A string key is its own text, so it is
  // escaped in place rather than copied first.
  bool WriteKey(const Variant& key) {
    if (!key.is_fundamental_type()) {
      LogError("Variants of non-fundamental types may not be used as map keys.");
      return false;
    }
    const Variant text = key.is_string() ? Variant() : key.AsString();
    const char* chars = key.is_string() ? key.string_value() : text.string_value();
    AppendJsonString(chars, std::strlen(chars), &out_);
    return true;
  }

  void NewLine(size_t depth) {
    if (!pretty_) return;
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
  }

  void AppendInt64(int64_t value) {
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out_.append(buffer, static_cast<size_t>(result.ptr - buffer));
  }

  // What an output stream writes with precision 17 in its default notation (printf's "%.17g"), the non-finite
  // values included ("nan", "-nan", "inf", "-inf"), the same on every target.
  void AppendDouble(double value) {
    char buffer[32];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 17);
    out_.append(buffer, static_cast<size_t>(result.ptr - buffer));
  }

  const bool pretty_;
  std::string& out_;
};

template <typename Write>
std::string WriteJson(bool pretty, Write&& write) {
  std::string out;
  out.reserve(256);
  JsonWriter writer(pretty, &out);
  if (!write(writer)) return std::string();
  return out;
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
