// WeftWindow with the real engine library and a test UI code (testdata/host_test_ui_code.cc) on a virtual
// display: showing on the first frame, plugin registration, the engine's hook, font changes and teardown.
#include "host/weft_window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/weft_windows.h"
#include "engine/window_test_support.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "host/test_window_support.h"
#include "host/testdata/host_test_ui_code.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr Win32Window::Point kOrigin{10, 10};
constexpr Win32Window::Size kSize{640, 400};
constexpr UINT kHookedMessage = WM_APP + 7;
constexpr UINT kPlainMessage = WM_APP + 8;
constexpr intptr_t kHookResult = 1234;

using weft::testing_support::ExeFolder;
using weft::testing_support::PumpUntil;

// What the plugins of a test list see.
struct PluginLog {
  std::vector<std::pair<std::string, WeftDesktopPluginRegistrarRef>> registrations;
  std::vector<HWND> child_at_registration;
  std::vector<bool> visible_at_registration;
  int hook_calls = 0;
  bool hook_takes_font_change = false;
};
PluginLog* plugin_log = nullptr;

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

class TestWeftWindow : public WeftWindow {
 public:
  TestWeftWindow(const weft::WeftProject& project, PluginList plugins, HostTestUiCodeCounts* counts)
      : WeftWindow(project, plugins), counts_(counts) {}

  int shows = 0;
  int frames_at_first_show = -1;

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    return HandleMessage(native_handle(), message, wparam, lparam);
  }

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_SHOWWINDOW && wparam) {
      if (shows++ == 0) frames_at_first_show = counts_->frames;
    }
    return WeftWindow::HandleMessage(window, message, wparam, lparam);
  }

 private:
  HostTestUiCodeCounts* counts_;
};

const char* const kTestPluginNames[] = {"FirstTestPlugin", "SecondTestPlugin", "ThirdTestPlugin"};

TestWeftWindow* registering_window = nullptr;

template <int kIndex>
void RecordRegistration(WeftDesktopPluginRegistrarRef registrar) {
  plugin_log->registrations.emplace_back(kTestPluginNames[kIndex], registrar);
  plugin_log->child_at_registration.push_back(registering_window->child());
  plugin_log->visible_at_registration.push_back(IsWindowVisible(registering_window->native_handle()) != FALSE);
  if (kIndex == 1) WeftDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(registrar, &Hook, nullptr);
}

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
    folder_ = std::wstring(temp) + L"quillmere-host-test-" + std::to_wstring(GetCurrentProcessId());
    data_ = folder_ + L"\\data";
    CreateDirectoryW(folder_.c_str(), nullptr);
    CreateDirectoryW(data_.c_str(), nullptr);
    CreateDirectoryW((data_ + L"\\weft_assets").c_str(), nullptr);
    const std::wstring ui_code = data_ + L"\\app.so";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"\\host_test_ui_code.dll").c_str(), ui_code.c_str(), FALSE));
    // Held for the whole test, so the counts outlive each engine's own load of the file.
    module_ = LoadLibraryW(ui_code.c_str());
    ASSERT_NE(module_, nullptr);
    using GetCounts = HostTestUiCodeCounts* (*)();
    auto get_counts =
        reinterpret_cast<GetCounts>(reinterpret_cast<void*>(GetProcAddress(module_, "HostTestUiCodeGetCounts")));
    ASSERT_NE(get_counts, nullptr);
    counts_ = get_counts();
    *counts_ = HostTestUiCodeCounts{};
    plugin_log = &log_;
    default_messages = &default_messages_;
    Win32Window::SetDefaultProcedureForTesting(&RecordingDefaultProcedure);
  }

  void TearDown() override {
    Win32Window::SetDefaultProcedureForTesting(nullptr);
    DrainMessages();
    default_messages = nullptr;
    plugin_log = nullptr;
    registering_window = nullptr;
    if (module_) FreeLibrary(module_);
    DeleteFileW((data_ + L"\\app.so").c_str());
    RemoveDirectoryW((data_ + L"\\weft_assets").c_str());
    RemoveDirectoryW(data_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  std::unique_ptr<TestWeftWindow> MakeWindow(const std::wstring& project_folder) {
    auto window = std::make_unique<TestWeftWindow>(weft::WeftProject(project_folder),
                                                   PluginList{kTestPlugins, 3}, counts_);
    registering_window = window.get();
    return window;
  }

  // Opens a window on the test UI code and waits until it shows itself.
  std::unique_ptr<TestWeftWindow> OpenShown() {
    auto window = MakeWindow(data_);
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
  EXPECT_GE(window->frames_at_first_show, 1);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(window->native_handle(), &placement);
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));

  // Later frames do not show it again.
  const int frames = counts_->frames;
  window->view_controller()->ForceRedraw();
  ASSERT_TRUE(PumpUntil([&] { return counts_->frames > frames; }));
  DrainMessages();
  EXPECT_EQ(window->shows, 1);
}

TEST_F(WeftWindowTest, RegistersThePluginsInOrderBeforeTheViewIsAttached) {
  auto window = MakeWindow(data_);
  ASSERT_TRUE(window->Open(L"Host test", kOrigin, kSize));
  ASSERT_EQ(log_.registrations.size(), 3u);
  WeftDesktopEngineRef engine = window->view_controller()->engine()->engine();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log_.registrations[i].first, kTestPluginNames[i]);
    EXPECT_NE(log_.registrations[i].second, nullptr);
    EXPECT_EQ(log_.registrations[i].second, WeftDesktopEngineGetPluginRegistrar(engine, kTestPluginNames[i]));
  }
  EXPECT_THAT(log_.child_at_registration, ElementsAre(nullptr, nullptr, nullptr));
  EXPECT_THAT(log_.visible_at_registration, ElementsAre(false, false, false));
}

TEST_F(WeftWindowTest, HookResultShortCircuitsTheBaseHandler) {
  auto window = OpenShown();
  default_messages_.clear();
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
  DrainMessages();
  const int frames = counts_->frames;
  default_messages_.clear();
  EXPECT_EQ(SendMessageW(window->native_handle(), WM_FONTCHANGE, 0, 0), 0);
  EXPECT_THAT(default_messages_, Contains(static_cast<UINT>(WM_FONTCHANGE)));
  // Reloading the fonts redraws.
  EXPECT_TRUE(PumpUntil([&] { return counts_->frames > frames; }));
}

TEST_F(WeftWindowTest, MessagesAfterDestructionDoNotTouchTheReleasedEngine) {
  auto window = OpenShown();
  SendMessageW(window->native_handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window->native_handle(), nullptr);
  EXPECT_EQ(window->view_controller(), nullptr);
  EXPECT_EQ(counts_->shutdowns, 1);

  const int hook_calls = log_.hook_calls;
  RECT suggested = {20, 20, 400, 300};
  for (UINT message : {static_cast<UINT>(WM_FONTCHANGE), static_cast<UINT>(WM_SIZE),
                       static_cast<UINT>(WM_ACTIVATE), kHookedMessage}) {
    EXPECT_EQ(window->Handle(message, 0, 0), 0) << message;
  }
  window->Handle(WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
  DrainMessages();
  EXPECT_EQ(log_.hook_calls, hook_calls);
  EXPECT_EQ(counts_->frames_after_shutdown, 0);
  EXPECT_EQ(counts_->shutdowns, 1);

  window.reset();
  EXPECT_EQ(counts_->shutdowns, 1);
}

TEST_F(WeftWindowTest, MissingUiCodeFailsOpenWithoutRegisteringAnyPlugin) {
  auto window = MakeWindow(folder_ + L"\\no-such-data");
  EXPECT_FALSE(window->Open(L"Host test", kOrigin, kSize));
  EXPECT_TRUE(log_.registrations.empty());
  EXPECT_EQ(window->child(), nullptr);
  EXPECT_FALSE(IsWindowVisible(window->native_handle()));
  // Messages still arrive at the hidden window and find no engine.
  EXPECT_EQ(SendMessageW(window->native_handle(), WM_FONTCHANGE, 0, 0), 0);
  DrainMessages();
  EXPECT_EQ(window->shows, 0);
  EXPECT_EQ(counts_->starts, 0);
}

// The engine only says that it could not make its view; the window says which file it tried and why.
TEST_F(WeftWindowTest, AMissingOrRefusingUiCodeIsNamedWithTheFileTried) {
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
    for (wchar_t ch : c.folder + L"\\app.so") file.push_back(static_cast<char>(ch));
    EXPECT_THAT(said, testing::HasSubstr(c.says)) << said;
    EXPECT_THAT(said, testing::HasSubstr(file + "\n")) << said;
    registering_window = nullptr;
  }
}

}  // namespace
