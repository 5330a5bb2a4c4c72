#include "values/variant_flexbuffers.h"

#include <cstring>
#include <string>
#include <utility>

#include "base/log.h"

namespace halden {
namespace {

constexpr size_t kInitialBufferSize = 512;

// Appends exactly one value for every call, also when it fails (a blob is appended as null), so an
// enclosing vector or map can always be closed.
bool Write(const Variant& value, flexbuffers::Builder* builder);

bool WriteVector(const std::vector<Variant>& vector, flexbuffers::Builder* builder) {
  const size_t start = builder->StartVector();
  bool ok = true;
  for (const Variant& element : vector) {
    if (!Write(element, builder)) {
      ok = false;
      break;
    }
  }
  builder->EndVector(start, /*typed=*/false, /*fixed=*/false);
  return ok;
}

bool WriteMap(const std::map<Variant, Variant>& map, flexbuffers::Builder* builder) {
  const size_t start = builder->StartMap();
  bool ok = true;
  for (const auto& entry : map) {
    const Variant& key = entry.first;
    if (!key.is_fundamental_type()) {
      LogError("Variants of non-fundamental types may not be used as map keys.");
      ok = false;
      break;
    }
    const Variant text = key.is_string() ? Variant() : key.AsString();
    const char* chars = key.is_string() ? key.string_value() : text.string_value();
    builder->Key(chars, std::strlen(chars));
    if (!Write(entry.second, builder)) {
      ok = false;
      break;
    }
  }
  builder->EndMap(start);
  return ok;
}

bool Write(const Variant& value, flexbuffers::Builder* builder) {
  switch (value.internal_type()) {
    case Variant::kInternalTypeNull:
      builder->Null();
      return true;
    case Variant::kInternalTypeInt64:
      builder->Int(value.int64_value());
      return true;
    case Variant::kInternalTypeDouble:
      builder->Double(value.double_value());
      return true;
    case Variant::kInternalTypeBool:
      builder->Bool(value.bool_value());
      return true;
    case Variant::kInternalTypeStaticString:
    case Variant::kInternalTypeMutableString:
    case Variant::kInternalTypeSmallString: {
      const char* text = value.string_value();
      builder->String(text, std::strlen(text));
      return true;
    }
    case Variant::kInternalTypeVector:
      return WriteVector(value.vector(), builder);
    case Variant::kInternalTypeMap:
      return WriteMap(value.map(), builder);
    default:
      LogError("Variants containing blobs are not supported.");
      builder->Null();
      return false;
  }
}

template <typename WriteRoot>
std::vector<uint8_t> ToBuffer(WriteRoot&& write_root) {
  flexbuffers::Builder builder(kInitialBufferSize, flexbuffers::BUILDER_FLAG_SHARE_KEYS);
  if (!write_root(&builder)) return {};
  builder.Finish();
  return builder.GetBuffer();
}

// Converts one value and everything below it, refusing (malformed) values nested deeper than the JSON parser
// allows. With bounds (a buffer from outside, already verified) it also checks what the library's verifier
// leaves unchecked: that every key ends inside the buffer, and that the result stays within its budget, which
// a buffer pointing many times at one part of itself could otherwise multiply. Either failure marks the whole
// buffer malformed. Without bounds the buffer is trusted.
class Reader {
 public:
  Reader() = default;
  Reader(const uint8_t* begin, size_t size)
      : begin_(reinterpret_cast<const char*>(begin)),
        end_(reinterpret_cast<const char*>(begin) + size),
        budget_(size * kFlexbufferExpansionLimit) {}

  bool malformed() const { return malformed_; }

  Variant Convert(const flexbuffers::Reference& reference) {
    if (malformed_) return Variant();
    const flexbuffers::Type type = reference.GetType();
    switch (type) {
      case flexbuffers::FBT_INT:
      case flexbuffers::FBT_UINT:
      case flexbuffers::FBT_INDIRECT_INT:
      case flexbuffers::FBT_INDIRECT_UINT:
        return Variant(reference.AsInt64());
      case flexbuffers::FBT_FLOAT:
      case flexbuffers::FBT_INDIRECT_FLOAT:
        return Variant(reference.AsDouble());
      case flexbuffers::FBT_KEY: {
        const char* key = reference.AsKey();
        if (!KeyInBounds(key)) return Variant();
        return Variant::MutableStringFromStaticString(key);
      }
      case flexbuffers::FBT_STRING: {
        // Cut at the first NUL, but never read past the string's own size: the verifier checks that the
        // terminator's position lies inside the buffer, not that the byte there is zero.
        const flexbuffers::String string = reference.AsString();
        const char* text = string.c_str();
        const void* nul = std::memchr(text, '\0', string.size());
        const size_t size =
            nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : string.size();
        if (!Spend(size)) return Variant();
        Variant result;
        result.set_mutable_string(text, size, /*allow_small_string=*/false);
        return result;
      }
      case flexbuffers::FBT_MAP:
        return ConvertMap(reference.AsMap());
      case flexbuffers::FBT_VECTOR:
        return ConvertElements(reference.AsVector());
      case flexbuffers::FBT_BLOB:
        LogError("Flexbuffers containing blobs are not supported.");
        return Variant();
      case flexbuffers::FBT_BOOL:
        return Variant(reference.AsBool());
      case flexbuffers::FBT_VECTOR_STRING_DEPRECATED:
        // The verifier checks this old form's elements as keys, not as the sized strings they are read as, so
        // an outside buffer's copy is not read at all.
        if (begin_ != nullptr) return Variant();
        return ConvertElements(reference.AsTypedVector());
      default:
        // Typed vectors are never built here, but a buffer from elsewhere may hold them: convert them element
        // by element rather than dropping their contents.
        if (flexbuffers::IsTypedVector(type)) return ConvertElements(reference.AsTypedVector());
        if (flexbuffers::IsFixedTypedVector(type)) return ConvertElements(reference.AsFixedTypedVector());
        return Variant();
    }
  }

  Variant ConvertMap(const flexbuffers::Map& map) {
    const flexbuffers::TypedVector keys = map.Keys();
    if (!EnterContainer(keys.size(), 2)) return Variant();
    // The lookup below compares against any of the keys, so all of them must be sound first.
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!KeyInBounds(keys[i].AsKey())) return Variant();
    }
    Variant result = Variant::EmptyMap();
    std::map<Variant, Variant>& entries = result.map();
    for (size_t i = 0; i < keys.size() && !malformed_; ++i) {
      const char* key = keys[i].AsKey();
      // The value is looked up by key; a later equal key replaces the value of an earlier one.
      entries[Variant::MutableStringFromStaticString(key)] = Convert(map[key]);
    }
    --depth_;
    return result;
  }

  // Untyped, typed and fixed-size typed vectors all offer size() and element references.
  template <typename AnyVector>
  Variant ConvertElements(const AnyVector& vector) {
    if (!EnterContainer(vector.size(), 1)) return Variant();
    std::vector<Variant> elements;
    elements.reserve(vector.size());
    for (size_t i = 0; i < vector.size() && !malformed_; ++i) elements.push_back(Convert(vector[i]));
    --depth_;
    return Variant(std::move(elements));
  }

 private:
  // The values of a container sit one level below it. Each one, and a map entry's key, takes one Variant of the
  // budget.
  bool EnterContainer(size_t size, size_t variants_per_element) {
    if (size != 0 && depth_ >= kMaxDepth) {
      malformed_ = true;
      return false;
    }
    if (!Spend(size * variants_per_element * sizeof(Variant))) return false;
    ++depth_;
    return true;
  }

  bool Spend(size_t size) {
    if (begin_ == nullptr) return true;
    if (size <= budget_) {
      budget_ -= size;
      return true;
    }
    malformed_ = true;
    return false;
  }

  // Also takes the key's text from the budget. The terminator is looked for no further than the budget reaches.
  bool KeyInBounds(const char* key) {
    if (begin_ == nullptr) return true;
    if (key >= begin_ && key < end_) {
      const size_t reach = std::min(static_cast<size_t>(end_ - key), budget_ + 1);
      const void* nul = std::memchr(key, '\0', reach);
      if (nul != nullptr && Spend(static_cast<size_t>(static_cast<const char*>(nul) - key))) return true;
    }
    malformed_ = true;
    return false;
  }

  // The JSON parser's limit: the root is at depth 1 and no value may sit deeper than 64.
  static constexpr size_t kMaxDepth = 64;

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  size_t budget_ = 0;
  size_t depth_ = 1;
  bool malformed_ = false;
};

}  // namespace

std::vector<uint8_t> VariantToFlexbuffer(const Variant& variant) {
  return ToBuffer([&](flexbuffers::Builder* builder) { return Write(variant, builder); });
}

std::vector<uint8_t> MapToFlexbuffer(const std::map<Variant, Variant>& map) {
  return ToBuffer([&](flexbuffers::Builder* builder) { return WriteMap(map, builder); });
}

std::vector<uint8_t> VectorToFlexbuffer(const std::vector<Variant>& vector) {
  return ToBuffer([&](flexbuffers::Builder* builder) { return WriteVector(vector, builder); });
}

bool VariantToFlexbuffer(const Variant& variant, flexbuffers::Builder* builder) {
  return Write(variant, builder);
}

bool MapToFlexbuffer(const std::map<Variant, Variant>& map, flexbuffers::Builder* builder) {
  return WriteMap(map, builder);
}

bool VectorToFlexbuffer(const std::vector<Variant>& vector, flexbuffers::Builder* builder) {
  return WriteVector(vector, builder);
}

namespace {

// The forms for buffers built here, which fail only on values nested too deep.
template <typename Convert>
Variant ReadTrusted(Convert&& convert) {
  Reader reader;
  Variant result = convert(reader);
  if (reader.malformed()) return Variant();
  return result;
}

}  // namespace

Variant FlexbufferToVariant(const flexbuffers::Reference& reference) {
  return ReadTrusted([&](Reader& reader) { return reader.Convert(reference); });
}

Variant FlexbufferToVariant(const flexbuffers::Map& map) {
  return ReadTrusted([&](Reader& reader) { return reader.ConvertMap(map); });
}

Variant FlexbufferToVariant(const flexbuffers::Vector& vector) {
  return ReadTrusted([&](Reader& reader) { return reader.ConvertElements(vector); });
}

Variant FlexbufferToVariant(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0 || size >= FLATBUFFERS_MAX_BUFFER_SIZE) return Variant();
  if (!flexbuffers::VerifyBuffer(data, size)) return Variant();
  Reader reader(data, size);
  Variant result = reader.Convert(flexbuffers::GetRoot(data, size));
  if (reader.malformed()) return Variant();
  return result;
}

}  // namespace halden
