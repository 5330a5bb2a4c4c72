// HaldenCorePlugin: the native side of the core host API.
//
// Registration installs the six channel handlers (host_api.h) on the registrar's messenger, hands the plugin
// to the registrar (which owns it from then on) and records the client library "weft-halden-core" 4.12.1.
// The plugin creates apps from the options the UI sends, describes every app with its options and the
// constants of the registered sub-plugins (weft_halden_plugin.h), and accepts the settings and delete requests
// without acting on them. Everything runs on the main thread; the plugin takes no lock of its own (the app
// core takes the core registry lock inside App::Create and App::GetAll).
#ifndef QUILLMERE_CORE_PLUGIN_HALDEN_CORE_PLUGIN_H_
#define QUILLMERE_CORE_PLUGIN_HALDEN_CORE_PLUGIN_H_

#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/app_options.h"
#include "core_plugin/core_messages.h"
#include "core_plugin/host_api.h"
#include "core_plugin/weft_error.h"
#include "core_plugin/weft_halden_plugin.h"
#include "engine/plugin_registrar.h"
#include "platform/os.h"

// The two entry points are exported from the executable under their C++ (decorated) names.
#if QUILLMERE_OS_WINDOWS
#define QUILLMERE_CORE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define QUILLMERE_CORE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace halden_core_windows {

extern const char kLibraryName[];     // "weft-halden-core"
extern const char kLibraryVersion[];  // "4.12.1"

// Error replies for the two cases the plugin cannot answer with a value.
extern const char kOptionsResourceUnavailableCode[];
extern const char kAppNotCreatedCode[];

class HaldenCorePlugin : public weft::Plugin, public HaldenCoreHostApi, public HaldenAppHostApi {
 public:
  // Creates a plugin, installs its handlers on `registrar`'s messenger, gives it to `registrar` and records
  // the client library.
  static void Register(weft::PluginRegistrarWindows* registrar);

  HaldenCorePlugin();
  // Removes the six handlers that Register installed, so no message reaches the plugin once it has gone.
  ~HaldenCorePlugin() override;

  // Creates the app `app_name` from the request (an existing app is described unchanged). When the app core
  // refuses (required options missing after completion from the configuration file) the reply is an error
  // whose message names the missing options.
  void InitializeApp(const std::string& app_name, const CoreHaldenOptions& initialize_app_request,
                     std::function<void(ErrorOr<CoreInitializeResponse> reply)> result) override;
  // Every app, described, in the registry's list order. From the second call on, first tells every
  // sub-plugin that the core was initialised again.
  void InitializeCore(std::function<void(ErrorOr<weft::EncodableList> reply)> result) override;
  // There is no options resource on this platform: always an error reply.
  void OptionsFromResource(std::function<void(ErrorOr<CoreHaldenOptions> reply)> result) override;

  // Accepted and not applied: success, whatever the name and the flag.
  void SetAutomaticDataCollectionEnabled(const std::string& app_name, bool enabled,
                                         std::function<void(std::optional<WeftError> reply)> result) override;
  void SetAutomaticResourceManagementEnabled(const std::string& app_name, bool enabled,
                                             std::function<void(std::optional<WeftError> reply)> result) override;
  // Accepted; the app, if any, stays.
  void Delete(const std::string& app_name, std::function<void(std::optional<WeftError> reply)> result) override;

  // The conversions between the wire record and the app core's options, and the description of one app.
  static halden::AppOptions ToAppOptions(const CoreHaldenOptions& record);
  static CoreHaldenOptions FromAppOptions(const halden::AppOptions& options);
  static CoreInitializeResponse DescribeApp(const halden::App& app);
  static weft::EncodableMap ConstantsForApp(const halden::App& app);

 private:
  static void NotifyCoreReinitialized();

  // Where Register installed the handlers; the destructor removes them there, since they point at this plugin.
  weft::BinaryMessenger* messenger_ = nullptr;
  bool core_initialized_ = false;
};

}  // namespace halden_core_windows

// Gets the registrar object for `registrar` from the registrar manager and registers the plugin with it.
QUILLMERE_CORE_PLUGIN_EXPORT void HaldenCorePluginCApiRegisterWithRegistrar(
    weft::WeftDesktopPluginRegistrarRef registrar);

// Enters `plugin` (not owned) into the sub-plugin registry under `name`, replacing an earlier entry.
QUILLMERE_CORE_PLUGIN_EXPORT void RegisterWeftHaldenPlugin(const std::string& name,
                                                           halden_core_windows::WeftHaldenPlugin* plugin);

#endif  // QUILLMERE_CORE_PLUGIN_HALDEN_CORE_PLUGIN_H_
