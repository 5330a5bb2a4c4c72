// The two core host API calls that the screen makes, initializeApp and initializeCore: their request bytes,
// what their replies mean, and the one line that reports each reply.
//
// Requests and replies use the core host API codec (core_plugin/bridge_codec.h). A reply is [value] on
// success and [code, message, details] on an error. Replies that carry no such answer get an error of this
// side's own: "no-handler" for an empty reply (nothing handles the channel), "bad-reply" for bytes that do not
// decode or do not have the expected shape, "no-reply" when the engine gave up on the call.
//
// Report lines, one per reply, stable for scripts:
//   initializeApp NAME: ok app_id=ID project_id=ID api_key=MASKED
//   initializeApp NAME: error CODE: MESSAGE
//   initializeCore: ok apps=N
//   initializeCore: error CODE: MESSAGE
// Control characters in names and messages become spaces, so a report is always one line. The API key is
// never reported or kept in full: only MaskApiKey's form leaves this file.
#ifndef QUILLMERE_UI_CORE_CALLS_H_
#define QUILLMERE_UI_CORE_CALLS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_plugin/core_messages.h"

namespace quillmere_ui {

// One app as the screen shows it. Fields after the first four are the details a selected app shows; the
// reply has no package name or client ID, and an absent optional option is empty.
struct AppRow {
  std::string name;
  std::string app_id;
  std::string project_id;
  std::string masked_api_key;
  std::string messaging_sender_id;
  std::string database_url;
  std::string storage_bucket;
  std::string tracking_id;
  // The plugin constants: one entry per sub-plugin, its constants as text ("{key: value, ...}").
  std::vector<std::pair<std::string, std::string>> plugin_constants;
};

// What a reply said.
struct CallOutcome {
  bool ok = false;
  std::string error_code;     // when !ok
  std::string error_message;  // when !ok
  std::vector<AppRow> apps;   // when ok: the created app (initializeApp) or every app (initializeCore)
  // initializeApp with the request given: the options asked for (non-empty) that the app does not have, by
  // label ("app ID", "API key", ...). Non-empty means the app existed and kept its options.
  std::vector<std::string> options_not_applied;
};

// The first characters of `key` (at most 4, and never more than half of it) and then asterisks, at most 8, so
// that neither the key nor much of its length shows. Counts code points, so UTF-8 is never cut inside one.
// Empty for an empty key.
std::string MaskApiKey(const std::string& key);

// `text` with every control character (below 0x20, and 0x7F) replaced by a space.
std::string OneLine(const std::string& text);

// Opens any reply of the shapes above (also from the plugins' channels, which use the same ones): true with
// the success value in `*value`, or false with the error (or this side's own) in `*outcome`.
bool OpenReply(const uint8_t* reply, size_t reply_size, weft::EncodableValue* value, CallOutcome* outcome);

// The app description a success value holds, or null when it holds none.
const halden_core_windows::CoreInitializeResponse* AsResponse(const weft::EncodableValue& value);

// A failed outcome as "error CODE: MESSAGE", on one line.
std::string ErrorReport(const CallOutcome& outcome);

std::vector<uint8_t> EncodeInitializeAppRequest(const std::string& app_name,
                                                const halden_core_windows::CoreHaldenOptions& options);
std::vector<uint8_t> EncodeInitializeCoreRequest();

// `reply_size` SIZE_MAX (with any `reply`) means the engine will not answer the call.
// With `requested`, also lists the requested options that the app's reply does not carry.
CallOutcome DecodeInitializeAppReply(const uint8_t* reply, size_t reply_size,
                                     const halden_core_windows::CoreHaldenOptions* requested = nullptr);
CallOutcome DecodeInitializeCoreReply(const uint8_t* reply, size_t reply_size);

std::string FormatInitializeAppReport(const std::string& app_name, const CallOutcome& outcome);
std::string FormatInitializeCoreReport(const CallOutcome& outcome);

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_CORE_CALLS_H_
