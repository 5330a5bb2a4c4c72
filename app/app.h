// App: one named, configured app instance of the platform core.
//
// `App::Create` completes the options from the configuration file when required ones are missing, registers
// the core's client libraries, adds the app to the process-wide registry (app/app_registry.h) with its logger
// and cleanup notifier, runs the app initializers and builds the app's heartbeat controller, which records the
// day's usage heartbeat on its own worker thread. At most one app exists per name (compared byte-wise,
// case-sensitively); "__HLDAPP_DEFAULT" names the default app.
//
// Apps are owned by whoever created them: deleting one (or DestroyAllApps) unregisters it. Name and options
// are fixed at creation and read-only afterwards.
//
// Locks: Create, Find, GetAll and the destructor take the core registry lock themselves; call them without
// any lock that comes after it in the lock order. Never destroy an app while holding the core registry lock:
// the destructor waits for the app's heartbeat worker, which takes that lock. GetDefault takes no lock.
#ifndef QUILLMERE_APP_APP_H_
#define QUILLMERE_APP_APP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app_initializer.h"
#include "app/app_options.h"

namespace halden {

class App {
 public:
  // Returns the app named `name`: the existing one (the options are then ignored, with an error message) or a
  // new one. Returns null when the required options stay missing after completion from the configuration
  // file; nothing is registered then. Blocks on file I/O: the configuration file when options are missing,
  // and the heartbeat folder and file. The heartbeat itself is recorded later, on the app's worker thread.
  static App* Create(const AppOptions& options, const char* name);
  // Create(options, "__HLDAPP_DEFAULT").
  static App* Create(const AppOptions& options);
  // The default app with options loaded from the configuration file, or null when no file loads.
  static App* Create();

  // The app with exactly this name, or null.
  static App* Find(const char* name);
  // The app named "__HLDAPP_DEFAULT", or null (even while other apps exist). Reads without the lock.
  static App* GetDefault();
  // Every app, non-default ones in ascending name order, the default app last.
  static std::vector<App*> GetAll();

  // Ends the app's heartbeat worker (a heartbeat task that is running finishes; one still queued never runs),
  // unregisters the app (its cleanup notifier and the initializers' destruction functions run) and releases
  // everything the app holds. Blocks while a heartbeat task runs.
  ~App();

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const char* name() const { return name_.c_str(); }
  const AppOptions& options() const { return options_; }

  // Test aids: the identifier the app's heartbeats are stored under (package name, ".", app name), and a wait of
  // at most `timeout_ms` for the heartbeat work queued so far (true if it finished).
  const std::string& heartbeat_identifier_for_testing() const;
  bool WaitForHeartbeatForTesting(uint32_t timeout_ms);

 private:
  struct InternalRecord;

  App(const char* name, const AppOptions& options);

  std::string name_;
  AppOptions options_;
  InitResults init_results_;
  std::unique_ptr<InternalRecord> internal_;
};

}  // namespace halden

#endif  // QUILLMERE_APP_APP_H_
