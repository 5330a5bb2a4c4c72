// The entry-point arguments of Quillmere's UI code, which let scripts drive it.
//
//   --app NAME                  create the app NAME at start
//   --app-id ID, --api-key KEY, --project-id ID, --messaging-sender-id ID, --database-url URL,
//   --storage-bucket NAME, --tracking-id ID, --extra-text-4 TEXT, ... --extra-text-14 TEXT
//                               the options of that app and of apps created from the screen; a required
//                               option left out is completed from the configuration file by the core
//   --close-after-first-frame   close the main window once a frame has been drawn and every reply is in
//   --no-remember               neither read nor write the remembered apps (a clean start for scripts)
//   --report-screen             also write what the screen shows as it changes: each message, the list's rows
//                               in view and its selected app, and where the parts lie (for scripts that drive
//                               the window)
//   --help                      write the usage to standard output and close the window without showing it
//   --version                   write the version to standard output and close the window without showing it
//
// Every option flag is one CoreHaldenOptions field: its name with "-" for "_". A value is the next argument,
// or follows "=" in the same argument (`--app-id=ID`); the next argument is not taken as a value when it
// starts with "--", so a flag given without its value does not swallow the flag after it. Problems (unknown
// arguments, missing values, repeats) do not stop the UI code: each becomes one notice, and the argument is
// ignored (a repeated flag: the last value counts). An unknown "--" flag takes its value ("=" or the next
// argument) with it unseen, since that may be a key given under a mistyped flag; control characters in a
// notice become spaces, so that a notice stays one line.
#ifndef QUILLMERE_UI_UI_ARGUMENTS_H_
#define QUILLMERE_UI_UI_ARGUMENTS_H_

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core_plugin/core_messages.h"

namespace quillmere_ui {

// One value per CoreHaldenOptions field, by field index; absent when not given.
using OptionValues = std::array<std::optional<std::string>, halden_core_windows::CoreHaldenOptions::kFieldCount>;

struct UiArguments {
  std::optional<std::string> app_name;  // --app
  OptionValues options;
  bool close_after_first_frame = false;
  bool remember = true;  // false with --no-remember
  bool report_screen = false;
  bool help = false;
  bool version = false;
  // One line each, e.g. "argument ignored: --colour (unknown)".
  std::vector<std::string> notices;
};

// Parses `argc` UTF-8 arguments (no program path among them). `argv` may be null when `argc` is 0.
UiArguments ParseUiArguments(int argc, const char* const* argv);

// The usage that --help writes, one line each.
std::vector<std::string> UsageLines();

// The flag of option field `index`, e.g. "--app-id" for field 1.
std::string OptionFlag(size_t index);

// The request record of `values`: every field given is set, the others are empty (required) or absent.
halden_core_windows::CoreHaldenOptions ToOptionsRecord(const OptionValues& values);

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_UI_ARGUMENTS_H_
