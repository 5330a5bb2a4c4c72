#include "ui/quillmere_ui.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_options.h"
#include "app/app_registry.h"
#include "core_plugin/halden_core_plugin.h"
#include "engine/encodable_value.h"
#include "engine/in_process_engine.h"
#include "engine/standard_codec.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/os.h"
#include "ui/screen.h"
#include "ui/test_ui_host.h"
#include "values/test_app_data_dir.h"

#if QUILLMERE_OS_WINDOWS
#include "platform/windows_headers.h"
#endif

namespace quillmere_ui {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The UI code under test: linked in, or (windows target) the built app.so through its export.
struct Entry {
  const char* name;
  // Null when the library or its export was not found; SetUp turns that into a failure of each
  // test.
  WeftUiCodeEntry entry;
};

// Evaluated while the suite is being instantiated, outside a test body, so a failed load is passed
// on as a null entry instead of being asserted here.
std::vector<Entry> Entries() {
  std::vector<Entry> entries = {{"linked", &StartQuillmereUi}};
#if QUILLMERE_OS_WINDOWS
  std::wstring path;
  // LoadLibraryW wants backslashes in a path. Each byte is widened by itself, so the path is
  // expected to be ASCII.
  for (const char* p = QUILLMERE_UI_APP_SO; *p != '\0'; ++p) path.push_back(*p == '/' ? L'\\' : wchar_t(*p));
  HMODULE module = LoadLibraryW(path.c_str());  // stays loaded for the whole test run
  // The step through void* keeps compilers from warning about a cast between unrelated function
  // pointer types.
  entries.push_back(
      {"app_so", module != nullptr ? reinterpret_cast<WeftUiCodeEntry>(reinterpret_cast<void*>(
                                         GetProcAddress(module, WEFT_UI_CODE_ENTRY_NAME)))
                                   : nullptr});
#endif
  return entries;
}

// Each test: a temporary app-data folder and an empty configuration folder, an engine with the real core
// plugin, and a host for the UI code; afterwards no app is left.
class QuillmereUiTest : public testing::TestWithParam<Entry> {
 protected:
  // A failed ASSERT in here makes gtest skip the test body. The configuration directory is moved
  // to the test's own empty folder first, so that a file elsewhere cannot complete the options of
  // an app.
  void SetUp() override {
    ASSERT_NE(GetParam().entry, nullptr) << "the UI code's entry was not found";
    ASSERT_TRUE(temp_.ok());
    ASSERT_TRUE(fs::create_directories(config_));
    halden::SetConfigDirectory(config_.u8string().c_str());
    HaldenCorePluginCApiRegisterWithRegistrar(engine_->GetRegistrarForPlugin("HaldenCorePlugin"));
  }

  // The order matters: the host was built on the engine's messenger and so stops first, then the
  // engine goes, then the apps its plugin created. The configuration directory is reset before the
  // temporary folder goes away with the fixture.
  void TearDown() override {
    host_.Shutdown();
    engine_.reset();
    halden::DestroyAllApps();
    halden::SetConfigDirectory(nullptr);
  }

  // Starts the UI code with `arguments` and runs until it is idle or has closed the window. Without remembered
  // apps (they have tests of their own): the engine has no secure storage.
  void Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--no-remember");
    ASSERT_TRUE(host_.Start(GetParam().entry, arguments));
    EXPECT_EQ(host_.sent(), 0) << "a call sent from the entry, before the host has registered its plugins";
    host_.Pump();
  }

  // No drawn text and no log line holds `secret`.
  void ExpectNowhere(const std::string& secret) {
    EXPECT_THAT(host_.log(), Not(Contains(HasSubstr(secret))));
    // Looks through every recorded frame, because a secret shown briefly in an early frame would
    // be gone from the last one.
    for (const TestUiHost::Frame& frame : host_.frames()) {
      for (const TestUiHost::DrawnText& text : frame.texts) EXPECT_THAT(text.text, Not(HasSubstr(secret)));
    }
  }

  // The declaration order of these members is needed: config_ is built from temp_, and host_ from
  // engine_.
  halden::ScopedTestAppDataDir temp_{"quillmere_ui", "data"};
  const fs::path config_ = temp_.root() / "config";
  // Held by pointer so that TearDown can destroy the engine before it destroys the apps.
  std::unique_ptr<weft::InProcessEngine> engine_ = std::make_unique<weft::InProcessEngine>();
  TestUiHost host_{engine_->messenger()};
};

TEST_P(QuillmereUiTest, ScriptCreatesAnAppShowsItAndClosesAfterTheLastReply) {
  Run({"--app", "scripted", "--app-id", "1:100:desktop:abc", "--api-key", "AIzaSecretKey0001", "--project-id", "proj",
       "--storage-bucket", "bucket.example.net", "--close-after-first-frame"});
  // The app is created before the list is asked for, hence apps=1. The 17-character key is
  // reported as its first four characters and eight asterisks, so its length does not show either.
  EXPECT_THAT(host_.log(),
              ElementsAre("initializeApp scripted: ok app_id=1:100:desktop:abc project_id=proj api_key=AIza********",
                          "initializeCore: ok apps=1"));
  // Closed once, from a frame drawn after both replies, which shows the app and both replies.
  EXPECT_EQ(host_.close_requests(), 1);
  EXPECT_EQ(host_.outstanding_at_close(), 0);
  // With 3 recorded frames this expects 2: no further frame follows the one that asks for the
  // close.
  EXPECT_EQ(host_.frames_at_close(), static_cast<int>(host_.frames().size()) - 1);
  const std::vector<std::string> texts = host_.LastFrameTexts();
  for (const char* shown : {"Apps (1)", "scripted", "1:100:desktop:abc", "proj", "AIza********",
                            "initializeCore: ok apps=1"}) {
    EXPECT_THAT(texts, Contains(shown));
  }
  EXPECT_THAT(texts, Contains(HasSubstr("initializeApp scripted: ok")));
  ExpectNowhere("SecretKey");

  // Masking is for display only: the core must receive the whole key. The storage bucket has no
  // form field, so finding it here shows that the remaining arguments are passed on too.
  const halden::App* app = halden::App::Find("scripted");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->options().api_key(), "AIzaSecretKey0001");
  EXPECT_EQ(app->options().storage_bucket(), "bucket.example.net");
}

TEST_P(QuillmereUiTest, ConfigurationFileCompletesAnAppCreatedWithoutOptions) {
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before Run() starts.
  std::ofstream(config_ / "halden-services-desktop.json") << R"({
    "project_info": { "project_number": "900000000001", "project_id": "project-from-file" },
    "client": [ { "client_info": { "mobilesdk_app_id": "1:900000000001:android:0123456789abcdef",
                                   "android_client_info": { "package_name": "net.example.other" } },
                  "api_key": [ { "current_key": "key-from-the-file" } ] } ] })";
  Run({"--app", "from-file", "--project-id", "given", "--close-after-first-frame"});
  // The given project ID wins over the one in the file, while the missing app ID and key come from
  // the file.
  EXPECT_THAT(host_.log(), ElementsAre("initializeApp from-file: ok app_id=1:900000000001:android:0123456789abcdef "
                                       "project_id=given api_key=key-********",
                                       "initializeCore: ok apps=1"));
  EXPECT_EQ(host_.close_requests(), 1);
  ExpectNowhere("from-the-file");
}

TEST_P(QuillmereUiTest, RefusalsAndArgumentProblemsAreReportedAndTheWindowStillCloses) {
  // A mistyped flag's value may be a key, and an argument with a line break must not forge a report line.
  Run({"--colour", "--app", "bare", "--apikey=AIzaMistypedKey1", "forged\ninitializeCore: ok apps=9", "--api-key",
       "--close-after-first-frame"});
  EXPECT_THAT(host_.log(),
              ElementsAre("argument ignored: --colour (unknown)",
                          "argument ignored: --apikey (unknown; its value is not shown)",
                          "argument ignored: forged initializeCore: ok apps=9 (unknown)",
                          "argument ignored: --api-key (missing value)",
                          "initializeApp bare: error app-not-created: Cannot create app \"bare\": required options "
                          "missing after completion from the configuration file: app ID, API key, project ID",
                          "initializeCore: ok apps=0"));
  EXPECT_EQ(host_.close_requests(), 1);
  EXPECT_THAT(host_.LastFrameTexts(), Contains(HasSubstr("initializeApp bare: error app-not-created")));
  EXPECT_THAT(host_.LastFrameTexts(), Contains("Apps (0)"));
  ExpectNowhere("AIzaMistypedKey1");
}

TEST_P(QuillmereUiTest, WithoutAnyPluginEveryCallEndsInAnErrorLine) {
  weft::InProcessEngine bare_engine;  // nothing registered
  TestUiHost host(bare_engine.messenger());
  ASSERT_TRUE(host.Start(GetParam().entry, {"--app", "x", "--close-after-first-frame"}));
  host.Pump();
  EXPECT_THAT(host.log(), ElementsAre("remembered apps: error no-handler: nothing answers on this channel",
                                      "initializeApp x: error no-handler: nothing answers on this channel",
                                      "initializeCore: error no-handler: nothing answers on this channel"));
  EXPECT_EQ(host.close_requests(), 1);
}

TEST_P(QuillmereUiTest, PersonCreatesAppsFromTheFormWithKeysAndClicks) {
  Run({"--api-key", "AIzaFormSecret99", "--project-id", "proj", "--database-url", "https://db.example.net"});
  EXPECT_THAT(host_.log(), ElementsAre("initializeCore: ok apps=0"));
  EXPECT_EQ(host_.close_requests(), 0);
  EXPECT_THAT(host_.LastFrameTexts(), Contains(std::string(16, '*')));  // the key field, prefilled and masked

  // Enter with no name, or a name of spaces only, is refused with a message and sends nothing.
  const int sent = host_.sent();
  host_.Key(0x0D);
  EXPECT_THAT(host_.LastFrameTexts(), Contains("Type a name for the app first."));
  host_.Type("   ");
  host_.Key(0x0D);
  EXPECT_EQ(host_.sent(), sent);
  EXPECT_THAT(host_.LastFrameTexts(), Contains(HasSubstr("cannot be only spaces")));
  host_.Key(0x41, kWeftUiModifierControl);  // select all, replaced by what is typed next

  host_.Type("typed");
  host_.Key(0x09);
  host_.Type("1:1:desktop:x");
  host_.Key(0x0D);
  EXPECT_EQ(host_.log().back(), "initializeApp typed: ok app_id=1:1:desktop:x project_id=proj api_key=AIza********");
  const halden::App* typed = halden::App::Find("typed");
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->options().database_url(), "https://db.example.net");  // from the arguments
  // The form is ready for the next app: no name, the arguments' options, the focus in the name field.
  std::vector<std::string> texts = host_.LastFrameTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "typed"), 1) << "in the list only, no longer in the name field";
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "1:1:desktop:x"), 2) << "in the list and the details only";

  // A new name and a click on the button; the new app is selected and its details show.
  host_.Type("clicked");
  host_.Key(0x09);
  host_.Type("1:1:desktop:y");
  ASSERT_TRUE(host_.Click("Create app"));
  EXPECT_EQ(host_.log().back(), "initializeApp clicked: ok app_id=1:1:desktop:y project_id=proj api_key=AIza********");
  EXPECT_THAT(host_.LastFrameTexts(), Contains("Details of clicked"));

  host_.Key(0x74);  // F5: the same order as before
  EXPECT_EQ(host_.log().back(), "initializeCore: ok apps=2");
  texts = host_.LastFrameTexts();
  EXPECT_THAT(texts, Contains("Apps (2)"));
  const auto typed_row = std::find(texts.begin(), texts.end(), "typed");
  const auto clicked_row = std::find(texts.begin(), texts.end(), "clicked");
  EXPECT_LT(typed_row, clicked_row);  // creation order, not byte order
  EXPECT_EQ(host_.close_requests(), 0);
  ExpectNowhere("FormSecret");
}

std::vector<uint8_t> Standard(const weft::EncodableValue& value) {
  return weft::StandardMessageCodec::GetInstance().EncodeMessage(value);
}

// The host's About channel as the host serves it.
void ServeAbout(weft::BinaryMessenger* messenger) {
  messenger->SetMessageHandler("dev.quillmere.host/about", [](const uint8_t*, size_t, weft::BinaryReply reply) {
    const std::vector<uint8_t> answer = Standard(weft::EncodableValue(weft::EncodableMap{
        {weft::EncodableValue("version"), weft::EncodableValue("1.2.3.4")},
        {weft::EncodableValue("userAgent"), weft::EncodableValue("weft-halden-core/4.12.1")}}));
    reply(answer.data(), answer.size());
  });
}

TEST_P(QuillmereUiTest, HostLogLinesBecomeMessagesAndTheAboutLineShowsVersionAndUserAgent) {
  ServeAbout(engine_->messenger());
  Run({"--report-screen"});
  EXPECT_THAT(host_.LastFrameTexts(), Contains("About: Quillmere 1.2.3.4   user agent: weft-halden-core/4.12.1"));
  const std::string parse_error =
      "Failed to parse Halden config: 1:3: error: expecting: } instead got: n. Check the config string passed to "
      "App::CreateFromJsonConfig()";
  ASSERT_TRUE(host_.PostToUi("dev.quillmere.host/log",
                             Standard(weft::EncodableList{weft::EncodableValue(int32_t{4}),
                                                          weft::EncodableValue(parse_error)})));
  ASSERT_TRUE(host_.PostToUi("dev.quillmere.host/log",
                             Standard(weft::EncodableList{weft::EncodableValue(int32_t{3}),
                                                          weft::EncodableValue("App a already created, options "
                                                                               "will not be applied.")})));
  host_.PostToUi("dev.quillmere.host/log", {1, 2, 3});  // not a message of the channel: answered, not shown
  EXPECT_EQ(host_.responses(), 3);
  // Each line whole in the messages (wrapped to the area), and with --report-screen on standard output.
  std::string shown;
  for (const std::string& text : host_.LastFrameTexts()) shown += text + " ";
  EXPECT_THAT(shown, HasSubstr("1:3: error: expecting: } instead got: n. Check the config"));
  EXPECT_THAT(shown, HasSubstr("App::CreateFromJsonConfig()"));
  EXPECT_THAT(host_.log(), Contains("message (error): " + parse_error));
  EXPECT_THAT(host_.log(), Contains("message (warning): App a already created, options will not be applied."));
  EXPECT_THAT(host_.log(), Contains("list: 0 apps, none selected"));
  EXPECT_THAT(host_.log(), Contains(testing::StartsWith("layout: 1000x640 dpi=96 title=0,0,1000,48 list=")));
}

TEST_P(QuillmereUiTest, HelpAndVersionWriteToStandardOutputAndCloseWithoutDrawing) {
  ServeAbout(engine_->messenger());
  Run({"--version", "--app", "never"});
  EXPECT_THAT(host_.log(), ElementsAre("Quillmere 1.2.3.4"));
  EXPECT_EQ(host_.close_requests(), 1);
  for (const TestUiHost::Frame& frame : host_.frames()) {
    EXPECT_TRUE(frame.texts.empty());
    EXPECT_TRUE(frame.fills.empty());
  }
  EXPECT_EQ(halden::App::Find("never"), nullptr);

  TestUiHost help(engine_->messenger());
  ASSERT_TRUE(help.Start(GetParam().entry, {"--help", "--app", "never"}));
  EXPECT_EQ(help.close_requests(), 0) << "closed from the entry, where the view has no top-level window yet";
  help.Pump();
  ASSERT_FALSE(help.log().empty());
  EXPECT_THAT(help.log().front(), HasSubstr("Usage:"));
  EXPECT_THAT(help.log(), Contains(HasSubstr("--version")));
  EXPECT_EQ(help.close_requests(), 1);
  EXPECT_EQ(help.sent(), 0);
  for (const TestUiHost::Frame& frame : help.frames()) EXPECT_TRUE(frame.fills.empty());
}

TEST_P(QuillmereUiTest, RecreatingAnAppWithOtherValuesSaysItsOptionsWereKept) {
  Run({"--api-key", "AIzaFirstKey0001", "--project-id", "proj", "--report-screen"});
  host_.Type("dup");
  host_.Key(0x09);
  host_.Type("1:1:desktop:first");
  host_.Key(0x0D);
  host_.Type("dup");
  host_.Key(0x09);
  host_.Type("1:1:desktop:second");
  host_.Key(0x0D);
  EXPECT_EQ(host_.log().back(),
            "message (warning): App dup exists already: its options were kept (app ID not applied). Use another "
            "name for an app with other options.");
  EXPECT_EQ(host_.log()[host_.log().size() - 2],
            "initializeApp dup: ok app_id=1:1:desktop:first project_id=proj api_key=AIza********");
  EXPECT_EQ(halden::App::Find("dup")->options().app_id(), "1:1:desktop:first");
  // The form keeps what was typed, so the person can change the name.
  EXPECT_THAT(host_.LastFrameTexts(), Contains("1:1:desktop:second"));
  EXPECT_THAT(host_.LastFrameTexts(), Contains("Apps (1)"));
}

TEST_P(QuillmereUiTest, PasteEditAndCopyGoThroughTheHostClipboardAndTheLimitIsTold) {
  Run({"--project-id", "proj", "--app-id", "1:1:desktop:p", "--report-screen"});
  host_.Type("pasted");
  host_.Key(0x43, kWeftUiModifierControl);  // nothing selected: the clipboard keeps its text
  host_.Key(0x41, kWeftUiModifierControl);
  host_.Key(0x2D, kWeftUiModifierControl);  // Ctrl+Insert copies the name
  EXPECT_EQ(host_.clipboard(), "pasted");
  host_.Key(0x23);  // End
  host_.Key(0x09);
  host_.Key(0x09);  // the API key field
  host_.set_clipboard("AIzaPastedKey0042");
  host_.Key(0x56, kWeftUiModifierControl);
  host_.Key(0x25);  // Left, Left, Backspace: the "0" in the middle goes
  host_.Key(0x25);
  host_.Key(0x08);
  host_.Key(0x41, kWeftUiModifierControl);
  host_.Key(0x43, kWeftUiModifierControl);  // a masked field is not copied
  EXPECT_EQ(host_.clipboard(), "AIzaPastedKey0042");
  EXPECT_THAT(host_.log(), Contains("message (warning): API key: a masked value is not copied to the clipboard."));
  host_.Key(0x0D);
  ASSERT_NE(halden::App::Find("pasted"), nullptr);
  EXPECT_EQ(halden::App::Find("pasted")->options().api_key(), "AIzaPastedKey042");
  ExpectNowhere("PastedKey");

  // A field full at its limit says so.
  host_.Type(std::string(Screen::kMaxFieldCodePoints + 1, 'n'));
  EXPECT_EQ(host_.log().back(), "message (warning): Name: the field holds at most 256 characters; the rest was "
                                "not taken.");
  // A clipboard without text: the paste says so.
  host_.set_clipboard(std::nullopt);
  host_.Key(0x2D, kWeftUiModifierShift);
  EXPECT_THAT(host_.log().back(), HasSubstr("the clipboard could not be used"));
}

TEST_P(QuillmereUiTest, WhiteSpaceAroundAPastedOrTypedValueStaysOutOfTheNameAndTheOptions) {
  Run({"--project-id", "proj"});
  host_.Type("  spaced ");
  host_.Key(0x09);
  host_.set_clipboard("1:1:desktop:t\t");
  host_.Key(0x56, kWeftUiModifierControl);
  host_.Key(0x09);
  host_.set_clipboard(" AIzaTrimmedKey01\r\n");  // as copied from a file or a terminal
  host_.Key(0x2D, kWeftUiModifierShift);
  host_.Key(0x09);
  host_.Key(0x23);  // End: after the arguments' project ID
  host_.Type("  ");
  host_.Key(0x0D);
  EXPECT_EQ(host_.log().back(), "initializeApp spaced: ok app_id=1:1:desktop:t project_id=proj api_key=AIza********");
  const halden::App* app = halden::App::Find("spaced");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->options().app_id(), "1:1:desktop:t");
  EXPECT_EQ(app->options().api_key(), "AIzaTrimmedKey01");
  EXPECT_EQ(app->options().project_id(), "proj");
}

TEST_P(QuillmereUiTest, TheCaretBlinksOnTheHostTimerAndThePointerFollowsTheFields) {
  const auto caret_drawn = [this] {
    const TestUiHost::Frame& frame = host_.frames().back();
    return std::count(frame.fill_colors.begin(), frame.fill_colors.end(), 0xFF1B4A9Eu) > 0;  // the caret's colour
  };
  host_.set_caret_blink_ms(400);
  Run({});
  ASSERT_EQ(host_.timers().size(), 1u);
  EXPECT_EQ(host_.timers().begin()->second.delay_ms, 400u);
  EXPECT_TRUE(caret_drawn());
  host_.FireTimers();
  EXPECT_FALSE(caret_drawn());
  EXPECT_EQ(host_.timers().size(), 1u);
  host_.FireTimers();
  EXPECT_TRUE(caret_drawn());
  host_.FireTimers();
  host_.Type("a");  // typing shows the caret at once and starts the interval again
  EXPECT_TRUE(caret_drawn());
  EXPECT_EQ(host_.timers().size(), 1u);

  // Leaving the fields, or the window losing the focus, stops the timer.
  for (int i = 0; i < 4; ++i) host_.Key(0x09);
  EXPECT_TRUE(host_.timers().empty());
  host_.Key(0x09, kWeftUiModifierShift);
  EXPECT_EQ(host_.timers().size(), 1u);
  WeftUiInputEvent lost = {};
  lost.kind = kWeftUiEventFocusLost;
  host_.Send(lost);
  EXPECT_TRUE(host_.timers().empty());

  // The pointer: an I-beam over a field, the arrow elsewhere, set only when it changes.
  const TestUiHost::DrawnText* label = host_.Find("Project ID");
  ASSERT_NE(label, nullptr);
  host_.MoveTo(label->x + 2, label->y + label->height + 12);  // inside the field under its label
  host_.MoveTo(label->x + 3, label->y + label->height + 12);
  host_.MoveTo(2, 2);
  EXPECT_THAT(host_.cursors(), ElementsAre(kWeftUiCursorIBeam, kWeftUiCursorArrow));

  // A system without caret blinking: no timer at all.
  TestUiHost steady(engine_->messenger());
  steady.set_caret_blink_ms(0);
  ASSERT_TRUE(steady.Start(GetParam().entry, {}));
  steady.Pump();
  EXPECT_TRUE(steady.timers().empty());
}

TEST_P(QuillmereUiTest, TheScreenFollowsADpiChange) {
  Run({});
  ASSERT_NE(host_.Find("Quillmere"), nullptr);
  EXPECT_EQ(host_.Find("Quillmere")->height, 24);
  host_.Resize(1500, 960, 144);
  ASSERT_NE(host_.Find("Quillmere"), nullptr);
  EXPECT_EQ(host_.Find("Quillmere")->height, 36);
  const TestUiHost::Frame& frame = host_.frames().back();
  EXPECT_THAT(frame.fills, Contains(testing::FieldsAre(0, 0, 1500, 72)));  // the title band
}

TEST_P(QuillmereUiTest, AnOlderEngineWithoutTheNewServicesStillRuns) {
  TestUiHost older(engine_->messenger());
  older.set_services_size(offsetof(WeftUiHostServices, write_log) + sizeof(WeftUiHostServices::write_log));
  older.set_clipboard("never read");
  ASSERT_TRUE(older.Start(GetParam().entry, {"--report-screen"}));
  older.Pump();
  older.Type("n");
  older.Key(0x56, kWeftUiModifierControl);
  older.Key(0x41, kWeftUiModifierControl);
  older.Key(0x43, kWeftUiModifierControl);
  EXPECT_TRUE(older.timers().empty());
  EXPECT_TRUE(older.cursors().empty());
  EXPECT_EQ(older.clipboard(), "never read");
  EXPECT_THAT(older.log(), Contains(HasSubstr("the clipboard could not be used")));
  for (const TestUiHost::DrawnText& text : older.frames().back().texts) EXPECT_FALSE(text.clipped) << text.text;
  EXPECT_THAT(older.LastFrameTexts(), Contains("n"));
}

TEST_P(QuillmereUiTest, RefusesToStartWithoutTheServicesItNeedsOrUnderAnotherInterfaceVersion) {
  WeftUiHostServices services = {};
  services.struct_size = sizeof(services);
  WeftUiStartInfo start = {};
  start.struct_size = sizeof(start);
  start.interface_version = WEFT_UI_CODE_INTERFACE_VERSION;
  start.host = &services;
  WeftUiCode code = {};
  code.struct_size = sizeof(code);
  // The sizes and the version are right at this point, so the refusal rests on the null services
  // alone.
  EXPECT_FALSE(GetParam().entry(&start, &code));  // every service null
  EXPECT_FALSE(GetParam().entry(nullptr, &code));
  start.host = nullptr;
  EXPECT_FALSE(GetParam().entry(&start, &code));
  // A refused start must not have written an instance into the table.
  EXPECT_EQ(code.instance, nullptr);

  // The fake host's full table starts the UI code only under this version, and only into a table of full size.
  TestUiHost other(engine_->messenger());
  EXPECT_FALSE(other.Start(GetParam().entry, {}, WEFT_UI_CODE_INTERFACE_VERSION + 1));
  // This size ends just before the shutdown member, so the table lacks its place.
  EXPECT_FALSE(other.Start(GetParam().entry, {}, WEFT_UI_CODE_INTERFACE_VERSION, offsetof(WeftUiCode, shutdown)));
  // The same host now starts, which shows that the version and the size caused the two refusals
  // before.
  EXPECT_TRUE(other.Start(GetParam().entry, {}));
}

// The entry's name becomes part of the test name, where gtest accepts only letters, digits and
// underscores; hence "app_so" without a dot.
INSTANTIATE_TEST_SUITE_P(Entries, QuillmereUiTest, testing::ValuesIn(Entries()),
                         [](const testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere_ui
