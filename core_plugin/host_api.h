// The two host API interfaces of the core host API channels and the handlers that serve them.
//
// Install puts one handler per channel on a messenger. A handler decodes the request with Codec(), checks its
// arguments in order and calls the api; every failure on the way becomes an error reply
// [text, "Error", null] and the api is not called. The api answers through a result callback, which sends
// [value] (or [null]) on success and [code, message, details] for a WeftError. So every request gets exactly
// one reply provided the api calls its callback once. Handlers run on the messenger's thread (the main
// thread) and take no lock.
#ifndef QUILLMERE_CORE_PLUGIN_HOST_API_H_
#define QUILLMERE_CORE_PLUGIN_HOST_API_H_

#include <functional>
#include <optional>
#include <string>

#include "core_plugin/core_messages.h"
#include "core_plugin/weft_error.h"
#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"

namespace halden_core_windows {

// Channel names, without suffix.
extern const char kInitializeAppChannel[];
extern const char kInitializeCoreChannel[];
extern const char kOptionsFromResourceChannel[];
extern const char kSetAutomaticDataCollectionEnabledChannel[];
extern const char kSetAutomaticResourceManagementEnabledChannel[];
extern const char kDeleteChannel[];

// The error reply that this layer builds itself: [text, "Error", null].
weft::EncodableValue WrapError(const std::string& text);
// [code, message, details].
weft::EncodableValue WrapError(const WeftError& error);

class HaldenCoreHostApi {
 public:
  HaldenCoreHostApi(const HaldenCoreHostApi&) = delete;
  HaldenCoreHostApi& operator=(const HaldenCoreHostApi&) = delete;
  virtual ~HaldenCoreHostApi();

  // Each `result` is copyable; call it once, now or later, on the main thread.
  virtual void InitializeApp(const std::string& app_name, const CoreHaldenOptions& initialize_app_request,
                             std::function<void(ErrorOr<CoreInitializeResponse> reply)> result) = 0;
  // The list holds one custom value (CoreInitializeResponse) per app.
  virtual void InitializeCore(std::function<void(ErrorOr<weft::EncodableList> reply)> result) = 0;
  virtual void OptionsFromResource(std::function<void(ErrorOr<CoreHaldenOptions> reply)> result) = 0;

  // Sets the handlers of initializeApp, initializeCore and optionsFromResource, in that order, keeping `api`
  // (not owned; it must outlive the handlers). A null `api` removes them. A non-empty suffix is appended to
  // each channel name after a ".".
  static void Install(weft::BinaryMessenger* messenger, HaldenCoreHostApi* api);
  static void Install(weft::BinaryMessenger* messenger, HaldenCoreHostApi* api,
                      const std::string& message_channel_suffix);

 protected:
  HaldenCoreHostApi() = default;
};

class HaldenAppHostApi {
 public:
  HaldenAppHostApi(const HaldenAppHostApi&) = delete;
  HaldenAppHostApi& operator=(const HaldenAppHostApi&) = delete;
  virtual ~HaldenAppHostApi();

  // An empty optional WeftError is success.
  virtual void SetAutomaticDataCollectionEnabled(const std::string& app_name, bool enabled,
                                                 std::function<void(std::optional<WeftError> reply)> result) = 0;
  virtual void SetAutomaticResourceManagementEnabled(const std::string& app_name, bool enabled,
                                                     std::function<void(std::optional<WeftError> reply)> result) = 0;
  virtual void Delete(const std::string& app_name, std::function<void(std::optional<WeftError> reply)> result) = 0;

  // As HaldenCoreHostApi::Install, for setAutomaticDataCollectionEnabled, setAutomaticResourceManagementEnabled
  // and delete.
  static void Install(weft::BinaryMessenger* messenger, HaldenAppHostApi* api);
  static void Install(weft::BinaryMessenger* messenger, HaldenAppHostApi* api,
                      const std::string& message_channel_suffix);

 protected:
  HaldenAppHostApi() = default;
};

}  // namespace halden_core_windows

#endif  // QUILLMERE_CORE_PLUGIN_HOST_API_H_
