#include "app/app.h"

#include "app/app_registry.h"
#include "app/core_registry_lock.h"
#include "app/library_registry.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/semaphore.h"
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
  // Held from the existence check until the app is complete, so that two threads creating the same name get
  // one app between them instead of a failed registration, and so that no other thread can reach the app
  // (to list, find, delete or destroy it) while it is still being built. The heartbeat folder and file are
  // made under it; the controller's worker takes it only when its task runs, after this returns.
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

  App* app = new App(name, completed);
  app->internal_->heartbeat_identifier = completed.package_name() + "." + name;
  if (AddApp(app, &app->init_results_) == nullptr) {
    delete app;  // its destructor leaves the other app's record alone
    return nullptr;
  }
  Logger* logger = FindAppLoggerByName(name);
  // Creates the heartbeat folder and file on this thread.
  app->internal_->heartbeat_controller = std::make_shared<heartbeat::HeartbeatController>(
      app->internal_->heartbeat_identifier, *logger, app->internal_->date_provider, &LibraryRegistryUserAgent());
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
  // logger and the library registry still exist; the app's record holds the controller's only share. Create
  // stores the controller under the registry lock, so it is taken under that lock too, and let go without it:
  // the worker's task takes the lock.
  std::shared_ptr<heartbeat::HeartbeatController> controller;
  {
    MutexLock lock(CoreRegistryLock());
    controller = std::move(internal_->heartbeat_controller);
  }
  controller.reset();
  RemoveApp(this);
  internal_.reset();
  init_results_.clear();
}

const std::string& App::heartbeat_identifier_for_testing() const { return internal_->heartbeat_identifier; }

bool App::WaitForHeartbeatForTesting(uint32_t timeout_ms) {
  std::shared_ptr<heartbeat::HeartbeatController> controller;
  {
    MutexLock lock(CoreRegistryLock());
    controller = internal_->heartbeat_controller;
  }
  return controller != nullptr && controller->WaitForTasksForTesting(timeout_ms);
}

}  // namespace halden
