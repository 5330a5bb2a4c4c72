// The engine's core: channels between the UI side and the native side, and the plugin registrar handles.
//
// One EngineCore stands behind every WeftDesktopEngineRef, headless or windowed. It is the only
// implementation of the messenger and registrar rules; the C functions of weft_windows.h are thin shims over
// it. Messages and replies go through a TaskRunner: a windowed engine posts them to its message loop, a
// headless one runs them at once.
//
// Threads: the core belongs to the thread that made it (the main thread). Send may also be called from any
// other thread when the runner takes work from other threads (a queued runner does; the message is then
// delivered on the main thread). Every other call from another thread is refused with a log line and changes
// nothing.
#ifndef QUILLMERE_ENGINE_RUNTIME_ENGINE_CORE_H_
#define QUILLMERE_ENGINE_RUNTIME_ENGINE_CORE_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/weft_windows.h"

namespace weft {
namespace runtime {

class EngineCore;

// Where a message comes from; it goes to the other side's handler.
enum class Side { kUi = 0, kNative = 1 };

}  // namespace runtime
}  // namespace weft

// The C handle types are the core's own structures.
struct WeftDesktopMessenger {
  weft::runtime::EngineCore* core;
  weft::runtime::Side side;  // the side that sends through this messenger and handles what the other sends
};

struct WeftDesktopPluginRegistrar {
  weft::runtime::EngineCore* core;
  WeftDesktopOnPluginRegistrarDestroyed destruction_handler = nullptr;
};

namespace weft {
namespace runtime {

// Runs work later (posted) or now. Each task has a drop function, called instead of it when the runner shuts
// down before running it.
class TaskRunner {
 public:
  struct Task {
    std::function<void()> run;
    std::function<void()> drop;
  };
  virtual ~TaskRunner() = default;
  virtual void Post(Task task) = 0;
  // True when Post may be called from any thread (the tasks still run on the runner's own thread).
  virtual bool TakesWorkFromAnyThread() const { return false; }
};

// Runs each task inside Post (on the calling thread, so callers stay on the main thread).
class ImmediateTaskRunner : public TaskRunner {
 public:
  void Post(Task task) override { task.run(); }
};

// Keeps tasks in order until RunPending; the windowed engine calls RunPending from its message loop. Post may
// be called from any thread; RunPending, Halt and DropPending only from the loop's thread.
class QueuedTaskRunner : public TaskRunner {
 public:
  // `wake` is called when the queue goes from empty to non-empty, on the posting thread and without the
  // queue's lock held.
  explicit QueuedTaskRunner(std::function<void()> wake) : wake_(std::move(wake)) {}
  ~QueuedTaskRunner() override { DropPending(); }

  void Post(Task task) override;
  bool TakesWorkFromAnyThread() const override { return true; }
  // Runs the tasks that were queued when it started; tasks they post wait for the next call. Stops after the
  // task that calls Halt.
  void RunPending();
  // RunPending runs no more tasks, now or later; they wait for DropPending.
  void Halt() { halted_ = true; }
  void DropPending();

 private:
  // The next task, or false when the queue is empty.
  bool Take(Task* task);

  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<Task> tasks_;  // guarded by mutex_
  bool woke_ = false;       // guarded by mutex_: a wake was sent since RunPending began
  bool halted_ = false;     // loop thread only
};

class EngineCore {
 public:
  // `runner` is not owned and must outlive the core.
  explicit EngineCore(TaskRunner* runner);
  ~EngineCore();

  EngineCore(const EngineCore&) = delete;
  EngineCore& operator=(const EngineCore&) = delete;

  WeftDesktopMessengerRef messenger(Side side) { return side == Side::kNative ? &native_ : &ui_; }

  // Handle for `name`, made on first request. Null after shutdown has begun.
  WeftDesktopPluginRegistrarRef GetRegistrar(const std::string& name);

  // Sends from `from` to the other side's handler for `channel`. False (and no reply ever) when shut down, or
  // when called from another thread than the main one while the runner takes work from the main thread only.
  bool Send(Side from, const char* channel, const uint8_t* message, size_t message_size,
            WeftDesktopBinaryReply reply, void* user_data);
  // Answers the message that `handle` came with. A handle is an identity that is never reused (not an
  // address), so an answer for a message that was answered before, or for a handle this core never gave, is
  // refused with a log line and reaches no other message.
  void Respond(const WeftDesktopMessageResponseHandle* handle, const uint8_t* data, size_t data_size);
  void SetHandler(Side side, const char* channel, WeftDesktopMessageCallback callback, void* user_data);
  bool HasHandler(Side side, const char* channel) const;

  // Top-level window hooks of plugins, asked in the order they were added; the first that handles a message
  // gives its result. A null callback in Remove removes every delegate of `registrar`.
  void AddWindowProcDelegate(WeftDesktopPluginRegistrarRef registrar, WeftDesktopWindowProcCallback callback,
                             void* user_data);
  void RemoveWindowProcDelegate(WeftDesktopPluginRegistrarRef registrar, WeftDesktopWindowProcCallback callback);
  bool OfferWindowMessage(struct HWND__* window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                          intptr_t* result);

  // Destroys the registrar handles (the last made first; each destruction handler runs while the messenger
  // still works), then stops the messenger: every message still owed a reply gets WEFT_DESKTOP_NO_REPLY and
  // no handler runs again. Safe to call more than once; the destructor calls it.
  void Shutdown();
  // Any thread.
  bool shut_down() const { return shut_down_.load(std::memory_order_acquire); }
  // True on the thread that made the core. Otherwise logs that `call` was refused and returns false.
  bool CheckMainThread(const char* call) const;

  // The registrars' view, for windowed engines.
  void set_view(WeftDesktopViewRef view) { view_ = view; }
  WeftDesktopViewRef view() const { return view_; }

 private:
  struct WindowProcDelegate {
    WeftDesktopPluginRegistrarRef registrar;
    WeftDesktopWindowProcCallback callback;
    void* user_data;
  };
  struct Handler {
    WeftDesktopMessageCallback callback;
    void* user_data;
  };
  // A delivered message that still owes its sender an answer.
  struct AwaitedResponse {
    WeftDesktopBinaryReply reply;
    void* user_data;
  };

  void Deliver(Side from, const std::string& channel, const std::vector<uint8_t>& message,
               WeftDesktopBinaryReply reply, void* user_data);
  static void DropReply(WeftDesktopBinaryReply reply, void* user_data);

  TaskRunner* runner_;
  WeftDesktopMessenger ui_;
  WeftDesktopMessenger native_;
  std::map<std::string, Handler> handlers_[2];  // indexed by the side that handles
  std::vector<std::pair<std::string, std::unique_ptr<WeftDesktopPluginRegistrar>>> registrars_;
  std::map<uint64_t, AwaitedResponse> awaiting_response_;  // by handle identity
  std::vector<WindowProcDelegate> window_proc_delegates_;
  WeftDesktopViewRef view_ = nullptr;
  const uint32_t main_thread_;
  bool shutting_down_ = false;
  std::atomic<bool> shut_down_{false};
};

}  // namespace runtime
}  // namespace weft

#endif  // QUILLMERE_ENGINE_RUNTIME_ENGINE_CORE_H_
