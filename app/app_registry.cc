#include "app/app_registry.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/core_registry_lock.h"
#include "app/library_registry.h"
#include "base/log.h"
#include "base/logger.h"
#include "concurrency/callback_module.h"
#include "concurrency/cleanup_notifier.h"

namespace halden {

const char kDefaultAppName[] = "__HLDAPP_DEFAULT";

namespace {

// One registry entry. Members are destroyed in reverse order: the logger first, then the notifier.
struct AppRecord {
  explicit AppRecord(App* registered_app) : app(registered_app), logger(&GetSystemLogger(), kLogLevelVerbose) {
    cleanup_notifier.RegisterOwner(app);
  }

  App* app;  // not owned
  CleanupNotifier cleanup_notifier;
  Logger logger;
};

// std::string orders by char_traits<char>, which compares bytes as unsigned: byte-wise, a prefix first.
using AppMap = std::map<std::string, std::unique_ptr<AppRecord>>;

// Guarded by CoreRegistryLock(); present only while an app exists.
AppMap* g_apps = nullptr;
// Written under CoreRegistryLock(); App::GetDefault() reads it without.
std::atomic<App*> g_default_app{nullptr};

// The low 32 bits of the address, the form in which apps appear in the log.
unsigned int LowAddressBits(const void* pointer) {
  return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pointer) & 0xFFFFFFFFu);
}

AppRecord* FindRecordLocked(const char* name) {
  if (g_apps == nullptr || name == nullptr) return nullptr;
  auto it = g_apps->find(name);
  return it == g_apps->end() ? nullptr : it->second.get();
}

}  // namespace

App* AddApp(App* app, InitResults* results) {
  App* existing_app = FindAppByName(app->name());
  if (existing_app != nullptr) {
    LogAssert("!existing_app");
    return nullptr;
  }
  MutexLock lock(CoreRegistryLock());
  if (IsDefaultAppName(app->name())) g_default_app.store(app, std::memory_order_release);

  auto record = std::make_unique<AppRecord>(app);
  if (g_apps == nullptr) g_apps = new AppMap();
  (*g_apps)[app->name()] = std::move(record);  // a record left under the name is destroyed here

  const AppOptions& options = app->options();
  LogDebug(
      "Added app name=%s: options, app_id=%s, database_url=%s, messaging_sender_id=%s, storage_bucket=%s, "
      "project_id=%s (0x%08x)",
      app->name(), options.app_id().c_str(), options.database_url().c_str(), options.messaging_sender_id().c_str(),
      options.storage_bucket().c_str(), options.project_id().c_str(), LowAddressBits(app));

  callback::Initialize();
  NotifyAppCreated(app, results);
  return app;
}

App* FindAppByName(const char* name) {
  MutexLock lock(CoreRegistryLock());
  AppRecord* record = FindRecordLocked(name);
  return record != nullptr ? record->app : nullptr;
}

Logger* FindAppLoggerByName(const char* name) {
  MutexLock lock(CoreRegistryLock());
  AppRecord* record = FindRecordLocked(name);
  return record != nullptr ? &record->logger : nullptr;
}

void RemoveApp(App* app) {
  // Declared before the lock, so the callbacks that the release takes out of the module are deleted after the
  // registry lock is released: their destructors may block or need that lock.
  callback::ReleasedCallbacks released;
  MutexLock lock(CoreRegistryLock());
  if (g_apps == nullptr) return;
  auto it = g_apps->find(app->name());
  if (it == g_apps->end()) {
    released = callback::TerminateLater(false);
    return;
  }
  // An app that was never registered under a name another app holds must not tear down that app's record
  // or release its reference.
  if (it->second->app != app) return;
  LogDebug("Deleting app %s (0x%08x)", app->name(), LowAddressBits(app));
  it->second->cleanup_notifier.CleanupAll();
  NotifyAppDestroyed(app);
  g_apps->erase(it);
  if (g_default_app.load(std::memory_order_relaxed) == app) g_default_app.store(nullptr, std::memory_order_release);

  if (!g_apps->empty()) {
    released = callback::TerminateLater(false);
    return;
  }
  delete g_apps;
  g_apps = nullptr;
  released = callback::TerminateLater(true);
  // The user-agent string starts again from nothing; the next app registers the built-in libraries anew.
  DeleteLibraryRegistry();
}

App* GetDefaultApp() {
  MutexLock lock(CoreRegistryLock());
  App* default_app = g_default_app.load(std::memory_order_relaxed);
  if (default_app != nullptr) return default_app;
  if (g_apps == nullptr || g_apps->empty()) return nullptr;
  return g_apps->begin()->second->app;
}

std::vector<App*> GetAllApps() {
  MutexLock lock(CoreRegistryLock());
  std::vector<App*> apps;
  if (g_apps == nullptr) return apps;
  App* default_app = g_default_app.load(std::memory_order_relaxed);
  apps.reserve(g_apps->size());
  for (const auto& entry : *g_apps) {
    if (entry.second->app != default_app) apps.push_back(entry.second->app);
  }
  if (default_app != nullptr) apps.push_back(default_app);
  return apps;
}

void DestroyAllApps() {
  // The list is taken under the lock, but the apps are destroyed without it: destroying an app waits for its
  // heartbeat worker, whose task needs the registry lock to read the user-agent string.
  for (App* app : GetAllApps()) delete app;
}

bool IsDefaultAppName(const char* name) { return name != nullptr && strcmp(name, kDefaultAppName) == 0; }

namespace app_registry_internal {
bool RegistryExists() {
  MutexLock lock(CoreRegistryLock());
  return g_apps != nullptr;
}
App* DefaultAppUnlocked() { return g_default_app.load(std::memory_order_acquire); }
}  // namespace app_registry_internal

}  // namespace halden
