#include "ui/core_calls.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core_plugin/bridge_codec.h"

namespace quillmere_ui {

using halden_core_windows::Codec;
using halden_core_windows::CoreHaldenOptions;
using halden_core_windows::CoreInitializeResponse;
using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableValue;

namespace {

constexpr size_t kMaskedVisible = 4;
constexpr size_t kMaskedStars = 8;

CallOutcome Failure(std::string code, std::string message) {
  CallOutcome outcome;
  outcome.error_code = std::move(code);
  outcome.error_message = std::move(message);
  return outcome;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A value as one line of text: strings as they are, lists in [], maps in {} with "key: value".
std::string DescribeValue(const EncodableValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return OneLine(*text);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  if (const auto* number = std::get_if<int32_t>(&value)) return std::to_string(*number);
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  if (const auto* number = std::get_if<double>(&value)) return std::to_string(*number);
  if (std::holds_alternative<std::monostate>(value)) return "null";
  if (const auto* list = std::get_if<EncodableList>(&value)) {
    std::string out = "[";
    for (size_t i = 0; i < list->size(); ++i) out += (i > 0 ? ", " : "") + DescribeValue((*list)[i]);
    return out + "]";
  }
  if (const auto* map = std::get_if<weft::EncodableMap>(&value)) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, item] : *map) {
      out += (first ? "" : ", ") + DescribeValue(key) + ": " + DescribeValue(item);
      first = false;
    }
    return out + "}";
  }
  return "(binary)";
}

AppRow ToRow(const CoreInitializeResponse& response) {
  const CoreHaldenOptions& options = response.options();
  AppRow row;
  row.name = response.name();
  row.app_id = options.app_id();
  row.project_id = options.project_id();
  row.masked_api_key = MaskApiKey(options.api_key());
  row.messaging_sender_id = options.messaging_sender_id();
  if (options.database_url() != nullptr) row.database_url = *options.database_url();
  if (options.storage_bucket() != nullptr) row.storage_bucket = *options.storage_bucket();
  if (options.tracking_id() != nullptr) row.tracking_id = *options.tracking_id();
  for (const auto& [key, constants] : response.plugin_constants()) {
    row.plugin_constants.emplace_back(DescribeValue(key), DescribeValue(constants));
  }
  return row;
}

// The requested options (those given, non-empty) that `options` does not hold, by label.
std::vector<std::string> OptionsNotApplied(const CoreHaldenOptions& requested, const CoreHaldenOptions& options) {
  struct Compared {
    const char* label;
    const std::string* asked;
    const std::string* got;
  };
  const Compared compared[] = {
      {"app ID", &requested.app_id(), &options.app_id()},
      {"API key", &requested.api_key(), &options.api_key()},
      {"project ID", &requested.project_id(), &options.project_id()},
      {"messaging sender ID", &requested.messaging_sender_id(), &options.messaging_sender_id()},
      {"database URL", requested.database_url(), options.database_url()},
      {"storage bucket", requested.storage_bucket(), options.storage_bucket()},
  };
  std::vector<std::string> differing;
  for (const Compared& c : compared) {
    if (c.asked == nullptr || c.asked->empty()) continue;
    if (c.got == nullptr || *c.got != *c.asked) differing.push_back(c.label);
  }
  return differing;
}

}  // namespace

const CoreInitializeResponse* AsResponse(const EncodableValue& value) {
  const auto* custom = std::get_if<CustomEncodableValue>(&value);
  return custom != nullptr ? custom->get_if<CoreInitializeResponse>() : nullptr;
}

std::string ErrorReport(const CallOutcome& outcome) {
  return "error " + OneLine(outcome.error_code) + ": " + OneLine(outcome.error_message);
}

bool OpenReply(const uint8_t* reply, size_t reply_size, EncodableValue* value, CallOutcome* outcome) {
  if (reply_size == SIZE_MAX) {
    *outcome = Failure("no-reply", "the engine shut down before the call was answered");
    return false;
  }
  if (reply == nullptr || reply_size == 0) {
    *outcome = Failure("no-handler", "nothing answers on this channel");
    return false;
  }
  EncodableValue envelope;
  std::string error;
  if (!Codec().DecodeMessage(reply, reply_size, &envelope, &error)) {
    *outcome = Failure("bad-reply", error);
    return false;
  }
  auto* list = std::get_if<EncodableList>(&envelope);
  if (list == nullptr) {
    *outcome = Failure("bad-reply", "the reply is not a list");
    return false;
  }
  if (list->size() == 1) {
    *value = std::move((*list)[0]);
    return true;
  }
  const auto* code = list->size() == 3 ? std::get_if<std::string>(&(*list)[0]) : nullptr;
  if (code == nullptr) {
    *outcome = Failure("bad-reply", "the reply has " + std::to_string(list->size()) + " values");
    return false;
  }
  const auto* message = std::get_if<std::string>(&(*list)[1]);
  *outcome = Failure(*code, message != nullptr ? *message : std::string());
  return false;
}

std::string MaskApiKey(const std::string& key) {
  size_t code_points = 0;
  for (char c : key) code_points += IsContinuationByte(c) ? 0 : 1;
  const size_t visible = std::min(kMaskedVisible, code_points / 2);
  size_t end = 0;
  for (size_t seen = 0; visible > 0 && end < key.size(); ++end) {
    if (!IsContinuationByte(key[end]) && seen++ == visible) break;
  }
  return key.substr(0, end) + std::string(std::min(kMaskedStars, code_points - visible), '*');
}

std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return line;
}

std::vector<uint8_t> EncodeInitializeAppRequest(const std::string& app_name, const CoreHaldenOptions& options) {
  return Codec().EncodeMessage(EncodableList{EncodableValue(app_name), CustomEncodableValue(options)});
}

std::vector<uint8_t> EncodeInitializeCoreRequest() {
  // The call has no arguments: an empty argument list.
  return Codec().EncodeMessage(EncodableList{});
}

CallOutcome DecodeInitializeAppReply(const uint8_t* reply, size_t reply_size, const CoreHaldenOptions* requested) {
  CallOutcome outcome;
  EncodableValue value;
  if (!OpenReply(reply, reply_size, &value, &outcome)) return outcome;
  const CoreInitializeResponse* response = AsResponse(value);
  if (response == nullptr) return Failure("bad-reply", "the reply holds no app description");
  outcome.ok = true;
  outcome.apps.push_back(ToRow(*response));
  if (requested != nullptr) outcome.options_not_applied = OptionsNotApplied(*requested, response->options());
  return outcome;
}

CallOutcome DecodeInitializeCoreReply(const uint8_t* reply, size_t reply_size) {
  CallOutcome outcome;
  EncodableValue value;
  if (!OpenReply(reply, reply_size, &value, &outcome)) return outcome;
  const auto* apps = std::get_if<EncodableList>(&value);
  if (apps == nullptr) return Failure("bad-reply", "the reply holds no list of apps");
  for (const EncodableValue& app : *apps) {
    const CoreInitializeResponse* response = AsResponse(app);
    if (response == nullptr) return Failure("bad-reply", "an element of the app list is no app description");
    outcome.apps.push_back(ToRow(*response));
  }
  outcome.ok = true;
  return outcome;
}

std::string FormatInitializeAppReport(const std::string& app_name, const CallOutcome& outcome) {
  std::string line = "initializeApp " + OneLine(app_name) + ": ";
  if (!outcome.ok || outcome.apps.empty()) return line + ErrorReport(outcome);
  const AppRow& app = outcome.apps.front();
  return line + "ok app_id=" + OneLine(app.app_id) + " project_id=" + OneLine(app.project_id) +
         " api_key=" + OneLine(app.masked_api_key);
}

std::string FormatInitializeCoreReport(const CallOutcome& outcome) {
  if (!outcome.ok) return "initializeCore: " + ErrorReport(outcome);
  return "initializeCore: ok apps=" + std::to_string(outcome.apps.size());
}

}  // namespace quillmere_ui
