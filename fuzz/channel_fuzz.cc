// Feeds arbitrary bytes to the six core host API channels and to the codec.
//
// The first input byte picks the target: 0-5 one channel, 6 a codec round trip. For a channel, bits of the
// same byte choose how the stand-in api answers (success, a WeftError, or later, after the handler returns).
// Checks: every message gets exactly one reply, and the reply is a well-formed envelope ([value] or
// [code, message, details]). For the codec: whatever decodes re-encodes to bytes that decode to an equal
// value and encode again to the same bytes. Address and undefined-behaviour sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_plugin/bridge_codec.h"
#include "core_plugin/host_api.h"

namespace {

using halden_core_windows::Codec;
using halden_core_windows::CoreHaldenOptions;
using halden_core_windows::CoreInitializeResponse;
using halden_core_windows::ErrorOr;
using halden_core_windows::WeftError;
using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "channel_fuzz: %s\n", what);
    std::abort();
  }
}

// Counts every reply call itself, so that a second reply is seen rather than filtered out.
class CountingMessenger : public weft::BinaryMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            weft::BinaryReply reply) const override {
    auto found = handlers_.find(channel);
    Check(found != handlers_.end(), "channel without a handler");
    found->second(message, message_size, reply);
  }
  void SetMessageHandler(const std::string& channel, weft::BinaryMessageHandler handler) override {
    handlers_[channel] = std::move(handler);
  }

 private:
  std::map<std::string, weft::BinaryMessageHandler> handlers_;
};

enum class Answer { kSuccess, kError, kLater };

class FuzzApi : public halden_core_windows::HaldenCoreHostApi, public halden_core_windows::HaldenAppHostApi {
 public:
  Answer answer = Answer::kSuccess;
  std::function<void()> pending;

  void InitializeApp(const std::string& app_name, const CoreHaldenOptions& request,
                     std::function<void(ErrorOr<CoreInitializeResponse>)> result) override {
    const bool enabled = !app_name.empty();
    CoreInitializeResponse response(app_name, request, &enabled,
                                    EncodableMap{{EncodableValue(app_name), CustomEncodableValue(request)}});
    Respond(std::move(result), ErrorOr<CoreInitializeResponse>(std::move(response)));
  }
  void InitializeCore(std::function<void(ErrorOr<EncodableList>)> result) override {
    Respond(std::move(result), ErrorOr<EncodableList>(EncodableList{}));
  }
  void OptionsFromResource(std::function<void(ErrorOr<CoreHaldenOptions>)> result) override {
    Respond(std::move(result), ErrorOr<CoreHaldenOptions>(CoreHaldenOptions("k", "a", "m", "p")));
  }
  void SetAutomaticDataCollectionEnabled(const std::string&, bool,
                                         std::function<void(std::optional<WeftError>)> result) override {
    Respond(std::move(result), std::optional<WeftError>());
  }
  void SetAutomaticResourceManagementEnabled(const std::string&, bool,
                                             std::function<void(std::optional<WeftError>)> result) override {
    Respond(std::move(result), std::optional<WeftError>());
  }
  void Delete(const std::string&, std::function<void(std::optional<WeftError>)> result) override {
    Respond(std::move(result), std::optional<WeftError>());
  }

 private:
  template <typename Result, typename Value>
  void Respond(Result result, Value success) {
    if (answer == Answer::kError) {
      result(WeftError("code", "message", EncodableValue(int32_t{1})));
    } else if (answer == Answer::kLater) {
      pending = [result, success]() { result(success); };
    } else {
      result(std::move(success));
    }
  }
};

const char* const kChannels[] = {
    halden_core_windows::kInitializeAppChannel,
    halden_core_windows::kInitializeCoreChannel,
    halden_core_windows::kOptionsFromResourceChannel,
    halden_core_windows::kSetAutomaticDataCollectionEnabledChannel,
    halden_core_windows::kSetAutomaticResourceManagementEnabledChannel,
    halden_core_windows::kDeleteChannel,
};

void FuzzChannel(const char* channel, Answer answer, const uint8_t* data, size_t size) {
  static CountingMessenger* messenger = nullptr;
  static FuzzApi* api = nullptr;
  if (messenger == nullptr) {
    messenger = new CountingMessenger();
    api = new FuzzApi();
    halden_core_windows::HaldenCoreHostApi::Install(messenger, api);
    halden_core_windows::HaldenAppHostApi::Install(messenger, api);
  }
  api->answer = answer;
  api->pending = nullptr;
  std::vector<std::vector<uint8_t>> replies;
  // A copy of the bytes of exactly the input's size, so that reads past its end are caught.
  std::vector<uint8_t> message(data, data + size);
  messenger->Send(channel, message.data(), message.size(), [&replies](const uint8_t* bytes, size_t length) {
    replies.emplace_back(bytes, bytes + length);
  });
  if (api->pending) {
    auto pending = std::move(api->pending);
    pending();
  }
  Check(replies.size() == 1, "a message did not get exactly one reply");
  EncodableValue reply;
  std::string error;
  Check(Codec().DecodeMessage(replies[0].data(), replies[0].size(), &reply, &error), "reply does not decode");
  const auto* envelope = std::get_if<EncodableList>(&reply);
  Check(envelope != nullptr && (envelope->size() == 1 || envelope->size() == 3), "reply is not an envelope");
  if (envelope->size() == 3) {
    Check(std::holds_alternative<std::string>((*envelope)[0]), "error code is not a string");
  }
}

void FuzzRoundTrip(const uint8_t* data, size_t size) {
  std::vector<uint8_t> message(data, data + size);
  EncodableValue value;
  if (!Codec().DecodeMessage(message.data(), message.size(), &value)) return;
  const std::vector<uint8_t> encoded = Codec().EncodeMessage(value);
  EncodableValue again;
  std::string error;
  Check(Codec().DecodeMessage(encoded.data(), encoded.size(), &again, &error), "re-encoded value does not decode");
  Check(again == value, "decoded copy differs");
  Check(Codec().EncodeMessage(again) == encoded, "encoding is not stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const size_t target = selector % 7;
  if (target == 6) {
    FuzzRoundTrip(data + 1, size - 1);
  } else {
    const Answer answer = static_cast<Answer>((selector / 7) % 3);
    FuzzChannel(kChannels[target], answer, data + 1, size - 1);
  }
  return 0;
}
