// Test helper: a headless engine (weft_windows.h) standing in for the UI side of the plugin libraries. It
// sends encoded requests on a channel and hands back the replies, which a headless engine delivers inside the
// send call.
#ifndef QUILLMERE_PLUGINS_PLUGIN_TEST_ENGINE_H_
#define QUILLMERE_PLUGINS_PLUGIN_TEST_ENGINE_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/encodable_value.h"
#include "engine/standard_codec.h"
#include "engine/weft_windows.h"
#include "gtest/gtest.h"

namespace quillmere_plugins {

using Bytes = std::vector<uint8_t>;

class HeadlessPluginEngine {
 public:
  HeadlessPluginEngine() : engine_(WeftDesktopEngineCreateHeadless()) {}
  ~HeadlessPluginEngine() { Destroy(); }
  HeadlessPluginEngine(const HeadlessPluginEngine&) = delete;
  HeadlessPluginEngine& operator=(const HeadlessPluginEngine&) = delete;

  WeftDesktopEngineRef engine() const { return engine_; }
  WeftDesktopPluginRegistrarRef Registrar(const char* plugin_name) {
    return WeftDesktopEngineGetPluginRegistrar(engine_, plugin_name);
  }
  void Destroy() {
    if (engine_ != nullptr) WeftDesktopEngineDestroy(engine_);
    engine_ = nullptr;
  }

  // Every reply to `message` on `channel` (a sender's release without a reply is not counted).
  std::vector<Bytes> SendRaw(const std::string& channel, const Bytes& message) {
    std::vector<Bytes> replies;
    WeftDesktopEngineSendUiMessage(engine_, channel.c_str(), message.data(), message.size(), &CollectReply,
                                   &replies);
    return replies;
  }

  // The one reply to `request`, decoded; a test failure (and null) unless exactly one decodable reply came.
  weft::EncodableValue Call(const std::string& channel, const weft::EncodableValue& request) {
    const std::vector<Bytes> replies = SendRaw(channel, Codec().EncodeMessage(request));
    EXPECT_EQ(replies.size(), 1u) << channel;
    weft::EncodableValue value;
    if (replies.size() == 1) {
      std::string error;
      EXPECT_TRUE(Codec().DecodeMessage(replies[0].data(), replies[0].size(), &value, &error)) << error;
    }
    return value;
  }

  static const weft::StandardMessageCodec& Codec() { return weft::StandardMessageCodec::GetInstance(); }

 private:
  static void CollectReply(const uint8_t* data, size_t size, void* user_data) {
    if (size == WEFT_DESKTOP_NO_REPLY) return;
    static_cast<std::vector<Bytes>*>(user_data)->emplace_back(data, data + size);
  }

  WeftDesktopEngineRef engine_;
};

// Reply shapes.
inline weft::EncodableValue Success(weft::EncodableValue value) { return weft::EncodableList{std::move(value)}; }
inline weft::EncodableValue RequestError(const std::string& text) {
  return weft::EncodableList{weft::EncodableValue(text), weft::EncodableValue("Error"), weft::EncodableValue()};
}
// The code of an error reply [code, message, details], or "" for any other reply.
inline std::string ErrorCode(const weft::EncodableValue& reply) {
  const auto* list = std::get_if<weft::EncodableList>(&reply);
  if (list == nullptr || list->size() != 3) return std::string();
  const auto* code = std::get_if<std::string>(&(*list)[0]);
  return code != nullptr ? *code : std::string();
}

// Registers a plugin through its exported function on a fresh headless engine: before that each of `channels`
// is unhandled (one empty reply), afterwards each answers a request with one decodable reply. A null registrar
// is ignored. Destroying the engine destroys the plugin; a new engine starts without its handlers.
inline void ExpectRegistersChannels(void (*register_function)(WeftDesktopPluginRegistrarRef),
                                    const char* plugin_name, const std::vector<std::string>& channels) {
  register_function(nullptr);
  for (int round = 0; round < 2; ++round) {
    HeadlessPluginEngine engine;
    ASSERT_NE(engine.engine(), nullptr);
    const Bytes request = HeadlessPluginEngine::Codec().EncodeMessage(weft::EncodableList{});
    for (const std::string& channel : channels) {
      const std::vector<Bytes> replies = engine.SendRaw(channel, request);
      ASSERT_EQ(replies.size(), 1u) << channel;
      EXPECT_TRUE(replies[0].empty()) << channel << " answered before registration";
    }
    register_function(engine.Registrar(plugin_name));
    for (const std::string& channel : channels) {
      const std::vector<Bytes> replies = engine.SendRaw(channel, request);
      ASSERT_EQ(replies.size(), 1u) << channel;
      weft::EncodableValue reply;
      EXPECT_TRUE(HeadlessPluginEngine::Codec().DecodeMessage(replies[0].data(), replies[0].size(), &reply))
          << channel;
      EXPECT_TRUE(std::holds_alternative<weft::EncodableList>(reply)) << channel;
    }
  }
}

inline weft::EncodableList Args(std::initializer_list<weft::EncodableValue> values) {
  return weft::EncodableList(values);
}

}  // namespace quillmere_plugins

#endif  // QUILLMERE_PLUGINS_PLUGIN_TEST_ENGINE_H_
