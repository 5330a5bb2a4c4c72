#include "host/weft_window.h"

#include <optional>
#include <utility>

#include "host/host_channels.h"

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

  if (!view_controller_->engine() || !view_controller_->view()) return false;

  RegisterAllPlugins(view_controller_->engine());
  RegisterHostChannels(view_controller_->engine()->GetRegistrarForPlugin(kHostChannelsRegistrarName));
  AttachChild(view_controller_->view()->GetNativeWindow());
  view_controller_->engine()->SetNextFrameCallback([this]() { Show(); });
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

