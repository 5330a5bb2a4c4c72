// What stands behind a WeftDesktopEngineRef: the engine core and, for a windowed engine, its frames and UI
// code (windowed_engine_win.cc).
#ifndef QUILLMERE_ENGINE_RUNTIME_ENGINE_INSTANCE_H_
#define QUILLMERE_ENGINE_RUNTIME_ENGINE_INSTANCE_H_

#include "engine/runtime/engine_core.h"
#include "engine/weft_windows.h"

struct WeftDesktopEngine {
  virtual ~WeftDesktopEngine() = default;

  virtual weft::runtime::EngineCore* core() = 0;
  virtual void SetNextFrameCallback(WeftDesktopNextFrameCallback callback, void* user_data) {}
  virtual void ReloadSystemFonts() {}

  // Set once a view controller has taken the engine over; the controller then destroys it.
  bool owned_by_controller = false;
};

namespace weft {
namespace runtime {

// The plugin side only; every message and reply is delivered inside the call that sends it.
class HeadlessEngine : public WeftDesktopEngine {
 public:
  HeadlessEngine() : core_(&runner_) {}
  ~HeadlessEngine() override { core_.Shutdown(); }

  EngineCore* core() override { return &core_; }

 private:
  ImmediateTaskRunner runner_;
  EngineCore core_;
};

}  // namespace runtime
}  // namespace weft

#endif  // QUILLMERE_ENGINE_RUNTIME_ENGINE_INSTANCE_H_
