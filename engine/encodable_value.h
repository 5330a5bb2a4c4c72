// EncodableValue: the dynamically typed value that the standard message codec reads and writes.
//
// A value is one of: null, bool, 32-bit integer, 64-bit integer, double, UTF-8 string, list of bytes, list of
// 32-bit integers, list of 64-bit integers, list of doubles, list of values, map ordered by key, custom value
// (any copyable object, written only by a serializer that knows its type), list of floats. It is a
// std::variant, so std::get / std::get_if / std::holds_alternative work on it directly.
//
// Values order totally (kind first, then content), so any value may be a map key: NaN sorts after every other
// double and equals itself, and custom values of the same held type are equivalent. Equality is equivalence
// under that order.
#ifndef QUILLMERE_ENGINE_ENCODABLE_VALUE_H_
#define QUILLMERE_ENGINE_ENCODABLE_VALUE_H_

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace weft {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// An object of any copyable type carried inside an EncodableValue.
class CustomEncodableValue {
 public:
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, CustomEncodableValue>>>
  explicit CustomEncodableValue(T&& value) : value_(std::forward<T>(value)) {}
  // Builds the held T in place.
  template <typename T, typename... Args>
  explicit CustomEncodableValue(std::in_place_type_t<T> type, Args&&... args)
      : value_(type, std::forward<Args>(args)...) {}

  const std::any& value() const { return value_; }
  operator const std::any&() const { return value_; }  // NOLINT: lets std::any_cast take the value directly.
  const std::type_info& type() const { return value_.type(); }

  // The held object if it is a T, else null.
  template <typename T>
  const T* get_if() const {
    return std::any_cast<T>(&value_);
  }
  template <typename T>
  T* get_if() {
    return std::any_cast<T>(&value_);
  }

 private:
  std::any value_;
};

// Equality and order of custom values look at the held type only (the objects are opaque here).
bool operator==(const CustomEncodableValue& a, const CustomEncodableValue& b);
bool operator<(const CustomEncodableValue& a, const CustomEncodableValue& b);

// The alternatives in variant index order. The order is part of no format; the codec maps kinds to type bytes.
using EncodableValueVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList, EncodableMap,
                 CustomEncodableValue, std::vector<float>>;

class EncodableValue : public EncodableValueVariant {
 public:
  using EncodableValueVariant::EncodableValueVariant;
  using EncodableValueVariant::operator=;

  EncodableValue() = default;
  // Without this a string literal would become a bool.
  explicit EncodableValue(const char* text) : EncodableValueVariant(std::string(text)) {}
  EncodableValue& operator=(const char* text) {
    *this = std::string(text);
    return *this;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // For either integer kind, the value widened to 64 bits; 0 for any other kind.
  int64_t LongValue() const;
};

bool operator==(const EncodableValue& a, const EncodableValue& b);
inline bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }
namespace internal {
bool IsLess(const EncodableValue& a, const EncodableValue& b);
}  // namespace internal

// A strict weak order over all values (see the file comment). Two strings, the usual map keys, are compared
// here without the call.
inline bool operator<(const EncodableValue& a, const EncodableValue& b) {
  const auto* text_a = std::get_if<std::string>(&a);
  const auto* text_b = std::get_if<std::string>(&b);
  if (text_a != nullptr && text_b != nullptr) return *text_a < *text_b;
  return internal::IsLess(a, b);
}

}  // namespace weft

#endif  // QUILLMERE_ENGINE_ENCODABLE_VALUE_H_
