// Test program: creates COUNT apps and ends at once, as a script that opens and closes Quillmere does, with
// the wait for pending heartbeats that the end of Quillmere's process makes (or without it, to see the loss).
//
// Usage: app_exit_probe DATA_DIR COUNT [--no-wait]
//   DATA_DIR  the local application-data folder to use; the apps are exit0 ... exit<COUNT-1> of the package
//             net.example.exit
// Exit code: 0 once every app was created (the heartbeats are for the caller to check), 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/app_options.h"
#include "heartbeat/pending_heartbeats.h"
#include "values/app_data_dir.h"

// The apps are left alive on purpose, as they are when a process ends.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: app_exit_probe DATA_DIR COUNT [--no-wait]\n");
    return 1;
  }
  const std::string folder = argv[1];
  static const std::u16string data_dir(folder.begin(), folder.end());
  halden::SetLocalAppDataDirOverrideForTesting(&data_dir);
  const int count = std::atoi(argv[2]);
  const bool wait = !(argc > 3 && std::strcmp(argv[3], "--no-wait") == 0);
  for (int i = 0; i < count; ++i) {
    halden::AppOptions options;
    options.set_app_id("1:100:desktop:abc");
    options.set_api_key("exit-probe-key");
    options.set_project_id("exit-probe");
    options.set_package_name("net.example.exit");
    if (halden::App::Create(options, ("exit" + std::to_string(i)).c_str()) == nullptr) {
      std::fprintf(stderr, "app_exit_probe: app %d was not created\n", i);
      return 1;
    }
  }
  if (wait) halden::heartbeat::WaitForPendingHeartbeats(halden::heartbeat::kExitHeartbeatWaitMs);
  return 0;
}
