#include "core_plugin/halden_core_plugin.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_registry.h"
#include "app/library_registry.h"
#include "base/logger.h"
#include "base/test_log_capture.h"
#include "core_plugin/bridge_codec.h"
#include "core_plugin/testdata/separate_sub_plugin.h"
#include "engine/in_process_engine.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/test_utc_date.h"
#include "platform/os.h"
#include "values/app_data_dir.h"
#include "values/test_app_data_dir.h"

namespace halden_core_windows {
namespace {

namespace fs = std::filesystem;
using weft::CustomEncodableValue;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;
using Bytes = std::vector<uint8_t>;

class FakeSubPlugin : public WeftHaldenPlugin {
 public:
  explicit FakeSubPlugin(std::string tag) : tag_(std::move(tag)) {}
  EncodableMap PluginConstantsForApp(const halden::App& app) override {
    ++constants_calls;
    return EncodableMap{{EncodableValue("tag"), EncodableValue(tag_ + ":" + app.name())}};
  }
  void OnCoreReinitialized() override { ++reinitialized; }

  int constants_calls = 0;
  int reinitialized = 0;

 private:
  std::string tag_;
};

// Each test: a temporary app-data folder and an empty configuration folder, a fresh engine with the plugin
// registered through its exported entry, no sub-plugins; afterwards no app is left.
class HaldenCorePluginTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    ASSERT_TRUE(fs::create_directories(root_ / "config"));
    halden::SetConfigDirectory((root_ / "config").u8string().c_str());
    internal::WeftHaldenPlugins().clear();
    engine_ = std::make_unique<weft::InProcessEngine>();
    HaldenCorePluginCApiRegisterWithRegistrar(engine_->GetRegistrarForPlugin("HaldenCorePlugin"));
  }

  void TearDown() override {
    engine_.reset();
    halden::DestroyAllApps();
    internal::WeftHaldenPlugins().clear();
    halden::SetConfigDirectory(nullptr);
  }

  // Sends the request bytes on `channel` and returns the one reply, decoded.
  EncodableValue Call(const char* channel, const EncodableValue& request) {
    const Bytes bytes = Codec().EncodeMessage(request);
    std::vector<Bytes> replies;
    engine_->messenger()->Send(channel, bytes.data(), bytes.size(), [&](const uint8_t* reply, size_t size) {
      replies.emplace_back(reply, reply + size);
    });
    EXPECT_EQ(replies.size(), 1u);
    EncodableValue value;
    if (replies.size() == 1) {
      EXPECT_TRUE(Codec().DecodeMessage(replies[0].data(), replies[0].size(), &value));
    }
    return value;
  }

  // The value of a success reply [value].
  static EncodableValue Success(const EncodableValue& reply) {
    const auto* list = std::get_if<EncodableList>(&reply);
    EXPECT_TRUE(list != nullptr && list->size() == 1) << "not a success reply";
    return list != nullptr && !list->empty() ? (*list)[0] : EncodableValue();
  }

  static const CoreInitializeResponse& AsResponse(const EncodableValue& value) {
    static const CoreInitializeResponse empty("", CoreHaldenOptions("", "", "", ""), EncodableMap{});
    const auto* custom = std::get_if<CustomEncodableValue>(&value);
    const CoreInitializeResponse* response = custom ? custom->get_if<CoreInitializeResponse>() : nullptr;
    EXPECT_NE(response, nullptr);
    return response ? *response : empty;
  }

  CoreInitializeResponse InitializeApp(const std::string& name, const CoreHaldenOptions& options) {
    return AsResponse(Success(
        Call(kInitializeAppChannel, EncodableList{EncodableValue(name), CustomEncodableValue(options)})));
  }

  std::vector<std::string> InitializeCoreNames() {
    std::vector<std::string> names;
    const EncodableValue apps = Success(Call(kInitializeCoreChannel, EncodableValue()));
    for (const EncodableValue& app : std::get<EncodableList>(apps)) {
      names.push_back(AsResponse(app).name());
    }
    return names;
  }

  halden::ScopedTestAppDataDir temp_{"quillmere_core_plugin", "data"};
  const fs::path& root_ = temp_.root();
  std::unique_ptr<weft::InProcessEngine> engine_;
};

CoreHaldenOptions Required() { return CoreHaldenOptions("api-key", "1:100:desktop:abc", "100", "proj"); }

TEST_F(HaldenCorePluginTest, InitializeAppKeepsDatabaseUrlAndBucketAndDropsTheRest) {
  CoreHaldenOptions request(std::string("api-key\0hidden", 14), "1:100:desktop:abc", "100", "proj");
  request.set_database_url("https://db.example.net");
  request.set_storage_bucket("bucket");
  request.set_tracking_id("UA-1");
  for (size_t i : {4, 7, 9, 10, 11, 12, 13, 14}) request.SetField(i, "extra");

  const CoreInitializeResponse response = InitializeApp("full", request);
  EXPECT_EQ(response.name(), "full");
  EXPECT_EQ(response.is_automatic_data_collection_enabled(), nullptr);
  EXPECT_TRUE(response.plugin_constants().empty());
  CoreHaldenOptions expected("api-key", "1:100:desktop:abc", "100", "proj");  // cut at the NUL
  expected.set_database_url("https://db.example.net");
  expected.set_storage_bucket("bucket");
  EXPECT_EQ(response.options(), expected);

  // The app itself got the tracking ID; only the description leaves it out.
  const halden::App* app = halden::App::Find("full");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->options().tracking_id(), "UA-1");
  EXPECT_EQ(app->options().api_key(), "api-key");
}

TEST_F(HaldenCorePluginTest, ExistingNameIsDescribedWithItsFirstOptionsAndEmptyFieldsAreAbsent) {
  CoreHaldenOptions first = Required();
  first.set_database_url("");
  first.set_storage_bucket("");
  const CoreInitializeResponse created = InitializeApp("same", first);
  EXPECT_EQ(created.options().database_url(), nullptr);
  EXPECT_EQ(created.options().storage_bucket(), nullptr);

  CoreHaldenOptions second("other-key", "1:200:desktop:def", "200", "other");
  second.set_database_url("https://other.example.net");
  const CoreInitializeResponse again = InitializeApp("same", second);
  EXPECT_EQ(again.name(), "same");
  EXPECT_EQ(again.options(), created.options());
  EXPECT_THAT(InitializeCoreNames(), testing::ElementsAre("same"));
}

TEST_F(HaldenCorePluginTest, InitializeCoreListsAppsInRegistryOrder) {
  EXPECT_THAT(InitializeCoreNames(), testing::IsEmpty());
  InitializeApp("b", Required());
  InitializeApp(halden::kDefaultAppName, Required());
  InitializeApp("a", Required());
  EXPECT_THAT(InitializeCoreNames(), testing::ElementsAre("a", "b", halden::kDefaultAppName));
}

TEST_F(HaldenCorePluginTest, SubPluginsAddConstantsAndHearReinitialisation) {
  FakeSubPlugin x("x1");
  FakeSubPlugin y("y");
  FakeSubPlugin newer_x("x2");
  RegisterWeftHaldenPlugin("x", &x);
  RegisterWeftHaldenPlugin("y", &y);

  const CoreInitializeResponse response = InitializeApp("app", Required());
  EXPECT_EQ(response.plugin_constants(),
            (EncodableMap{{EncodableValue("x"), EncodableValue(EncodableMap{{EncodableValue("tag"), EncodableValue("x1:app")}})},
                          {EncodableValue("y"), EncodableValue(EncodableMap{{EncodableValue("tag"), EncodableValue("y:app")}})}}));

  InitializeCoreNames();  // the first: nobody is told
  EXPECT_EQ(x.reinitialized + y.reinitialized, 0);
  InitializeCoreNames();
  EXPECT_EQ(x.reinitialized, 1);
  EXPECT_EQ(y.reinitialized, 1);

  RegisterWeftHaldenPlugin("x", &newer_x);
  const int old_calls = x.constants_calls;
  InitializeCoreNames();
  EXPECT_EQ(x.reinitialized, 1);
  EXPECT_EQ(x.constants_calls, old_calls);
  EXPECT_EQ(newer_x.reinitialized, 1);
  EXPECT_EQ(newer_x.constants_calls, 1);
  EXPECT_EQ(y.reinitialized, 2);
}

TEST_F(HaldenCorePluginTest, SubPluginFromASeparatelyBuiltLibraryServesEverySlot) {
  WeftHaldenPlugin* plugin = SeparateSubPlugin();
  const int constants_before = SeparateSubPluginConstantsCalls();
  const int reinitialized_before = SeparateSubPluginReinitializedCalls();
  RegisterWeftHaldenPlugin("separate", plugin);

  EXPECT_EQ(InitializeApp("app", Required()).plugin_constants(),
            (EncodableMap{{EncodableValue("separate"), EncodableValue(EncodableMap())}}));
  InitializeCoreNames();
  InitializeCoreNames();
  plugin->Reserved();  // the interface's own, through the library's table
  EXPECT_EQ(SeparateSubPluginConstantsCalls() - constants_before, 3);
  EXPECT_EQ(SeparateSubPluginReinitializedCalls() - reinitialized_before, 1);
}

TEST_F(HaldenCorePluginTest, NullSubPluginIsSkippedInsteadOfCalled) {
  FakeSubPlugin x("x");
  RegisterWeftHaldenPlugin("x", &x);
  RegisterWeftHaldenPlugin("gone", nullptr);
  const CoreInitializeResponse response = InitializeApp("app", Required());
  EXPECT_EQ(response.plugin_constants().size(), 1u);
  EXPECT_EQ(response.plugin_constants().count(EncodableValue("x")), 1u);
  InitializeCoreNames();
  InitializeCoreNames();
  EXPECT_EQ(x.reinitialized, 1);
}

TEST_F(HaldenCorePluginTest, SettingsAndDeleteReplySuccessAndChangeNothing) {
  InitializeApp("kept", Required());
  const EncodableValue success = EncodableList{EncodableValue()};
  for (const char* name : {"kept", "nobody"}) {
    EXPECT_EQ(Call(kDeleteChannel, EncodableList{EncodableValue(name)}), success);
    for (const char* channel : {kSetAutomaticDataCollectionEnabledChannel, kSetAutomaticResourceManagementEnabledChannel}) {
      EXPECT_EQ(Call(channel, EncodableList{EncodableValue(name), EncodableValue(false)}), success);
    }
  }
  EXPECT_THAT(InitializeCoreNames(), testing::ElementsAre("kept"));
}

TEST_F(HaldenCorePluginTest, OptionsFromResourceRepliesWithAnError) {
  EXPECT_EQ(Call(kOptionsFromResourceChannel, EncodableValue()),
            EncodableValue(EncodableList{EncodableValue(kOptionsResourceUnavailableCode),
                                         EncodableValue("No options resource is available on this platform; pass "
                                                        "the options to initializeApp."),
                                         EncodableValue()}));
}

TEST_F(HaldenCorePluginTest, RefusedAppGetsAnErrorNamingTheMissingOptions) {
  // No configuration file, so nothing completes the options; the configuration is looked for once.
  halden::TestLogCapture log;
  const EncodableValue reply = Call(
      kInitializeAppChannel,
      EncodableList{EncodableValue("incomplete"), CustomEncodableValue(CoreHaldenOptions("", "", "100", "proj"))});
  EXPECT_EQ(reply, EncodableValue(EncodableList{
                       EncodableValue(kAppNotCreatedCode),
                       EncodableValue("Cannot create app \"incomplete\": required options missing after completion "
                                      "from the configuration file: app ID, API key"),
                       EncodableValue()}));
  EXPECT_EQ(halden::App::Find("incomplete"), nullptr);
  const std::vector<std::string> errors = log.Texts(halden::kLogLevelError);
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& text) { return text.rfind("Unable to load Halden app options", 0) == 0; }),
            1);
}

TEST_F(HaldenCorePluginTest, DestroyedPluginLeavesNoHandlerBehind) {
  const char* const channels[] = {kInitializeAppChannel, kInitializeCoreChannel, kOptionsFromResourceChannel,
                                  kSetAutomaticDataCollectionEnabledChannel,
                                  kSetAutomaticResourceManagementEnabledChannel, kDeleteChannel};
  for (const char* channel : channels) ASSERT_TRUE(engine_->messenger()->HasHandler(channel)) << channel;
  // The registrars (and the plugin with them) go while the engine's messenger lives on.
  weft::PluginRegistrarManager::GetInstance()->Reset();
  for (const char* channel : {kInitializeAppChannel, kInitializeCoreChannel, kOptionsFromResourceChannel,
                              kSetAutomaticDataCollectionEnabledChannel,
                              kSetAutomaticResourceManagementEnabledChannel, kDeleteChannel}) {
    ASSERT_FALSE(engine_->messenger()->HasHandler(channel)) << channel;
  }
  // An unhandled channel gets an empty reply.
  const Bytes request = Codec().EncodeMessage(EncodableValue());
  std::vector<size_t> reply_sizes;
  engine_->messenger()->Send(kInitializeCoreChannel, request.data(), request.size(),
                             [&](const uint8_t*, size_t size) { reply_sizes.push_back(size); });
  EXPECT_THAT(reply_sizes, testing::ElementsAre(0u));
}

using halden::heartbeat::UtcDateForTesting;

TEST_F(HaldenCorePluginTest, InitializeAppRecordsTodaysHeartbeatUnderTheFullUserAgent) {
  const std::string before = UtcDateForTesting();
  InitializeApp("e2e", Required());
  halden::App* app = halden::App::Find("e2e");
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(app->WaitForHeartbeatForTesting(30000));
  const std::string after = UtcDateForTesting();

  ASSERT_TRUE(fs::exists(root_ / "data" / "halden-heartbeat" / "heartbeats-e2e"));
  halden::Logger logger(&halden::GetSystemLogger());
  halden::heartbeat::HeartbeatFileStore store(app->heartbeat_identifier_for_testing(), logger);
  halden::heartbeat::StoredHeartbeats stored;
  ASSERT_TRUE(store.Load(stored));
  ASSERT_EQ(stored.dates_by_agent.size(), 1u);
  const auto& [agent, dates] = *stored.dates_by_agent.begin();
  std::vector<std::string> pieces;
  for (size_t start = 0; start < agent.size();) {
    const size_t end = std::min(agent.find(' ', start), agent.size());
    pieces.push_back(agent.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(pieces.size(), 6u) << agent;  // the five built-in entries and this plugin's
  EXPECT_THAT(pieces, testing::Contains("weft-halden-core/4.12.1"));
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_TRUE(dates[0] == before || dates[0] == after) << dates[0];
}

}  // namespace
}  // namespace halden_core_windows
