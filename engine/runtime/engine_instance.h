// What stands behind a WeftDesktopEngineRef: the engine core and, for a windowed engine, its frames and UI
// code (windowed_engine_win.cc).
//
// An engine is never freed while one of its dispatches is on the stack. A dispatch is any call the engine
// makes into other code (a plugin's handler, the UI code, a reply, a callback) from its message loop or from
// one of its C functions; such code may run a nested message loop (a modal dialog), and the host may destroy
// the engine from inside it. Destruction asked for then is deferred: the engine stops dispatching at once,
// and is destroyed (in the usual order) when the outermost dispatch returns.
#ifndef QUILLMERE_ENGINE_RUNTIME_ENGINE_INSTANCE_H_
#define QUILLMERE_ENGINE_RUNTIME_ENGINE_INSTANCE_H_

#include <functional>
#include <utility>

#include "engine/runtime/engine_core.h"
#include "engine/weft_windows.h"

struct WeftDesktopEngine {
  virtual ~WeftDesktopEngine() = default;

  virtual weft::runtime::EngineCore* core() = 0;
  virtual void SetNextFrameCallback(WeftDesktopNextFrameCallback callback, void* user_data) {}
  virtual void ReloadSystemFonts() {}

  // Destroys `engine` now, or when its outermost dispatch returns if one is on the stack. Null or an engine
  // released before: nothing happens.
  static void Release(WeftDesktopEngine* engine) {
    if (engine == nullptr || engine->state_ != State::kAlive) return;
    if (engine->dispatch_depth_ == 0) {
      Destroy(engine);
    } else {
      engine->state_ = State::kReleasePending;
      engine->OnReleaseDeferred();
    }
  }

  // Held around each dispatch. When the outermost scope of a released engine ends, the engine is destroyed:
  // the code that made the scope must not touch the engine after it.
  class DispatchScope {
   public:
    explicit DispatchScope(WeftDesktopEngine* engine) : engine_(engine) { ++engine_->dispatch_depth_; }
    ~DispatchScope() {
      if (--engine_->dispatch_depth_ == 0 && engine_->state_ == State::kReleasePending) Destroy(engine_);
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

    // False while the engine waits to be destroyed: dispatch nothing more. (While it is being destroyed its
    // plugins may still use the messenger, as its shutdown order promises.)
    bool live() const { return engine_->state_ != State::kReleasePending; }

   private:
    WeftDesktopEngine* engine_;
  };

  // Set once a view controller has taken the engine over; the controller then destroys it.
  bool owned_by_controller = false;

 protected:
  // Release was asked for inside a dispatch: stop running queued work (the destructor drops it later).
  virtual void OnReleaseDeferred() {}

 private:
  enum class State { kAlive, kReleasePending, kDestroying };

  // Window messages and messenger calls reach the engine while it is destroyed (its plugins and windows go):
  // the depth stays above zero meanwhile, so that no scope they make destroys it a second time.
  static void Destroy(WeftDesktopEngine* engine) {
    engine->state_ = State::kDestroying;
    engine->dispatch_depth_ = 1;
    delete engine;
  }

  int dispatch_depth_ = 0;
  State state_ = State::kAlive;
};

namespace weft {
namespace runtime {

// The plugin side only; every message and reply is delivered inside the call that sends it, as a dispatch.
class HeadlessEngine : public WeftDesktopEngine {
 public:
  HeadlessEngine() : runner_(this), core_(&runner_) {}
  ~HeadlessEngine() override { core_.Shutdown(); }

  EngineCore* core() override { return &core_; }

 private:
  // Runs each task at once, inside a dispatch scope. The core touches nothing of its own after a Post, so the
  // engine may go as the scope ends.
  class Runner : public TaskRunner {
   public:
    explicit Runner(WeftDesktopEngine* engine) : engine_(engine) {}
    void Post(Task task) override {
      DispatchScope scope(engine_);
      if (scope.live()) {
        task.run();
      } else if (task.drop) {
        task.drop();
      }
    }

   private:
    WeftDesktopEngine* engine_;
  };

  Runner runner_;
  EngineCore core_;
};

// An engine whose messages and replies wait in a queue until its message loop runs them (the windowed engine
// is one). The loop calls RunQueued when woken.
class QueuedEngine : public WeftDesktopEngine {
 public:
  // `wake` asks the loop (from any thread) to call RunQueued soon.
  explicit QueuedEngine(std::function<void()> wake) : runner_(std::move(wake)), core_(&runner_) {}
  ~QueuedEngine() override {
    core_.Shutdown();
    runner_.DropPending();
  }

  EngineCore* core() override { return &core_; }

  // Runs the queued work as one dispatch. `engine` may have been destroyed when this returns.
  static void RunQueued(QueuedEngine* engine) {
    DispatchScope scope(engine);
    if (scope.live()) engine->runner_.RunPending();
  }

 protected:
  void OnReleaseDeferred() override { runner_.Halt(); }

  QueuedTaskRunner runner_;
  EngineCore core_;
};

}  // namespace runtime
}  // namespace weft

#endif  // QUILLMERE_ENGINE_RUNTIME_ENGINE_INSTANCE_H_
