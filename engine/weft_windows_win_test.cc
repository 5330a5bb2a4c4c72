// The engine library with real windows and real UI code (engine/test_ui_code), driven by a small host window.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/plugin_registrar.h"
#include "engine/weft_view_controller.h"
#include "engine/window_test_support.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/windows_headers.h"

namespace weft {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::HasSubstr;
using testing_support::ExeFolder;
using testing_support::PumpBriefly;
using testing_support::PumpUntil;
using testing_support::TestHostWindow;

// The test keeps its own reference, so the record survives the engine unloading the UI code.
HMODULE UiModule() {
  // Loaded once for the whole test process, from the same path that Start gives the engine.
  // Windows maps a library once per process, so the exports looked up here read the record that
  // the engine's instance writes.
  static HMODULE module = LoadLibraryW((ExeFolder() + L"\\engine_test_ui_code\\app.so").c_str());
  return module;
}

std::string UiLog() {
  HMODULE module = UiModule();
  if (module == nullptr) return "";
  auto log = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "TestUiCodeLog")));
  // A missing library or export gives an empty log: checks for a text then fail, but checks for
  // its absence pass, so the latter need a positive check beside them.
  return log == nullptr ? "" : log();
}

void ClearUiLog() {
  HMODULE module = UiModule();
  if (module == nullptr) return;
  auto clear = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "TestUiCodeClearLog")));
  if (clear != nullptr) clear();
}

// Notes in its destructor whether the UI code had already logged its shutdown, which gives a test
// both the order of plugin destruction and its place in the engine's shutdown.
class RecordingPlugin : public Plugin {
 public:
  RecordingPlugin(std::vector<std::string>* log, std::string name, BinaryMessenger* messenger)
      : log_(log), name_(std::move(name)), messenger_(messenger) {}
  ~RecordingPlugin() override {
    const bool ui_gone = UiLog().find("shutdown") != std::string::npos;
    messenger_->Send("test.ui", nullptr, 0);  // the messenger still works while plugins go
    log_->push_back(name_ + (ui_gone ? " after ui shutdown" : " before ui shutdown"));
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  // Not owned. It has to be valid in the destructor, which holds because the engine destroys
  // registrars before the messenger.
  BinaryMessenger* messenger_;
};

class WeftWindowsTest : public testing::Test {
 protected:
  // The module stays loaded between tests, so its log would otherwise carry over, and an old
  // "shutdown" line would mislead RecordingPlugin.
  void SetUp() override { ClearUiLog(); }

  std::unique_ptr<WeftViewController> Start(std::vector<std::string> arguments, int width = 320, int height = 200) {
    WeftProject project(ExeFolder() + L"\\engine_test_ui_code");
    project.set_ui_entrypoint_arguments(std::move(arguments));
    auto controller = std::make_unique<WeftViewController>(width, height, project);
    // The host window gets a plain pointer for passing on its messages; the caller owns the
    // controller.
    host_.controller = controller.get();
    return controller;
  }

  // Needs a controller whose creation succeeded, as engine() is null otherwise; the tests assert
  // on view() first.
  PluginRegistrarWindows* Registrar(WeftViewController* controller, const std::string& name) {
    return PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(
        controller->engine()->GetRegistrarForPlugin(name));
  }

  bool LogHas(const std::string& text) { return UiLog().find(text) != std::string::npos; }

  // Runs one command of the test UI code's "test.do" channel and returns its answer.
  std::string Do(WeftViewController* controller, const std::string& command) {
    std::string answer;
    bool answered = false;
    Registrar(controller, "Driver")
        ->messenger()
        ->Send("test.do", reinterpret_cast<const uint8_t*>(command.data()), command.size(),
               [&](const uint8_t* reply, size_t size) {
                 answer.assign(reinterpret_cast<const char*>(reply), size);
                 answered = true;
               });
    EXPECT_TRUE(PumpUntil([&] { return answered; })) << command;
    return answer;
  }

  TestHostWindow host_;
};

TEST_F(WeftWindowsTest, RunsTheUiCodeAndCallsTheNextFrameCallbackOnceAfterTheFirstFrame) {
  // The second argument is three characters in five UTF-8 bytes. Finding the same bytes in the log
  // shows that no code-page conversion took place.
  auto controller = Start({"--echo", "\xC3\xA9t\xC3\xA9"});
  ASSERT_NE(controller->view(), nullptr);
  ASSERT_NE(controller->engine(), nullptr);
  HWND view = controller->view()->GetNativeWindow();
  ASSERT_TRUE(IsWindow(view));
  EXPECT_TRUE(GetWindowLongW(view, GWL_STYLE) & WS_CHILD);
  EXPECT_THAT(UiLog(), HasSubstr("start --echo \xC3\xA9t\xC3\xA9 assets="));
  EXPECT_THAT(UiLog(), HasSubstr("engine_test_ui_code\\weft_assets"));

  // The UI code's message at start waits for the loop, so a handler installed now still gets it.
  int echo_calls = 0;
  Registrar(controller.get(), "Echo")->messenger()->SetMessageHandler(
      "test.echo", [&](const uint8_t* message, size_t size, BinaryReply reply) {
        ++echo_calls;
        Bytes answer(message, message + size);
        // The added byte proves that the reply came from this handler: 01 02 03 goes in and 01 02
        // 03 09 comes back.
        answer.push_back(9);
        reply(answer.data(), answer.size());
      });
  int next_frames = 0;
  controller->engine()->SetNextFrameCallback([&] { ++next_frames; });
  // Nothing has pumped messages yet, so no frame can have been drawn and the callback above is set
  // in time for the first one.
  EXPECT_FALSE(LogHas("frame 1"));

  // Waits for both the frame and the reply, so the test does not depend on which the loop delivers
  // first.
  ASSERT_TRUE(PumpUntil([&] { return next_frames > 0 && LogHas("echo reply"); }));
  EXPECT_EQ(echo_calls, 1);
  EXPECT_THAT(UiLog(), HasSubstr("echo sent\n"));
  EXPECT_THAT(UiLog(), HasSubstr("echo reply 01020309 from loop"));
  EXPECT_THAT(UiLog(), HasSubstr("frame 1 320x200 text"));

  controller->ForceRedraw();
  controller->ForceRedraw();  // one frame for requests made before it is drawn
  ASSERT_TRUE(PumpUntil([&] { return LogHas("frame 2"); }));
  // An unwanted third frame could only show up from the loop, so it gets some time to appear
  // before its absence is checked.
  PumpBriefly();
  EXPECT_FALSE(LogHas("frame 3"));
  // Still 1 after a second frame: the callback was dropped after its first call.
  EXPECT_EQ(next_frames, 1);

  // With the earlier frames erased, the next "frame" line can only come from the font reload.
  ClearUiLog();
  controller->engine()->ReloadSystemFonts();
  ASSERT_TRUE(PumpUntil([&] { return LogHas("frame"); }));
  EXPECT_THAT(UiLog(), HasSubstr("320x200 text"));
}

TEST_F(WeftWindowsTest, NativeMessagesReachTheUiCodeFromTheLoopWithOneReplyEach) {
  auto controller = Start({});
  ASSERT_NE(controller->view(), nullptr);
  BinaryMessenger* messenger = Registrar(controller.get(), "Sender")->messenger();
  std::vector<Bytes> replies;
  const uint8_t message[] = {5};
  // The range constructor also copes with an empty reply, where the pointer may be null and the
  // size is 0.
  messenger->Send("test.ui", message, 1, [&](const uint8_t* reply, size_t size) {
    replies.emplace_back(reply, reply + size);
  });
  messenger->Send("nobody.listens", message, 1, [&](const uint8_t* reply, size_t size) {
    replies.emplace_back(reply, reply + size);
  });
  // Sending only posts the message, so neither side has seen anything until the loop runs.
  EXPECT_TRUE(replies.empty());
  EXPECT_FALSE(LogHas("ui got"));
  ASSERT_TRUE(PumpUntil([&] { return replies.size() == 2; }));
  // Pumps on after the second reply so that a surplus third one would be caught by the exact match
  // below.
  PumpBriefly();
  // The UI code answers 05 with 05 EE, and the channel without a handler gives the empty reply.
  // The order of arrival is left open.
  EXPECT_THAT(replies, testing::UnorderedElementsAre(Bytes{5, 0xEE}, Bytes{}));
  EXPECT_THAT(UiLog(), HasSubstr("ui got test.ui 05"));
}

TEST_F(WeftWindowsTest, HookResultShortCircuitsAndOtherMessagesReachTheWindow) {
  auto controller = Start({});
  ASSERT_NE(controller->view(), nullptr);
  WeftDesktopPluginRegistrarRef registrar = controller->engine()->GetRegistrarForPlugin("Hook");
  WeftDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      registrar,
      [](HWND, uint32_t message, uintptr_t, intptr_t, void*, intptr_t* result) {
        if (message != WM_USER + 7) return false;
        *result = 42;
        return true;
      },
      nullptr);
  // SendMessageW runs the window procedure before it returns, so the hook's 42 comes straight back
  // without pumping.
  EXPECT_EQ(SendMessageW(host_.window(), WM_USER + 7, 0, 0), 42);
  SendMessageW(host_.window(), WM_USER + 8, 0, 0);
  // Only the message that the hook declined is recorded; the handled one never got to the window's
  // own handling.
  EXPECT_THAT(host_.base_messages, testing::ElementsAre(WM_USER + 8));
}

TEST_F(WeftWindowsTest, InputResizeDpiAndCloseReachTheUiCode) {
  auto controller = Start({});
  ASSERT_NE(controller->view(), nullptr);
  HWND view = controller->view()->GetNativeWindow();
  SetParent(view, host_.window());
  MoveWindow(view, 0, 0, 200, 100, TRUE);
  ASSERT_TRUE(PumpUntil([&] { return LogHas("frame") && LogHas("200x100"); }));
  EXPECT_THAT(UiLog(), HasSubstr("resize 200x100"));

  SetFocus(view);  // focus moves before the record starts, so a click does not add a focus event
  ClearUiLog();
  SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
  SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
  SendMessageW(view, WM_KEYDOWN, 'Q', 0);
  SendMessageW(view, WM_CHAR, 0xD83D, 0);  // a surrogate pair arrives as one character
  SendMessageW(view, WM_CHAR, 0xDE00, 0);
  SendMessageW(view, WM_CHAR, L'q', 0);
  RECT suggested{0, 0, 600, 450};
  SendMessageW(host_.window(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_THAT(UiLog(), HasSubstr("down 0 clicks 1\nup 0\ninput 5\nchar 128512\nchar 113\ninput 11\n"));

  // The UI code asks its top-level window to close; the request arrives from the loop.
  Registrar(controller.get(), "Closer")->messenger()->Send("test.close", nullptr, 0);
  ASSERT_TRUE(PumpUntil([&] { return host_.close_requests == 1; }));
}

TEST_F(WeftWindowsTest, AnotherThreadMaySendAndRequestFramesButNotCallTheOtherServices) {
  testing::internal::CaptureStdout();
  auto controller = Start({"--thread"});
  const std::string refusals = testing::internal::GetCapturedStdout();
  ASSERT_NE(controller->view(), nullptr);
  EXPECT_THAT(UiLog(), HasSubstr("thread measured 0\nthread done\n"));
  EXPECT_THAT(refusals, HasSubstr("set_message_handler was called from another thread"));
  EXPECT_THAT(refusals, HasSubstr("measure_text was called from another thread"));
  EXPECT_THAT(UiLog(), HasSubstr("thread timer 0 clipboard -1\n"));
  EXPECT_THAT(refusals, HasSubstr("start_timer was called from another thread"));
  EXPECT_THAT(refusals, HasSubstr("get_clipboard_text was called from another thread"));

  BinaryMessenger* messenger = Registrar(controller.get(), "Echo")->messenger();
  messenger->SetMessageHandler("test.echo", [&](const uint8_t* message, size_t size, BinaryReply reply) {
    Bytes answer(message, message + size);
    answer.push_back(9);
    reply(answer.data(), answer.size());
  });
  std::vector<Bytes> replies;
  const uint8_t five[] = {5};
  messenger->Send("test.thread", five, 1, [&](const uint8_t* reply, size_t size) {
    replies.emplace_back(reply, reply + size);
  });
  // The thread's message and frame came from the loop, on the main thread; its handler was never set.
  ASSERT_TRUE(PumpUntil([&] { return LogHas("echo reply") && LogHas("frame 1") && replies.size() == 1; }));
  EXPECT_THAT(UiLog(), HasSubstr("echo reply 0709 from loop\n"));
  EXPECT_THAT(replies, testing::ElementsAre(Bytes{}));
}

// The mouse lines of the record, in order.
std::string MouseLines(const std::string& log) {
  std::string lines;
  size_t start = 0;
  while (start < log.size()) {
    const size_t end = log.find('\n', start);
    const std::string line = log.substr(start, end - start);
    if (line.rfind("down ", 0) == 0 || line.rfind("up ", 0) == 0) lines += line + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST_F(WeftWindowsTest, TwoQuickClicksArriveAsDownUpDownUpTheSecondPressCountingTwo) {
  auto controller = Start({});
  ASSERT_NE(controller->view(), nullptr);
  HWND view = controller->view()->GetNativeWindow();
  SetParent(view, host_.window());
  MoveWindow(view, 0, 0, 200, 100, TRUE);
  ShowWindow(host_.window(), SW_SHOWNORMAL);
  SetForegroundWindow(host_.window());
  SetFocus(view);
  ASSERT_TRUE(PumpUntil([&] { return LogHas("200x100"); }));
  POINT center{100, 50};
  ClientToScreen(view, &center);
  SetCursorPos(center.x, center.y);
  PumpBriefly();
  ClearUiLog();

  // Real input, so the system itself turns the second press into a double click.
  INPUT clicks[4] = {};
  const DWORD flags[4] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 4; ++i) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = flags[i];
  }
  ASSERT_EQ(SendInput(4, clicks, sizeof(INPUT)), 4u);
  ASSERT_TRUE(PumpUntil(
      [&] {
        const std::string lines = MouseLines(UiLog());
        return std::count(lines.begin(), lines.end(), '\n') >= 4;
      },
      10000))
      << UiLog();
  EXPECT_EQ(MouseLines(UiLog()), "down 0 clicks 1\nup 0\ndown 0 clicks 2\nup 0\n");

  // Every button's double-click message is its second press.
  ClearUiLog();
  SendMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 20));
  SendMessageW(view, WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(10, 20));
  SendMessageW(view, WM_MBUTTONDBLCLK, MK_MBUTTON, MAKELPARAM(10, 20));
  SendMessageW(view, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 20));
  EXPECT_EQ(MouseLines(UiLog()), "down 0 clicks 2\ndown 1 clicks 2\ndown 2 clicks 2\ndown 1 clicks 1\n");
}

TEST_F(WeftWindowsTest, ShutdownStopsTheUiCodeThenDestroysPluginsLastFirstAndDropsLateReplies) {
  std::vector<std::string> destroyed;
  BinaryReply kept;
  {
    auto controller = Start({"--echo"});
    ASSERT_NE(controller->view(), nullptr);
    PluginRegistrarWindows* first = Registrar(controller.get(), "First");
    PluginRegistrarWindows* second = Registrar(controller.get(), "Second");
    first->AddPlugin(std::make_unique<RecordingPlugin>(&destroyed, "first", first->messenger()));
    second->AddPlugin(std::make_unique<RecordingPlugin>(&destroyed, "second", second->messenger()));
    first->messenger()->SetMessageHandler("test.echo",
                                          [&](const uint8_t*, size_t, BinaryReply reply) { kept = reply; });
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(kept); }));
    host_.controller = nullptr;
  }
  EXPECT_THAT(destroyed, testing::ElementsAre("second after ui shutdown", "first after ui shutdown"));
  // The unanswered send heard that no reply will come, before shutdown, which was the last call.
  EXPECT_THAT(UiLog(), testing::EndsWith("\necho no reply\nshutdown\n"));
  const uint8_t late[] = {1};
  kept(late, 1);  // the engine has gone: dropped
  PumpBriefly();
  EXPECT_FALSE(LogHas("echo reply"));
}

TEST_F(WeftWindowsTest, ViewCreationFailsForMissingRefusingOrEntrylessUiCode) {
  struct Case {
    const wchar_t* folder;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {L"\\no_such_project", {}},
      {L"\\engine_no_entry", {}},
      {L"\\engine_test_ui_code", {"--refuse"}},
  };
  for (const Case& test_case : cases) {
    WeftProject project(ExeFolder() + test_case.folder);
    project.set_ui_entrypoint_arguments(test_case.arguments);
    testing::internal::CaptureStderr();
    WeftViewController controller(100, 100, project);
    // The exact match also shows that nothing else was written to standard error during creation.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create view controller.\n");
    EXPECT_EQ(controller.engine(), nullptr);
    EXPECT_EQ(controller.view(), nullptr);
  }
  // Shows that the last case got as far as the entry, so it failed by refusing and not by failing
  // to load.
  EXPECT_THAT(UiLog(), HasSubstr("start --refuse"));

  WeftEngine engine(WeftProject(L"data"));
  engine.ForgetEngine();
  testing::internal::CaptureStderr();
  // With a null engine the wrapper answers by itself and does not call into the library.
  EXPECT_EQ(engine.GetRegistrarForPlugin("Any"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
}

// The clipboard as other programs see it: the test reads and writes it through Win32 directly.
std::wstring ClipboardAsSeenByWin32() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return L"<not opened>";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = wide;
      GlobalUnlock(data);
    }
  } else {
    text = L"<no text>";
  }
  CloseClipboard();
  return text;
}

bool PutOnClipboard(const wchar_t* text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  bool done = true;
  if (text != nullptr) {
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text, bytes);
    GlobalUnlock(memory);
    done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  }
  CloseClipboard();
  return done;
}

TEST_F(WeftWindowsTest, ClipboardTextRoundTripsAsUnicodeThroughTheSystemClipboard) {
  auto controller = Start({});
  ASSERT_NE(controller->view(), nullptr);
  // UTF-8 in, UTF-16 on the clipboard: an accent and a character outside the BMP (a surrogate pair).
  EXPECT_EQ(Do(controller.get(), "clip-set:key \xC3\xA9 \xF0\x9F\x98\x80 end"), "ok");
  EXPECT_EQ(ClipboardAsSeenByWin32(), L"key \u00e9 \U0001F600 end");
  EXPECT_EQ(Do(controller.get(), "clip-get"), "15:key \xC3\xA9 \xF0\x9F\x98\x80 end");

  ASSERT_TRUE(PutOnClipboard(L"AIza\u00fcber"));
  EXPECT_EQ(Do(controller.get(), "clip-get"), "9:AIza\xC3\xBC" "ber");
  // A short buffer gets the first bytes and the whole size; nothing is written past it.
  EXPECT_EQ(Do(controller.get(), "clip-get-prefix:3"), "9:AIz##");
  EXPECT_EQ(Do(controller.get(), "clip-set:"), "ok");
  EXPECT_EQ(Do(controller.get(), "clip-get"), "0:");
  ASSERT_TRUE(PutOnClipboard(nullptr));
  EXPECT_EQ(Do(controller.get(), "clip-get"), "-1");
  EXPECT_FALSE(LogHas("REENTERED"));
}

TEST_F(WeftWindowsTest, CursorShapeIsShownOverTheClientAreaOnly) {
  auto controller = Start({});
  ASSERT_NE(controller->view(), nullptr);
  HWND view = controller->view()->GetNativeWindow();
  const auto set_cursor_over = [&](WORD hit) {
    SetCursor(nullptr);
    const LRESULT handled = SendMessageW(view, WM_SETCURSOR, reinterpret_cast<WPARAM>(view), MAKELPARAM(hit, WM_MOUSEMOVE));
    return std::make_pair(handled, GetCursor());
  };
  EXPECT_EQ(set_cursor_over(HTCLIENT), std::make_pair(LRESULT{TRUE}, LoadCursorW(nullptr, IDC_ARROW)));
  Do(controller.get(), "cursor:1");
  EXPECT_EQ(set_cursor_over(HTCLIENT), std::make_pair(LRESULT{TRUE}, LoadCursorW(nullptr, IDC_IBEAM)));
  Do(controller.get(), "cursor:2");
  EXPECT_EQ(set_cursor_over(HTCLIENT), std::make_pair(LRESULT{TRUE}, LoadCursorW(nullptr, IDC_HAND)));
  Do(controller.get(), "cursor:99");  // unknown shapes show the arrow
  EXPECT_EQ(set_cursor_over(HTCLIENT), std::make_pair(LRESULT{TRUE}, LoadCursorW(nullptr, IDC_ARROW)));
  Do(controller.get(), "cursor:1");
  EXPECT_FALSE(set_cursor_over(HTBORDER).second == LoadCursorW(nullptr, IDC_IBEAM));
}

TEST_F(WeftWindowsTest, CaretBlinkTimeFollowsTheSystemAndIsZeroWhenTheCaretMustNotBlink) {
  auto controller = Start({});
  ASSERT_NE(controller->view(), nullptr);
  const UINT saved = GetCaretBlinkTime();
  ASSERT_TRUE(SetCaretBlinkTime(250));
  EXPECT_EQ(Do(controller.get(), "caret"), "250");
  if (SetCaretBlinkTime(INFINITE) && GetCaretBlinkTime() == INFINITE) {
    EXPECT_EQ(Do(controller.get(), "caret"), "0");
  }
  SetCaretBlinkTime(saved);
}

TEST_F(WeftWindowsTest, TimersFireOnceFromTheLoopAndCancelledOnesNever) {
  auto controller = Start({});
  ASSERT_NE(controller->view(), nullptr);
  const auto started = std::chrono::steady_clock::now();
  // Ids "1 2": never 0, one each; the cancelled timer's second cancel, id 0 and a null callback are refused.
  EXPECT_EQ(Do(controller.get(), "timers"), "1 2 cancel=100 null=0");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("timer kept fired"); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
  EXPECT_EQ(Do(controller.get(), "timer:later:20"), "3");  // ids are not reused
  ASSERT_TRUE(PumpUntil([&] { return LogHas("timer later fired"); }));
  PumpBriefly();
  EXPECT_FALSE(LogHas("timer cancelled fired"));
}

TEST_F(WeftWindowsTest, NoTimerFiresAfterShutdown) {
  {
    auto controller = Start({});
    ASSERT_NE(controller->view(), nullptr);
    Do(controller.get(), "timer:late:30");
    host_.controller = nullptr;
  }
  Sleep(60);
  PumpBriefly();
  EXPECT_THAT(UiLog(), testing::EndsWith("shutdown\n"));
  EXPECT_FALSE(LogHas("timer late fired"));
}

TEST_F(WeftWindowsTest, WorkArrivingInsideACallIntoTheUiCodeWaitsUntilItReturns) {
  auto controller = Start({});
  ASSERT_NE(controller->view(), nullptr);
  HWND view = controller->view()->GetNativeWindow();
  SetFocus(view);
  ASSERT_TRUE(PumpUntil([&] { return LogHas("frame 1"); }));
  ClearUiLog();
  // The key makes the UI code run a loop of its own, start a timer due at once and take the focus away.
  SendMessageW(view, WM_KEYDOWN, 'M', 0);
  ASSERT_TRUE(PumpUntil([&] { return LogHas("timer modal fired"); }));
  EXPECT_THAT(UiLog(), HasSubstr("input 5\nmodal begin\nmodal end\ninput 9\n"));
  EXPECT_FALSE(LogHas("REENTERED"));

  // A refused send is answered from the loop, with the no-reply mark.
  Do(controller.get(), "refused-send");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("refused send"); }));
  EXPECT_THAT(UiLog(), HasSubstr("refused send no reply from loop"));
}

TEST_F(WeftWindowsTest, FramesKeepTheirPixelsAndMayAskForTheNextFrameWhileDrawing) {
  auto controller = Start({"--first", "second"});
  ASSERT_NE(controller->view(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return LogHas("frame 1"); }));
  Do(controller.get(), "frames:3");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("frame 4"); }));
  PumpBriefly();
  EXPECT_FALSE(LogHas("frame 5"));
  EXPECT_THAT(UiLog(), HasSubstr("frame 2 320x200 text kept clip in=1 out=0 full width"));
  EXPECT_THAT(UiLog(), HasSubstr("frame 4 320x200 text kept"));
  EXPECT_FALSE(LogHas("REENTERED"));
  // The arguments are still readable through the pointers the entry got.
  EXPECT_EQ(Do(controller.get(), "args"), "--first;second;");

  // A new size starts from a cleared frame.
  HWND view = controller->view()->GetNativeWindow();
  SetParent(view, host_.window());
  MoveWindow(view, 0, 0, 240, 120, TRUE);
  ASSERT_TRUE(PumpUntil([&] { return LogHas("frame 5"); }));
  EXPECT_THAT(UiLog(), HasSubstr("frame 5 240x120 text clip in=1 out=0"));
}

}  // namespace
}  // namespace weft
