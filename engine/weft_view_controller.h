// The client classes of a windowed engine: the project that describes what the engine runs, the engine, its
// view and the view controller that owns both. Windows target only (they wrap weft_windows.h).
//
// Everything here runs on the main thread.
#ifndef QUILLMERE_ENGINE_WEFT_VIEW_CONTROLLER_H_
#define QUILLMERE_ENGINE_WEFT_VIEW_CONTROLLER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/weft_windows.h"

namespace weft {

// What an engine runs, from one project folder: the assets folder (folder + "\weft_assets"), the ICU data
// file (folder + "\icudtl.dat"), the compiled UI code (folder + "\app.so"), the entry-point arguments and the
// three preference values (all 0). Paths are used unchanged, relative ones against the current folder.
class WeftProject {
 public:
  explicit WeftProject(const std::wstring& folder);

  const std::wstring& assets_path() const { return assets_path_; }
  const std::wstring& icu_data_path() const { return icu_data_path_; }
  const std::wstring& aot_library_path() const { return aot_library_path_; }

  // The UI code's entry-point arguments, UTF-8, in order.
  void set_ui_entrypoint_arguments(std::vector<std::string> arguments) {
    ui_entrypoint_arguments_ = std::move(arguments);
  }
  const std::vector<std::string>& ui_entrypoint_arguments() const { return ui_entrypoint_arguments_; }

 private:
  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::vector<std::string> ui_entrypoint_arguments_;
};

// One engine. Made by a view controller, which owns it; also the plugin registry of the host.
class WeftEngine {
 public:
  // Creates the engine for `project` (nothing runs until a view controller takes it over).
  explicit WeftEngine(const WeftProject& project);
  ~WeftEngine();

  WeftEngine(const WeftEngine&) = delete;
  WeftEngine& operator=(const WeftEngine&) = delete;

  // The registrar handle for `plugin_name`. Without an engine (creation failed, or a view controller could not
  // take it over) writes "Cannot get plugin registrar on an engine that isn't running; call Run first." to
  // standard error and returns null.
  WeftDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name);

  // Called once after the next frame; dropped after that call. A later call replaces a callback not yet run.
  void SetNextFrameCallback(std::function<void()> callback);

  // Recreates the engine's font objects from the system's fonts and redraws.
  void ReloadSystemFonts();

  // The native side's messenger; null without an engine.
  BinaryMessenger* messenger();

  // Hands the engine over to a view controller; this object no longer destroys it.
  WeftDesktopEngineRef RelinquishEngine();
  // Forgets an engine whose owner destroyed it.
  void ForgetEngine();
  WeftDesktopEngineRef engine() const { return engine_; }

 private:
  static void OnNextFrame(void* user_data);

  WeftDesktopEngineRef engine_ = nullptr;
  bool owns_engine_ = true;
  std::function<void()> next_frame_callback_;
  std::unique_ptr<BinaryMessenger> messenger_;
};

// The engine's view: the child window it paints.
class WeftView {
 public:
  explicit WeftView(WeftDesktopViewRef view) : view_(view) {}

  struct HWND__* GetNativeWindow() const { return WeftDesktopViewGetHWND(view_); }

 private:
  WeftDesktopViewRef view_;
};

// Creates the engine and its view and owns both. On failure writes "Failed to create view controller." to
// standard error; engine() and view() are then null.
class WeftViewController {
 public:
  WeftViewController(int width, int height, const WeftProject& project);
  ~WeftViewController();

  WeftViewController(const WeftViewController&) = delete;
  WeftViewController& operator=(const WeftViewController&) = delete;

  WeftEngine* engine() { return engine_.get(); }
  WeftView* view() { return view_.get(); }

  // Offers a top-level window message to the engine; a value means "handled, return this".
  std::optional<intptr_t> HandleTopLevelWindowProc(struct HWND__* window, uint32_t message, uintptr_t wparam,
                                                  intptr_t lparam);

  // Asks the engine for a new frame.
  void ForceRedraw();

 private:
  std::unique_ptr<WeftEngine> engine_;
  std::unique_ptr<WeftView> view_;
  WeftDesktopViewControllerRef controller_ = nullptr;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_WEFT_VIEW_CONTROLLER_H_
