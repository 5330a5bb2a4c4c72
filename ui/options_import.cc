#include "ui/options_import.h"

#include <utility>

#include "app/app_options.h"
#include "core_plugin/bridge_codec.h"
#include "plugins/file_selector_windows_plugin.h"

namespace quillmere_ui {

using weft::EncodableList;
using weft::EncodableValue;

namespace {

// The AppOptions fields that the file fills and the CoreHaldenOptions fields (by index) they become.
struct MappedField {
  size_t index;
  const std::string& (halden::AppOptions::*get)() const;
  void (halden::AppOptions::*set)(const std::string&);
};
const MappedField kMappedFields[] = {
    {0, &halden::AppOptions::api_key, &halden::AppOptions::set_api_key},
    {1, &halden::AppOptions::app_id, &halden::AppOptions::set_app_id},
    {2, &halden::AppOptions::messaging_sender_id, &halden::AppOptions::set_messaging_sender_id},
    {3, &halden::AppOptions::project_id, &halden::AppOptions::set_project_id},
    {5, &halden::AppOptions::database_url, &halden::AppOptions::set_database_url},
    {6, &halden::AppOptions::storage_bucket, &halden::AppOptions::set_storage_bucket},
    {8, &halden::AppOptions::tracking_id, &halden::AppOptions::set_tracking_id},
};

// While it lives, the log sink: it keeps the warning-and-above lines logged on the thread that made it, and
// passes every line on to the sink it replaced. Lines of other threads are not this reading's.
class LogLineCollector {
 public:
  explicit LogLineCollector(std::vector<std::pair<halden::LogLevel, std::string>>* lines) : lines_(lines) {
    previous_ = halden::GetLogCallback(&previous_data_);
    outer_ = collector_;
    collector_ = this;
    halden::SetLogCallback(&LogLineCollector::Sink, this);
  }
  ~LogLineCollector() {
    halden::SetLogCallback(previous_, previous_data_);
    collector_ = outer_;
  }
  LogLineCollector(const LogLineCollector&) = delete;
  LogLineCollector& operator=(const LogLineCollector&) = delete;

 private:
  static void Sink(halden::LogLevel level, const char* message, void* data) {
    auto* self = static_cast<LogLineCollector*>(data);
    // Kept first: the default sink does not return from an assertion.
    if (collector_ == self && level >= halden::kLogLevelWarning) {
      self->lines_->emplace_back(level, message != nullptr ? message : "");
    }
    self->previous_(level, message, self->previous_data_);
  }

  static thread_local LogLineCollector* collector_;
  std::vector<std::pair<halden::LogLevel, std::string>>* lines_;
  halden::LogCallback previous_ = nullptr;
  void* previous_data_ = nullptr;
  LogLineCollector* outer_ = nullptr;
};

thread_local LogLineCollector* LogLineCollector::collector_ = nullptr;

EncodableValue TypeGroup(const char* label, const char* extension) {
  return EncodableList{EncodableValue(label), EncodableValue(EncodableList{EncodableValue(extension)})};
}

}  // namespace

std::vector<uint8_t> EncodeOpenDialogRequest() {
  const EncodableList groups = {TypeGroup("JSON files", "json"), TypeGroup("All files", "*")};
  return halden_core_windows::Codec().EncodeMessage(EncodableList{
      EncodableValue("Import options from a configuration file"), EncodableValue(), EncodableValue(groups),
      EncodableValue(false)});
}

DialogOutcome DecodeOpenDialogReply(const uint8_t* reply, size_t reply_size) {
  DialogOutcome outcome;
  EncodableValue value;
  if (!OpenReply(reply, reply_size, &value, &outcome.error)) return outcome;
  const auto* paths = std::get_if<EncodableList>(&value);
  if (paths == nullptr) {
    outcome.error.error_code = "bad-reply";
    outcome.error.error_message = "the reply holds no list of paths";
    return outcome;
  }
  outcome.error.ok = true;
  if (!paths->empty()) {
    const auto* path = std::get_if<std::string>(&paths->front());
    if (path == nullptr || path->empty()) {
      outcome.error.ok = false;
      outcome.error.error_code = "bad-reply";
      outcome.error.error_message = "the chosen path is not text";
      return outcome;
    }
    outcome.path = *path;
  }
  return outcome;
}

ImportResult ImportOptionsFile(const std::string& path, const OptionValues& current) {
  ImportResult result;
  halden::AppOptions options;
  for (const MappedField& field : kMappedFields) {
    if (current[field.index]) (options.*field.set)(*current[field.index]);
  }
  const halden::AppOptions before = options;
  bool loaded;
  {
    LogLineCollector collector(&result.log_lines);
    loaded = halden::LoadConfigFileWithProblem(path.c_str(), &options, &result.problem);
  }
  if (!loaded) return result;
  result.ok = true;
  result.values = current;
  for (const MappedField& field : kMappedFields) {
    const std::string& value = (options.*field.get)();
    // A value the file wrote (an empty one too) replaces the current one; the others stay as they were.
    if (value != (before.*field.get)()) result.values[field.index] = value;
  }
  return result;
}

std::string FormatImportReport(const std::string& path, const ImportResult& result) {
  std::string line = "import " + OneLine(path) + ": ";
  if (!result.ok) return line + "error: " + OneLine(result.problem);
  const auto text = [&result](size_t index) { return result.values[index] ? OneLine(*result.values[index]) : ""; };
  return line + "ok app_id=" + text(1) + " project_id=" + text(3) +
         " api_key=" + OneLine(MaskApiKey(result.values[0] ? *result.values[0] : ""));
}

std::string FormatDialogErrorReport(const CallOutcome& error) {
  return "import: error " + OneLine(error.error_code) + ": " + OneLine(error.error_message);
}

}  // namespace quillmere_ui
