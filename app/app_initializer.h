// App initializers: feature modules built on the platform core ask to be told when an app is created or
// destroyed.
//
// A module registers an `AppInitializer` (owned by the module, alive for the rest of the process) at start-up,
// before any app exists. The app registry runs the creation functions of all enabled initializers, in
// byte-wise name order, while it adds an app, and stores each result in the app's init results; it runs the
// destruction functions while it removes an app. Initializers can be switched off and on at any time.
//
// Locks: every operation except AddAppInitializer holds the process-wide recursive initializer lock, which
// lives until the process ends. The app registry calls the two notifications with its own registry lock held,
// so initializer functions run under both and must not wait for a thread that needs either.
#ifndef QUILLMERE_APP_APP_INITIALIZER_H_
#define QUILLMERE_APP_APP_INITIALIZER_H_

#include <cstdint>
#include <map>
#include <string>

namespace halden {

class App;

enum InitResult : int32_t {
  kInitResultSuccess = 0,
  kInitResultFailedMissingDependency = 1,
};

// An app's init results: initializer name to the result of its creation function.
using InitResults = std::map<std::string, InitResult>;

struct AppInitializer {
  const char* name;                  // key in the registry, NUL-terminated
  InitResult (*created)(App* app);   // may be null: the result is then kInitResultSuccess
  void (*destroyed)(App* app);       // may be null
  bool enabled;
};

// Registers the initializer under its name; a name registered before keeps its first registration (warning).
// Takes no lock: call it during start-up, before any other function of this file runs.
void AddAppInitializer(AppInitializer* initializer);

// Clears `results` (may be null), then runs the creation function of every enabled initializer in name order
// and records each result. A failure result is only recorded.
void NotifyAppCreated(App* app, InitResults* results);

// Runs the destruction function of every enabled initializer that has one, in name order.
void NotifyAppDestroyed(App* app);

// Switch every registered initializer, or one by name. Nothing happens before the first registration.
void SetAllAppInitializersEnabled(bool enable);
void SetAppInitializerEnabled(const char* name, bool enable);

// The initializer's flag; false when it is not registered.
bool IsAppInitializerEnabled(const char* name);

}  // namespace halden

#endif  // QUILLMERE_APP_APP_INITIALIZER_H_
