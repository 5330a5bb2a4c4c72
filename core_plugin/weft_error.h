// What a core host API operation hands back: an error to send over a channel (WeftError), or a value or an
// error (ErrorOr<T>). Operations without a value report through std::optional<WeftError>: empty is success.
#ifndef QUILLMERE_CORE_PLUGIN_WEFT_ERROR_H_
#define QUILLMERE_CORE_PLUGIN_WEFT_ERROR_H_

#include <string>
#include <utility>
#include <variant>

#include "engine/encodable_value.h"

namespace halden_core_windows {

// Crosses the channel as the list [code, message, details].
class WeftError {
 public:
  explicit WeftError(std::string code) : code_(std::move(code)) {}
  WeftError(std::string code, std::string message) : code_(std::move(code)), message_(std::move(message)) {}
  WeftError(std::string code, std::string message, weft::EncodableValue details)
      : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  // Null when there are none.
  const weft::EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  weft::EncodableValue details_;
};

// Either a T or a WeftError, never both.
template <class T>
class ErrorOr {
 public:
  ErrorOr(const T& value) : v_(value) {}                       // NOLINT: implicit, as a result is returned
  ErrorOr(T&& value) : v_(std::move(value)) {}                 // NOLINT
  ErrorOr(const WeftError& error) : v_(error) {}               // NOLINT
  ErrorOr(WeftError&& error) : v_(std::move(error)) {}         // NOLINT

  bool has_error() const { return std::holds_alternative<WeftError>(v_); }
  // Only when !has_error().
  const T& value() const { return *std::get_if<T>(&v_); }
  T TakeValue() && { return std::move(*std::get_if<T>(&v_)); }
  // Only when has_error().
  const WeftError& error() const { return *std::get_if<WeftError>(&v_); }

 private:
  std::variant<T, WeftError> v_;
};

}  // namespace halden_core_windows

#endif  // QUILLMERE_CORE_PLUGIN_WEFT_ERROR_H_
