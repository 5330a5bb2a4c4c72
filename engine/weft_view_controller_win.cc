/*
 * Wraps the engine library's C functions in C++ objects that settle who destroys the engine. A
 * project's paths and arguments become a property struct, the engine is created from it, and the
 * view controller then hands that engine to the library, which from there on destroys it together
 * with the view. The engine wrapper stays usable for registrars, fonts and messages after the
 * handover. Before the library destroys the engine, the wrapper has to let go of its messenger and
 * its engine pointer.
 */
#include "engine/weft_view_controller.h"

#include <cstdio>
#include <utility>

#include "engine/desktop_messenger.h"

namespace weft {

WeftProject::WeftProject(const std::wstring& folder)
    : assets_path_(folder + L"\\weft_assets"),
      icu_data_path_(folder + L"\\icudtl.dat"),
      aot_library_path_(folder + L"\\app.so") {}

WeftEngine::WeftEngine(const WeftProject& project) {
  // The pointers borrow the project's strings and the array itself is local, so both need to stay
  // unchanged until the create call below returns.
  std::vector<const char*> argv;
  for (const std::string& argument : project.ui_entrypoint_arguments()) argv.push_back(argument.c_str());
  WeftDesktopEngineProperties properties{};
  properties.struct_size = sizeof(properties);
  properties.assets_path = project.assets_path().c_str();
  properties.icu_data_path = project.icu_data_path().c_str();
  properties.aot_library_path = project.aot_library_path().c_str();
  properties.ui_entrypoint = "";
  properties.ui_entrypoint_argc = static_cast<int>(argv.size());
  // data() of an empty vector may be non-null, while the interface wants null when the count is 0.
  properties.ui_entrypoint_argv = argv.empty() ? nullptr : argv.data();
  engine_ = WeftDesktopEngineCreate(&properties);
  if (engine_ != nullptr) messenger_ = std::make_unique<DesktopMessenger>(WeftDesktopEngineGetMessenger(engine_));
}

WeftEngine::~WeftEngine() {
  messenger_.reset();
  // After RelinquishEngine the flag is false, so an engine taken over by a view controller is not
  // destroyed a second time here.
  if (engine_ != nullptr && owns_engine_) WeftDesktopEngineDestroy(engine_);
}

WeftDesktopPluginRegistrarRef WeftEngine::GetRegistrarForPlugin(const std::string& plugin_name) {
  if (engine_ == nullptr) {
    std::fputs("Cannot get plugin registrar on an engine that isn't running; call Run first.\n", stderr);
    return nullptr;
  }
  return WeftDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

void WeftEngine::OnNextFrame(void* user_data) {
  auto* self = static_cast<WeftEngine*>(user_data);
  // Moved to a local and cleared before the call, so a callback that sets a new one neither
  // destroys itself while running nor has its successor wiped afterwards.
  std::function<void()> callback = std::move(self->next_frame_callback_);
  self->next_frame_callback_ = nullptr;
  if (callback) callback();
}

void WeftEngine::SetNextFrameCallback(std::function<void()> callback) {
  if (engine_ == nullptr) return;
  next_frame_callback_ = std::move(callback);
  // An empty function becomes a null callback, which clears the engine's one. The engine keeps
  // `this` as user data, so the wrapper must outlive a pending callback.
  WeftDesktopEngineSetNextFrameCallback(engine_, next_frame_callback_ ? &WeftEngine::OnNextFrame : nullptr, this);
}

void WeftEngine::ReloadSystemFonts() {
  if (engine_ != nullptr) WeftDesktopEngineReloadSystemFonts(engine_);
}

BinaryMessenger* WeftEngine::messenger() { return messenger_.get(); }

WeftDesktopEngineRef WeftEngine::RelinquishEngine() {
  // The pointer is kept as well as returned; only the duty to destroy the engine moves.
  owns_engine_ = false;
  return engine_;
}

void WeftEngine::ForgetEngine() {
  messenger_.reset();
  engine_ = nullptr;
}

WeftViewController::WeftViewController(int width, int height, const WeftProject& project)
    : engine_(std::make_unique<WeftEngine>(project)) {
  if (engine_->engine() != nullptr) {
    // Ownership goes before the outcome is known, because a failed create call destroys the engine
    // too.
    controller_ = WeftDesktopViewControllerCreate(width, height, engine_->RelinquishEngine());
  }
  if (controller_ == nullptr) {
    // The engine went with the failed view.
    engine_->ForgetEngine();
    engine_.reset();
    std::fputs("Failed to create view controller.\n", stderr);
    return;
  }
  view_ = std::make_unique<WeftView>(WeftDesktopViewControllerGetView(controller_));
}

WeftViewController::~WeftViewController() {
  if (controller_ == nullptr) return;
  // The messenger wrapper goes before the engine it wraps; destroying the controller destroys the engine.
  if (engine_) engine_->ForgetEngine();
  view_.reset();
  WeftDesktopViewControllerDestroy(controller_);
  // Deleted last, since the wrapper is the user data of a next-frame callback that may still be
  // pending while the controller goes.
  engine_.reset();
}

std::optional<intptr_t> WeftViewController::HandleTopLevelWindowProc(struct HWND__* window, uint32_t message,
                                                                    uintptr_t wparam, intptr_t lparam) {
  // The optional keeps a handled message whose result is 0 apart from one that nobody handled.
  intptr_t result = 0;
  if (controller_ != nullptr &&
      WeftDesktopViewControllerHandleTopLevelWindowProc(controller_, window, message, wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

void WeftViewController::ForceRedraw() {
  if (controller_ != nullptr) WeftDesktopViewControllerForceRedraw(controller_);
}

}  // namespace weft
