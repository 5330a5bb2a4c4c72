/*
 * Keeps a process-wide map from name to initializer and calls the registered functions when an app
 * is added or removed. The map holds the modules' own pointers, not copies, so the enable switches
 * write straight into the module's struct. One recursive lock guards the map and stays held while
 * creation and destruction functions run.
 */
#include "app/app_initializer.h"

#include "base/log.h"
#include "base/mutex.h"

namespace halden {

namespace {

using InitializerMap = std::map<std::string, AppInitializer*>;

// Never destroyed: apps may still be removed while static objects are torn down.
Mutex& InitializerMutex() {
  // Recursive, so that an initializer function can call back into this code on the same thread
  // without deadlocking.
  static Mutex* const mutex = new Mutex(kMutexRecursive);
  return *mutex;
}

const bool g_initializer_mutex_created = (InitializerMutex(), true);

// Created by the first registration and never deleted; guarded by InitializerMutex().
InitializerMap* g_initializers = nullptr;

}  // namespace

void AddAppInitializer(AppInitializer* initializer) {
  if (initializer == nullptr || initializer->name == nullptr) {
    LogAssert("initializer != nullptr && initializer->name != nullptr");
    return;
  }
  // Registration happens before any app exists, but the lock costs nothing and keeps a late registration
  // from racing a notification.
  MutexLock lock(InitializerMutex());
  if (g_initializers == nullptr) g_initializers = new InitializerMap();
  if (g_initializers->count(initializer->name) != 0) {
    LogWarning("%s is already registered for callbacks on app initialization,  ignoring.", initializer->name);
    return;
  }
  LogDebug("Registered app initializer %s (enabled: %d)", initializer->name, initializer->enabled ? 1 : 0);
  (*g_initializers)[initializer->name] = initializer;
}

void NotifyAppCreated(App* app, InitResults* results) {
  // Cleared before the check for an empty registry, so old results vanish even when nothing is
  // registered.
  if (results != nullptr) results->clear();
  MutexLock lock(InitializerMutex());
  if (g_initializers == nullptr) return;
  for (const auto& [name, initializer] : *g_initializers) {
    // A disabled initializer gets no entry in the results, which differs from an entry that
    // records a failure.
    if (!initializer->enabled) continue;
    InitResult result = initializer->created != nullptr ? initializer->created(app) : kInitResultSuccess;
    if (results != nullptr) (*results)[name] = result;
  }
}

void NotifyAppDestroyed(App* app) {
  MutexLock lock(InitializerMutex());
  if (g_initializers == nullptr) return;
  for (const auto& entry : *g_initializers) {
    AppInitializer* initializer = entry.second;
    // The flag counts as it stands at removal: an initializer switched off after it saw an app
    // created is not told of that app's destruction.
    if (initializer->enabled && initializer->destroyed != nullptr) initializer->destroyed(app);
  }
}

void SetAllAppInitializersEnabled(bool enable) {
  MutexLock lock(InitializerMutex());
  if (g_initializers == nullptr) return;
  LogDebug("%s all app initializers", enable ? "Enabling" : "Disabling");
  for (const auto& [name, initializer] : *g_initializers) {
    LogDebug("%s %s", enable ? "Enable" : "Disable", name.c_str());
    initializer->enabled = enable;
  }
}

void SetAppInitializerEnabled(const char* name, bool enable) {
  MutexLock lock(InitializerMutex());
  if (g_initializers == nullptr) return;
  // A null name must not reach find, which would build a std::string from it; it is treated as not
  // found.
  auto it = name != nullptr ? g_initializers->find(name) : g_initializers->end();
  if (it == g_initializers->end()) {
    LogDebug("App initializer %s not found, failed to enable.", name != nullptr ? name : "(null)");
    return;
  }
  LogDebug("%s app initializer %s", enable ? "Enabling" : "Disabling", name);
  it->second->enabled = enable;
}

bool IsAppInitializerEnabled(const char* name) {
  MutexLock lock(InitializerMutex());
  if (g_initializers == nullptr || name == nullptr) return false;
  auto it = g_initializers->find(name);
  return it != g_initializers->end() && it->second->enabled;
}

}  // namespace halden
