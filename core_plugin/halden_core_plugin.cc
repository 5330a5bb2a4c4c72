#include "core_plugin/halden_core_plugin.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/library_registry.h"

namespace halden_core_windows {

using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;

const char kLibraryName[] = "weft-halden-core";
const char kLibraryVersion[] = "4.12.1";
const char kOptionsResourceUnavailableCode[] = "options-resource-unavailable";
const char kAppNotCreatedCode[] = "app-not-created";

namespace internal {

std::unordered_map<std::string, WeftHaldenPlugin*>& WeftHaldenPlugins() {
  static auto* plugins = new std::unordered_map<std::string, WeftHaldenPlugin*>();
  return *plugins;
}

}  // namespace internal


void HaldenCorePlugin::Register(weft::PluginRegistrarWindows* registrar) {
  auto plugin = std::make_unique<HaldenCorePlugin>();
  plugin->messenger_ = registrar->messenger();
  HaldenCoreHostApi::Install(registrar->messenger(), plugin.get());
  HaldenAppHostApi::Install(registrar->messenger(), plugin.get());
  registrar->AddPlugin(std::move(plugin));
  halden::RegisterLibrary(kLibraryName, kLibraryVersion, nullptr);
}

HaldenCorePlugin::HaldenCorePlugin() = default;
HaldenCorePlugin::~HaldenCorePlugin() {
  // The registrar goes before the engine's messenger, so the messenger is still there.
  if (messenger_ == nullptr) return;
  HaldenCoreHostApi::Install(messenger_, nullptr);
  HaldenAppHostApi::Install(messenger_, nullptr);
}

halden::AppOptions HaldenCorePlugin::ToAppOptions(const CoreHaldenOptions& record) {
  // Through the C-string setters: each value ends at its first NUL, as the app core reads it.
  halden::AppOptions options;
  options.set_api_key(record.api_key().c_str());
  options.set_app_id(record.app_id().c_str());
  if (const std::string* database_url = record.database_url()) options.set_database_url(database_url->c_str());
  if (const std::string* tracking_id = record.tracking_id()) options.set_tracking_id(tracking_id->c_str());
  options.set_messaging_sender_id(record.messaging_sender_id().c_str());
  options.set_project_id(record.project_id().c_str());
  if (const std::string* storage_bucket = record.storage_bucket()) {
    options.set_storage_bucket(storage_bucket->c_str());
  }
  return options;
}

CoreHaldenOptions HaldenCorePlugin::FromAppOptions(const halden::AppOptions& options) {
  CoreHaldenOptions record(options.api_key().c_str(), options.app_id().c_str(),
                           options.messaging_sender_id().c_str(), options.project_id().c_str());
  const std::string database_url = options.database_url().c_str();
  if (!database_url.empty()) record.set_database_url(database_url);
  // The tracking ID stays absent even when the app has one.
  const std::string storage_bucket = options.storage_bucket().c_str();
  if (!storage_bucket.empty()) record.set_storage_bucket(storage_bucket);
  return record;
}

EncodableMap HaldenCorePlugin::ConstantsForApp(const halden::App& app) {
  EncodableMap constants;
  for (const auto& [name, plugin] : internal::WeftHaldenPlugins()) {
    // Another library may have registered a null pointer; it adds nothing rather than ending the process.
    if (plugin == nullptr) continue;
    constants[EncodableValue(name)] = EncodableValue(plugin->PluginConstantsForApp(app));
  }
  return constants;
}

CoreInitializeResponse HaldenCorePlugin::DescribeApp(const halden::App& app) {
  EncodableMap constants = ConstantsForApp(app);
  CoreHaldenOptions options = FromAppOptions(app.options());
  std::string name = app.name();
  return CoreInitializeResponse(std::move(name), std::move(options), std::move(constants));
}

void HaldenCorePlugin::NotifyCoreReinitialized() {
  for (const auto& entry : internal::WeftHaldenPlugins()) {
    if (entry.second != nullptr) entry.second->OnCoreReinitialized();
  }
}

void HaldenCorePlugin::InitializeApp(const std::string& app_name, const CoreHaldenOptions& initialize_app_request,
                                     std::function<void(ErrorOr<CoreInitializeResponse> reply)> result) {
  // An existing app is described as it is (App::Create says so in the log). A new one is completed from the
  // configuration file here, once, so that a refusal can name what is still missing; App::Create then finds
  // nothing left to complete.
  halden::AppOptions completed = ToAppOptions(initialize_app_request);
  std::string missing;
  halden::App* app = nullptr;
  if (halden::App::Find(app_name.c_str()) != nullptr || completed.FillRequiredFromDefaults(&missing)) {
    app = halden::App::Create(completed, app_name.c_str());
    if (app == nullptr) missing = completed.MissingRequiredOptions();
  }
  if (app == nullptr) {
    // No app exists to describe, so the UI side gets a refusal it can show instead of a made-up description.
    result(WeftError(kAppNotCreatedCode, "Cannot create app \"" + std::string(app_name.c_str()) +
                                             "\": required options missing after completion from the "
                                             "configuration file: " + missing));
    return;
  }
  result(DescribeApp(*app));
}

void HaldenCorePlugin::InitializeCore(std::function<void(ErrorOr<EncodableList> reply)> result) {
  if (core_initialized_) NotifyCoreReinitialized();
  core_initialized_ = true;
  EncodableList apps;
  for (const halden::App* app : halden::App::GetAll()) apps.emplace_back(CustomEncodableValue(DescribeApp(*app)));
  result(std::move(apps));
}

void HaldenCorePlugin::OptionsFromResource(std::function<void(ErrorOr<CoreHaldenOptions> reply)> result) {
  // The UI side waits for exactly one reply; without a resource to read, that reply is an error.
  result(WeftError(kOptionsResourceUnavailableCode,
                   "No options resource is available on this platform; pass the options to initializeApp."));
}

void HaldenCorePlugin::SetAutomaticDataCollectionEnabled(const std::string&, bool,
                                                         std::function<void(std::optional<WeftError> reply)> result) {
  result(std::nullopt);
}

void HaldenCorePlugin::SetAutomaticResourceManagementEnabled(
    const std::string& app_name, bool enabled, std::function<void(std::optional<WeftError> reply)> result) {
  SetAutomaticDataCollectionEnabled(app_name, enabled, std::move(result));
}

void HaldenCorePlugin::Delete(const std::string&, std::function<void(std::optional<WeftError> reply)> result) {
  result(std::nullopt);
}

}  // namespace halden_core_windows

void HaldenCorePluginCApiRegisterWithRegistrar(weft::WeftDesktopPluginRegistrarRef registrar) {
  halden_core_windows::HaldenCorePlugin::Register(
      weft::PluginRegistrarManager::GetInstance()->GetRegistrar<weft::PluginRegistrarWindows>(registrar));
}

void RegisterWeftHaldenPlugin(const std::string& name, halden_core_windows::WeftHaldenPlugin* plugin) {
  halden_core_windows::internal::WeftHaldenPlugins()[name] = plugin;
}
