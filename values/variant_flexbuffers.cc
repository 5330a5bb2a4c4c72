#include "values/variant_flexbuffers.h"

#include <cstring>
#include <string>
#include <utility>

#include "app/log.h"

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

// Untyped, typed and fixed-size typed vectors all offer size() and element references.
template <typename AnyVector>
Variant ConvertElements(const AnyVector& vector) {
  std::vector<Variant> elements;
  elements.reserve(vector.size());
  for (size_t i = 0; i < vector.size(); ++i) elements.push_back(FlexbufferToVariant(vector[i]));
  return Variant(std::move(elements));
}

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

Variant FlexbufferToVariant(const flexbuffers::Reference& reference) {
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
    case flexbuffers::FBT_KEY:
      return Variant::MutableStringFromStaticString(reference.AsKey());
    case flexbuffers::FBT_STRING:
      return Variant::MutableStringFromStaticString(reference.AsString().c_str());
    case flexbuffers::FBT_MAP:
      return FlexbufferToVariant(reference.AsMap());
    case flexbuffers::FBT_VECTOR:
      return FlexbufferToVariant(reference.AsVector());
    case flexbuffers::FBT_BLOB:
      LogError("Flexbuffers containing blobs are not supported.");
      return Variant();
    case flexbuffers::FBT_BOOL:
      return Variant(reference.AsBool());
    default:
      // Typed vectors are never built here, but a buffer from elsewhere may hold them: convert them element
      // by element rather than dropping their contents.
      if (flexbuffers::IsTypedVector(type)) return ConvertElements(reference.AsTypedVector());
      if (flexbuffers::IsFixedTypedVector(type)) return ConvertElements(reference.AsFixedTypedVector());
      return Variant();
  }
}

Variant FlexbufferToVariant(const flexbuffers::Map& map) {
  Variant result = Variant::EmptyMap();
  std::map<Variant, Variant>& entries = result.map();
  const flexbuffers::TypedVector keys = map.Keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const flexbuffers::Reference key = keys[i];
    // The value is looked up by key; a later equal key replaces the value of an earlier one.
    entries[FlexbufferToVariant(key)] = FlexbufferToVariant(map[key.AsKey()]);
  }
  return result;
}

Variant FlexbufferToVariant(const flexbuffers::Vector& vector) { return ConvertElements(vector); }

Variant FlexbufferToVariant(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0 || size >= FLATBUFFERS_MAX_BUFFER_SIZE) return Variant();
  if (!flexbuffers::VerifyBuffer(data, size)) return Variant();
  return FlexbufferToVariant(flexbuffers::GetRoot(data, size));
}

}  // namespace halden
