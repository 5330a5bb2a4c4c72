/*
 * Decodes a channel message into a list of typed arguments and encodes the replies. Guarded builds
 * a ChannelRequest for each message and passes it to the handler's body, which reads arguments by
 * index and then replies. The first error sticks: later reads return null and leave its text
 * alone, so a body can read several arguments and check ok() once.
 */
#include "plugins/plugin_channel.h"

#include <exception>
#include <utility>
#include <vector>

#include "engine/standard_codec.h"
#include "platform/windows_headers.h"

namespace quillmere_plugins {

using weft::BinaryReply;
using weft::EncodableList;
using weft::EncodableValue;

namespace {

constexpr char kBadVariantAccess[] = "bad variant access";
constexpr char kInvalidSubscript[] = "invalid vector subscript";

const weft::StandardMessageCodec& Codec() { return weft::StandardMessageCodec::GetInstance(); }

void Send(const BinaryReply& reply, const EncodableValue& value) {
  const std::vector<uint8_t> bytes = Codec().EncodeMessage(value);
  reply(bytes.data(), bytes.size());
}

}  // namespace

// A failed decode doesn't throw; the body still runs and finds the error when it checks ok().
ChannelRequest::ChannelRequest(const uint8_t* message, size_t message_size) {
  if (!Codec().DecodeMessage(message, message_size, &value_, &error_)) {
    if (error_.empty()) error_ = kBadVariantAccess;
    return;
  }
  list_ = std::get_if<EncodableList>(&value_);
  if (list_ == nullptr) error_ = kBadVariantAccess;
}

void ChannelRequest::Fail(const std::string& text) {
  if (ok()) error_ = text.empty() ? std::string(kBadVariantAccess) : text;
}

// Null means an error or, for an optional argument, a null value. An index past the end is an
// error even when optional: senders must pass null explicitly.
const EncodableValue* ChannelRequest::Element(size_t index, const char* name, bool optional) {
  if (!ok()) return nullptr;
  if (index >= list_->size()) {
    error_ = kInvalidSubscript;
    return nullptr;
  }
  const EncodableValue& element = (*list_)[index];
  if (element.IsNull()) {
    if (!optional) error_ = std::string(name) + " unexpectedly null.";
    return nullptr;
  }
  return &element;
}

// A null element passes through without a new error, which keeps the text that Element recorded.
template <typename T>
const T* ChannelRequest::Kind(const EncodableValue* element) {
  if (element == nullptr) return nullptr;
  const T* value = std::get_if<T>(element);
  if (value == nullptr) error_ = kBadVariantAccess;
  return value;
}

const int64_t* ChannelRequest::Integer(size_t index, const EncodableValue* element) {
  if (element == nullptr) return nullptr;
  if (const int32_t* small = std::get_if<int32_t>(element)) {
    // The codec may deliver an integer as 32 or 64 bits. The widened copy is stored in the
    // request, by index, so that the returned pointer stays valid after this call.
    int64_t& widened = integers_[index];
    widened = *small;
    return &widened;
  }
  return Kind<int64_t>(element);
}

const std::string* ChannelRequest::String(size_t index, const char* name) {
  return Kind<std::string>(Element(index, name, false));
}

const bool* ChannelRequest::Bool(size_t index, const char* name) { return Kind<bool>(Element(index, name, false)); }

const std::string* ChannelRequest::OptionalString(size_t index) {
  return Kind<std::string>(Element(index, "", true));
}

const EncodableList* ChannelRequest::OptionalList(size_t index) {
  return Kind<EncodableList>(Element(index, "", true));
}

const int64_t* ChannelRequest::OptionalInt(size_t index) { return Integer(index, Element(index, "", true)); }

void ReplySuccess(const BinaryReply& reply, EncodableValue value) { Send(reply, EncodableList{std::move(value)}); }

void ReplyError(const BinaryReply& reply, const std::string& code, const std::string& message,
                EncodableValue details) {
  Send(reply, EncodableList{EncodableValue(code), EncodableValue(message), std::move(details)});
}

void ReplyRequestError(const BinaryReply& reply, const std::string& text) {
  ReplyError(reply, text, "Error", EncodableValue());
}

// Turns exceptions into error replies, so they don't escape into the messenger. The request lives
// only for the call: a body must copy what it keeps.
weft::BinaryMessageHandler Guarded(RequestBody body) {
  return [body = std::move(body)](const uint8_t* message, size_t message_size, BinaryReply reply) {
    try {
      ChannelRequest request(message, message_size);
      body(request, reply);
    } catch (const std::exception& e) {
      ReplyRequestError(reply, e.what());
    } catch (...) {
      ReplyRequestError(reply, "unknown exception");
    }
  };
}

HWND ViewOwnerWindow(const weft::PluginRegistrarWindows& registrar) {
  WeftDesktopViewRef view = registrar.GetView();
  HWND window = view != nullptr ? WeftDesktopViewGetHWND(view) : nullptr;
  if (window == nullptr) return nullptr;
  // A view is usually a child window, but a modal dialog has to disable the whole top-level
  // window.
  HWND root = GetAncestor(window, GA_ROOT);
  return root != nullptr ? root : window;
}

}  // namespace quillmere_plugins
