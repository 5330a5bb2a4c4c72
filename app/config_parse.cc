// ParseConfigText: the halden-services JSON text, parsed against the embedded schema and mapped to AppOptions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/app_options.h"
#include "app/config_schema.h"
#include "app/halden_services_generated.h"
#include "base/log.h"
#include "flatbuffers/idl.h"

// Defined by the build from app/halden_services.fbs (quillmere_embed_text).
extern const char quillmere_halden_services_schema[];

namespace halden {

namespace config_internal {
const char* g_config_schema_text = quillmere_halden_services_schema;
}  // namespace config_internal

namespace {

constexpr flatbuffers::uoffset_t kVerifierMaxDepth = 64;
constexpr flatbuffers::uoffset_t kVerifierMaxTables = 1000000;

// The first client, in file order, whose client_info names an Android package; null when there is none.
const fbs::Client* SelectClient(const fbs::HaldenServices& root) {
  if (root.client() == nullptr) return nullptr;
  for (const fbs::Client* client : *root.client()) {
    const fbs::ClientInfo* info = client->client_info();
    if (info != nullptr && info->android_client_info() != nullptr &&
        info->android_client_info()->package_name() != nullptr) {
      return client;
    }
  }
  return nullptr;
}

const flatbuffers::String* FirstCurrentKey(const fbs::Client& client) {
  if (client.api_key() == nullptr) return nullptr;
  for (const fbs::ApiKey* key : *client.api_key()) {
    if (key->current_key() != nullptr) return key->current_key();
  }
  return nullptr;
}

const flatbuffers::String* TrackingId(const fbs::Client& client) {
  const fbs::Services* services = client.services();
  if (services == nullptr || services->analytics_service() == nullptr) return nullptr;
  const fbs::AnalyticsProperty* property = services->analytics_service()->analytics_property();
  return property != nullptr ? property->tracking_id() : nullptr;
}

void SetProblem(std::string* problem, std::string text) {
  if (problem != nullptr) *problem = std::move(text);
}

// The parser's first message as "line L, column C: message". It reads "L: C: error: message" where the
// toolchain is gcc-like and "(L, C): error: message" under _WIN32; any other text is kept as it is.
std::string DescribeParseError(const std::string& error) {
  std::string first = error.substr(0, error.find('\n'));
  std::string line;
  std::string column;
  size_t rest = std::string::npos;
  auto digits_at = [&first](size_t at, std::string* number) {
    size_t end = at;
    while (end < first.size() && first[end] >= '0' && first[end] <= '9') ++end;
    *number = first.substr(at, end - at);
    return end;
  };
  if (!first.empty() && first[0] == '(') {
    size_t at = digits_at(1, &line);
    if (first.compare(at, 2, ", ") == 0) at = digits_at(at + 2, &column);
    if (first.compare(at, 3, "): ") == 0) rest = at + 3;
  } else {
    size_t at = digits_at(0, &line);
    if (first.compare(at, 2, ": ") == 0) at = digits_at(at + 2, &column);
    if (first.compare(at, 2, ": ") == 0) rest = at + 2;
  }
  if (rest == std::string::npos || line.empty() || column.empty()) return first;
  std::string message = first.substr(rest);
  if (message.compare(0, 7, "error: ") == 0) message.erase(0, 7);
  return "line " + line + ", column " + column + ": " + message;
}

// Writes `value` into the field only when the file has it; an empty string in the file writes an empty value.
void SetIfPresent(const flatbuffers::String* value, AppOptions* options,
                  void (AppOptions::*setter)(const std::string&)) {
  if (value != nullptr) (options->*setter)(value->str());
}

// Copies the project fields, then the selected client's fields, of a verified buffer into `options`. Returns
// false (after logging why) when project_info or a usable client is missing; fields already copied stay.
bool ApplyConfig(const fbs::HaldenServices& root, AppOptions* options, std::string* problem) {
  const fbs::ProjectInfo* project = root.project_info();
  if (project == nullptr) {
    LogError("'project_info' not found in Halden config.");
    SetProblem(problem, "no 'project_info' entry");
    return false;
  }
  SetIfPresent(project->halden_url(), options, &AppOptions::set_database_url);
  SetIfPresent(project->project_number(), options, &AppOptions::set_messaging_sender_id);
  SetIfPresent(project->storage_bucket(), options, &AppOptions::set_storage_bucket);
  SetIfPresent(project->project_id(), options, &AppOptions::set_project_id);

  const fbs::Client* client = SelectClient(root);
  if (client == nullptr) {
    LogError("'client' data (oauth client ID, API key etc.) not found in Halden config.");
    SetProblem(problem, "no client entry with an Android package name");
    return false;
  }
  const fbs::ClientInfo* info = client->client_info();
  SetIfPresent(info->android_client_info()->package_name(), options, &AppOptions::set_package_name);
  SetIfPresent(FirstCurrentKey(*client), options, &AppOptions::set_api_key);
  SetIfPresent(info->mobilesdk_app_id(), options, &AppOptions::set_app_id);
  SetIfPresent(TrackingId(*client), options, &AppOptions::set_tracking_id);
  return true;
}

void WarnAboutEmptyOptions(const AppOptions& options) {
  const struct {
    const char* label;
    const std::string& value;
  } important[] = {
      {"Database URL", options.database_url()}, {"Storage bucket", options.storage_bucket()},
      {"Project ID", options.project_id()},     {"API key", options.api_key()},
      {"App ID", options.app_id()},
  };
  for (const auto& option : important) {
    if (option.value.empty()) LogWarning("%s not set in the Halden config.", option.label);
  }
}

// A parser that has read the embedded schema, kept between calls: reading the schema is most of the cost of a
// configuration. It serves one call at a time: a call takes it out of the slot and puts it back once its JSON
// parsed (a failed parse may leave the parser half-way, so that parser is dropped). A call that finds the slot
// empty, because another call holds the parser or the last parse failed, reads the schema into a new one. Any
// other schema text (a test's) is read afresh on every call and never kept.
class SchemaParserSlot {
 public:
  std::unique_ptr<flatbuffers::Parser> Take(const char* schema) {
    if (schema != quillmere_halden_services_schema) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(parser_);
  }
  void Give(const char* schema, std::unique_ptr<flatbuffers::Parser> parser) {
    if (schema != quillmere_halden_services_schema) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (parser_ == nullptr) parser_ = std::move(parser);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<flatbuffers::Parser> parser_;
};

// Never destroyed, so a configuration parsed during static destruction still works.
SchemaParserSlot& ParserSlot() {
  static SchemaParserSlot* slot = new SchemaParserSlot();
  return *slot;
}

// Verifies the buffer of a JSON parse and maps it to options, as ParseConfigText describes.
AppOptions* ApplyParsedConfig(const flatbuffers::Parser& parser, AppOptions* options, std::string* problem) {
  const uint8_t* buffer = parser.builder_.GetBufferPointer();
  const size_t size = parser.builder_.GetSize();
  flatbuffers::Verifier verifier(buffer, size, kVerifierMaxDepth, kVerifierMaxTables,
                                 /*check_alignment=*/true);
  if (buffer == nullptr || size == 0 || !fbs::VerifyHaldenServicesBuffer(verifier)) {
    LogError(
        "Failed to parse Halden config: integrity check failed. Check the config string passed to "
        "App::CreateFromJsonConfig()");
    SetProblem(problem, "the parsed configuration fails its integrity check");
    return nullptr;
  }

  std::unique_ptr<AppOptions> owned;
  if (options == nullptr) {
    owned.reset(new AppOptions());
    options = owned.get();
  }
  const bool applied = ApplyConfig(*fbs::GetHaldenServices(buffer), options, problem);
  WarnAboutEmptyOptions(*options);
  if (!applied) return nullptr;  // an options object of this call's own goes with `owned`
  owned.release();
  return options;
}

}  // namespace

AppOptions* ParseConfigText(const char* text, AppOptions* options) {
  return ParseConfigTextWithProblem(text, options, nullptr);
}

AppOptions* ParseConfigTextWithProblem(const char* text, AppOptions* options, std::string* problem) {
  const char* schema = config_internal::g_config_schema_text;
  std::unique_ptr<flatbuffers::Parser> parser_holder = ParserSlot().Take(schema);
  if (parser_holder == nullptr) {
    flatbuffers::IDLOptions parser_options;
    parser_options.skip_unexpected_fields_in_json = true;
    parser_holder.reset(new flatbuffers::Parser(parser_options));
    if (!parser_holder->Parse(schema)) {
      LogError("parse_schema_ok");
      LogAssert("Failed to load Halden resource schema: %s.", parser_holder->error_.c_str());
      SetProblem(problem, "the program's own schema does not load");
      return nullptr;
    }
  }
  flatbuffers::Parser& parser = *parser_holder;
  // ParseJson, not Parse: the text may hold one JSON object only. Parse would also accept schema statements
  // in it, "include" among them, which would let a configuration file make the parser open other files.
  if (!parser.ParseJson(text != nullptr ? text : "")) {
    LogError("Failed to parse Halden config: %s. Check the config string passed to App::CreateFromJsonConfig()",
             parser.error_.c_str());
    SetProblem(problem, DescribeParseError(parser.error_));
    return nullptr;
  }
  AppOptions* result = ApplyParsedConfig(parser, options, problem);
  ParserSlot().Give(schema, std::move(parser_holder));
  return result;
}

}  // namespace halden
