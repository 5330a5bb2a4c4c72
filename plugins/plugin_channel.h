// The channel layer that the four plugin libraries share: requests and replies in the shapes of the core host
// API channels, over the engine's standard message codec.
//
// A request is a list of arguments. A success reply is [value] ([null] for an operation without a value); an
// error reply is [code, message, details]. Argument errors are answered the way the core host API answers
// them, with [text, "Error", null]: "bad variant access" for a request that is not a list or an argument of the
// wrong kind, "invalid vector subscript" for a missing argument and "<name> unexpectedly null." for a required
// argument that is null; a request that does not decode gives the decoder's text. Everything runs on the main
// thread.
#ifndef QUILLMERE_PLUGINS_PLUGIN_CHANNEL_H_
#define QUILLMERE_PLUGINS_PLUGIN_CHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/plugin_registrar.h"

namespace quillmere_plugins {

// The decoded request and its argument checks, in the order the handler asks for them. After the first failed
// check every accessor returns null and error() holds the reply text.
class ChannelRequest {
 public:
  ChannelRequest(const uint8_t* message, size_t message_size);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Required arguments: null when missing, null or of another kind (and the check fails).
  const std::string* String(size_t index, const char* name);
  const bool* Bool(size_t index, const char* name);

  // Optional arguments: null, without failing, when the argument is null; a missing argument still fails.
  const std::string* OptionalString(size_t index);
  const weft::EncodableList* OptionalList(size_t index);
  // A 32-bit or 64-bit integer.
  const int64_t* OptionalInt(size_t index);

  // Fails the request with `text` (for a check of the handler's own).
  void Fail(const std::string& text);

 private:
  const weft::EncodableValue* Element(size_t index, const char* name, bool optional);
  template <typename T>
  const T* Kind(const weft::EncodableValue* element);
  const int64_t* Integer(size_t index, const weft::EncodableValue* element);

  weft::EncodableValue value_;
  const weft::EncodableList* list_ = nullptr;
  // Integers widened to 64 bits, one per argument index, so that earlier results stay valid.
  std::map<size_t, int64_t> integers_;
  std::string error_;
};

// [value].
void ReplySuccess(const weft::BinaryReply& reply, weft::EncodableValue value);
// [code, message, details].
void ReplyError(const weft::BinaryReply& reply, const std::string& code, const std::string& message,
                weft::EncodableValue details = weft::EncodableValue());
// [text, "Error", null]: a request whose arguments were refused.
void ReplyRequestError(const weft::BinaryReply& reply, const std::string& text);

// A message handler that decodes the request and runs `body`; an exception that `body` lets out still ends in
// one error reply, [what, "Error", null].
using RequestBody = std::function<void(ChannelRequest& request, const weft::BinaryReply& reply)>;
weft::BinaryMessageHandler Guarded(RequestBody body);

// The top-level window that holds the registrar's view, to own what a plugin shows (dialogs own only top-level
// windows; the system would climb to it anyway); null without a view (a headless engine).
struct HWND__* ViewOwnerWindow(const weft::PluginRegistrarWindows& registrar);

// The body of a registration function: makes a T (constructed from the weft::PluginRegistrarWindows*, on whose
// messenger it installs its handlers) and gives it to the registrar. A null registrar is ignored, and nothing
// unwinds into the caller, which is not C++.
template <class T>
void RegisterPlugin(WeftDesktopPluginRegistrarRef registrar) noexcept {
  if (registrar == nullptr) return;
  try {
    weft::PluginRegistrarWindows* windows_registrar =
        weft::PluginRegistrarManager::GetInstance()->GetRegistrar<weft::PluginRegistrarWindows>(registrar);
    windows_registrar->AddPlugin(std::make_unique<T>(windows_registrar));
  } catch (...) {
  }
}

}  // namespace quillmere_plugins

#endif  // QUILLMERE_PLUGINS_PLUGIN_CHANNEL_H_
