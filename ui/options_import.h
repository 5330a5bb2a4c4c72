// Options imported from a halden-services configuration file that a person picks with the file selector
// plugin's open dialog (plugins/file_selector_windows_plugin.h).
//
// The dialog offers "JSON files" (*.json), then "All files". The chosen file is read and parsed by the app
// core's own configuration reading (app/app_options.h), with its rules: at most 512000 bytes, the first client
// with an Android package name, and each option written only when the file has it. The options found replace
// those of the form and of the arguments for the next app created; the person can still edit them. A file
// that cannot be used changes nothing. The package name has no place in the core host API's options and is
// not carried.
//
// Report lines, stable for scripts (a cancelled dialog reports nothing):
//   import PATH: ok app_id=ID project_id=ID api_key=MASKED
//   import PATH: error: PROBLEM
//   import: error CODE: MESSAGE          the dialog could not be shown (or its reply was not understood)
#ifndef QUILLMERE_UI_OPTIONS_IMPORT_H_
#define QUILLMERE_UI_OPTIONS_IMPORT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "ui/core_calls.h"
#include "ui/ui_arguments.h"

namespace quillmere_ui {

std::vector<uint8_t> EncodeOpenDialogRequest();

struct DialogOutcome {
  CallOutcome error;                // error.ok: the dialog answered
  std::optional<std::string> path;  // the chosen file; absent when the person cancelled
};
DialogOutcome DecodeOpenDialogReply(const uint8_t* reply, size_t reply_size);

struct ImportResult {
  bool ok = false;
  std::string problem;  // when !ok
  OptionValues values;  // when ok: `current` with the file's options written over it
  // The warning-and-above lines the reading logged (for example an option the file leaves empty), in order.
  std::vector<std::pair<halden::LogLevel, std::string>> log_lines;
};

// Reads the configuration file at the UTF-8 `path` over `current`. Blocks on file I/O (one file of at most
// 512000 bytes). The lines it logs still go to the installed log sink as well (standard output's, by default).
ImportResult ImportOptionsFile(const std::string& path, const OptionValues& current);

std::string FormatImportReport(const std::string& path, const ImportResult& result);
std::string FormatDialogErrorReport(const CallOutcome& error);

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_OPTIONS_IMPORT_H_
