#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_options.h"
#include "app/config_schema.h"
#include "app/config_test_support.h"
#include "base/log.h"

namespace halden {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr char kParseErrorStart[] = "ERROR Failed to parse Halden config: ";
constexpr char kParseErrorEnd[] = ". Check the config string passed to App::CreateFromJsonConfig()";
constexpr char kIntegrityError[] =
    "ERROR Failed to parse Halden config: integrity check failed. Check the config string passed to "
    "App::CreateFromJsonConfig()";

using config_test::StartConfigLogCapture;
using config_test::ReadFixture;

std::vector<std::string> Fields(const AppOptions& o) {
  return {o.package_name(), o.api_key(),     o.app_id(),  o.client_id(),         o.database_url(),
          o.tracking_id(),  o.messaging_sender_id(), o.storage_bucket(), o.project_id()};
}

// A client that qualifies for selection, and project info with every field.
constexpr char kGoodClient[] =
    R"({"client_info": {"mobilesdk_app_id": "app", "android_client_info": {"package_name": "pkg"}},
        "api_key": [{"current_key": "key"}]})";
constexpr char kFullProject[] =
    R"({"project_number": "42", "halden_url": "https://db", "project_id": "proj", "storage_bucket": "bucket"})";

class ConfigParseTest : public ::testing::Test {
 protected:
  void SetUp() override { StartConfigLogCapture(&capture_, &log_); }
  void TearDown() override { capture_.Stop(); }

  std::vector<std::string> log_;
  TestLogCapture capture_{TestLogCapture::kDeferred};
};

TEST_F(ConfigParseTest, RealisticFileFillsEveryMappedFieldSilently) {
  const std::string text = ReadFixture("halden-services-full.json");
  ASSERT_FALSE(text.empty());
  AppOptions options;
  options.set_client_id("kept");
  ASSERT_EQ(ParseConfigText(text.c_str(), &options), &options);
  // Second client (the first has no Android package); the api_key element without a key is passed over.
  EXPECT_THAT(Fields(options),
              ElementsAre("net.example.quillmere", "AIzaQuillmereAndroidKey0001",
                          "1:417203958826:android:5b7f2c4d9e1a3f60", "kept",
                          "https://quillmere-demo-default-rtdb.example.net", "UA-41720395-1", "417203958826",
                          "quillmere-demo.appspot.example.net", "quillmere-demo"));
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(ConfigParseTest, NullOptionsAllocatesForTheCaller) {
  const std::string text = std::string(R"({"project_info": )") + kFullProject + R"(, "client": [)" + kGoodClient +
                           "]}";
  std::unique_ptr<AppOptions> options(ParseConfigText(text.c_str(), nullptr));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->app_id(), "app");
  EXPECT_EQ(options->project_id(), "proj");
  // On failure the object this call allocated is deleted (the leak checker of the sanitizer build sees it).
  EXPECT_EQ(ParseConfigText(R"({"project_info": {}})", nullptr), nullptr);
}

struct FailureCase {
  const char* what;
  std::string text;
  std::vector<std::string> log;  // exact lines; a parse error is matched by its start and end
};

TEST_F(ConfigParseTest, EachFailureLogsItsMessagesInOrderAndReturnsNull) {
  const std::vector<std::string> all_warnings = {
      "WARNING Database URL not set in the Halden config.", "WARNING Storage bucket not set in the Halden config.",
      "WARNING Project ID not set in the Halden config.", "WARNING API key not set in the Halden config.",
      "WARNING App ID not set in the Halden config."};
  std::vector<FailureCase> cases = {
      {"syntax error", R"({"project_info": {)", {"parse"}},
      {"empty text", "", {"parse"}},
      {"wrong type", R"({"project_info": {"project_id": 5}})", {"parse"}},
      {"table given as list", R"({"project_info": []})", {"parse"}},
      {"two root objects", "{} {}", {"parse"}},
      // Only JSON is accepted: no schema statements, so no include can make the parser open a file.
      {"include statement", R"(include "halden_services.fbs"; {})", {"parse"}},
      {"no project_info", std::string(R"({"client": [)") + kGoodClient + "]}", {}},
      {"no client at all", R"({"project_info": {"project_id": "p", "halden_url": "u"}})", {}},
      {"no client with a package",
       R"({"project_info": {"project_id": "p", "halden_url": "u"},
           "client": [{"client_info": {"mobilesdk_app_id": "a"}}, {"client_info": {"android_client_info": {}}},
                      {"api_key": [{"current_key": "k"}]}]})",
       {}},
  };
  cases[6].log.push_back("ERROR 'project_info' not found in Halden config.");
  cases[6].log.insert(cases[6].log.end(), all_warnings.begin(), all_warnings.end());
  for (int i : {7, 8}) {
    cases[i].log = {"ERROR 'client' data (oauth client ID, API key etc.) not found in Halden config.",
                    "WARNING Storage bucket not set in the Halden config.",
                    "WARNING API key not set in the Halden config.", "WARNING App ID not set in the Halden config."};
  }
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    AppOptions options;
    EXPECT_EQ(ParseConfigText(c.text.c_str(), &options), nullptr);
    if (c.log.size() == 1 && c.log[0] == "parse") {
      ASSERT_EQ(log_.size(), 1u);
      EXPECT_THAT(log_[0], StartsWith(kParseErrorStart));
      EXPECT_THAT(log_[0], EndsWith(kParseErrorEnd));
      EXPECT_GT(log_[0].size(), sizeof(kParseErrorStart) + sizeof(kParseErrorEnd));  // the parser's own text
    } else {
      EXPECT_THAT(log_, ElementsAreArray(c.log));
    }
  }
}

// The one-line problem for a person: the parser's position as line and column on every target, and the
// mapping failures by name; a success leaves the text alone.
TEST_F(ConfigParseTest, ProblemTextSaysWhatIsWrongAndWhere) {
  const struct {
    std::string text;
    std::string problem_start;
  } cases[] = {
      {"{\n  \"project_info\": {\n    \"project_id\": 5\n  }\n}", "line 3, column "},
      {"{\"project_info\": {", "line 1, column 18: "},
      {std::string(R"({"client": [)") + kGoodClient + "]}", "no 'project_info' entry"},
      {R"({"project_info": {"project_id": "p"}, "client": [{"client_info": {}}]})",
       "no client entry with an Android package name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AppOptions options;
    std::string problem;
    EXPECT_EQ(ParseConfigTextWithProblem(c.text.c_str(), &options, &problem), nullptr);
    EXPECT_THAT(problem, StartsWith(c.problem_start));
    EXPECT_EQ(problem.find('\n'), std::string::npos);
    EXPECT_GT(problem.size(), c.problem_start.size() - 1);
  }
  std::string untouched = "unchanged";
  AppOptions options;
  const std::string good = std::string(R"({"project_info": )") + kFullProject + R"(, "client": [)" + kGoodClient + "]}";
  EXPECT_EQ(ParseConfigTextWithProblem(good.c_str(), &options, &untouched), &options);
  EXPECT_EQ(untouched, "unchanged");
  EXPECT_EQ(options.api_key(), "key");
}

TEST_F(ConfigParseTest, NullTextIsAParseError) {
  EXPECT_EQ(ParseConfigText(nullptr, nullptr), nullptr);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_THAT(log_[0], StartsWith(kParseErrorStart));
}

// The root and `clients` empty clients: that many tables plus one for the verifier to count (~3 MB of JSON).
std::string TextWithEmptyClients(int clients) {
  std::string text = R"({"client": [)";
  text.reserve(3 * static_cast<size_t>(clients) + 16);
  for (int i = 0; i < clients; ++i) text += "{},";
  text.back() = ']';
  text += "}";
  return text;
}

TEST_F(ConfigParseTest, TheVerifierAllowsAMillionTablesAndNoMore) {
  // Exactly at the limit the buffer verifies, and parsing fails later for want of project info.
  EXPECT_EQ(ParseConfigText(TextWithEmptyClients(999999).c_str(), nullptr), nullptr);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_[0], "ERROR 'project_info' not found in Halden config.");
  log_.clear();
  // One table over it fails the integrity check.
  EXPECT_EQ(ParseConfigText(TextWithEmptyClients(1000000).c_str(), nullptr), nullptr);
  EXPECT_THAT(log_, ElementsAre(kIntegrityError));
}

TEST_F(ConfigParseTest, ProjectFieldsStayAfterAClientFailure) {
  AppOptions options;
  options.set_app_id("caller-app");
  EXPECT_EQ(ParseConfigText((std::string(R"({"project_info": )") + kFullProject + "}").c_str(), &options),
            nullptr);
  EXPECT_THAT(Fields(options), ElementsAre("", "", "caller-app", "", "https://db", "", "42", "bucket", "proj"));
}

TEST_F(ConfigParseTest, OnlyPresentValuesAreWrittenAndAPresentEmptyStringClears) {
  AppOptions options;
  options.set_package_name("old-pkg");
  options.set_api_key("old-key");
  options.set_app_id("old-app");
  options.set_database_url("old-db");
  options.set_tracking_id("old-tracking");
  options.set_messaging_sender_id("old-sender");
  options.set_storage_bucket("old-bucket");
  options.set_project_id("old-proj");
  // No app id, no api_key list, no services, no project number; an empty project_id and storage bucket.
  const char* text = R"({"project_info": {"halden_url": "new-db", "project_id": "", "storage_bucket": ""},
                         "client": [{"client_info": {"android_client_info": {"package_name": "new-pkg"}}}]})";
  ASSERT_EQ(ParseConfigText(text, &options), &options);
  EXPECT_THAT(Fields(options), ElementsAre("new-pkg", "old-key", "old-app", "", "new-db", "old-tracking",
                                           "old-sender", "", ""));
  EXPECT_THAT(log_, ElementsAre("WARNING Storage bucket not set in the Halden config.",
                                "WARNING Project ID not set in the Halden config."));
}

TEST_F(ConfigParseTest, TextAfterAnEmbeddedZeroIsNotRead) {
  const std::string text = std::string(R"({"project_info": )") + kFullProject + R"(, "client": [)" + kGoodClient +
                           "]}" + std::string(1, '\0') + "garbage";
  AppOptions options;
  EXPECT_EQ(ParseConfigText(text.c_str(), &options), &options);
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(ConfigParseTest, BrokenSchemaIsAnAssertionAfterItsErrorLine) {
  const char* saved = config_internal::g_config_schema_text;
  config_internal::g_config_schema_text = "table HaldenServices { project_info:";
  AppOptions* result = ParseConfigText("{}", nullptr);
  config_internal::g_config_schema_text = saved;
  EXPECT_EQ(result, nullptr);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0], "ERROR parse_schema_ok");
  EXPECT_THAT(log_[1], StartsWith("ASSERT Failed to load Halden resource schema: "));
  EXPECT_THAT(log_[1], EndsWith("."));
}

// The schema parser is kept between calls: a parse that failed half-way (an error inside a nested table), a
// broken schema and the realistic file in turn must each give the same result as on their own.
TEST_F(ConfigParseTest, EachParseIsIndependentOfThoseBefore) {
  const std::string full = ReadFixture("halden-services-full.json");
  const std::string cut_short = R"({"project_info": {"project_id": "half", "storage_bucket": )";
  for (int round = 0; round < 2; ++round) {
    AppOptions first;
    ASSERT_EQ(ParseConfigText(full.c_str(), &first), &first);
    EXPECT_EQ(ParseConfigText(cut_short.c_str(), nullptr), nullptr);
    const char* saved = config_internal::g_config_schema_text;
    config_internal::g_config_schema_text = "table HaldenServices { project_info:";
    EXPECT_EQ(ParseConfigText(full.c_str(), nullptr), nullptr);
    config_internal::g_config_schema_text = saved;
    AppOptions again;
    ASSERT_EQ(ParseConfigText(full.c_str(), &again), &again);
    EXPECT_EQ(Fields(again), Fields(first));
  }
  EXPECT_EQ(log_.size(), 2u * 3u);  // per round: one parse error, then the schema's error line and assertion
}

// Concurrent parses share the kept parser safely (the thread sanitizer build checks the hand-over).
TEST_F(ConfigParseTest, ConcurrentParsesAllSucceed) {
  SetLogCallback(nullptr, nullptr);
  const std::string full = ReadFixture("halden-services-full.json");
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&full, &result] {
      for (int i = 0; i < 20; ++i) {
        AppOptions options;
        if (ParseConfigText(full.c_str(), &options) == nullptr) return;
        result = Fields(options);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
  EXPECT_EQ(results[0].at(8), "quillmere-demo");
}

}  // namespace
}  // namespace halden
