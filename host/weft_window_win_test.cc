// WeftWindow with the real engine library and a test UI code (testdata/host_test_ui_code.cc) on a virtual
// display: showing on the first frame, plugin registration, the engine's hook, font changes, teardown and the
// host's own channels.
#include "host/weft_window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/library_registry.h"
#include "base/log.h"
#include "engine/encodable_value.h"
#include "engine/standard_codec.h"
#include "engine/weft_windows.h"
#include "host/host_channels.h"
#include "engine/window_test_support.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "host/test_window_support.h"
#include "host/testdata/host_test_ui_code.h"
#include "quillmere_version.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Each test opens a window on a copy of the test UI code in a scratch folder. The fixture holds
// its own load of that file, so the engine and the test see the same counts. Plugin functions, the
// hook and the recording default procedure are plain functions; they find the running test through
// global pointers, which must be set before the calls come and are cleared afterwards. Frames,
// shows and channel messages arrive through the message queue, so a test pumps until a count
// changes, and drains the queue before it claims that something did not happen.
constexpr Win32Window::Point kOrigin{10, 10};
constexpr Win32Window::Size kSize{640, 400};
// Kept apart from WM_APP + 1 and WM_APP + 2, which the window and the engine use themselves.
constexpr UINT kHookedMessage = WM_APP + 7;
constexpr UINT kPlainMessage = WM_APP + 8;
constexpr intptr_t kHookResult = 1234;

using weft::testing_support::ExeFolder;
using weft::testing_support::PumpUntil;

// What the plugins of a test list see.
struct PluginLog {
  std::vector<std::pair<std::string, WeftDesktopPluginRegistrarRef>> registrations;
  // This list and the next hold the window's state at the moment of each registration, which can
  // no longer be seen once Open has returned.
  std::vector<HWND> child_at_registration;
  std::vector<bool> visible_at_registration;
  int hook_calls = 0;
  bool hook_takes_font_change = false;
};
PluginLog* plugin_log = nullptr;

// Counts every message offered to it, but claims only the hooked one and, on request, font
// changes. The result is written only when it returns true, which is when the window uses it.
bool Hook(HWND, uint32_t message, uintptr_t, intptr_t, void*, intptr_t* result) {
  ++plugin_log->hook_calls;
  if (message == kHookedMessage || (message == WM_FONTCHANGE && plugin_log->hook_takes_font_change)) {
    *result = kHookResult;
    return true;
  }
  return false;
}

// The default window procedure's calls, recorded and then made.
std::vector<UINT>* default_messages = nullptr;
LRESULT RecordingDefaultProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (default_messages) default_messages->push_back(message);
  return DefWindowProcW(window, message, wparam, lparam);
}

// Watches the window's own message handler to count shows, without changing how a message is
// handled.
class TestWeftWindow : public WeftWindow {
 public:
  TestWeftWindow(const weft::WeftProject& project, PluginList plugins, HostTestUiCodeCounts* counts)
      : WeftWindow(project, plugins), counts_(counts) {}

  int shows = 0;
  // Stays -1 until the first show, so a window never shown differs from one shown before any
  // frame.
  int frames_at_first_show = -1;

  // Calls the handler directly, so messages can be tried after destruction, when there is no
  // native window left to send them to.
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    return HandleMessage(native_handle(), message, wparam, lparam);
  }

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    // A nonzero wparam means the window is being shown; hiding it sends the same message with
    // zero.
    if (message == WM_SHOWWINDOW && wparam) {
      if (shows++ == 0) frames_at_first_show = counts_->frames;
    }
    return WeftWindow::HandleMessage(window, message, wparam, lparam);
  }

 private:
  HostTestUiCodeCounts* counts_;
};

const char* const kTestPluginNames[] = {"FirstTestPlugin", "SecondTestPlugin", "ThirdTestPlugin"};

// Registration happens inside Open and passes only a registrar, so the functions below find the
// window here.
TestWeftWindow* registering_window = nullptr;

// A plugin's function is not told its name, so each list entry gets its own instance, with the
// index built in.
template <int kIndex>
void RecordRegistration(WeftDesktopPluginRegistrarRef registrar) {
  plugin_log->registrations.emplace_back(kTestPluginNames[kIndex], registrar);
  plugin_log->child_at_registration.push_back(registering_window->child());
  plugin_log->visible_at_registration.push_back(IsWindowVisible(registering_window->native_handle()) != FALSE);
  // Only the second plugin installs the hook, so one message adds one call to hook_calls rather
  // than three.
  if (kIndex == 1) WeftDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(registrar, &Hook, nullptr);
}

// MakeWindow and the failure test pass the length 3 by hand; it must change with this table.
const PluginEntry kTestPlugins[] = {
    {kTestPluginNames[0], &RecordRegistration<0>},
    {kTestPluginNames[1], &RecordRegistration<1>},
    {kTestPluginNames[2], &RecordRegistration<2>},
};

class WeftWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder_ = std::wstring(temp) + L"quillmere-host-test-" + std::to_wstring(GetCurrentProcessId());
    data_ = folder_ + L"\\data";
    CreateDirectoryW(folder_.c_str(), nullptr);
    CreateDirectoryW(data_.c_str(), nullptr);
    CreateDirectoryW((data_ + L"\\weft_assets").c_str(), nullptr);
    const std::wstring ui_code = data_ + L"\\app.so";
    // FALSE lets the copy replace a file left behind by an earlier run.
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"\\host_test_ui_code.dll").c_str(), ui_code.c_str(), FALSE));
    // Held for the whole test, so the counts outlive each engine's own load of the file.
    module_ = LoadLibraryW(ui_code.c_str());
    ASSERT_NE(module_, nullptr);
    using GetCounts = HostTestUiCodeCounts* (*)();
    // The step through void* avoids compiler warnings about casting between unrelated function
    // types.
    auto get_counts =
        reinterpret_cast<GetCounts>(reinterpret_cast<void*>(GetProcAddress(module_, "HostTestUiCodeGetCounts")));
    ASSERT_NE(get_counts, nullptr);
    // Points into the library's own data, so it is valid only until TearDown frees the module.
    counts_ = get_counts();
    *counts_ = HostTestUiCodeCounts{};
    plugin_log = &log_;
    default_messages = &default_messages_;
    Win32Window::SetDefaultProcedureForTesting(&RecordingDefaultProcedure);
  }

  void TearDown() override {
    Win32Window::SetDefaultProcedureForTesting(nullptr);
    // Messages still queued may reach the hook or the recorder, so the queue is emptied while
    // their pointers are still set.
    DrainMessages();
    default_messages = nullptr;
    plugin_log = nullptr;
    registering_window = nullptr;
    // A loaded library's file cannot be deleted, so the module goes before the file.
    if (module_) FreeLibrary(module_);
    DeleteFileW((data_ + L"\\app.so").c_str());
    // RemoveDirectoryW removes only empty folders, hence the order from the inside out.
    RemoveDirectoryW((data_ + L"\\weft_assets").c_str());
    RemoveDirectoryW(data_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  std::unique_ptr<TestWeftWindow> MakeWindow(const std::wstring& project_folder) {
    auto window = std::make_unique<TestWeftWindow>(weft::WeftProject(project_folder),
                                                   PluginList{kTestPlugins, 3}, counts_);
    // Must be set before Open, during which RecordRegistration dereferences it.
    registering_window = window.get();
    return window;
  }

  // Sends the test UI code one of its commands ("host.test.listen", "host.test.about") from the native side.
  void Command(TestWeftWindow* window, const char* channel) {
    // Needs an open window: view_controller() is null once the native window is destroyed. No
    // reply callback is given, so a test waits for the command's effect instead.
    WeftDesktopMessengerSend(WeftDesktopEngineGetMessenger(window->view_controller()->engine()->engine()), channel,
                             nullptr, 0);
  }

  // The log lines the UI code got, decoded: "level text" each.
  std::vector<std::string> LogLinesAtUi() {
    std::vector<std::string> lines;
    // The counter runs past the array when more than 128 lines arrive, so the smaller number
    // bounds the loop.
    for (int i = 0; i < std::min(counts_->log_messages, kHostTestUiCodeMaxLogMessages); ++i) {
      weft::EncodableValue value;
      std::string error;
      // A line that cannot be decoded becomes its error text, so the comparison in the test fails
      // and shows the reason.
      if (!weft::StandardMessageCodec::GetInstance().DecodeMessage(counts_->log[i].bytes, counts_->log[i].size,
                                                                  &value, &error)) {
        lines.push_back(error);
        continue;
      }
      const auto* list = std::get_if<weft::EncodableList>(&value);
      // The size and types are checked first because std::get throws on the wrong alternative.
      if (list == nullptr || list->size() != 2 || !std::holds_alternative<int32_t>((*list)[0]) ||
          !std::holds_alternative<std::string>((*list)[1])) {
        lines.push_back("not [int32, string]");
        continue;
      }
      lines.push_back(std::to_string(std::get<int32_t>((*list)[0])) + " " + std::get<std::string>((*list)[1]));
    }
    return lines;
  }

  // Opens a window on the test UI code and waits until it shows itself.
  std::unique_ptr<TestWeftWindow> OpenShown() {
    auto window = MakeWindow(data_);
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_TRUE(window->Open(L"Host test", kOrigin, kSize));
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(window->native_handle()) != FALSE; }));
    return window;
  }

  std::wstring folder_;
  std::wstring data_;
  HMODULE module_ = nullptr;
  HostTestUiCodeCounts* counts_ = nullptr;
  PluginLog log_;
  std::vector<UINT> default_messages_;
};

TEST_F(WeftWindowTest, StaysHiddenUntilTheFirstFrameThenShowsOnceInTheNormalState) {
  auto window = MakeWindow(data_);
  ASSERT_TRUE(window->Open(L"Host test", kOrigin, kSize));
  // The show is a posted message, so it cannot be handled before the message loop runs.
  EXPECT_FALSE(IsWindowVisible(window->native_handle()));
  EXPECT_EQ(window->shows, 0);

  // The view is the child, covering the client area, and the engine's first size was the client area's.
  const RECT client = window->ClientRect();
  HWND view = window->child();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view, window->view_controller()->view()->GetNativeWindow());
  EXPECT_EQ(GetParent(view), window->native_handle());
  EXPECT_EQ(counts_->starts, 1);
  EXPECT_EQ(counts_->last_width, client.right - client.left);
  EXPECT_EQ(counts_->last_height, client.bottom - client.top);

  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window->native_handle()) != FALSE; }));
  EXPECT_EQ(window->shows, 1);
  // Further frames may be drawn while the show waits its turn, so the count can be above 1.
  EXPECT_GE(window->frames_at_first_show, 1);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(window->native_handle(), &placement);
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));

  // Later frames do not show it again.
  const int frames = counts_->frames;
  window->view_controller()->ForceRedraw();
  ASSERT_TRUE(PumpUntil([&] { return counts_->frames > frames; }));
  // Gives a second show message, if one had been posted, the chance to run before the count is
  // checked.
  DrainMessages();
  EXPECT_EQ(window->shows, 1);
}

// Covers both reasons for waiting with the show. In mode 1 the close is asked for by the frame
// itself. In mode 2 it comes only after the about reply, so the show message must be posted again,
// for at most eight turns, while that work is queued.
TEST_F(WeftWindowTest, AWindowClosedByItsFirstFrameOrAReplyToItIsNeverShown) {
  for (const int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "closed from the first frame" : "closed on the about reply asked from it");
    *counts_ = HostTestUiCodeCounts{};
    // Set after the reset, which zeroes it, and before Open, because the first frame reads it.
    counts_->close_mode = mode;
    auto window = MakeWindow(data_);
    ASSERT_TRUE(window->Open(L"Host test", kOrigin, kSize));
    ASSERT_TRUE(PumpUntil([&] { return window->native_handle() == nullptr; }));
    EXPECT_EQ(window->shows, 0);
    EXPECT_GE(counts_->frames, 1);
    // The UI code would also close on a missing reply; the count of 1 proves that a real one came.
    EXPECT_EQ(counts_->about_replies, mode == 2 ? 1 : 0);
  }
}

TEST_F(WeftWindowTest, RegistersThePluginsInOrderBeforeTheViewIsAttached) {
  auto window = MakeWindow(data_);
  ASSERT_TRUE(window->Open(L"Host test", kOrigin, kSize));
  ASSERT_EQ(log_.registrations.size(), 3u);
  WeftDesktopEngineRef engine = window->view_controller()->engine()->engine();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log_.registrations[i].first, kTestPluginNames[i]);
    EXPECT_NE(log_.registrations[i].second, nullptr);
    // Asking the engine again by name must give the same handle, which shows that each plugin got
    // the registrar of its own name.
    EXPECT_EQ(log_.registrations[i].second, WeftDesktopEngineGetPluginRegistrar(engine, kTestPluginNames[i]));
  }
  // No child at any of the three registrations: the view is attached only after the plugins and
  // the host channels are registered.
  EXPECT_THAT(log_.child_at_registration, ElementsAre(nullptr, nullptr, nullptr));
  EXPECT_THAT(log_.visible_at_registration, ElementsAre(false, false, false));
}

TEST_F(WeftWindowTest, HookResultShortCircuitsTheBaseHandler) {
  auto window = OpenShown();
  // Opening the window has already sent many messages to the default procedure; only what follows
  // should count.
  default_messages_.clear();
  // 1234 is not a result the base would give for this message, so it can only have come from the
  // hook.
  EXPECT_EQ(SendMessageW(window->native_handle(), kHookedMessage, 0, 0), kHookResult);
  EXPECT_THAT(default_messages_, Not(Contains(kHookedMessage)));

  // A message the hook lets pass goes on to the base, and from there to the default procedure.
  EXPECT_EQ(SendMessageW(window->native_handle(), kPlainMessage, 0, 0), 0);
  EXPECT_THAT(default_messages_, Contains(kPlainMessage));

  // Taken by the hook, a font change neither reaches the base nor is seen as one by the window.
  log_.hook_takes_font_change = true;
  default_messages_.clear();
  EXPECT_EQ(SendMessageW(window->native_handle(), WM_FONTCHANGE, 0, 0), kHookResult);
  EXPECT_THAT(default_messages_, Not(Contains(static_cast<UINT>(WM_FONTCHANGE))));
}

TEST_F(WeftWindowTest, FontChangeReloadsTheFontsAndStillReachesTheBase) {
  auto window = OpenShown();
  // Finishes work left from opening, so that a later rise in the frame count comes from the font
  // change.
  DrainMessages();
  const int frames = counts_->frames;
  default_messages_.clear();
  EXPECT_EQ(SendMessageW(window->native_handle(), WM_FONTCHANGE, 0, 0), 0);
  EXPECT_THAT(default_messages_, Contains(static_cast<UINT>(WM_FONTCHANGE)));
  // Reloading the fonts redraws.
  EXPECT_TRUE(PumpUntil([&] { return counts_->frames > frames; }));
}

TEST_F(WeftWindowTest, DpiChangeReachesTheUiCodeBeforeTheResizeAndTheNextFrameHasTheNewDpi) {
  auto window = OpenShown();
  DrainMessages();
  const int resizes = counts_->resizes;
  // A window rectangle of 900 by 600 at (30, 30), the size suggested for 144 DPI, which is 1.5
  // times the usual 96.
  RECT suggested = {30, 30, 30 + 900, 30 + 600};
  SendMessageW(window->native_handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(counts_->dpi_changes, 1);
  // The UI code noted its resize count when the DPI change arrived. With 2 resizes before, it must
  // have noted 2 while the count ends at 3; a note of 3 would mean the resize came first.
  EXPECT_EQ(counts_->resizes_at_last_dpi_change, resizes);
  EXPECT_EQ(counts_->resizes, resizes + 1);
  const RECT client = window->ClientRect();
  EXPECT_EQ(counts_->last_width, client.right - client.left);
  // The frame is drawn later from the message loop, unlike the two events above, which have
  // arrived when SendMessageW returns.
  ASSERT_TRUE(PumpUntil([&] { return counts_->last_frame_dpi == 144; }));
}

TEST_F(WeftWindowTest, MessagesAfterDestructionDoNotTouchTheReleasedEngine) {
  auto window = OpenShown();
  // Sent rather than posted, so the window and its engine are gone when the call returns.
  SendMessageW(window->native_handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window->native_handle(), nullptr);
  EXPECT_EQ(window->view_controller(), nullptr);
  EXPECT_EQ(counts_->shutdowns, 1);

  // Read after the close, since the hook also counts messages that belong to the closing.
  const int hook_calls = log_.hook_calls;
  RECT suggested = {20, 20, 400, 300};
  for (UINT message : {static_cast<UINT>(WM_FONTCHANGE), static_cast<UINT>(WM_SIZE),
                       static_cast<UINT>(WM_ACTIVATE), kHookedMessage}) {
    EXPECT_EQ(window->Handle(message, 0, 0), 0) << message;
  }
  // Kept out of the loop above because its lparam must point to a rectangle.
  window->Handle(WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
  DrainMessages();
  EXPECT_EQ(log_.hook_calls, hook_calls);
  EXPECT_EQ(counts_->frames_after_shutdown, 0);
  EXPECT_EQ(counts_->shutdowns, 1);

  window.reset();
  // The destructor resets a controller that is already null, so the UI code must not be shut down
  // a second time.
  EXPECT_EQ(counts_->shutdowns, 1);
}

// A plugin's handler that runs a nested message loop, as a file selector's dialog does, in which the user closes
// the main window. The dialog's loop is modelled: it turns until its owner, the main window, has gone.
struct ModalRun {
  HWND main = nullptr;
  HostTestUiCodeCounts* counts = nullptr;
  // The handler and the plugin's destruction callback both append here, so the list shows their
  // order.
  std::vector<std::string> events;
  std::string reply;
};
ModalRun* modal_run = nullptr;

void RunDialogLoop(WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message, void*) {
  modal_run->events.push_back("dialog opens");
  // Posted, so that the close is handled inside the nested loop below, while this handler is still
  // on the stack.
  PostMessageW(modal_run->main, WM_CLOSE, 0, 0);
  const bool owner_gone = PumpUntil([] { return !IsWindow(modal_run->main); }, 10000);
  // If releasing the engine had merely been queued, it would run here, and the shutdown count
  // recorded next would show it.
  DrainMessages();
  modal_run->events.push_back(std::string(owner_gone ? "dialog ends" : "dialog timed out") + ", ui shutdowns " +
                              std::to_string(modal_run->counts->shutdowns));
  // Uses the messenger after the window has gone, which works only if the engine has outlived this
  // handler.
  WeftDesktopMessengerSendResponse(messenger, message->response_handle, nullptr, 0);
}

void RecordModalPluginGone(WeftDesktopPluginRegistrarRef) { modal_run->events.push_back("plugin destroyed"); }

// The size alone tells a missing reply from an empty one, which has size 0.
void RecordModalReply(const uint8_t*, size_t size, void*) {
  modal_run->reply = size == WEFT_DESKTOP_NO_REPLY ? "no reply" : "reply";
}

TEST_F(WeftWindowTest, ClosingTheWindowInsideAHandlersNestedLoopFreesTheEngineOnlyAfterTheHandler) {
  auto window = OpenShown();
  ModalRun run;
  run.main = window->native_handle();
  run.counts = counts_;
  // Set before the message is sent, as the callbacks dereference it, and cleared at the end
  // because it points to a local.
  modal_run = &run;
  WeftDesktopEngineRef engine = window->view_controller()->engine()->engine();
  WeftDesktopPluginRegistrarRef registrar = WeftDesktopEngineGetPluginRegistrar(engine, "DialogPlugin");
  WeftDesktopPluginRegistrarSetDestructionHandler(registrar, &RecordModalPluginGone);
  WeftDesktopMessengerSetCallback(WeftDesktopPluginRegistrarGetMessenger(registrar), "test.dialog", &RunDialogLoop,
                                  nullptr);
  // As the UI code sends it: delivered from the engine's queue, in the main loop.
  WeftDesktopEngineSendUiMessage(engine, "test.dialog", nullptr, 0, &RecordModalReply, nullptr);
  // The handler and its nested loop run inside this pump, so its limit is larger than the 10000 of
  // the inner one.
  ASSERT_TRUE(PumpUntil([&] { return counts_->shutdowns == 1; }, 20000));
  DrainMessages();

  // The engine, its UI code and the plugin outlived the handler, then went in their order; the answer given
  // after the window had gone was dropped with the engine.
  EXPECT_THAT(run.events, ElementsAre("dialog opens", "dialog ends, ui shutdowns 0", "plugin destroyed"));
  EXPECT_EQ(run.reply, "no reply");
  EXPECT_EQ(window->native_handle(), nullptr);
  EXPECT_EQ(window->view_controller(), nullptr);
  EXPECT_EQ(counts_->frames_after_shutdown, 0);
  modal_run = nullptr;
}

TEST_F(WeftWindowTest, MissingUiCodeFailsOpenWithoutRegisteringAnyPlugin) {
  auto window = MakeWindow(folder_ + L"\\no-such-data");
  EXPECT_FALSE(window->Open(L"Host test", kOrigin, kSize));
  // Creation stops at the missing engine, before the step that registers plugins.
  EXPECT_TRUE(log_.registrations.empty());
  EXPECT_EQ(window->child(), nullptr);
  // Open has failed, yet the native window still exists, which is why the next message can be sent
  // to it.
  EXPECT_FALSE(IsWindowVisible(window->native_handle()));
  // Messages still arrive at the hidden window and find no engine.
  EXPECT_EQ(SendMessageW(window->native_handle(), WM_FONTCHANGE, 0, 0), 0);
  DrainMessages();
  EXPECT_EQ(window->shows, 0);
  EXPECT_EQ(counts_->starts, 0);
}

// The engine only says that it could not make its view; the window says which file it tried and why.
TEST_F(WeftWindowTest, AMissingOrRefusingUiCodeIsNamedWithTheFileTried) {
  // One way for the UI code to fail: the folder to load from, the arguments it gets and how the
  // window's message must begin.
  struct Case {
    std::wstring folder;
    std::vector<std::string> arguments;
    std::string says;
  };
  const std::wstring missing = folder_ + L"\\no-such-data";
  const Case cases[] = {
      {missing, {}, "Quillmere: the UI code was not found: "},
      {ExeFolder() + L"\\engine_no_entry", {}, "Quillmere: the UI code has no entry point WeftUiCodeMain: "},
      {ExeFolder() + L"\\engine_test_ui_code", {"--refuse"}, "Quillmere: the UI code did not start "},
  };
  for (const Case& c : cases) {
    weft::WeftProject project(c.folder);
    project.set_ui_entrypoint_arguments(c.arguments);
    TestWeftWindow window(project, PluginList{kTestPlugins, 3}, counts_);
    registering_window = &window;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window.Open(L"Host test", kOrigin, kSize));
    const std::string said = testing::internal::GetCapturedStderr();
    std::string file;
    // Narrowing each character matches the UTF-8 text the window prints only while the path is
    // plain ASCII.
    for (wchar_t ch : c.folder + L"\\app.so") file.push_back(static_cast<char>(ch));
    EXPECT_THAT(said, testing::HasSubstr(c.says)) << said;
    // The newline ties the path to the end of the message.
    EXPECT_THAT(said, testing::HasSubstr(file + "\n")) << said;
    // The window is a local of this turn, so the pointer must not outlive it.
    registering_window = nullptr;
  }
}

TEST_F(WeftWindowTest, WarningLogLinesWaitForTheUiCodesHandlerAndStandardOutputStaysAsBefore) {
  HostLogForwarder forwarder;
  // Installed before the window opens, because the window attaches whichever forwarder is
  // installed when it registers the host channels.
  forwarder.Install();
  auto window = OpenShown();
  // Capture starts only after opening, so the exact comparison below sees nothing printed during
  // start-up.
  testing::internal::CaptureStdout();
  halden::LogWarning("before the handler %d", 1);
  halden::LogInfo("an info line stays on standard output");
  halden::LogError("Failed to parse Halden config: %s", "line 3, column 7: unexpected '}'");
  // The sink runs on the worker thread here; joining it at once fixes this line's place as the
  // third one kept.
  std::thread([] { halden::LogWarning("from a worker thread"); }).join();
  DrainMessages();
  EXPECT_EQ(counts_->log_messages, 0);
  // Three of the four lines wait: the info line is below warning level. Draining has given the
  // forwarder its chance to send, so they wait for want of a handler.
  EXPECT_EQ(forwarder.waiting(), 3u);

  Command(window.get(), "host.test.listen");
  ASSERT_TRUE(PumpUntil([&] { return counts_->log_messages == 3; }));
  halden::LogWarning("after the handler");
  ASSERT_TRUE(PumpUntil([&] { return counts_->log_messages == 4; }));
  // 3 is the warning level and 4 the error level. The lines that waited come first, in the order
  // they were logged, and carry no level prefix.
  EXPECT_THAT(LogLinesAtUi(), ElementsAre("3 before the handler 1",
                                          "4 Failed to parse Halden config: line 3, column 7: unexpected '}'",
                                          "3 from a worker thread", "3 after the handler"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: before the handler 1\n"
            "INFO: an info line stays on standard output\n"
            "ERROR: Failed to parse Halden config: line 3, column 7: unexpected '}'\n"
            "WARNING: from a worker thread\n"
            "WARNING: after the handler\n");

  // Gone with the window, the forwarder keeps lines again, and takes the default sink's place back when it goes.
  window.reset();
  // The window took the engine and its registrars with it, and the forwarder is detached when its
  // registrar is destroyed.
  EXPECT_EQ(forwarder.attached(), nullptr);
  forwarder.Uninstall();
  void* data = nullptr;
  EXPECT_EQ(halden::GetLogCallback(&data), &halden::DefaultLogCallback);
}

TEST_F(WeftWindowTest, OnlyTheNewestHundredLinesWaitForAHandler) {
  HostLogForwarder forwarder;
  forwarder.Install();
  auto window = OpenShown();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 105; ++i) halden::LogWarning("line %d", i);
  // The text is thrown away; capturing only keeps 105 warnings out of the test's output.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(forwarder.waiting(), HostLogForwarder::kMaxWaiting);
  Command(window.get(), "host.test.listen");
  ASSERT_TRUE(PumpUntil([&] { return counts_->log_messages == 100; }));
  // Lets a line beyond the hundredth arrive, if there were one, before the size is checked.
  DrainMessages();
  const std::vector<std::string> lines = LogLinesAtUi();
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "3 line 5");
  EXPECT_EQ(lines.back(), "3 line 104");
}

TEST_F(WeftWindowTest, AboutAnswersWithTheExecutablesVersionAndTheUserAgent) {
  auto window = OpenShown();
  Command(window.get(), "host.test.about");
  ASSERT_TRUE(PumpUntil([&] { return counts_->about_replies == 1; }));
  weft::EncodableValue value;
  ASSERT_TRUE(weft::StandardMessageCodec::GetInstance().DecodeMessage(counts_->about.bytes, counts_->about.size, &value));
  const auto* about = std::get_if<weft::EncodableMap>(&value);
  ASSERT_NE(about, nullptr);
  ASSERT_EQ(about->size(), 2u);
  // The test executable has no version block; the real one's is read the same way.
  EXPECT_EQ(about->at(weft::EncodableValue("version")), weft::EncodableValue(std::string()));
  EXPECT_EQ(about->at(weft::EncodableValue("userAgent")), weft::EncodableValue(std::string(halden::GetUserAgent())));
  // Needs Quillmere.exe in the same folder as the test executable.
  EXPECT_EQ(FileVersionOf(ExeFolder() + L"\\Quillmere.exe"), QUILLMERE_VERSION_TEXT);
  // A file that does not exist gives the same empty text as one without a version block.
  EXPECT_EQ(FileVersionOf(ExeFolder() + L"\\no-such-file.exe"), "");
}

}  // namespace
