// Variant: the core's dynamically typed value.
//
// A Variant holds null, a 64-bit integer, a double, a bool, a string, a vector of Variants, a map from
// Variant to Variant (ordered by the Variant ordering below, so any Variant can be a key) or a byte blob.
// Strings and blobs come in two forms: static ones point at caller-owned data that must outlive the Variant
// and is never copied; mutable ones own a heap copy. Strings of up to 15 characters that come from a
// std::string are kept inline (the SmallString storage form, reported as kTypeMutableString) and need no
// heap allocation. Strings are NUL-terminated text: equality, ordering and every read stop at the first NUL.
//
// Moves take over owned storage without copying and leave the source Null. Copies copy owned data; a copy
// of a short MutableString is a SmallString. Clearing or setting a container to the same container type
// keeps the heap container and only empties or refills it.
//
// Typed accessors check the type. A wrong-type access is a programming error: it logs the failed condition
// (error level) and a message naming both types (assert level; the default log sink ends the process). If a
// custom sink lets the program go on, the accessor returns an empty value of the requested kind (zero, false,
// "", an empty container, a null blob of size 0).
//
// No locking: a Variant and everything it owns may be used by one thread at a time.
#ifndef QUILLMERE_VALUES_VARIANT_H_
#define QUILLMERE_VALUES_VARIANT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace halden {

class Variant {
 public:
  // The type callers see.
  enum Type {
    kTypeNull = 0,
    kTypeInt64,
    kTypeDouble,
    kTypeBool,
    kTypeStaticString,
    kTypeMutableString,
    kTypeVector,
    kTypeMap,
    kTypeStaticBlob,
    kTypeMutableBlob,
  };

  // The storage form: the public types plus the inline short string.
  enum InternalType : int32_t {
    kInternalTypeNull = 0,
    kInternalTypeInt64,
    kInternalTypeDouble,
    kInternalTypeBool,
    kInternalTypeStaticString,
    kInternalTypeMutableString,
    kInternalTypeVector,
    kInternalTypeMap,
    kInternalTypeStaticBlob,
    kInternalTypeMutableBlob,
    kInternalTypeSmallString,
    kMaxTypeValue,  // one past the last type; no Variant holds it
  };

  // Longest text kept inline.
  static constexpr size_t kMaxSmallStringSize = 15;

  Variant() : type_(kInternalTypeNull) { value_.int64_value = 0; }
  // Any integer type other than bool becomes Int64 (unsigned values above INT64_MAX wrap).
  template <typename T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value,
                                                int>::type = 0>
  Variant(T value) : Variant() {  // NOLINT(runtime/explicit): values convert implicitly, as literals do
    set_int64_value(static_cast<int64_t>(value));
  }
  Variant(double value) : Variant() { set_double_value(value); }  // NOLINT(runtime/explicit)
  Variant(bool value) : Variant() { set_bool_value(value); }      // NOLINT(runtime/explicit)
  // Owned copies of the text (SmallString when short). For text that outlives the Variant and should not be
  // copied, use FromStaticString.
  Variant(const char* text) : Variant() { set_mutable_string(text); }         // NOLINT(runtime/explicit)
  Variant(const std::string& text) : Variant() { set_mutable_string(text); }  // NOLINT(runtime/explicit)
  Variant(std::string&& text) : Variant() { set_mutable_string(std::move(text)); }  // NOLINT
  Variant(const std::vector<Variant>& vector) : Variant() { set_vector(vector); }   // NOLINT
  Variant(std::vector<Variant>&& vector) : Variant() { set_vector(std::move(vector)); }  // NOLINT
  Variant(const std::map<Variant, Variant>& map) : Variant() { set_map(map); }      // NOLINT
  Variant(std::map<Variant, Variant>&& map) : Variant() { set_map(std::move(map)); }  // NOLINT

  Variant(const Variant& other) : Variant() { *this = other; }
  Variant(Variant&& other) noexcept : Variant() { *this = std::move(other); }
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { Clear(kInternalTypeNull); }

  static Variant Null() { return Variant(); }
  static Variant EmptyVector();
  static Variant EmptyMap();
  static Variant FromStaticString(const char* text);
  // An owned copy of `text` that is always a MutableString, whatever its length.
  static Variant MutableStringFromStaticString(const char* text);
  static Variant FromStaticBlob(const void* data, size_t size);
  static Variant FromMutableBlob(const void* data, size_t size);

  // The public type: SmallString reports as kTypeMutableString.
  Type type() const {
    return type_ == kInternalTypeSmallString ? kTypeMutableString : static_cast<Type>(type_);
  }
  // The storage form, for callers that care (tests, serialisers).
  InternalType internal_type() const { return type_; }

  bool is_null() const { return type_ == kInternalTypeNull; }
  bool is_int64() const { return type_ == kInternalTypeInt64; }
  bool is_double() const { return type_ == kInternalTypeDouble; }
  bool is_bool() const { return type_ == kInternalTypeBool; }
  bool is_vector() const { return type_ == kInternalTypeVector; }
  bool is_map() const { return type_ == kInternalTypeMap; }
  bool is_string() const {
    return type_ == kInternalTypeStaticString || type_ == kInternalTypeMutableString ||
           type_ == kInternalTypeSmallString;
  }
  bool is_blob() const { return type_ == kInternalTypeStaticBlob || type_ == kInternalTypeMutableBlob; }
  // Int64, Double, Bool and the string forms: the types that may be map keys in the JSON and FlexBuffers
  // conversions.
  bool is_fundamental_type() const {
    return type_ == kInternalTypeInt64 || type_ == kInternalTypeDouble || type_ == kInternalTypeBool ||
           is_string();
  }

  // Releases the value and leaves an empty value of `new_type` (0, 0.0, false, "", an empty container, a null
  // blob of size 0). Clearing a MutableString, Vector or Map to its own type empties it in place.
  void Clear(InternalType new_type = kInternalTypeNull);
  void Clear(Type new_type) { Clear(static_cast<InternalType>(new_type)); }

  // Setters release the old value first (the container setters reuse a container of the same type).
  void set_int64_value(int64_t value);
  void set_double_value(double value);
  void set_bool_value(bool value);
  // StaticString: only the pointer is kept; `text` must outlive the Variant.
  void set_string_value(const char* text);
  // An owned copy: SmallString if `allow_small_string` and the text has at most 15 characters, else
  // MutableString (reusing the heap string if the Variant already holds one).
  void set_mutable_string(const std::string& text, bool allow_small_string = true);
  void set_mutable_string(std::string&& text, bool allow_small_string = true);
  void set_mutable_string(const char* text, bool allow_small_string = true);
  // The first `size` bytes at `text`, which need no terminating NUL.
  void set_mutable_string(const char* text, size_t size, bool allow_small_string);
  void set_vector(const std::vector<Variant>& vector);
  void set_vector(std::vector<Variant>&& vector);
  void set_map(const std::map<Variant, Variant>& map);
  void set_map(std::map<Variant, Variant>&& map);
  // StaticBlob: not copied; the bytes must outlive the Variant.
  void set_static_blob(const void* data, size_t size);
  // MutableBlob: a copy of `size` bytes (zero-filled when `data` is null). The copy is made before the old
  // value is released, so a Variant may be set from its own blob.
  void set_mutable_blob(const void* data, size_t size);

  // Typed reads; see the header comment for what a wrong-type read does.
  int64_t int64_value() const;
  double double_value() const;
  bool bool_value() const;
  // The text of any string form. Valid until the Variant changes or is destroyed.
  const char* string_value() const;
  std::vector<Variant>& vector();
  const std::vector<Variant>& vector() const;
  std::map<Variant, Variant>& map();
  const std::map<Variant, Variant>& map() const;
  const uint8_t* blob_data() const;
  size_t blob_size() const;

  // Conversions; each returns a new Variant and leaves this one unchanged.
  // Int64 as signed decimal, Double with "%.16f" (at most 63 characters), Bool as static "true"/"false",
  // strings as a copy; every other type gives the static empty text.
  Variant AsString() const;
  // Double truncates toward zero; strings parse as base-10 text that saturates at the 32-bit range on every
  // target; other types give 0.
  Variant AsInt64() const;
  // Strings parse with strtod (a number with more digits than a double can use is shortened first, to the same
  // result); non-numeric types give 0.0.
  Variant AsDouble() const;
  // False for null, 0, 0.0, false, "", "false", empty containers and empty blobs; true otherwise (NaN too).
  Variant AsBool() const;

  // The name of an internal type ("Null" ... "SmallString"); an invalid type is reported at the assert level
  // and gives "".
  static const char* TypeName(int32_t type);
  // Number of internal type names (11), counted once on first use.
  static int num_variant_types();

  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }
  // Null < Int64 < Double < Bool < strings < Vector < Map < blobs; equal kinds compare by value.
  bool operator<(const Variant& other) const;
  bool operator>(const Variant& other) const { return other < *this; }
  bool operator<=(const Variant& other) const { return !(other < *this); }
  bool operator>=(const Variant& other) const { return !(*this < other); }

 private:
  struct Blob {
    const uint8_t* data;
    size_t size;
  };
  union Value {
    int64_t int64_value;
    double double_value;
    bool bool_value;
    const char* static_string_value;
    std::string* mutable_string_value;
    std::vector<Variant>* vector_value;
    std::map<Variant, Variant>* map_value;
    Blob blob_value;
    char small_string[kMaxSmallStringSize + 1];
  };
  static_assert(sizeof(Value) == 16, "a Variant's value is 16 bytes");

  // How two values order. Unordered: neither is less, yet they are not equal (a NaN on the way).
  enum Order { kOrderLess, kOrderEqual, kOrderGreater, kOrderUnordered };
  static Order Compare(const Variant& a, const Variant& b);
  template <typename T>
  static Order OrderOf(T a, T b) {
    if (a == b) return kOrderEqual;
    if (a < b) return kOrderLess;
    return b < a ? kOrderGreater : kOrderUnordered;
  }

  // Wrong-type reports; true when the check passed.
  bool CheckType(InternalType type) const;
  bool CheckString() const;
  bool CheckBlob() const;
  void SetBlobPointer(const uint8_t* data, size_t size);
  void SetSmallString(const char* text, size_t size);
  void SetMutableStringText(const char* text, size_t size, bool allow_small_string);
  void CopyFrom(const Variant& other);

  InternalType type_;
  Value value_;
};

}  // namespace halden

#endif  // QUILLMERE_VALUES_VARIANT_H_
