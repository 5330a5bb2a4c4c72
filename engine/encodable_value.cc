/*
 * Implements the three-way comparison behind equality and map-key order of EncodableValue. Compare
 * orders by variant index, then hands the content to a scalar, float or sequence comparer, and
 * recurses through lists and maps. Only the sign of a result matters: operator== tests for zero
 * and IsLess for below zero, so the two agree.
 */
#include "engine/encodable_value.h"

#include <cmath>

namespace weft {
namespace {

// Total order for floating point: NaN after everything, all NaNs equivalent. Keeps map ordering valid for any
// decoded input.
template <typename F>
int CompareFloat(F a, F b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  // NaN against 1.0 gives 1 - 0 = 1, and two NaNs give 0. Without this branch NaN would compare
  // equal to every number, since both tests below are false for it, and map ordering would break.
  if (a_nan || b_nan) return static_cast<int>(a_nan) - static_cast<int>(b_nan);
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <typename T>
int CompareScalar(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <typename T, typename Cmp>
int CompareSequence(const T& a, const T& b, Cmp cmp) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const int c = cmp(*ia, *ib);
    if (c != 0) return c;
  }
  // At least one side has ended here. {1, 2} against {1, 2, 3} gives 0 - 1 = -1, so a prefix sorts
  // first; equal lengths give 1 - 1 = 0.
  return static_cast<int>(ib == b.end()) - static_cast<int>(ia == a.end());
}

int Compare(const EncodableValue& a, const EncodableValue& b);

int CompareEntry(const EncodableMap::value_type& a, const EncodableMap::value_type& b) {
  const int c = Compare(a.first, b.first);
  return c != 0 ? c : Compare(a.second, b.second);
}

int Compare(const EncodableValue& a, const EncodableValue& b) {
  // Numbers of different kinds never compare by value: int32_t 5 (index 2) sorts before int64_t 1
  // (index 3), and int32_t 5 does not equal int64_t 5.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  // The case numbers are positions in EncodableValueVariant. Reordering its alternatives means
  // changing them too, or std::get throws.
  switch (a.index()) {
    case 0:
      return 0;
    case 1:
      return CompareScalar(std::get<bool>(a), std::get<bool>(b));
    case 2:
      return CompareScalar(std::get<int32_t>(a), std::get<int32_t>(b));
    case 3:
      return CompareScalar(std::get<int64_t>(a), std::get<int64_t>(b));
    case 4:
      return CompareFloat(std::get<double>(a), std::get<double>(b));
    case 5:
      return std::get<std::string>(a).compare(std::get<std::string>(b));
    case 6:
      return CompareSequence(std::get<std::vector<uint8_t>>(a), std::get<std::vector<uint8_t>>(b),
                             CompareScalar<uint8_t>);
    case 7:
      return CompareSequence(std::get<std::vector<int32_t>>(a), std::get<std::vector<int32_t>>(b),
                             CompareScalar<int32_t>);
    case 8:
      return CompareSequence(std::get<std::vector<int64_t>>(a), std::get<std::vector<int64_t>>(b),
                             CompareScalar<int64_t>);
    case 9:
      return CompareSequence(std::get<std::vector<double>>(a), std::get<std::vector<double>>(b),
                             CompareFloat<double>);
    case 10:
      return CompareSequence(std::get<EncodableList>(a), std::get<EncodableList>(b), Compare);
    case 11:
      return CompareSequence(std::get<EncodableMap>(a), std::get<EncodableMap>(b), CompareEntry);
    case 12: {
      const auto& ca = std::get<CustomEncodableValue>(a);
      const auto& cb = std::get<CustomEncodableValue>(b);
      return ca < cb ? -1 : (cb < ca ? 1 : 0);
    }
    case 13:
      return CompareSequence(std::get<std::vector<float>>(a), std::get<std::vector<float>>(b),
                             CompareFloat<float>);
  }
  // Two variants left valueless by an exception share the index variant_npos, match no case and
  // compare equal.
  return 0;
}

}  // namespace

bool operator==(const CustomEncodableValue& a, const CustomEncodableValue& b) { return a.type() == b.type(); }

// The order from type_info::before may differ between runs, so it must not be stored or relied on
// outside the process.
bool operator<(const CustomEncodableValue& a, const CustomEncodableValue& b) { return a.type().before(b.type()); }

int64_t EncodableValue::LongValue() const {
  if (const auto* v = std::get_if<int32_t>(this)) return *v;
  if (const auto* v = std::get_if<int64_t>(this)) return *v;
  return 0;
}

// Equivalence under the total order, so a value equals its decoded copy even when it holds NaN.
bool operator==(const EncodableValue& a, const EncodableValue& b) { return Compare(a, b) == 0; }

namespace internal {
bool IsLess(const EncodableValue& a, const EncodableValue& b) { return Compare(a, b) < 0; }
}  // namespace internal

}  // namespace weft
