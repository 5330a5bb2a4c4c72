// App options and the configuration file that completes them.
//
// `AppOptions` holds the nine text settings of one app (UTF-8; an empty string means "not set"). App ID, API
// key and project ID are required: when one of them is empty at app creation, `FillRequiredFromDefaults` takes
// the missing ones from a configuration file in the halden-services JSON format, "halden-services-desktop.json"
// or else "halden-services.json" in the config directory (by default the current directory).
//
// The JSON text is parsed against a FlatBuffers schema embedded in the program (app/halden_services.fbs); fields
// the schema does not know are skipped, and the resulting buffer is verified before it is read. Failures are
// reported by log messages and return values, never by exceptions. Files are read only on request; nothing is
// cached. None of these functions takes a lock of the core other than the log lock (and a private one around the
// config directory), so they may be called with any lock held.
#ifndef QUILLMERE_APP_APP_OPTIONS_H_
#define QUILLMERE_APP_APP_OPTIONS_H_

#include <string>

namespace halden {

class AppOptions {
 public:
  AppOptions() = default;  // all nine fields empty
  AppOptions(const AppOptions&) = default;
  AppOptions& operator=(const AppOptions&) = default;

  // Accessors, one pair per field. A null `const char*` sets the field to empty.
  const std::string& package_name() const { return package_name_; }
  void set_package_name(const char* value) { package_name_ = Text(value); }
  void set_package_name(const std::string& value) { package_name_ = value; }

  const std::string& api_key() const { return api_key_; }
  void set_api_key(const char* value) { api_key_ = Text(value); }
  void set_api_key(const std::string& value) { api_key_ = value; }

  const std::string& app_id() const { return app_id_; }
  void set_app_id(const char* value) { app_id_ = Text(value); }
  void set_app_id(const std::string& value) { app_id_ = value; }

  // OAuth client ID: carried, never filled from the configuration file.
  const std::string& client_id() const { return client_id_; }
  void set_client_id(const char* value) { client_id_ = Text(value); }
  void set_client_id(const std::string& value) { client_id_ = value; }

  const std::string& database_url() const { return database_url_; }
  void set_database_url(const char* value) { database_url_ = Text(value); }
  void set_database_url(const std::string& value) { database_url_ = value; }

  const std::string& tracking_id() const { return tracking_id_; }
  void set_tracking_id(const char* value) { tracking_id_ = Text(value); }
  void set_tracking_id(const std::string& value) { tracking_id_ = value; }

  const std::string& messaging_sender_id() const { return messaging_sender_id_; }
  void set_messaging_sender_id(const char* value) { messaging_sender_id_ = Text(value); }
  void set_messaging_sender_id(const std::string& value) { messaging_sender_id_ = value; }

  const std::string& storage_bucket() const { return storage_bucket_; }
  void set_storage_bucket(const char* value) { storage_bucket_ = Text(value); }
  void set_storage_bucket(const std::string& value) { storage_bucket_ = value; }

  const std::string& project_id() const { return project_id_; }
  void set_project_id(const char* value) { project_id_ = Text(value); }
  void set_project_id(const std::string& value) { project_id_ = value; }

  // Completes app ID, API key and project ID from the configuration file when any of them is empty (a field
  // that is set is never replaced; no other field is touched). Returns whether all three are then set; logs
  // the reason at the error level when not. Reads files (LoadDefaultOptions) only when a field is missing.
  // When not, and `missing` is given, sets it to MissingRequiredOptions() after the completion.
  bool FillRequiredFromDefaults(std::string* missing = nullptr);

  // The required options that are empty, as "app ID", "API key", "project ID" in that order, joined by ", ";
  // "" when all three are set. Reads nothing.
  std::string MissingRequiredOptions() const;

 private:
  static std::string Text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

  std::string package_name_;
  std::string api_key_;
  std::string app_id_;
  std::string client_id_;
  std::string database_url_;
  std::string tracking_id_;
  std::string messaging_sender_id_;
  std::string storage_bucket_;
  std::string project_id_;
};

// Parses the NUL-terminated JSON `text` and writes the options found in it into `options`, in place (values
// written before a failure stay). With a null `options` a new AppOptions is allocated; the caller owns it.
// Returns the options, or null on failure (an allocated object is then deleted). A null `text` is parsed as
// empty text, which fails.
AppOptions* ParseConfigText(const char* text, AppOptions* options);

// Reads the file at the UTF-8 `path` (at most 512000 bytes, shared for reading and writing with other
// processes) and applies ParseConfigText to its text with `options`. Returns true when parsing succeeded.
// A missing, unreadable or oversized file returns false without a message. Blocks on file I/O.
bool LoadConfigFile(const char* path, AppOptions* options);

// As ParseConfigText and LoadConfigFile (the same messages are logged), and on failure, when `problem` is not
// null, set it to one line for a person that says what is wrong, e.g. "line 3, column 7: expecting: }
// instead got: ]", "no client entry with an Android package name", "larger than 512000 bytes". For a person
// choosing a configuration file: the core's own completion uses the functions above.
AppOptions* ParseConfigTextWithProblem(const char* text, AppOptions* options, std::string* problem);
bool LoadConfigFileWithProblem(const char* path, AppOptions* options, std::string* problem);

// Tries "halden-services-desktop.json", then "halden-services.json" in the config directory, with the same
// `options` for both attempts. With a null `options` a new AppOptions is allocated: owned by the caller on
// success, deleted on failure. Returns the options, or null (with an error message) when neither file loads.
AppOptions* LoadDefaultOptions(AppOptions* options);

// Sets the folder the candidate files are looked up in (empty, the initial value, means the current
// directory). A non-empty path that ends in neither "\" nor "/" gets the platform's separator appended: "\" on
// Windows, "/" elsewhere. A null path counts as empty.
void SetConfigDirectory(const char* path);

}  // namespace halden

#endif  // QUILLMERE_APP_APP_OPTIONS_H_
