// data\app.so in the real engine: a window, the engine library, the core plugin and a message loop.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_options.h"
#include "app/app_registry.h"
#include "core_plugin/halden_core_plugin.h"
#include "engine/weft_view_controller.h"
#include "engine/window_test_support.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/windows_headers.h"
#include "values/test_app_data_dir.h"

namespace quillmere_ui {
namespace {

using testing::HasSubstr;
using testing::Not;
using weft::testing_support::ExeFolder;
using weft::testing_support::PumpUntil;
using weft::testing_support::TestHostWindow;

// The view's pixels as 0x00RRGGBB, row by row.
std::vector<uint32_t> ReadPixels(HWND view, int width, int height) {
  // Stays empty when the bitmap cannot be made or the copy fails, which the caller notices by
  // comparing the size with width * height.
  std::vector<uint32_t> pixels;
  HDC view_dc = GetDC(view);
  HDC memory_dc = CreateCompatibleDC(view_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first, so pixel (x, y) is found at y * width + x.
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  // At 32 bits per pixel the rows need no padding, so the data can be read as one run of uint32_t.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr && bits != nullptr) {
    HGDIOBJ old = SelectObject(memory_dc, bitmap);
    if (BitBlt(memory_dc, 0, 0, width, height, view_dc, 0, 0, SRCCOPY)) {
      const auto* data = static_cast<const uint32_t*>(bits);
      // BI_RGB leaves the top byte of a pixel unused, so it is cleared before colours are
      // compared.
      for (int i = 0; i < width * height; ++i) pixels.push_back(data[i] & 0x00FFFFFF);
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory_dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory_dc);
  ReleaseDC(view, view_dc);
  return pixels;
}

TEST(QuillmereUiWindowTest, AppSoCreatesTheAppReportsOnStandardOutputDrawsAndClosesTheWindow) {
  halden::ScopedTestAppDataDir temp("quillmere_ui_window", "data");
  ASSERT_TRUE(temp.ok());
  const std::filesystem::path config = temp.root() / "config";
  ASSERT_TRUE(std::filesystem::create_directories(config));
  halden::SetConfigDirectory(config.u8string().c_str());

  TestHostWindow host;
  weft::WeftProject project(ExeFolder() + L"\\data");
  project.set_ui_entrypoint_arguments({"--app", "windowed", "--app-id", "1:100:desktop:abc", "--api-key",
                                       "AIzaWindowSecret77", "--project-id", "proj", "--close-after-first-frame"});
  constexpr int kWidth = 640;
  constexpr int kHeight = 400;
  // Capturing starts before the controller exists because the UI code may write as soon as it
  // starts.
  testing::internal::CaptureStdout();
  auto controller = std::make_unique<weft::WeftViewController>(kWidth, kHeight, project);
  bool closed = false;
  std::vector<uint32_t> pixels;
  // A null view is only skipped here and asserted after the capture has ended; an ASSERT at this
  // point would return with standard output still captured.
  if (controller->view() != nullptr) {
    HWND view = controller->view()->GetNativeWindow();
    SetParent(view, host.window());
    MoveWindow(view, 0, 0, kWidth, kHeight, TRUE);
    ShowWindow(host.window(), SW_SHOWNOACTIVATE);
    // As the application's window does: the core plugin is registered after the view has started.
    HaldenCorePluginCApiRegisterWithRegistrar(controller->engine()->GetRegistrarForPlugin("HaldenCorePlugin"));
    host.controller = controller.get();
    // The UI code runs on this thread, so replies and frames only make progress while messages are
    // pumped. False means that no close request came.
    closed = PumpUntil([&] { return host.close_requests > 0; });
    // Read after the close request, when the last frame is drawn, and while the view still exists.
    pixels = ReadPixels(view, kWidth, kHeight);
  }
  const std::string output = testing::internal::GetCapturedStdout();
  ASSERT_NE(controller->view(), nullptr) << "data\\app.so did not start";
  EXPECT_TRUE(closed) << output;
  EXPECT_EQ(host.close_requests, 1);
  EXPECT_THAT(output, HasSubstr("initializeApp windowed: ok app_id=1:100:desktop:abc project_id=proj "
                                "api_key=AIza********\n"));
  EXPECT_THAT(output, HasSubstr("initializeCore: ok apps=1\n"));
  EXPECT_THAT(output, Not(HasSubstr("WindowSecret")));
  EXPECT_NE(halden::App::Find("windowed"), nullptr);

  // The frame was drawn: the title bar's colour in its corner, white title text within it, and more colours.
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
  // The pixel at x = 2, y = 2 has index 2 * 640 + 2 = 1282. Its colour is the screen's title bar
  // colour without the alpha byte.
  EXPECT_EQ(pixels[2 * kWidth + 2], 0x233044u);
  int white_in_title = 0;
  // At 96 dpi the title bar is 48 pixels high; at a higher dpi it is taller, so this area stays
  // within it.
  for (int y = 0; y < 48; ++y) {
    // The comparison adds 1 for a fully white pixel and 0 for others; blended edges of letters do
    // not count, which is why the bound below is low.
    for (int x = 0; x < 200; ++x) white_in_title += pixels[y * kWidth + x] == 0xFFFFFFu;
  }
  EXPECT_GT(white_in_title, 20);
  EXPECT_GT(std::set<uint32_t>(pixels.begin(), pixels.end()).size(), 5u);

  // The window must not keep a pointer to the controller that the next line destroys.
  host.controller = nullptr;
  controller.reset();
  halden::DestroyAllApps();
  halden::SetConfigDirectory(nullptr);
}

}  // namespace
}  // namespace quillmere_ui
