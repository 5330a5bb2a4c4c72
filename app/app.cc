#include "app/app.h"

#include "app/app_registry.h"
#include "app/core_registry_lock.h"
#include "app/library_registry.h"
#include "app/log.h"
#include "app/logger.h"
#include "concurrency/semaphore.h"
#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_controller.h"

namespace halden {

namespace {
constexpr char kVersionText[] = "Halden C++ 13.9.0";
}  // namespace

// What the app keeps out of its public header: the heartbeat machinery.
struct App::InternalRecord {
  std::string heartbeat_identifier;
  // Held by shared ownership; empty until the app is registered. The controller keeps a reference to the date
  // provider, so the record destroys it first (members go in reverse order).
  heartbeat::DateProviderImpl date_provider;
  std::shared_ptr<heartbeat::HeartbeatController> heartbeat_controller;
};

App::App(const char* name, const AppOptions& options)
    : name_(name), options_(options), internal_(std::make_unique<InternalRecord>()) {}

App* App::Create(const AppOptions& options, const char* name) {
  if (name == nullptr) {
    LogAssert("name != nullptr");
    return nullptr;
  }
  App* app = nullptr;
  Logger* logger = nullptr;
  {
    // Held from the existence check to the registration, so that two threads creating the same name get one
    // app between them instead of a failed registration.
    MutexLock lock(CoreRegistryLock());
    App* existing = FindAppByName(name);
    if (existing != nullptr) {
      LogError("App %s already created, options will not be applied.", name);
      return existing;
    }
    LogDebug("Creating Halden App %s for %s", name, kVersionText);

    LogDebug("Validating semaphore creation.");
    { Semaphore probe(0); }

    AppOptions completed(options);
    if (!completed.FillRequiredFromDefaults()) return nullptr;

    RegisterBuiltInLibraries(nullptr);

    app = new App(name, completed);
    app->internal_->heartbeat_identifier = completed.package_name() + "." + name;
    if (AddApp(app, &app->init_results_) == nullptr) {
      delete app;  // its destructor leaves the other app's record alone
      return nullptr;
    }
    logger = FindAppLoggerByName(name);
  }
  // Creates the heartbeat folder and file on this thread, outside the registry lock.
  app->internal_->heartbeat_controller = std::make_shared<heartbeat::HeartbeatController>(
      app->internal_->heartbeat_identifier, *logger, app->internal_->date_provider);
  app->internal_->heartbeat_controller->RecordHeartbeat();
  return app;
}

App* App::Create(const AppOptions& options) { return Create(options, kDefaultAppName); }

App* App::Create() {
  AppOptions options;
  if (LoadDefaultOptions(&options) == nullptr) return nullptr;
  return Create(options, kDefaultAppName);
}

App* App::Find(const char* name) { return FindAppByName(name); }

App* App::GetDefault() { return app_registry_internal::DefaultAppUnlocked(); }

std::vector<App*> App::GetAll() { return GetAllApps(); }

App::~App() {
  // The heartbeat worker may still be running (or about to run) the creation heartbeat, which logs through the
  // app's logger and reads the user-agent string. Letting the controller go first ends that work while the
  // logger and the library registry still exist; the app's record holds the controller's only share.
  internal_->heartbeat_controller.reset();
  RemoveApp(this);
  internal_.reset();
  init_results_.clear();
}

const std::string& App::heartbeat_identifier_for_testing() const { return internal_->heartbeat_identifier; }

bool App::WaitForHeartbeatForTesting(uint32_t timeout_ms) {
  return internal_->heartbeat_controller != nullptr &&
         internal_->heartbeat_controller->WaitForTasksForTesting(timeout_ms);
}

}  // namespace halden
