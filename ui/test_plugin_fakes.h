// Test helpers: stand-ins for the secure-storage and file-selector plugins, answering their channels on a
// messenger as plugins/secure_storage_windows_plugin.h and plugins/file_selector_windows_plugin.h define
// them, with the values kept in memory and the dialog's answer set by the test.
#ifndef QUILLMERE_UI_TEST_PLUGIN_FAKES_H_
#define QUILLMERE_UI_TEST_PLUGIN_FAKES_H_

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/standard_codec.h"
#include "plugins/file_selector_windows_plugin.h"
#include "plugins/secure_storage_windows_plugin.h"

namespace quillmere_ui {

// Answers the channels of two plugins from memory: Install puts a lambda for each channel on a
// messenger, and the lambda decodes any arguments with the standard codec, records the request in
// `requests` and replies before it returns. A successful reply is a list holding the result as its
// one element. The test steers the replies through `values`, `failure` and `answer`, which are
// read afresh for each request. The lambdas capture the fake's address, so a fake must stay where
// it is and outlive every message that may still reach it.
inline const weft::StandardMessageCodec& PluginCodec() { return weft::StandardMessageCodec::GetInstance(); }

inline void Answer(const weft::BinaryReply& reply, const weft::EncodableValue& value) {
  const std::vector<uint8_t> bytes = PluginCodec().EncodeMessage(value);
  // `bytes` dies when this function returns, so a callback that needs the data later has to copy
  // it, as TestUiHost does.
  reply(bytes.data(), bytes.size());
}

// An error is told from a success by its shape: three elements, the last one null, where a success
// has one.
inline weft::EncodableValue ErrorReply(const std::string& code, const std::string& message) {
  return weft::EncodableList{weft::EncodableValue(code), weft::EncodableValue(message), weft::EncodableValue()};
}

// The request's arguments (an empty list for a request that is not a list).
inline weft::EncodableList Arguments(const uint8_t* message, size_t size) {
  weft::EncodableValue value;
  PluginCodec().DecodeMessage(message, size, &value);
  const auto* list = std::get_if<weft::EncodableList>(&value);
  // Returned as a copy, because `list` points into the local `value`.
  return list != nullptr ? *list : weft::EncodableList();
}

// A missing or non-string argument gives an empty string, so a malformed write is still recorded,
// as "write " with nothing after the space.
inline std::string StringArgument(const weft::EncodableList& arguments, size_t index) {
  const auto* text = index < arguments.size() ? std::get_if<std::string>(&arguments[index]) : nullptr;
  return text != nullptr ? *text : std::string();
}

class FakeSecureStorage {
 public:
  // Installs the handlers of readAll, write and delete on `messenger`; `values` is the storage's content.
  void Install(weft::BinaryMessenger* messenger) {
    messenger->SetMessageHandler(SECURE_STORAGE_WINDOWS_CHANNEL_READ_ALL,
                                 [this](const uint8_t*, size_t, weft::BinaryReply reply) {
                                   requests.push_back("readAll");
                                   // Checked after recording but before `values` is used, so a
                                   // failed request shows in `requests` and leaves the content as
                                   // it was.
                                   if (failure) return Answer(reply, *failure);
                                   weft::EncodableMap map;
                                   for (const auto& [key, value] : values) {
                                     map.emplace(weft::EncodableValue(key), weft::EncodableValue(value));
                                   }
                                   // With `values` holding a=1 the reply is [{a: 1}]; an empty
                                   // storage gives [{}], not null.
                                   Answer(reply, weft::EncodableList{weft::EncodableValue(std::move(map))});
                                 });
    messenger->SetMessageHandler(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE,
                                 [this](const uint8_t* message, size_t size, weft::BinaryReply reply) {
                                   const weft::EncodableList arguments = Arguments(message, size);
                                   requests.push_back("write " + StringArgument(arguments, 0));
                                   if (failure) return Answer(reply, *failure);
                                   // Replaces the value of a key that is already there.
                                   values[StringArgument(arguments, 0)] = StringArgument(arguments, 1);
                                   Answer(reply, weft::EncodableList{weft::EncodableValue()});
                                 });
    messenger->SetMessageHandler(SECURE_STORAGE_WINDOWS_CHANNEL_DELETE,
                                 [this](const uint8_t* message, size_t size, weft::BinaryReply reply) {
                                   const weft::EncodableList arguments = Arguments(message, size);
                                   requests.push_back("delete " + StringArgument(arguments, 0));
                                   if (failure) return Answer(reply, *failure);
                                   // Deleting an unknown key changes nothing and still succeeds.
                                   values.erase(StringArgument(arguments, 0));
                                   Answer(reply, weft::EncodableList{weft::EncodableValue()});
                                 });
  }

  std::map<std::string, std::string> values;
  // When set, every request gets this error reply.
  std::optional<weft::EncodableValue> failure;
  // "readAll", "write KEY", "delete KEY", in the order they came.
  std::vector<std::string> requests;
};

class FakeFileSelector {
 public:
  void Install(weft::BinaryMessenger* messenger) {
    messenger->SetMessageHandler(FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_OPEN_DIALOG,
                                 [this](const uint8_t* message, size_t size, weft::BinaryReply reply) {
                                   weft::EncodableValue request;
                                   PluginCodec().DecodeMessage(message, size, &request);
                                   // Recorded before replying, so code that the reply runs already
                                   // finds the request here.
                                   requests.push_back(std::move(request));
                                   Answer(reply, answer);
                                 });
  }

  // The dialog chooses `path`.
  void Choose(const std::string& path) {
    // The outer list is the reply's wrapper and the inner one the chosen paths: Choose("a.txt")
    // gives [["a.txt"]], Cancel gives [[]].
    answer = weft::EncodableList{weft::EncodableValue(weft::EncodableList{weft::EncodableValue(path)})};
  }
  // The person cancels the dialog.
  void Cancel() { answer = weft::EncodableList{weft::EncodableValue(weft::EncodableList{})}; }

  // Null until Choose, Cancel or the test sets it, then used for every later request; an
  // ErrorReply value makes the dialog fail.
  weft::EncodableValue answer;
  std::vector<weft::EncodableValue> requests;
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_TEST_PLUGIN_FAKES_H_
