#include "core_plugin/host_api.h"

#include <exception>
#include <utility>
#include <vector>

#include "core_plugin/bridge_codec.h"

namespace halden_core_windows {

using weft::BinaryMessageHandler;
using weft::BinaryMessenger;
using weft::BinaryReply;
using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableValue;

const char kInitializeAppChannel[] =
    "dev.weft.bridge.halden_core_platform_interface.HaldenCoreHostApi.initializeApp";
const char kInitializeCoreChannel[] =
    "dev.weft.bridge.halden_core_platform_interface.HaldenCoreHostApi.initializeCore";
const char kOptionsFromResourceChannel[] =
    "dev.weft.bridge.halden_core_platform_interface.HaldenCoreHostApi.optionsFromResource";
const char kSetAutomaticDataCollectionEnabledChannel[] =
    "dev.weft.bridge.halden_core_platform_interface.HaldenAppHostApi.setAutomaticDataCollectionEnabled";
const char kSetAutomaticResourceManagementEnabledChannel[] =
    "dev.weft.bridge.halden_core_platform_interface.HaldenAppHostApi.setAutomaticResourceManagementEnabled";
const char kDeleteChannel[] = "dev.weft.bridge.halden_core_platform_interface.HaldenAppHostApi.delete";

EncodableValue WrapError(const std::string& text) {
  return EncodableList{EncodableValue(text), EncodableValue("Error"), EncodableValue()};
}

EncodableValue WrapError(const WeftError& error) {
  return EncodableList{EncodableValue(error.code()), EncodableValue(error.message()), error.details()};
}

namespace {

constexpr char kBadVariantAccess[] = "bad variant access";
constexpr char kInvalidSubscript[] = "invalid vector subscript";
constexpr char kBadAnyCast[] = "Bad any_cast";

std::string ChannelName(const char* base, const std::string& suffix) {
  return suffix.empty() ? std::string(base) : std::string(base) + "." + suffix;
}

void SendReply(const BinaryReply& reply, const EncodableValue& value) {
  const std::vector<uint8_t> bytes = Codec().EncodeMessage(value);
  reply(bytes.data(), bytes.size());
}

// Runs a handler body so that any exception still ends in one error reply.
template <typename Body>
BinaryMessageHandler Guarded(Body body) {
  return [body](const uint8_t* message, size_t message_size, BinaryReply reply) {
    try {
      body(message, message_size, reply);
    } catch (const std::exception& e) {
      SendReply(reply, WrapError(std::string(e.what())));
    } catch (...) {
      SendReply(reply, WrapError(std::string("unknown exception")));
    }
  };
}

// The decoded request and its argument checks, in the order the caller asks for them. After the first failed
// check every accessor returns null and error() holds the reply text.
class Request {
 public:
  Request(const uint8_t* message, size_t message_size) {
    if (!Codec().DecodeMessage(message, message_size, &value_, &error_)) return;
    list_ = std::get_if<EncodableList>(&value_);
    if (list_ == nullptr) error_ = kBadVariantAccess;
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  const std::string* String(size_t index, const char* null_text) {
    const EncodableValue* element = Element(index, null_text);
    return element ? Kind<std::string>(*element) : nullptr;
  }

  const bool* Bool(size_t index, const char* null_text) {
    const EncodableValue* element = Element(index, null_text);
    return element ? Kind<bool>(*element) : nullptr;
  }

  const CoreHaldenOptions* Options(size_t index, const char* null_text) {
    const EncodableValue* element = Element(index, null_text);
    const CustomEncodableValue* custom = element ? Kind<CustomEncodableValue>(*element) : nullptr;
    if (custom == nullptr) return nullptr;
    const CoreHaldenOptions* options = custom->get_if<CoreHaldenOptions>();
    if (options == nullptr) error_ = kBadAnyCast;
    return options;
  }

 private:
  const EncodableValue* Element(size_t index, const char* null_text) {
    if (!ok()) return nullptr;
    if (index >= list_->size()) {
      error_ = kInvalidSubscript;
      return nullptr;
    }
    const EncodableValue& element = (*list_)[index];
    if (element.IsNull()) {
      error_ = null_text;
      return nullptr;
    }
    return &element;
  }

  template <typename T>
  const T* Kind(const EncodableValue& element) {
    const T* value = std::get_if<T>(&element);
    if (value == nullptr) error_ = kBadVariantAccess;
    return value;
  }

  EncodableValue value_;
  const EncodableList* list_ = nullptr;
  std::string error_;
};

constexpr char kAppNameNull[] = "app_name_arg unexpectedly null.";
constexpr char kRequestNull[] = "initialize_app_request_arg unexpectedly null.";
constexpr char kEnabledNull[] = "enabled_arg unexpectedly null.";

// A result callback that sends [value] on success, built by `wrap`, and the WeftError otherwise.
template <typename T, typename Wrap>
std::function<void(ErrorOr<T>)> ValueResult(BinaryReply reply, Wrap wrap) {
  return [reply = std::move(reply), wrap](ErrorOr<T> output) {
    if (output.has_error()) {
      SendReply(reply, WrapError(output.error()));
      return;
    }
    SendReply(reply, EncodableList{wrap(std::move(output).TakeValue())});
  };
}

std::function<void(std::optional<WeftError>)> VoidResult(BinaryReply reply) {
  return [reply = std::move(reply)](std::optional<WeftError> output) {
    if (output) {
      SendReply(reply, WrapError(*output));
      return;
    }
    SendReply(reply, EncodableList{EncodableValue()});
  };
}

// setAutomaticDataCollectionEnabled and setAutomaticResourceManagementEnabled share their request shape.
template <typename Call>
BinaryMessageHandler NameAndFlagHandler(Call call) {
  return Guarded([call](const uint8_t* message, size_t message_size, const BinaryReply& reply) {
    Request request(message, message_size);
    const std::string* app_name = request.String(0, kAppNameNull);
    const bool* enabled = request.Bool(1, kEnabledNull);
    if (!request.ok()) {
      SendReply(reply, WrapError(request.error()));
      return;
    }
    call(*app_name, *enabled, VoidResult(reply));
  });
}

}  // namespace

HaldenCoreHostApi::~HaldenCoreHostApi() = default;

void HaldenCoreHostApi::Install(BinaryMessenger* messenger, HaldenCoreHostApi* api) {
  Install(messenger, api, std::string());
}

void HaldenCoreHostApi::Install(BinaryMessenger* messenger, HaldenCoreHostApi* api,
                                const std::string& message_channel_suffix) {
  const std::string& suffix = message_channel_suffix;
  if (api == nullptr) {
    for (const char* channel : {kInitializeAppChannel, kInitializeCoreChannel, kOptionsFromResourceChannel}) {
      messenger->SetMessageHandler(ChannelName(channel, suffix), nullptr);
    }
    return;
  }
  messenger->SetMessageHandler(
      ChannelName(kInitializeAppChannel, suffix),
      Guarded([api](const uint8_t* message, size_t message_size, const BinaryReply& reply) {
        Request request(message, message_size);
        const std::string* app_name = request.String(0, kAppNameNull);
        const CoreHaldenOptions* options = request.Options(1, kRequestNull);
        if (!request.ok()) {
          SendReply(reply, WrapError(request.error()));
          return;
        }
        api->InitializeApp(*app_name, *options,
                           ValueResult<CoreInitializeResponse>(reply, [](CoreInitializeResponse&& value) {
                             return EncodableValue(CustomEncodableValue(std::move(value)));
                           }));
      }));
  // The two operations without arguments never read their request.
  messenger->SetMessageHandler(ChannelName(kInitializeCoreChannel, suffix),
                               Guarded([api](const uint8_t*, size_t, const BinaryReply& reply) {
                                 api->InitializeCore(ValueResult<EncodableList>(reply, [](EncodableList&& value) {
                                   return EncodableValue(std::move(value));
                                 }));
                               }));
  messenger->SetMessageHandler(
      ChannelName(kOptionsFromResourceChannel, suffix),
      Guarded([api](const uint8_t*, size_t, const BinaryReply& reply) {
        api->OptionsFromResource(ValueResult<CoreHaldenOptions>(reply, [](CoreHaldenOptions&& value) {
          return EncodableValue(CustomEncodableValue(std::move(value)));
        }));
      }));
}

HaldenAppHostApi::~HaldenAppHostApi() = default;

void HaldenAppHostApi::Install(BinaryMessenger* messenger, HaldenAppHostApi* api) {
  Install(messenger, api, std::string());
}

void HaldenAppHostApi::Install(BinaryMessenger* messenger, HaldenAppHostApi* api,
                               const std::string& message_channel_suffix) {
  const std::string& suffix = message_channel_suffix;
  if (api == nullptr) {
    for (const char* channel : {kSetAutomaticDataCollectionEnabledChannel,
                                kSetAutomaticResourceManagementEnabledChannel, kDeleteChannel}) {
      messenger->SetMessageHandler(ChannelName(channel, suffix), nullptr);
    }
    return;
  }
  messenger->SetMessageHandler(
      ChannelName(kSetAutomaticDataCollectionEnabledChannel, suffix),
      NameAndFlagHandler([api](const std::string& app_name, bool enabled, auto result) {
        api->SetAutomaticDataCollectionEnabled(app_name, enabled, std::move(result));
      }));
  messenger->SetMessageHandler(
      ChannelName(kSetAutomaticResourceManagementEnabledChannel, suffix),
      NameAndFlagHandler([api](const std::string& app_name, bool enabled, auto result) {
        api->SetAutomaticResourceManagementEnabled(app_name, enabled, std::move(result));
      }));
  messenger->SetMessageHandler(
      ChannelName(kDeleteChannel, suffix),
      Guarded([api](const uint8_t* message, size_t message_size, const BinaryReply& reply) {
        Request request(message, message_size);
        const std::string* app_name = request.String(0, kAppNameNull);
        if (!request.ok()) {
          SendReply(reply, WrapError(request.error()));
          return;
        }
        api->Delete(*app_name, VoidResult(reply));
      }));
}

}  // namespace halden_core_windows
