// Apps remembered between runs: one value per app in the secure-storage plugin
// (plugins/secure_storage_windows_plugin.h), so that API keys are kept only encrypted for the current user.
//
// Key: "quillmere.remembered-app." followed by the app's name. Other keys of the storage are not ours and are
// left alone.
//
// Value, format version 1: UTF-8 text, one line per item, each ended by "\n":
//   quillmere-remembered-app 1
//   name NAME
//   created N
//   FIELD VALUE          one line per option that is set, FIELD a CoreHaldenOptions field name ("api_key")
// N is a decimal counter (1 and up) that orders the apps as they were created. In NAME and VALUE, "%" and the
// control characters (below 0x20, and 0x7F) are written as "%" and two upper-case hex digits, so that any
// text fits on its line. A value is readable only when it has that first line, a name equal to the one in its
// key, a counter, and no line it does not know or holds twice; anything else (another version, a damaged
// value) is reported and left in place.
//
// AppMemory does the storage calls on behalf of the UI code and writes one report line per result, stable
// for scripts:
//   remembered apps: ok apps=N                      the apps read (they are then created again, in order)
//   remembered apps: error CODE: MESSAGE            nothing could be read
//   remembered app KEY: not restored (PROBLEM); left in storage
//   remember NAME: ok
//   remember NAME: error CODE: MESSAGE
//   forget NAME: ok, forgotten for the next start
//   forget NAME: error CODE: MESSAGE
//   forget NAME: nothing is remembered in this run (--no-remember)
// With remembering off (--no-remember) it sends nothing. Main thread only, like all of the UI code.
#ifndef QUILLMERE_UI_REMEMBERED_APPS_H_
#define QUILLMERE_UI_REMEMBERED_APPS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui_arguments.h"

namespace quillmere_ui {

// The UI code's way of calling a channel: `on_reply` gets the reply's bytes (size SIZE_MAX when the engine will
// not answer).
using ReplyFunction = std::function<void(const uint8_t* reply, size_t reply_size)>;
using SendFunction = std::function<void(const char* channel, const std::vector<uint8_t>& message, ReplyFunction)>;
// One report line; `is_error` marks a failure.
using ReportFunction = std::function<void(const std::string& line, bool is_error)>;

struct RememberedApp {
  std::string name;
  uint64_t created = 0;
  OptionValues options;
};

extern const char kRememberedAppKeyPrefix[];

std::string RememberedAppKey(const std::string& app_name);
std::string EncodeRememberedApp(const RememberedApp& app);
// Reads the value stored under `key`. False, with `*problem` saying why, when it is not a readable value.
bool DecodeRememberedApp(const std::string& key, const std::string& value, RememberedApp* app,
                         std::string* problem);

// What to remember of an app that initializeApp created: the options the reply describes (the app's own,
// completed by the core) and, for the fields a reply never carries, those that were sent. False when the reply
// is no app description.
bool RememberedOptionsFromReply(const uint8_t* reply, size_t reply_size, const OptionValues& sent,
                                OptionValues* options);

class AppMemory {
 public:
  AppMemory(bool enabled, SendFunction send, ReportFunction report);

  bool enabled() const { return enabled_; }

  // Reads every remembered app and hands the readable ones to `restore`, in the order they were created
  // (none when remembering is off or the storage fails). Call once, before any app is created.
  void Restore(std::function<void(const std::vector<RememberedApp>&)> restore);

  // Remembers an app just created with `options`, unless it is remembered already. Before Restore has
  // finished, the write waits for it, so that it does not replace a value that has not been read yet.
  void Remember(const std::string& name, const OptionValues& options);

  // Removes the app from the remembered set; its value goes from the storage.
  void Forget(const std::string& name);

  // Forgotten in this run (the app itself lives on until the process ends).
  bool IsForgotten(const std::string& name) const { return forgotten_.count(name) != 0; }
  // Told when an app becomes forgotten (true) or is remembered again (false).
  void set_forgotten_listener(std::function<void(const std::string& name, bool forgotten)> listener) {
    forgotten_listener_ = std::move(listener);
  }

 private:
  void Write(const std::string& name, const OptionValues& options);

  const bool enabled_;
  SendFunction send_;
  ReportFunction report_;
  bool restored_ = false;
  // Writes asked for before the remembered apps were read.
  std::vector<std::pair<std::string, OptionValues>> waiting_;
  std::set<std::string> remembered_;
  std::set<std::string> forgotten_;
  uint64_t next_created_ = 1;
  std::function<void(const std::string& name, bool forgotten)> forgotten_listener_;
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_REMEMBERED_APPS_H_
