#include "host/weft_window.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "engine/weft_ui_code.h"
#include "host/command_line.h"
#include "host/host_channels.h"

namespace {

// One line that says why the UI code library at `path` gave the engine no view, naming the file tried: the
// engine itself only says that the view could not be made.
std::string DescribeUiCodeFailure(const std::wstring& path) {
  wchar_t full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
  const std::string shown = WideToUtf8(length > 0 && length < MAX_PATH * 4 ? full : path.c_str());
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return "Quillmere: the UI code was not found: " + shown;
  }
  HMODULE library = LoadLibraryW(path.c_str());
  if (library == nullptr) {
    return "Quillmere: the UI code cannot be loaded: " + shown + " (error " + std::to_string(GetLastError()) + ")";
  }
  const bool has_entry = GetProcAddress(library, WEFT_UI_CODE_ENTRY_NAME) != nullptr;
  FreeLibrary(library);
  if (!has_entry) return "Quillmere: the UI code has no entry point " WEFT_UI_CODE_ENTRY_NAME ": " + shown;
  return "Quillmere: the UI code did not start (it refused, or the engine could not make its view): " + shown;
}

}  // namespace

namespace {

// Posted by the first frame to show the window; wparam counts the turns it has waited.
constexpr UINT kShowMessage = WM_APP + 2;
// The wake message that the engine and the host channels post to run their queued work.
constexpr UINT kEngineWakeMessage = WM_APP + 1;
constexpr WPARAM kShowWaitTurns = 8;

}  // namespace

WeftWindow::WeftWindow(const weft::WeftProject& project, PluginList plugins)
    : project_(project), plugins_(plugins) {}

WeftWindow::~WeftWindow() {
  // The controller goes before the project and the base part.
  view_controller_.reset();
}

bool WeftWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) return false;

  const RECT frame = ClientRect();
  auto controller = std::make_unique<weft::WeftViewController>(frame.right - frame.left, frame.bottom - frame.top,
                                                               project_);
  // An earlier controller goes only after the new one is in place.
  std::unique_ptr<weft::WeftViewController> previous = std::exchange(view_controller_, std::move(controller));
  previous.reset();

  if (!view_controller_->engine() || !view_controller_->view()) {
    std::fprintf(stderr, "%s\n", DescribeUiCodeFailure(project_.aot_library_path()).c_str());
    return false;
  }

  RegisterAllPlugins(view_controller_->engine());
  RegisterHostChannels(view_controller_->engine()->GetRegistrarForPlugin(kHostChannelsRegistrarName));
  AttachChild(view_controller_->view()->GetNativeWindow());
  // Shown from the message loop, after what the first frame started (see kShowMessage).
  view_controller_->engine()->SetNextFrameCallback(
      [this]() { PostMessageW(native_handle(), kShowMessage, 0, 0); });
  view_controller_->ForceRedraw();
  return true;
}

void WeftWindow::OnWindowDestroyed() {
  if (view_controller_) {
    // Emptied first, so that messages sent while the engine shuts down find no controller.
    std::unique_ptr<weft::WeftViewController> controller = std::move(view_controller_);
    view_controller_ = nullptr;
    controller.reset();
  }
  Win32Window::OnWindowDestroyed();
}

LRESULT WeftWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kShowMessage) {
    // A UI code that asks to close by its first frame, or in answer to a call made from it (--help, --version:
    // the usage, or the version from the host's about channel), never has its window shown: the show waits
    // while the engine and the host channels have work queued (their wake message is pending), a few turns
    // at most, and is dropped once a close is pending.
    MSG pending;
    if (PeekMessageW(&pending, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE | PM_NOYIELD)) return 0;
    if (wparam < kShowWaitTurns && PeekMessageW(&pending, nullptr, kEngineWakeMessage, kEngineWakeMessage,
                                                PM_NOREMOVE | PM_NOYIELD)) {
      PostMessageW(window, kShowMessage, wparam + 1, 0);
      return 0;
    }
    Show();
    return 0;
  }
  if (view_controller_) {
    std::optional<intptr_t> result =
        view_controller_->HandleTopLevelWindowProc(window, message, wparam, static_cast<intptr_t>(lparam));
    if (result) return static_cast<LRESULT>(*result);
  }

  // A controller whose view could not be created has no engine.
  if (message == WM_FONTCHANGE && view_controller_ && view_controller_->engine()) {
    view_controller_->engine()->ReloadSystemFonts();
  }

  return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void WeftWindow::RegisterAllPlugins(weft::WeftEngine* registry) {
  for (size_t i = 0; i < plugins_.count; ++i) {
    const PluginEntry& plugin = plugins_.entries[i];
    plugin.register_with_registrar(registry->GetRegistrarForPlugin(plugin.name));
  }
}

