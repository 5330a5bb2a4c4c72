// Win32Window on a real (virtual) display: DPI scaling, the title bar theme, the child window, focus, DPI
// changes, the quit message and the shared window class.
#include "host/win32_window.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "host/test_window_support.h"

namespace {

using ::testing::ElementsAre;

constexpr wchar_t kClassName[] = L"WEFT_RUNNER_WIN32_WINDOW";
constexpr Win32Window::Point kOrigin{10, 10};
constexpr Win32Window::Size kSize{1280, 720};

bool ClassRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &info) != 0;
}

// The rectangle of `child` in the client coordinates of `parent`.
RECT RectInParent(HWND child, HWND parent) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::vector<LONG> Edges(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// A window whose creation result can be chosen.
class TestWindow : public Win32Window {
 public:
  bool created_result = true;
  int destroyed_calls = 0;

 protected:
  bool OnWindowCreated() override { return created_result; }
  void OnWindowDestroyed() override { ++destroyed_calls; }
};

// A monitor work area of the test's choosing: by default far larger than any scaled window, so only the
// tests that set one see the window kept inside it.
RECT fake_work_area{0, 0, 8000, 6000};
bool FakeWorkArea(HMONITOR, RECT* work_area) {
  *work_area = fake_work_area;
  return true;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_work_area = {0, 0, 8000, 6000};
    Win32Window::SetWorkAreaSourceForTesting(&FakeWorkArea);
  }
  void TearDown() override {
    Win32Window::SetDpiSourceForTesting(nullptr);
    Win32Window::SetWindowAttributeSetterForTesting(nullptr);
    Win32Window::SetWorkAreaSourceForTesting(nullptr);
    DrainMessages();
  }

  FakeDpi dpi_;
  ScratchCurrentUser current_user_;
  RecordedWindowAttributes attributes_;
};

TEST_F(Win32WindowTest, OpensHiddenAndScalesOriginAndSizeWithTruncation) {
  struct Case {
    UINT dpi;
    std::vector<LONG> expected;  // left, top, right, bottom
  };
  // 101 DPI scales (10, 10) and 1280 x 720 to (10.52, 10.52) and 1346.67 x 757.5: cut, not rounded.
  const Case cases[] = {{96, {10, 10, 1290, 730}},
                        {101, {10, 10, 1356, 767}},
                        {120, {12, 12, 1612, 912}},
                        {144, {15, 15, 1935, 1095}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    dpi_.Set(c.dpi);
    TestWindow window;
    ASSERT_TRUE(window.Open(L"Scaled", kOrigin, kSize));
    RECT rect{};
    GetWindowRect(window.native_handle(), &rect);
    EXPECT_EQ(Edges(rect), c.expected);
    EXPECT_FALSE(IsWindowVisible(window.native_handle()));
    // The DPI is that of the monitor nearest to the origin.
    EXPECT_EQ(dpi_.last_monitor(), MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONEAREST));
    EXPECT_EQ(GetWindowLongPtrW(window.native_handle(), GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  }
}

TEST_F(Win32WindowTest, ScaledWindowThatDoesNotFitIsKeptInsideTheWorkArea) {
  struct Case {
    const char* name;
    UINT dpi;
    RECT work_area;
    std::vector<LONG> expected;  // left, top, right, bottom
  };
  const Case cases[] = {
      // 1920 x 1080 at 144 DPI on a 1600 x 900 screen with a 40-pixel task bar.
      {"larger than the screen", 144, {0, 0, 1600, 860}, {0, 0, 1600, 860}},
      {"taller than the screen", 96, {100, 50, 1500, 700}, {100, 50, 1380, 700}},
      // A size that fits keeps its scaled origin, even where that puts an edge past the screen's.
      {"as large as the screen", 120, {0, 0, 1600, 900}, {12, 12, 1612, 912}},
      {"as wide as the screen", 144, {0, 0, 1920, 1200}, {15, 15, 1935, 1095}},
      {"fits beside a task bar", 96, {100, 50, 1500, 900}, {10, 10, 1290, 730}},
      {"fits", 96, {0, 0, 1600, 900}, {10, 10, 1290, 730}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dpi_.Set(c.dpi);
    fake_work_area = c.work_area;
    TestWindow window;
    ASSERT_TRUE(window.Open(L"Kept inside", kOrigin, kSize));
    RECT rect{};
    GetWindowRect(window.native_handle(), &rect);
    EXPECT_EQ(Edges(rect), c.expected);
  }
}

TEST_F(Win32WindowTest, MinimumClientSizeScalesWithTheDpiAndWinsOverASmallWorkArea) {
  for (const UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    dpi_.Set(dpi);
    TestWindow window;
    window.SetMinimumClientSize({640, 480});
    ASSERT_TRUE(window.Open(L"Minimum", kOrigin, kSize));
    MINMAXINFO info{};
    EXPECT_EQ(SendMessageW(window.native_handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    // A window of the minimum size has exactly the scaled client area.
    SetWindowPos(window.native_handle(), nullptr, 0, 0, info.ptMinTrackSize.x, info.ptMinTrackSize.y,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(Edges(window.ClientRect()), (std::vector<LONG>{0, 0, 640 * LONG(dpi) / 96, 480 * LONG(dpi) / 96}));
  }
  // A screen smaller than the minimum: the layout's minimum is kept, from the work area's corner.
  dpi_.Set(96);
  fake_work_area = {0, 0, 600, 400};
  TestWindow small;
  small.SetMinimumClientSize({640, 480});
  ASSERT_TRUE(small.Open(L"Small screen", kOrigin, kSize));
  RECT rect{};
  GetWindowRect(small.native_handle(), &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_GE(Edges(small.ClientRect())[2], 640);
  EXPECT_GE(Edges(small.ClientRect())[3], 480);

  // Without a minimum the default handling answers.
  TestWindow plain;
  ASSERT_TRUE(plain.Open(L"No minimum", kOrigin, kSize));
  MINMAXINFO untouched{};
  SendMessageW(plain.native_handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&untouched));
  EXPECT_EQ(untouched.ptMinTrackSize.x, 0);
}

TEST_F(Win32WindowTest, TitleBarFollowsTheAppThemeSetting) {
  struct Case {
    const char* name;
    void (*set)(ScratchCurrentUser&);
    std::vector<BOOL> dark_mode_calls;
  };
  const Case cases[] = {
      {"dark", [](ScratchCurrentUser& user) { user.SetLightTheme(0); }, {TRUE}},
      {"light", [](ScratchCurrentUser& user) { user.SetLightTheme(1); }, {FALSE}},
      {"missing", [](ScratchCurrentUser& user) { user.RemoveLightTheme(); }, {}},
      {"not a DWORD", [](ScratchCurrentUser& user) { user.SetLightThemeText(L"0"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(current_user_);
    attributes_.Clear();
    TestWindow window;
    ASSERT_TRUE(window.Open(L"Theme", kOrigin, kSize));
    EXPECT_EQ(attributes_.DarkModeValues(window.native_handle()), c.dark_mode_calls);
    EXPECT_EQ(attributes_.OtherCalls(), 0);
  }
}

TEST_F(Win32WindowTest, ThemeChangeIsPickedUpOnColorizationChange) {
  current_user_.SetLightTheme(1);
  TestWindow window;
  ASSERT_TRUE(window.Open(L"Theme", kOrigin, kSize));
  current_user_.SetLightTheme(0);
  EXPECT_EQ(SendMessageW(window.native_handle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
  current_user_.SetLightTheme(1);
  SendMessageW(window.native_handle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  EXPECT_THAT(attributes_.DarkModeValues(window.native_handle()), ElementsAre(FALSE, TRUE, FALSE));
}

TEST_F(Win32WindowTest, ChildCoversTheClientAreaAndTakesTheFocus) {
  TestWindow window;
  ASSERT_TRUE(window.Open(L"Child", kOrigin, kSize));
  window.Show();
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 3, 4, 50, 60, window.native_handle(),
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(child, nullptr);

  window.AttachChild(child);
  EXPECT_EQ(Edges(RectInParent(child, window.native_handle())), Edges(window.ClientRect()));
  EXPECT_EQ(GetFocus(), child);

  // A resize (WM_SIZE) keeps it covering the new client area.
  SetWindowPos(window.native_handle(), nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT client = window.ClientRect();
  EXPECT_LT(client.right, 900);
  EXPECT_EQ(Edges(RectInParent(child, window.native_handle())), Edges(client));

  // Activation gives the keyboard focus back to the child.
  SetFocus(window.native_handle());
  ASSERT_EQ(GetFocus(), window.native_handle());
  EXPECT_EQ(SendMessageW(window.native_handle(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(GetFocus(), child);
}

TEST_F(Win32WindowTest, DpiChangeAppliesExactlyTheSuggestedRectangle) {
  TestWindow window;
  ASSERT_TRUE(window.Open(L"Dpi", kOrigin, kSize));
  RECT suggested = {137, 91, 137 + 1003, 91 + 611};
  EXPECT_EQ(SendMessageW(window.native_handle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                         reinterpret_cast<LPARAM>(&suggested)),
            0);
  RECT rect{};
  GetWindowRect(window.native_handle(), &rect);
  EXPECT_EQ(Edges(rect), Edges(suggested));
}

TEST_F(Win32WindowTest, ClosingPostsTheQuitMessageOnlyWhenAsked) {
  for (const bool quit_when_closed : {true, false}) {
    SCOPED_TRACE(quit_when_closed);
    DrainMessages();
    TestWindow window;
    ASSERT_TRUE(window.Open(L"Close", kOrigin, kSize));
    window.SetQuitWhenClosed(quit_when_closed);
    // What a click on the close box does: the default WM_CLOSE handling destroys the window.
    SendMessageW(window.native_handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.native_handle(), nullptr);
    EXPECT_GE(window.destroyed_calls, 1);
    const DrainResult drained = DrainMessages();
    EXPECT_EQ(drained.quit, quit_when_closed);
    if (drained.quit) {
      EXPECT_EQ(drained.quit_code, 0u);
    }
  }
}

TEST_F(Win32WindowTest, WindowObjectsShareOneClassRegistration) {
  auto first = std::make_unique<TestWindow>();
  auto second = std::make_unique<TestWindow>();
  ASSERT_TRUE(first->Open(L"First", kOrigin, kSize));
  ASSERT_TRUE(second->Open(L"Second", kOrigin, kSize));
  EXPECT_EQ(GetClassLongPtrW(first->native_handle(), GCW_ATOM), GetClassLongPtrW(second->native_handle(), GCW_ATOM));

  // A destroyed native window or window object leaves the class to the other object.
  first->DestroyNativeWindow();
  EXPECT_TRUE(ClassRegistered());
  first.reset();
  EXPECT_TRUE(ClassRegistered());
  HWND second_window = second->native_handle();
  EXPECT_TRUE(IsWindow(second_window));
  EXPECT_EQ(SendMessageW(second_window, WM_SIZE, 0, 0), 0);

  // The last object takes the class with it; the next window registers it again.
  second.reset();
  EXPECT_FALSE(IsWindow(second_window));
  EXPECT_FALSE(ClassRegistered());
  TestWindow third;
  EXPECT_TRUE(third.Open(L"Third", kOrigin, kSize));
  EXPECT_TRUE(ClassRegistered());
}

TEST_F(Win32WindowTest, OpenReplacesAnEarlierWindowAndReportsCreationFailure) {
  TestWindow window;
  ASSERT_TRUE(window.Open(L"Once", kOrigin, kSize));
  HWND earlier = window.native_handle();
  ASSERT_TRUE(window.Open(L"Twice", kOrigin, kSize));
  EXPECT_FALSE(IsWindow(earlier));
  EXPECT_TRUE(IsWindow(window.native_handle()));

  // A failed OnWindowCreated fails Open; the native window stays until the object goes.
  window.created_result = false;
  EXPECT_FALSE(window.Open(L"Refused", kOrigin, kSize));
  HWND refused = window.native_handle();
  EXPECT_TRUE(IsWindow(refused));
  EXPECT_EQ(window.Show(), false);  // was hidden
  EXPECT_EQ(window.Show(), true);   // now visible
}

}  // namespace
