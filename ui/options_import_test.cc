/*
 * Runs the import from key press to created app, with the UI code and the real core plugin on an
 * in-process engine. A test writes a configuration file, sets the answer the fake file selector
 * will give, then presses Ctrl+O through the test host. The results are read back from the host's
 * log lines, the texts of the last frame, the captured sink lines and the core's app registry. The
 * fixture's set-up has to come before Start(), because the first frame already sends calls to the
 * plugins.
 */
#include "ui/options_import.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_options.h"
#include "app/app_registry.h"
#include "base/test_log_capture.h"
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
using weft::EncodableList;
using weft::EncodableValue;

// The first client has no package name, so the second one's app id must win. Its api_key list
// opens with an empty object, so the key has to be found in the second entry. There is no storage
// bucket: one test uses that to see an argument survive, another to provoke a warning.
constexpr char kGoodFile[] = R"({
  "project_info": { "project_number": "555000000001", "halden_url": "https://db.example.net",
                    "project_id": "project-from-import" },
  "client": [
    { "client_info": { "mobilesdk_app_id": "1:555:android:first" } },
    { "client_info": { "mobilesdk_app_id": "1:555:android:chosen",
                       "android_client_info": { "package_name": "net.example.import" } },
      "api_key": [ {}, { "current_key": "AIzaImportedSecret42" } ],
      "services": { "analytics_service": { "analytics_property": { "tracking_id": "UA-555" } } } } ] })";

// The UI code with the real core plugin, and stand-ins for the file selector (whose answer each test sets)
// and for the secure storage.
class OptionsImportTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    ASSERT_TRUE(fs::create_directories(files_));
    halden::SetConfigDirectory(files_.u8string().c_str());  // holds no candidate file
    HaldenCorePluginCApiRegisterWithRegistrar(engine_->GetRegistrarForPlugin("HaldenCorePlugin"));
    selector_.Install(engine_->messenger());
    storage_.Install(engine_->messenger());
  }

  // The host goes first because it works through the engine's messenger. Apps and the
  // configuration directory are process-wide, so they would leak into the next test if left in
  // place.
  void TearDown() override {
    host_.Shutdown();
    engine_.reset();
    halden::DestroyAllApps();
    halden::SetConfigDirectory(nullptr);
  }

  // Pump() lets the first frame run, and with it the calls made at start, so their report lines
  // are already logged before a test imports anything.
  void Start(const std::vector<std::string>& arguments) {
    ASSERT_TRUE(host_.Start(&StartQuillmereUi, arguments));
    host_.Pump();
  }

  // Binary mode keeps line breaks untranslated, so the size on disk equals the text's size, which
  // the limit case depends on. The temporary stream closes at the end of its statement, so the
  // file is complete when the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = files_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.u8string();
  }

  // Asks for an import as the person does, and returns the lines it reported.
  std::vector<std::string> Import() {
    // Lines logged earlier are skipped by count, so the result holds just what this key press
    // added.
    const size_t before = host_.log().size();
    host_.Key(kKeyO, kWeftUiModifierControl);
    return std::vector<std::string>(host_.log().begin() + before, host_.log().end());
  }

  // Declaration order matters here: files_ is built from temp_, and host_ takes the messenger of
  // engine_.
  halden::ScopedTestAppDataDir temp_{"quillmere_import", "data"};
  const fs::path files_ = temp_.root() / "files";
  std::unique_ptr<weft::InProcessEngine> engine_ = std::make_unique<weft::InProcessEngine>();
  FakeFileSelector selector_;
  FakeSecureStorage storage_;
  TestUiHost host_{engine_->messenger()};
};

TEST_F(OptionsImportTest, AGoodFileFillsTheFormAndTheAppIsCreatedFromIt) {
  Start({"--storage-bucket", "bucket-from-arguments", "--project-id", "project-from-arguments"});
  const std::string path = Write("halden-services.json", kGoodFile);
  selector_.Choose(path);
  // The key has 20 characters but the report shows four and eight asterisks, so the mask does not
  // give away its length.
  EXPECT_THAT(Import(), ElementsAre("import " + path +
                                    ": ok app_id=1:555:android:chosen project_id=project-from-import "
                                    "api_key=AIza********"));
  // One open dialog, for one file: JSON files first, then all files.
  ASSERT_EQ(selector_.requests.size(), 1u);
  const EncodableValue groups = EncodableList{
      EncodableList{EncodableValue("JSON files"), EncodableList{EncodableValue("json")}},
      EncodableList{EncodableValue("All files"), EncodableList{EncodableValue("*")}}};
  const auto& request = std::get<EncodableList>(selector_.requests[0]);
  ASSERT_EQ(request.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<std::string>(request[0]));
  EXPECT_TRUE(request[1].IsNull());
  EXPECT_EQ(request[2], groups);
  EXPECT_EQ(request[3], EncodableValue(false));
  // The dialog runs a modal loop that only repaints: the frame showing the key press is drawn before it.
  const auto dialog = std::find_if(host_.sends().begin(), host_.sends().end(), [](const auto& sent) {
    return sent.channel == FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_OPEN_DIALOG;
  });
  ASSERT_NE(dialog, host_.sends().end());
  // Import() asks for a frame before sending the dialog request. The request_frame at the end of
  // HandleInput runs after Import() has returned, which would be too late for this check.
  EXPECT_TRUE(dialog->after_frame_request);
  const std::vector<std::string> texts = host_.LastFrameTexts();
  EXPECT_THAT(texts, Contains("1:555:android:chosen"));
  EXPECT_THAT(texts, Contains("project-from-import"));

  // No click is needed before typing, because a successful import moves the focus to the name
  // field.
  host_.Type("imported");
  host_.Key(kKeyEnter);
  EXPECT_EQ(host_.log().back(), "remember imported: ok");
  const halden::App* app = halden::App::Find("imported");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->options().api_key(), "AIzaImportedSecret42");
  EXPECT_EQ(app->options().messaging_sender_id(), "555000000001");
  EXPECT_EQ(app->options().database_url(), "https://db.example.net");
  EXPECT_EQ(app->options().tracking_id(), "UA-555");
  EXPECT_EQ(app->options().storage_bucket(), "bucket-from-arguments");  // not in the file: the argument stays
  for (const std::string& line : host_.log()) EXPECT_THAT(line, Not(HasSubstr("ImportedSecret")));
  for (const std::string& text : host_.LastFrameTexts()) EXPECT_THAT(text, Not(HasSubstr("ImportedSecret")));
}

TEST_F(OptionsImportTest, AFileThatCannotBeUsedIsNamedWithItsProblemAndChangesNothing) {
  Start({"--app-id", "1:1:desktop:kept", "--project-id", "kept-project"});
  // sizeof(kGoodFile) counts the terminating null, hence the + 1: text and padding come to exactly
  // 512001 bytes, one over the limit. Trailing spaces leave the JSON valid, so size is the one
  // reason to refuse it.
  const struct {
    const char* what;
    std::string name;
    std::string text;
    std::string problem;
  } cases[] = {
      {"no usable client", "no-client.json",
       R"({"project_info": {"project_id": "other"}, "client": [{"client_info": {"mobilesdk_app_id": "x"}}]})",
       "no client entry with an Android package name"},
      {"malformed", "malformed.json", "{\n  \"project_info\": {\n    \"project_id\": 7\n  }\n}", "line 3, column "},
      {"over the limit", "large.json", std::string(kGoodFile) + std::string(512001 - sizeof(kGoodFile) + 1, ' '),
       "larger than 512000 bytes (512001 bytes)"},
      {"gone", "missing.json", "", "cannot be opened (missing, not a file, or access refused)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Write(c.name, c.text);
    // Written first and then removed, so the path lies in an existing directory and just the file
    // is missing.
    if (c.name == "missing.json") fs::remove(path);
    selector_.Choose(path);
    const std::vector<std::string> lines = Import();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 matches at the start of the line or not at all; what follows the
    // expected prefix, such as the column number, is left open.
    EXPECT_EQ(lines[0].rfind("import " + path + ": error: " + c.problem, 0), 0u) << lines[0];
    const std::vector<std::string> texts = host_.LastFrameTexts();
    // The form still shows the arguments after every case, since options_ and the fields are
    // written only once the result is ok.
    EXPECT_THAT(texts, Contains("1:1:desktop:kept"));
    EXPECT_THAT(texts, Contains("kept-project"));
  }
}

TEST_F(OptionsImportTest, TheImportsOwnLogLinesReachTheMessagesAndTheSinkBefore) {
  // Started before the UI code: the sink it had, which must still get every line (standard output's, outside
  // tests).
  halden::TestLogCapture log(halden::kLogLevelInfo);
  Start({});
  selector_.Choose(Write("halden-services.json", kGoodFile));  // no storage bucket in it
  Import();
  EXPECT_THAT(host_.LastFrameTexts(), Contains(HasSubstr("Storage bucket not set")));
  EXPECT_THAT(log.Texts(halden::kLogLevelWarning), Contains("Storage bucket not set in the Halden config."));

  // A failed import shows its own precise line only; the parser's general one still goes to the old sink.
  const std::string path = Write("malformed.json", "{ \"project_info\": { \"project_id\": 7 } }");
  selector_.Choose(path);
  ASSERT_EQ(Import().size(), 1u);
  const std::vector<std::string> texts = host_.LastFrameTexts();
  EXPECT_THAT(texts, Contains(HasSubstr("import " + path + ": error: line 1")));
  EXPECT_THAT(texts, Not(Contains(HasSubstr("Failed to parse"))));
  EXPECT_THAT(log.Texts(halden::kLogLevelError), Contains(HasSubstr("Failed to parse Halden config")));
  // The capture is a local and is destroyed before TearDown() runs, so the UI code is shut down
  // here while the sink it started with still exists.
  host_.Shutdown();
}

TEST_F(OptionsImportTest, ACancelledDialogSaysNothingAndAFailedOneIsShown) {
  Start({"--app-id", "1:1:desktop:kept"});
  const std::vector<std::string> log_before = host_.log();
  selector_.Cancel();
  // The reply must also clear dialog_open_ on a cancel; otherwise the next Import() below would
  // return early and report nothing.
  EXPECT_THAT(Import(), IsEmpty());
  EXPECT_THAT(host_.LastFrameTexts(), Contains("1:1:desktop:kept"));

  selector_.answer = ErrorReply("dialog_failed", "The file dialog could not be shown.");
  EXPECT_THAT(Import(), ElementsAre("import: error dialog_failed: The file dialog could not be shown."));
  EXPECT_THAT(host_.LastFrameTexts(), Contains("import: error dialog_failed: The file dialog could not be shown."));

  weft::InProcessEngine bare;  // no file selector at all
  TestUiHost host(bare.messenger());
  // Without remembering, the start does not wait for a restore from storage, which this engine has
  // not been given.
  ASSERT_TRUE(host.Start(&StartQuillmereUi, {"--no-remember"}));
  host.Pump();
  host.Key(kKeyO, kWeftUiModifierControl);
  // The start's core call reports in this log as well, so the last line alone is compared.
  EXPECT_EQ(host.log().back(), "import: error no-handler: nothing answers on this channel");
}

}  // namespace
}  // namespace quillmere_ui
