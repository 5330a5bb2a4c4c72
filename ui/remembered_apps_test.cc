#include "ui/remembered_apps.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_options.h"
#include "app/app_registry.h"
#include "core_plugin/halden_core_plugin.h"
#include "engine/in_process_engine.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "ui/key_codes.h"
#include "ui/quillmere_ui.h"
#include "ui/test_plugin_fakes.h"
#include "ui/test_ui_host.h"
#include "values/test_app_data_dir.h"

namespace quillmere_ui {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

RememberedApp Sample(const std::string& name, uint64_t created) {
  RememberedApp app;
  app.name = name;
  app.created = created;
  app.options[0] = "AIzaKey" + name;
  app.options[1] = "1:1:desktop:" + name;
  app.options[2] = "";
  app.options[3] = "project-" + name;
  return app;
}

TEST(RememberedAppValueTest, EveryTextSurvivesTheFormat) {
  RememberedApp app;
  app.name = "line\nbreak %41 tab\t\x7f caf\xc3\xa9 = x";
  app.created = 18446744073709551615u;
  for (size_t i = 0; i < app.options.size(); ++i) app.options[i] = "v%" + std::to_string(i) + "\r\n\x01";
  app.options[7].reset();
  app.options[2] = "";
  const std::string value = EncodeRememberedApp(app);
  EXPECT_EQ(value.rfind("quillmere-remembered-app 1\nname line%0Abreak %2541 tab%09%7F caf\xc3\xa9 = x\n", 0), 0u)
      << value;
  RememberedApp read;
  std::string problem;
  ASSERT_TRUE(DecodeRememberedApp(RememberedAppKey(app.name), value, &read, &problem)) << problem;
  EXPECT_EQ(read.name, app.name);
  EXPECT_EQ(read.created, app.created);
  EXPECT_EQ(read.options, app.options);
}

TEST(RememberedAppValueTest, ValuesThatCannotBeReadSayWhy) {
  const std::string key = RememberedAppKey("a");
  const std::string good = EncodeRememberedApp(Sample("a", 1));
  const std::string head = "quillmere-remembered-app 1\nname a\ncreated 1\n";
  const struct {
    const char* what;
    std::string key;
    std::string value;
    const char* problem;
  } cases[] = {
      {"another version", key, "quillmere-remembered-app 2\nname a\ncreated 1\n",
       "format version 2, this program reads 1"},
      {"not ours", key, "{\"name\": \"a\"}\n", "not a remembered app in a format this program knows"},
      {"empty", key, "", "empty"},
      {"cut off", key, good.substr(0, good.size() - 1), "damaged: the last line is cut off"},
      {"unknown item", key, head + "colour blue\n", "damaged: unknown item \"colour\""},
      {"an item twice", key, head + "api_key x\napi_key y\n", "damaged: \"api_key\" appears twice"},
      {"a bad escape", key, head + "api_key %4\n", "damaged: line 4 holds a bad escape"},
      {"a raw control character", key, head + "api_key a\tb\n", "damaged: line 4 holds a bad escape"},
      {"no counter", key, "quillmere-remembered-app 1\nname a\n", "damaged: no name or no counter"},
      {"a zero counter", key, "quillmere-remembered-app 1\nname a\ncreated 0\n",
       "damaged: \"created\" is not a counter"},
      {"a counter too large", key, "quillmere-remembered-app 1\nname a\ncreated 99999999999999999999\n",
       "damaged: \"created\" is not a counter"},
      {"another app's value", RememberedAppKey("b"), good, "damaged: the name is not the one of its key"},
  };
  for (const auto& c : cases) {
    RememberedApp app;
    std::string problem;
    EXPECT_FALSE(DecodeRememberedApp(c.key, c.value, &app, &problem)) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
  }
}

// Runs of the UI code against the real core plugin and a stand-in secure storage whose values outlive each
// run; between two runs the core's apps go, as they do with the process.
class RememberedAppsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    ASSERT_TRUE(fs::create_directories(config_));
    halden::SetConfigDirectory(config_.u8string().c_str());
  }

  void TearDown() override {
    EndRun();
    halden::SetConfigDirectory(nullptr);
  }

  // Starts a run with `arguments` and pumps until it is idle or has closed the window.
  void Run(const std::vector<std::string>& arguments) {
    EndRun();
    engine_ = std::make_unique<weft::InProcessEngine>();
    HaldenCorePluginCApiRegisterWithRegistrar(engine_->GetRegistrarForPlugin("HaldenCorePlugin"));
    storage_.Install(engine_->messenger());
    storage_.requests.clear();
    host_ = std::make_unique<TestUiHost>(engine_->messenger());
    ASSERT_TRUE(host_->Start(&StartQuillmereUi, arguments));
    host_->Pump();
  }

  void EndRun() {
    host_.reset();
    engine_.reset();
    halden::DestroyAllApps();
  }

  halden::ScopedTestAppDataDir temp_{"quillmere_remembered", "data"};
  const fs::path config_ = temp_.root() / "config";
  FakeSecureStorage storage_;
  std::unique_ptr<weft::InProcessEngine> engine_;
  std::unique_ptr<TestUiHost> host_;
};

TEST_F(RememberedAppsTest, AnAppCreatedInOneRunIsCreatedAgainInTheNext) {
  Run({"--app", "one", "--app-id", "1:1:desktop:one", "--api-key", "AIzaRememberedKey1", "--project-id", "proj",
       "--tracking-id", "UA-7", "--close-after-first-frame"});
  const std::string created = "initializeApp one: ok app_id=1:1:desktop:one project_id=proj api_key=AIza********";
  EXPECT_THAT(host_->log(),
              ElementsAre("remembered apps: ok apps=0", created, "initializeCore: ok apps=1", "remember one: ok"));
  EXPECT_EQ(host_->outstanding_at_close(), 0);  // the write was answered before the window closed
  ASSERT_EQ(storage_.values.count("quillmere.remembered-app.one"), 1u);
  RememberedApp stored;
  std::string problem;
  ASSERT_TRUE(DecodeRememberedApp("quillmere.remembered-app.one", storage_.values["quillmere.remembered-app.one"],
                                  &stored, &problem))
      << problem;
  EXPECT_EQ(stored.options[0], "AIzaRememberedKey1");
  EXPECT_EQ(stored.options[8], "UA-7");  // sent, though no reply carries it

  Run({"--close-after-first-frame"});
  EXPECT_THAT(host_->log(), ElementsAre("remembered apps: ok apps=1", created, "initializeCore: ok apps=1"));
  EXPECT_THAT(storage_.requests, ElementsAre("readAll"));  // a restored app is not written again
  const halden::App* one = halden::App::Find("one");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->options().api_key(), "AIzaRememberedKey1");
  EXPECT_EQ(one->options().tracking_id(), "UA-7");
  EXPECT_THAT(host_->LastFrameTexts(), Contains("one"));
  for (const std::string& line : host_->log()) EXPECT_THAT(line, Not(HasSubstr("RememberedKey")));
}

TEST_F(RememberedAppsTest, AppsComeBackInCreationOrderBeforeTheArgumentsAppAndUnreadableValuesStay) {
  storage_.values = {
      {RememberedAppKey("alpha"), EncodeRememberedApp(Sample("alpha", 3))},
      {RememberedAppKey("beta"), EncodeRememberedApp(Sample("beta", 1))},
      {RememberedAppKey("gamma"), EncodeRememberedApp(Sample("gamma", 7))},
      {RememberedAppKey("newer"), "quillmere-remembered-app 2\nname newer\n"},
      {"someone.else", "not ours"},
  };
  const auto before = storage_.values;
  Run({"--app", "given", "--app-id", "1:1:desktop:given", "--api-key", "AIzaGiven000", "--project-id", "p",
       "--close-after-first-frame"});
  EXPECT_THAT(
      host_->log(),
      ElementsAre("remembered apps: ok apps=3",
                  "remembered app quillmere.remembered-app.newer: not restored (format version 2, this program "
                  "reads 1); left in storage",
                  "initializeApp beta: ok app_id=1:1:desktop:beta project_id=project-beta api_key=AIza*******",
                  "initializeApp alpha: ok app_id=1:1:desktop:alpha project_id=project-alpha api_key=AIza********",
                  "initializeApp gamma: ok app_id=1:1:desktop:gamma project_id=project-gamma api_key=AIza********",
                  "initializeApp given: ok app_id=1:1:desktop:given project_id=p api_key=AIza********",
                  "initializeCore: ok apps=4", "remember given: ok"));
  // The new app comes after the newest remembered one; nothing else in the storage changed.
  RememberedApp given;
  std::string problem;
  ASSERT_TRUE(DecodeRememberedApp(RememberedAppKey("given"), storage_.values[RememberedAppKey("given")], &given,
                                  &problem));
  EXPECT_EQ(given.created, 8u);
  storage_.values.erase(RememberedAppKey("given"));
  EXPECT_EQ(storage_.values, before);
}

TEST_F(RememberedAppsTest, AForgottenAppIsMarkedAfterAConfirmationAndNotCreatedAgain) {
  storage_.values = {{RememberedAppKey("one"), EncodeRememberedApp(Sample("one", 1))},
                     {RememberedAppKey("two"), EncodeRememberedApp(Sample("two", 2))}};
  Run({});
  ASSERT_TRUE(host_->Click("one"));  // selects the row, the list has the focus
  host_->Key(kKeyDelete);
  EXPECT_THAT(storage_.requests, ElementsAre("readAll"));  // asked, not done
  EXPECT_THAT(host_->LastFrameTexts(), Contains(HasSubstr("Forget one?")));
  host_->Key(kKeyDown);  // anything else keeps the app, and the next Delete asks again
  ASSERT_TRUE(host_->Click("one"));
  host_->Key(kKeyDelete);
  EXPECT_THAT(storage_.requests, ElementsAre("readAll"));
  const size_t before = host_->log().size();
  ASSERT_TRUE(host_->Click("Forget"));  // the button confirms as Delete does
  EXPECT_THAT(std::vector<std::string>(host_->log().begin() + before, host_->log().end()),
              ElementsAre("forget one: ok, forgotten for the next start", "delete one: ok"));
  EXPECT_THAT(storage_.requests, ElementsAre("readAll", "delete quillmere.remembered-app.one"));
  EXPECT_THAT(host_->LastFrameTexts(), Contains("one (forgotten)"));
  host_->Key(0x74);  // F5: the core still lists it, and it stays marked
  EXPECT_THAT(host_->LastFrameTexts(), Contains("one (forgotten)"));
  EXPECT_NE(halden::App::Find("one"), nullptr);

  Run({});
  EXPECT_EQ(halden::App::Find("one"), nullptr);
  EXPECT_NE(halden::App::Find("two"), nullptr);
  EXPECT_THAT(host_->LastFrameTexts(), Not(Contains("one")));
  EXPECT_THAT(host_->LastFrameTexts(), Contains("Apps (1)"));
}

TEST_F(RememberedAppsTest, NoRememberNeitherReadsNorWrites) {
  storage_.values = {{RememberedAppKey("old"), EncodeRememberedApp(Sample("old", 1))}};
  Run({"--no-remember", "--app", "fresh", "--app-id", "1:1:desktop:f", "--api-key", "AIzaFresh000", "--project-id",
       "p", "--close-after-first-frame"});
  EXPECT_THAT(host_->log(),
              ElementsAre("initializeApp fresh: ok app_id=1:1:desktop:f project_id=p api_key=AIza********",
                          "initializeCore: ok apps=1"));
  EXPECT_THAT(storage_.requests, IsEmpty());
  EXPECT_EQ(halden::App::Find("old"), nullptr);
}

TEST_F(RememberedAppsTest, StorageFailuresAreShownAndTheRunGoesOn) {
  storage_.failure = ErrorReply("storage_unreadable", "The stored values cannot be decrypted.");
  Run({"--app", "one", "--app-id", "1:1:desktop:one", "--api-key", "AIzaKey00000", "--project-id", "p",
       "--close-after-first-frame"});
  EXPECT_THAT(host_->log(),
              ElementsAre("remembered apps: error storage_unreadable: The stored values cannot be decrypted.",
                          "initializeApp one: ok app_id=1:1:desktop:one project_id=p api_key=AIza********",
                          "initializeCore: ok apps=1",
                          "remember one: error storage_unreadable: The stored values cannot be decrypted."));
  EXPECT_EQ(host_->close_requests(), 1);
  EXPECT_THAT(host_->LastFrameTexts(), Contains(HasSubstr("remember one: error storage_unreadable")));
}

TEST_F(RememberedAppsTest, WithoutTheStoragePluginTheMissingHandlerIsReported) {
  engine_ = std::make_unique<weft::InProcessEngine>();
  HaldenCorePluginCApiRegisterWithRegistrar(engine_->GetRegistrarForPlugin("HaldenCorePlugin"));
  host_ = std::make_unique<TestUiHost>(engine_->messenger());
  ASSERT_TRUE(host_->Start(&StartQuillmereUi, {"--close-after-first-frame"}));
  host_->Pump();
  EXPECT_THAT(host_->log(), ElementsAre("remembered apps: error no-handler: nothing answers on this channel",
                                        "initializeCore: ok apps=0"));
}

}  // namespace
}  // namespace quillmere_ui
