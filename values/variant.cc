/*
 * Implements a tagged value: type_ says which member of value_ is live and whether it is heap
 * memory this object owns. Writes go through Clear, which frees the current payload and installs
 * the default of the new type, or empties a container it can keep. Where the source may lie inside
 * the value being replaced, the new payload is built before the old one is freed. The typed
 * readers check type_ and return a default on a mismatch, while the As methods convert into a new
 * value. Equality and ordering walk nested vectors and maps recursively.
 */
#include "values/variant.h"

#include <cctype>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "values/decimal_text.h"

namespace halden {
namespace {

// Indexed by the type value, so the order must match InternalType and a new type needs its name at
// the same position. The null at the end stops the count in num_variant_types and is not a type:
// there are 11 names, with indexes 0 to 10.
const char* const kTypeNames[] = {
    "Null",   "Int64",       "Double",      "Bool",          "StaticString", "MutableString",
    "Vector", "Map",         "StaticBlob",  "MutableBlob",   "SmallString",  nullptr,
};

// Strings rank together, and so do blobs; every other type ranks by its own value.
int32_t Rank(Variant::InternalType type) {
  // Without this folding, the same text held as a StaticString and as a SmallString would be two
  // different map keys. With it both get the same rank, and Compare goes on to the text.
  switch (type) {
    case Variant::kInternalTypeMutableString:
    case Variant::kInternalTypeSmallString:
      return Variant::kInternalTypeStaticString;
    case Variant::kInternalTypeMutableBlob:
      return Variant::kInternalTypeStaticBlob;
    default:
      return type;
  }
}

// Scratch results for wrong-type reads under a log sink that lets the program go on. The mutable ones are
// emptied on every such read, so whatever a caller wrote into them never shows up again.
std::vector<Variant>& ScratchVector() {
  // One per thread, so threads do not write into each other's scratch. A second wrong-type read on
  // the same thread returns the same vector, which also empties what an earlier reference shows.
  thread_local std::vector<Variant> scratch;
  scratch.clear();
  return scratch;
}

std::map<Variant, Variant>& ScratchMap() {
  thread_local std::map<Variant, Variant> scratch;
  scratch.clear();
  return scratch;
}

// Allocated once and not deleted, so the reference stays valid even while other static objects are
// being destroyed at exit.
const std::vector<Variant>& EmptyVectorValue() {
  static const std::vector<Variant>* const empty = new std::vector<Variant>();
  return *empty;
}

// strtod, but a decimal number with more digits than a double can use is shortened first (see decimal_text.h).
double StringToDouble(const char* text) {
  const char* start = text;
  while (std::isspace(static_cast<unsigned char>(*start))) ++start;
  // The scan gets the text after its leading white space, which strtod would skip by itself. Text
  // that is not recognised as a long decimal number goes to strtod unchanged.
  DecimalText number;
  if (ScanDecimalText(start, &number) && IsLongDecimalText(number)) {
    return std::strtod(ShortDecimalText(number).c_str(), nullptr);
  }
  return std::strtod(text, nullptr);
}

const std::map<Variant, Variant>& EmptyMapValue() {
  static const std::map<Variant, Variant>* const empty = new std::map<Variant, Variant>();
  return *empty;
}

}  // namespace

int Variant::num_variant_types() {
  // Counted on the first call only; the language makes this initialisation safe when several
  // threads arrive at once.
  static const int count = [] {
    int n = 0;
    while (kTypeNames[n] != nullptr) ++n;
    return n;
  }();
  return count;
}

const char* Variant::TypeName(int32_t type) {
  // The range check comes before the table is indexed, so any integer may be passed. When
  // LogAssert returns, an unknown type such as -1 or 11 gives an empty name.
  if (type < 0 || type >= num_variant_types()) {
    LogAssert("Variant type %d has no name.", static_cast<int>(type));
    return "";
  }
  return kTypeNames[type];
}

Variant Variant::EmptyVector() {
  Variant v;
  // A Variant of vector type has a container behind it even when it is empty, so vector() can
  // dereference the pointer without a null check. Clear allocates it here.
  v.Clear(kInternalTypeVector);
  return v;
}

Variant Variant::EmptyMap() {
  Variant v;
  v.Clear(kInternalTypeMap);
  return v;
}

Variant Variant::FromStaticString(const char* text) {
  Variant v;
  v.set_string_value(text);
  return v;
}

Variant Variant::MutableStringFromStaticString(const char* text) {
  Variant v;
  // Passing false keeps even a short text in a heap string, so the result has the type
  // MutableString whatever its length.
  v.set_mutable_string(text, /*allow_small_string=*/false);
  return v;
}

Variant Variant::FromStaticBlob(const void* data, size_t size) {
  Variant v;
  v.set_static_blob(data, size);
  return v;
}

Variant Variant::FromMutableBlob(const void* data, size_t size) {
  Variant v;
  v.set_mutable_blob(data, size);
  return v;
}

// Works in two steps: free what the current type owns, then set up the default of the new type. A
// mutable string, vector or map that is cleared to its own type is emptied instead, so the
// container object and references to it stay valid. Static strings and static blobs are borrowed,
// so there is nothing to free for them.
void Variant::Clear(InternalType new_type) {
  switch (type_) {
    case kInternalTypeNull:
    case kInternalTypeInt64:
    case kInternalTypeDouble:
    case kInternalTypeBool:
    case kInternalTypeStaticString:
    case kInternalTypeStaticBlob:
    case kInternalTypeSmallString:
      break;
    case kInternalTypeMutableString:
      if (new_type == kInternalTypeMutableString) {
        value_.mutable_string_value->clear();
        return;
      }
      delete value_.mutable_string_value;
      break;
    case kInternalTypeVector:
      if (new_type == kInternalTypeVector) {
        for (Variant& element : *value_.vector_value) element.Clear();
        value_.vector_value->clear();
        return;
      }
      delete value_.vector_value;
      break;
    case kInternalTypeMap:
      if (new_type == kInternalTypeMap) {
        value_.map_value->clear();
        return;
      }
      delete value_.map_value;
      break;
    case kInternalTypeMutableBlob:
      // Matches the array new in set_mutable_blob. The pointer is null after a plain Clear to this
      // type, which delete[] accepts. Unlike the containers, the old buffer is freed even when the
      // new type is the same.
      delete[] value_.blob_value.data;
      break;
    default:
      LogAssert("false");
      break;
  }
  // Set before the payload, because SetBlobPointer checks type_ and would refuse to store anything
  // under the old type.
  type_ = new_type;
  switch (new_type) {
    case kInternalTypeNull:
    case kInternalTypeInt64:
      value_.int64_value = 0;
      break;
    case kInternalTypeDouble:
      value_.double_value = 0.0;
      break;
    case kInternalTypeBool:
      value_.bool_value = false;
      break;
    case kInternalTypeStaticString:
      value_.static_string_value = "";
      break;
    case kInternalTypeMutableString:
      value_.mutable_string_value = new std::string();
      break;
    case kInternalTypeVector:
      value_.vector_value = new std::vector<Variant>();
      break;
    case kInternalTypeMap:
      value_.map_value = new std::map<Variant, Variant>();
      break;
    case kInternalTypeStaticBlob:
    case kInternalTypeMutableBlob:
      SetBlobPointer(nullptr, 0);
      break;
    case kInternalTypeSmallString:
      value_.small_string[0] = '\0';
      break;
    default:
      LogAssert("false");
      // If LogAssert returns, an unknown type ends as a valid Null instead of a tag with no
      // payload behind it.
      type_ = kInternalTypeNull;
      value_.int64_value = 0;
      break;
  }
}

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  if (type_ == kInternalTypeVector || type_ == kInternalTypeMap) {
    // `other` may live inside this container, which the copy below would release first: copy it out, then
    // take the copy over (into the container this already owns when the types match).
    Variant copy;
    copy.CopyFrom(other);
    if (copy.type_ == kInternalTypeVector && type_ == kInternalTypeVector) {
      // The swap keeps the address of this container. The old elements, and `other` with them if
      // it was one, are destroyed when `copy` goes out of scope.
      value_.vector_value->swap(*copy.value_.vector_value);
    } else if (copy.type_ == kInternalTypeMap && type_ == kInternalTypeMap) {
      value_.map_value->swap(*copy.value_.map_value);
    } else {
      *this = std::move(copy);
    }
    return *this;
  }
  // The remaining types hold no Variants, so `other` cannot live inside this value and no detour
  // is needed.
  CopyFrom(other);
  return *this;
}

// Copies deeply what the source owns and shares what it borrows: a static string or static blob
// passes on its pointer, so that memory must outlive the copies too. The type can change on the
// way, since a MutableString of at most kMaxSmallStringSize characters arrives as a SmallString.
void Variant::CopyFrom(const Variant& other) {
  switch (other.type_) {
    case kInternalTypeNull:
      Clear(kInternalTypeNull);
      break;
    case kInternalTypeInt64:
      set_int64_value(other.value_.int64_value);
      break;
    case kInternalTypeDouble:
      set_double_value(other.value_.double_value);
      break;
    case kInternalTypeBool:
      set_bool_value(other.value_.bool_value);
      break;
    case kInternalTypeStaticString:
      set_string_value(other.value_.static_string_value);
      break;
    case kInternalTypeMutableString:
      SetMutableStringText(other.value_.mutable_string_value->data(), other.value_.mutable_string_value->size(),
                           /*allow_small_string=*/true);
      break;
    case kInternalTypeSmallString:
      SetSmallString(other.value_.small_string, std::strlen(other.value_.small_string));
      break;
    case kInternalTypeVector:
      set_vector(*other.value_.vector_value);
      break;
    case kInternalTypeMap:
      set_map(*other.value_.map_value);
      break;
    case kInternalTypeStaticBlob:
      set_static_blob(other.value_.blob_value.data, other.value_.blob_value.size);
      break;
    case kInternalTypeMutableBlob:
      set_mutable_blob(other.value_.blob_value.data, other.value_.blob_value.size);
      break;
    default:
      LogAssert("false");
      break;
  }
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this == &other) return *this;
  // Take the value out of `other` before releasing this one: `other` may live inside it.
  const InternalType type = other.type_;
  const Value value = other.value_;
  // Leaves `other` owning nothing before Clear runs. If `other` is an element of the container
  // freed there, its destruction would otherwise free the payload that was just taken.
  other.type_ = kInternalTypeNull;
  other.value_.int64_value = 0;
  Clear(kInternalTypeNull);
  type_ = type;
  // Copies the whole union, so heap pointers change owner and a small string moves with its
  // characters.
  value_ = value;
  return *this;
}

void Variant::set_int64_value(int64_t value) {
  Clear(kInternalTypeInt64);
  value_.int64_value = value;
}

void Variant::set_double_value(double value) {
  Clear(kInternalTypeDouble);
  value_.double_value = value;
}

void Variant::set_bool_value(bool value) {
  Clear(kInternalTypeBool);
  value_.bool_value = value;
}

// Stores the pointer, not the characters, so the text must stay alive and unchanged as long as
// this value or a copy of it refers to it. Null is stored as an empty string, which lets
// string_value return the pointer without a check.
void Variant::set_string_value(const char* text) {
  Clear(kInternalTypeStaticString);
  value_.static_string_value = text != nullptr ? text : "";
}

// Requires `size` to be at most kMaxSmallStringSize, which the buffer length depends on. Callers
// test this, or pass a text that already was a small string.
void Variant::SetSmallString(const char* text, size_t size) {
  // Copied out first: `text` may be this Variant's own string, which Clear releases.
  char buffer[kMaxSmallStringSize + 1];
  std::memcpy(buffer, text, size);
  buffer[size] = '\0';
  Clear(kInternalTypeSmallString);
  std::memcpy(value_.small_string, buffer, size + 1);
}

// Chooses among three routes: inline storage for a short text if allowed, the existing heap string
// if there is one, or a new heap string. A short text with `allow_small_string` set takes the
// first route even when a heap string exists, which is then released.
void Variant::SetMutableStringText(const char* text, size_t size, bool allow_small_string) {
  if (allow_small_string && size <= kMaxSmallStringSize) {
    SetSmallString(text, size);
  } else if (type_ == kInternalTypeMutableString) {
    value_.mutable_string_value->assign(text, size);
  } else {
    auto* copy = new std::string(text, size);  // before the release: `text` may live inside this value
    Clear(kInternalTypeNull);
    type_ = kInternalTypeMutableString;
    value_.mutable_string_value = copy;
  }
}

void Variant::set_mutable_string(const std::string& text, bool allow_small_string) {
  SetMutableStringText(text.data(), text.size(), allow_small_string);
}

void Variant::set_mutable_string(const char* text, bool allow_small_string) {
  // Null counts as an empty text, as in set_string_value; strlen needs a real string.
  if (text == nullptr) text = "";
  SetMutableStringText(text, std::strlen(text), allow_small_string);
}

void Variant::set_mutable_string(const char* text, size_t size, bool allow_small_string) {
  SetMutableStringText(text, size, allow_small_string);
}

// Takes over the buffer of a longer text instead of copying it. A short text is copied inline when
// allowed, and `text` then keeps its contents.
void Variant::set_mutable_string(std::string&& text, bool allow_small_string) {
  if (allow_small_string && text.size() <= kMaxSmallStringSize) {
    SetSmallString(text.data(), text.size());
  } else if (type_ == kInternalTypeMutableString) {
    *value_.mutable_string_value = std::move(text);
  } else {
    // Built before Clear, since `text` may belong to something inside the value that Clear frees.
    auto* owned = new std::string(std::move(text));
    Clear(kInternalTypeNull);
    type_ = kInternalTypeMutableString;
    value_.mutable_string_value = owned;
  }
}

void Variant::set_vector(const std::vector<Variant>& vector) {
  std::vector<Variant> copy(vector);  // before anything is released: `vector` may live inside this value
  set_vector(std::move(copy));
}

// Takes the elements without copying them. The argument may be a vector nested inside this value,
// so its contents are moved out before any old element is destroyed.
void Variant::set_vector(std::vector<Variant>&& vector) {
  if (type_ == kInternalTypeVector) {
    // Handing a value its own vector leaves it unchanged.
    if (&vector == value_.vector_value) return;
    std::vector<Variant> taken(std::move(vector));
    value_.vector_value->swap(taken);  // keeps the container; the old elements go with `taken`
    return;
  }
  auto* owned = new std::vector<Variant>(std::move(vector));
  Clear(kInternalTypeNull);
  type_ = kInternalTypeVector;
  value_.vector_value = owned;
}

void Variant::set_map(const std::map<Variant, Variant>& map) {
  // As in set_vector, the copy comes first because `map` may live inside this value.
  std::map<Variant, Variant> copy(map);
  set_map(std::move(copy));
}

void Variant::set_map(std::map<Variant, Variant>&& map) {
  if (type_ == kInternalTypeMap) {
    if (&map == value_.map_value) return;
    std::map<Variant, Variant> taken(std::move(map));
    // Keeps this value's map object, so references to it stay valid; the old entries are destroyed
    // with `taken`.
    value_.map_value->swap(taken);
    return;
  }
  auto* owned = new std::map<Variant, Variant>(std::move(map));
  Clear(kInternalTypeNull);
  type_ = kInternalTypeMap;
  value_.map_value = owned;
}

// Stores the pointer without copying the bytes. They remain the caller's and must outlive this
// value and its copies, as Clear does not free them.
void Variant::set_static_blob(const void* data, size_t size) {
  Clear(kInternalTypeStaticBlob);
  SetBlobPointer(static_cast<const uint8_t*>(data), size);
}

void Variant::set_mutable_blob(const void* data, size_t size) {
  // Zero-filled, so a blob made without data never exposes uninitialised bytes.
  uint8_t* copy = new uint8_t[size]();
  // With null `data` the result is a blob of `size` zero bytes that can be filled later. The copy
  // is finished before Clear runs, so `data` may point into the blob being replaced.
  if (data != nullptr && size != 0) std::memcpy(copy, data, size);
  Clear(kInternalTypeMutableBlob);
  SetBlobPointer(copy, size);
}

// The type must already be a blob type, so callers run Clear first. Both blob types share this
// storage, and type_ alone decides whether the bytes are freed later.
void Variant::SetBlobPointer(const uint8_t* data, size_t size) {
  if (!CheckBlob()) return;
  value_.blob_value.data = data;
  value_.blob_value.size = size;
}

// Returns false only when the log calls return, and each reader then falls back to a default. No
// conversion takes place: int64_value() on a Double of 2.5 logs and gives 0, while AsInt64() gives
// 2.
bool Variant::CheckType(InternalType type) const {
  if (type_ == type) return true;
  LogError("this->type_ == static_cast<InternalType>(type)");
  LogAssert("Expected Variant to be of type %s, but it was of type %s.", TypeName(type), TypeName(type_));
  return false;
}

bool Variant::CheckString() const {
  if (is_string()) return true;
  LogError("is_string()");
  LogAssert("Expected Variant to be a String, but it was of type %s.", TypeName(type_));
  return false;
}

bool Variant::CheckBlob() const {
  if (is_blob()) return true;
  LogError("is_blob()");
  LogAssert("Expected Variant to be a Blob, but it was of type %s.", TypeName(type_));
  return false;
}

int64_t Variant::int64_value() const { return CheckType(kInternalTypeInt64) ? value_.int64_value : 0; }

double Variant::double_value() const { return CheckType(kInternalTypeDouble) ? value_.double_value : 0.0; }

bool Variant::bool_value() const { return CheckType(kInternalTypeBool) ? value_.bool_value : false; }

// The result for a mutable or small string points into this Variant, so it is good only until the
// value is changed or destroyed. A small string's characters also do not keep their address when
// the value is moved.
const char* Variant::string_value() const {
  if (!CheckString()) return "";
  switch (type_) {
    case kInternalTypeMutableString:
      return value_.mutable_string_value->c_str();
    case kInternalTypeSmallString:
      return value_.small_string;
    default:
      return value_.static_string_value;
  }
}

std::vector<Variant>& Variant::vector() {
  // The fallback has to be writable here, hence the scratch vector; the const overload can share
  // one permanent empty vector.
  return CheckType(kInternalTypeVector) ? *value_.vector_value : ScratchVector();
}

const std::vector<Variant>& Variant::vector() const {
  return CheckType(kInternalTypeVector) ? *value_.vector_value : EmptyVectorValue();
}

std::map<Variant, Variant>& Variant::map() {
  return CheckType(kInternalTypeMap) ? *value_.map_value : ScratchMap();
}

const std::map<Variant, Variant>& Variant::map() const {
  return CheckType(kInternalTypeMap) ? *value_.map_value : EmptyMapValue();
}

const uint8_t* Variant::blob_data() const { return CheckBlob() ? value_.blob_value.data : nullptr; }

size_t Variant::blob_size() const { return CheckBlob() ? value_.blob_value.size : 0; }

// Storage does not matter for strings and blobs, but other types must match exactly: Int64 1 and
// Double 1.0 are not equal. A NaN is not equal even to itself, nor is a vector or map that holds
// one.
bool Variant::operator==(const Variant& other) const {
  if (type_ != other.type_) {
    if (is_string() && other.is_string()) return std::strcmp(string_value(), other.string_value()) == 0;
    // Two blobs of different kinds pass on to the switch, where both blob cases compare the bytes.
    if (!is_blob() || !other.is_blob()) return false;
  }
  switch (type_) {
    case kInternalTypeNull:
      return true;
    case kInternalTypeInt64:
      return value_.int64_value == other.value_.int64_value;
    case kInternalTypeDouble:
      return value_.double_value == other.value_.double_value;
    case kInternalTypeBool:
      return value_.bool_value == other.value_.bool_value;
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString:
      // The comparison ends at the first zero byte, so characters after an embedded zero play no
      // part.
      return std::strcmp(string_value(), other.string_value()) == 0;
    case kInternalTypeVector:
      return *value_.vector_value == *other.value_.vector_value;
    case kInternalTypeMap: {
      const auto& a = *value_.map_value;
      const auto& b = *other.value_.map_value;
      if (a.size() != b.size()) return false;
      // Both maps are sorted by the same ordering, so equal maps have their entries in the same
      // sequence. The sizes match at this point, which is why testing `ia` alone is enough.
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (!(ia->first == ib->first) || !(ia->second == ib->second)) return false;
      }
      return true;
    }
    case kInternalTypeStaticBlob:
    case kInternalTypeMutableBlob: {
      const Blob& a = value_.blob_value;
      const Blob& b = other.value_.blob_value;
      if (a.size != b.size) return false;
      // Two static blobs at the same address with the same size are equal without reading the
      // bytes.
      if (type_ == kInternalTypeStaticBlob && other.type_ == kInternalTypeStaticBlob && a.data == b.data) {
        return true;
      }
      // The size is tested first because an empty blob may have a null pointer, which memcmp must
      // not be given.
      return a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0;
    }
    default:
      LogAssert("false");
      return false;
  }
}

bool Variant::operator<(const Variant& other) const { return Compare(*this, other) == kOrderLess; }

// One walk decides both questions the ordering asks of each element pair (equal? if not, less?), so ordering
// costs time linear in the size of the two trees. A pair that is neither equal nor ordered (a NaN) ends the walk
// with neither value less than the other.
Variant::Order Variant::Compare(const Variant& a, const Variant& b) {
  const int32_t rank = Rank(a.type_);
  const int32_t other_rank = Rank(b.type_);
  // Different ranks settle the order without looking at the values, so Int64 5 comes before Double
  // 1.0.
  if (rank != other_rank) return rank < other_rank ? kOrderLess : kOrderGreater;
  // Only ranks arrive here, so the StaticString and StaticBlob cases serve all the string and blob
  // types.
  switch (rank) {
    case kInternalTypeNull:
      return kOrderEqual;
    case kInternalTypeInt64:
      return OrderOf(a.value_.int64_value, b.value_.int64_value);
    case kInternalTypeDouble:
      return OrderOf(a.value_.double_value, b.value_.double_value);
    case kInternalTypeBool:
      return OrderOf(a.value_.bool_value, b.value_.bool_value);
    case kInternalTypeStaticString:
      return OrderOf(std::strcmp(a.string_value(), b.string_value()), 0);
    case kInternalTypeVector: {
      const auto& x = *a.value_.vector_value;
      const auto& y = *b.value_.vector_value;
      // The first pair that is not equal decides, and if one vector is a prefix of the other the
      // shorter is less: {1, 2} comes before {1, 3}, and {1} before {1, 0}.
      for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const Order order = Compare(x[i], y[i]);
        if (order != kOrderEqual) return order;
      }
      return OrderOf(x.size(), y.size());
    }
    case kInternalTypeMap: {
      const auto& x = *a.value_.map_value;
      const auto& y = *b.value_.map_value;
      for (auto ix = x.begin(), iy = y.begin(); ix != x.end() && iy != y.end(); ++ix, ++iy) {
        // The values are compared only when the keys are equal. {1: 9} is greater than {1: 5, 2:
        // 0}, because 9 against 5 decides before the sizes are looked at.
        Order order = Compare(ix->first, iy->first);
        if (order == kOrderEqual) order = Compare(ix->second, iy->second);
        if (order != kOrderEqual) return order;
      }
      return OrderOf(x.size(), y.size());
    }
    case kInternalTypeStaticBlob: {
      const Blob& x = a.value_.blob_value;
      const Blob& y = b.value_.blob_value;
      // Size comes before content, so the one-byte blob FF is less than the two-byte blob 00 00.
      if (x.size != y.size) return OrderOf(x.size, y.size);
      return x.size == 0 ? kOrderEqual : OrderOf(std::memcmp(x.data, y.data, x.size), 0);
    }
    default:
      LogAssert("false");
      return kOrderUnordered;
  }
}

Variant Variant::AsString() const {
  switch (type_) {
    case kInternalTypeInt64:
    case kInternalTypeDouble: {
      // The decimal forms of "%I64d" and "%.16f", written by std::to_chars so that both targets give the same
      // digits (and the same nan/inf words) without a heap allocation; cut like snprintf into 64 bytes.
      constexpr size_t kLimit = 63;
      // Room for the full text is needed although at most 63 characters are kept, because to_chars
      // reports an error instead of cutting when the buffer is too short.
      char buffer[400];  // the longest "%.16f" of a finite double is 327 characters
      const std::to_chars_result result =
          type_ == kInternalTypeInt64
              ? std::to_chars(buffer, buffer + sizeof(buffer), value_.int64_value)
              : std::to_chars(buffer, buffer + sizeof(buffer), value_.double_value, std::chars_format::fixed, 16);
      // to_chars writes no terminator, so the length comes from its end pointer. Double 1.5 gives
      // "1.5000000000000000", 18 characters. 1e60 has 61 digits, a point and 16 decimals, 78
      // characters, and is cut after its first decimal.
      size_t size = static_cast<size_t>(result.ptr - buffer);
      if (size > kLimit) size = kLimit;
      Variant text;
      text.SetMutableStringText(buffer, size, /*allow_small_string=*/true);
      return text;
    }
    case kInternalTypeBool:
      return FromStaticString(value_.bool_value ? "true" : "false");
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString:
      return *this;
    default:
      // Null, vectors, maps and blobs have no text form and give an empty string without logging.
      return FromStaticString("");
  }
}

Variant Variant::AsInt64() const {
  switch (type_) {
    case kInternalTypeInt64:
      return *this;
    case kInternalTypeDouble: {
      // Truncation toward zero; NaN gives 0 and magnitudes beyond the 64-bit range saturate, where a plain cast
      // would be undefined.
      const double value = value_.double_value;
      if (std::isnan(value)) return Variant(int64_t{0});
      // The limit is 2^63, one more than INT64_MAX, which a double cannot hold exactly; hence >=
      // here. The lower limit -2^63 is itself a valid result, so the next test is a strict <.
      if (value >= 9223372036854775808.0) return Variant(INT64_MAX);
      if (value < -9223372036854775808.0) return Variant(INT64_MIN);
      return Variant(static_cast<int64_t>(value));
    }
    case kInternalTypeBool:
      return Variant(int64_t{value_.bool_value ? 1 : 0});
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString: {
      // The platform's strtol is 32-bit on Windows; parse wider and saturate the same way everywhere.
      long long parsed = std::strtoll(string_value(), nullptr, 10);
      if (parsed > INT32_MAX) parsed = INT32_MAX;
      if (parsed < INT32_MIN) parsed = INT32_MIN;
      return Variant(static_cast<int64_t>(parsed));
    }
    default:
      return Variant(int64_t{0});
  }
}

Variant Variant::AsDouble() const {
  switch (type_) {
    case kInternalTypeInt64:
      // A double has 53 bits of precision, so integers beyond 2^53 may be rounded.
      return Variant(static_cast<double>(value_.int64_value));
    case kInternalTypeDouble:
      return *this;
    case kInternalTypeBool:
      return Variant(value_.bool_value ? 1.0 : 0.0);
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString:
      return Variant(StringToDouble(string_value()));
    default:
      return Variant(0.0);
  }
}

Variant Variant::AsBool() const {
  switch (type_) {
    case kInternalTypeNull:
      return Variant(false);
    case kInternalTypeInt64:
      return Variant(value_.int64_value != 0);
    case kInternalTypeDouble:
      return Variant(!(value_.double_value == 0.0));  // NaN is true
    case kInternalTypeBool:
      return *this;
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString: {
      const char* text = string_value();
      // Only the empty text and exactly "false" are false; "0" and "False" are true.
      return Variant(text[0] != '\0' && std::strcmp(text, "false") != 0);
    }
    case kInternalTypeVector:
      return Variant(!value_.vector_value->empty());
    case kInternalTypeMap:
      return Variant(!value_.map_value->empty());
    case kInternalTypeStaticBlob:
    case kInternalTypeMutableBlob:
      // Size alone counts, so a blob full of zero bytes is true.
      return Variant(value_.blob_value.size != 0);
    default:
      LogAssert("false");
      return Variant(false);
  }
}

}  // namespace halden
