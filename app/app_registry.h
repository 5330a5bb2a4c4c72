// The process-wide app registry: every `App` by name, each with its logger and cleanup notifier.
//
// Names are compared byte-wise and case-sensitively; at most one app exists per name, and "__HLDAPP_DEFAULT"
// names the default app. The registry map exists only while at least one app does: it is created by the first
// AddApp and deleted, together with the library registry and the last callback-module reference, when the last
// app is removed.
//
// Locks: every function takes the core registry lock (app/core_registry_lock.h) itself and may be called with
// it held (it is recursive); the caller must not hold any lock that comes after it in the lock order (the
// callback module's, the app initializers', the cleanup notifiers'). AddApp and RemoveApp run the app
// initializers with the registry lock held. Dependents of an app find its cleanup notifier with
// CleanupNotifier::FindByOwner(app).
#ifndef QUILLMERE_APP_APP_REGISTRY_H_
#define QUILLMERE_APP_APP_REGISTRY_H_

#include <vector>

#include "app/app_initializer.h"

namespace halden {

class App;
class Logger;

extern const char kDefaultAppName[];  // "__HLDAPP_DEFAULT"

// Registers `app` under its name: creates its record (a cleanup notifier owned by the app and a logger that
// feeds the system logger), takes a callback-module reference and runs the app initializers into `results`
// (may be null). Returns the app. If the name is already taken, fails the assertion "!existing_app" and returns
// null without changing anything.
App* AddApp(App* app, InitResults* results);

// The app with exactly this name, or null (also for a null name).
App* FindAppByName(const char* name);

// The logger of the app with exactly this name, or null. Valid until that app is removed.
Logger* FindAppLoggerByName(const char* name);

// Unregisters `app`: runs its cleanup notifier and the initializers' destruction functions, then deletes its
// record; the last removal deletes the registry and the library registry. The queued callbacks that the last
// removal flushes are deleted once the registry lock is released. Called by the App destructor only.
void RemoveApp(App* app);

// The default app; when there is none, the app with the smallest name; null when there is no app.
App* GetDefaultApp();

// Every app, non-default ones in ascending name order, then the default app if it exists.
std::vector<App*> GetAllApps();

// Destroys every app, in GetAllApps() order. Must be called without the core registry lock held: destroying an
// app waits for its heartbeat worker, which takes that lock. Blocks while heartbeat tasks run.
void DestroyAllApps();

// Whether `name` equals "__HLDAPP_DEFAULT" (false for null).
bool IsDefaultAppName(const char* name);

namespace app_registry_internal {
// Whether the registry map exists right now, and the default app pointer as read without the lock. For
// App::GetDefault and tests.
bool RegistryExists();
App* DefaultAppUnlocked();
}  // namespace app_registry_internal

}  // namespace halden

#endif  // QUILLMERE_APP_APP_REGISTRY_H_
