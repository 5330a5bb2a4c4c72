/*
 * Carries messages between the UI side and the native side and owns the plugin registrar handles.
 * Send copies a message into a task; when the runner runs it, Deliver notes the owed answer under
 * a fresh identity and calls the other side's handler, and Respond takes that note out and posts
 * the reply through the same runner. The handler tables, handles, delegates and owed answers have
 * no lock and belong to the main thread; the task queue has its own mutex. Shutdown must remove
 * the handles before it stops messaging, because departing plugins may still send.
 */
#include "engine/runtime/engine_core.h"

#include <utility>

#include "base/log.h"
#include "base/thread.h"

namespace weft {
namespace runtime {
namespace {

// Response handles carry an identity, not an address: one counter for every core of the process, so a handle
// is never given twice, not even by two engines. 64 bits do not run out.
static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "response handle identities need 64-bit pointers");
// Counting starts at 1 because identity 0 would become a null handle, which
// WeftDesktopMessengerSendResponse ignores.
std::atomic<uint64_t> next_response_id{1};

uint64_t IdentityOf(const WeftDesktopMessageResponseHandle* handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

const WeftDesktopMessageResponseHandle* HandleFor(uint64_t id) {
  return reinterpret_cast<const WeftDesktopMessageResponseHandle*>(static_cast<uintptr_t>(id));
}

}  // namespace

void QueuedTaskRunner::Post(Task task) {
  bool was_empty = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    was_empty = tasks_.empty();
    tasks_.push_back(std::move(task));
    // Noted under the same lock as the push, so RunPending can't see the task without also seeing
    // that its wake is coming.
    if (was_empty && wake_) woke_ = true;
  }
  // Called after the lock is released, so wake_ may itself use the queue without deadlocking.
  if (was_empty && wake_) wake_();
}

bool QueuedTaskRunner::Take(Task* task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tasks_.empty()) return false;
  *task = std::move(tasks_.front());
  // The task leaves the queue before it runs, so a nested RunPending can't run it a second time.
  tasks_.pop_front();
  return true;
}

void QueuedTaskRunner::RunPending() {
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woke_ = false;
    // With three tasks queued, a fourth posted by the first waits for the next call. A nested
    // RunPending may empty the queue early, which is why Take can also end the loop.
    count = tasks_.size();
  }
  Task task;
  // halted_ is tested before Take, so a task that will not run stays queued and still gets its
  // drop call.
  while (count-- > 0 && !halted_ && Take(&task)) {
    task.run();
    task = Task();  // what the task holds goes before the next one runs
  }
  if (halted_) return;
  // Tasks posted while others ran found the queue non-empty and did not wake the loop, unless one of them
  // came after the queue had run dry: that wake is on its way and covers them all.
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Example: of two queued tasks, the first posts C while the second still waits. Post saw a
    // non-empty queue and sent no wake, so one is sent here. Had the last task posted C, the queue
    // would have been empty, and Post would have sent the wake.
    more = !tasks_.empty() && !woke_;
  }
  if (more && wake_) wake_();
}

void QueuedTaskRunner::DropPending() {
  Task task;
  // Each drop runs without the lock, so it may post; what it posts is dropped by this loop too.
  while (Take(&task)) {
    if (task.drop) task.drop();
  }
}

EngineCore::EngineCore(TaskRunner* runner)
    : runner_(runner), ui_{this, Side::kUi}, native_{this, Side::kNative}, main_thread_(halden::CurrentThreadId()) {}

EngineCore::~EngineCore() { Shutdown(); }

bool EngineCore::CheckMainThread(const char* call) const {
  if (halden::CurrentThreadId() == main_thread_) return true;
  halden::LogError("Weft engine: %s was called from another thread than the engine's main thread; refused", call);
  return false;
}

WeftDesktopPluginRegistrarRef EngineCore::GetRegistrar(const std::string& name) {
  if (!CheckMainThread("getting a plugin registrar") || shutting_down_) return nullptr;
  // A vector keeps the order of creation, which Shutdown needs to go backwards; the unique_ptr
  // keeps each handle's address fixed while the vector grows.
  for (auto& entry : registrars_) {
    if (entry.first == name) return entry.second.get();
  }
  auto handle = std::make_unique<WeftDesktopPluginRegistrar>();
  handle->core = this;
  registrars_.emplace_back(name, std::move(handle));
  return registrars_.back().second.get();
}

void EngineCore::DropReply(WeftDesktopBinaryReply reply, void* user_data) {
  if (reply != nullptr) reply(nullptr, WEFT_DESKTOP_NO_REPLY, user_data);
}

bool EngineCore::Send(Side from, const char* channel, const uint8_t* message, size_t message_size,
                      WeftDesktopBinaryReply reply, void* user_data) {
  if (shut_down() || channel == nullptr || (message == nullptr && message_size != 0)) return false;
  // A runner that runs tasks inside Post would call the handler on the sender's thread, so other
  // threads are refused here.
  if (!runner_->TakesWorkFromAnyThread() && !CheckMainThread("sending a message")) return false;
  std::string name(channel);
  // Copied because a queued task may run after the caller's buffer is gone.
  std::vector<uint8_t> bytes(message, message + message_size);
  runner_->Post({[this, from, name = std::move(name), bytes = std::move(bytes), reply, user_data]() {
                   Deliver(from, name, bytes, reply, user_data);
                 },
                 [reply, user_data]() { DropReply(reply, user_data); }});
  return true;
}

void EngineCore::Deliver(Side from, const std::string& channel, const std::vector<uint8_t>& message,
                         WeftDesktopBinaryReply reply, void* user_data) {
  const Side to = from == Side::kUi ? Side::kNative : Side::kUi;
  auto found = handlers_[static_cast<int>(to)].find(channel);
  // Shutdown may have come between Post and this run. Its cleared tables would otherwise make the
  // message look merely unhandled and earn an empty answer instead of WEFT_DESKTOP_NO_REPLY.
  if (shut_down()) {
    DropReply(reply, user_data);
    return;
  }
  if (found == handlers_[static_cast<int>(to)].end()) {
    // Nobody listens: the sender still gets its one (empty) answer.
    if (reply != nullptr) reply(nullptr, 0, user_data);
    return;
  }
  const uint64_t id = next_response_id.fetch_add(1, std::memory_order_relaxed);
  // Recorded before the handler runs, since it may answer during its call, and even without a
  // reply function, so that Respond knows the handle.
  awaiting_response_.emplace(id, AwaitedResponse{reply, user_data});
  const Handler handler = found->second;
  // The channel and bytes belong to the running task. A handler that answers later may keep the
  // response handle but must copy the rest.
  WeftDesktopMessage delivered{sizeof(WeftDesktopMessage), channel.c_str(), message.data(), message.size(),
                               HandleFor(id)};
  handler.callback(messenger(to), &delivered, handler.user_data);
}

void EngineCore::Respond(const WeftDesktopMessageResponseHandle* handle, const uint8_t* data, size_t data_size) {
  if (!CheckMainThread("answering a message")) return;
  if (data == nullptr && data_size != 0) return;  // not an answer; the message still awaits one
  auto found = awaiting_response_.find(IdentityOf(handle));
  if (found == awaiting_response_.end()) {
    halden::LogWarning("Weft engine: an answer for a message that was already answered, or for an unknown "
                       "response handle, was refused");
    return;
  }
  const AwaitedResponse awaited = found->second;
  // Erased before the reply is posted: an immediate runner calls it inside Post, and a second
  // answer from there must find nothing.
  awaiting_response_.erase(found);
  const WeftDesktopBinaryReply reply = awaited.reply;
  void* user_data = awaited.user_data;
  if (reply == nullptr) return;
  std::vector<uint8_t> bytes(data, data + data_size);
  runner_->Post({[reply, user_data, bytes = std::move(bytes)]() { reply(bytes.data(), bytes.size(), user_data); },
                 [reply, user_data]() { DropReply(reply, user_data); }});
}

void EngineCore::SetHandler(Side side, const char* channel, WeftDesktopMessageCallback callback, void* user_data) {
  if (channel == nullptr || !CheckMainThread("setting a message handler")) return;
  auto& table = handlers_[static_cast<int>(side)];
  // After shutdown a set acts as a removal, so the tables stay empty.
  if (callback == nullptr || shut_down()) {
    table.erase(channel);
    return;
  }
  table[channel] = Handler{callback, user_data};
}

bool EngineCore::HasHandler(Side side, const char* channel) const {
  return channel != nullptr && CheckMainThread("asking for a message handler") &&
         handlers_[static_cast<int>(side)].count(channel) != 0;
}

void EngineCore::AddWindowProcDelegate(WeftDesktopPluginRegistrarRef registrar,
                                       WeftDesktopWindowProcCallback callback, void* user_data) {
  if (callback == nullptr || shutting_down_ || !CheckMainThread("adding a window procedure delegate")) return;
  // Adding the same pair again replaces its user_data and moves it to the end of the order.
  RemoveWindowProcDelegate(registrar, callback);
  window_proc_delegates_.push_back({registrar, callback, user_data});
}

void EngineCore::RemoveWindowProcDelegate(WeftDesktopPluginRegistrarRef registrar,
                                          WeftDesktopWindowProcCallback callback) {
  if (!CheckMainThread("removing a window procedure delegate")) return;
  for (auto it = window_proc_delegates_.begin(); it != window_proc_delegates_.end();) {
    if (it->registrar == registrar && (callback == nullptr || it->callback == callback)) {
      it = window_proc_delegates_.erase(it);
    } else {
      ++it;
    }
  }
}

bool EngineCore::OfferWindowMessage(struct HWND__* window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                                    intptr_t* result) {
  // A copy: a delegate may add or remove delegates while it runs.
  const std::vector<WindowProcDelegate> delegates = window_proc_delegates_;
  for (const WindowProcDelegate& entry : delegates) {
    intptr_t answer = 0;
    if (entry.callback(window, message, wparam, lparam, entry.user_data, &answer)) {
      *result = answer;
      return true;
    }
  }
  return false;
}

void EngineCore::Shutdown() {
  if (shutting_down_) return;
  // Set first, so a destruction handler that calls back into Shutdown returns at once and can't
  // obtain new handles.
  shutting_down_ = true;
  // Plugins go first, the last registered first, while they can still use the messenger.
  while (!registrars_.empty()) {
    std::unique_ptr<WeftDesktopPluginRegistrar> handle = std::move(registrars_.back().second);
    registrars_.pop_back();
    // The handle is already out of the list but stays alive in the local until this round ends, so
    // the callback may use it.
    if (handle->destruction_handler != nullptr) handle->destruction_handler(handle.get());
    RemoveWindowProcDelegate(handle.get(), nullptr);
  }
  window_proc_delegates_.clear();
  // Until this store Send still accepts messages, which the loop above relies on.
  shut_down_.store(true, std::memory_order_release);
  handlers_[0].clear();
  handlers_[1].clear();
  std::map<uint64_t, AwaitedResponse> owed;
  // Swapped out first, so a reply function that calls Respond can't change the map being walked.
  owed.swap(awaiting_response_);
  for (const auto& entry : owed) DropReply(entry.second.reply, entry.second.user_data);
}

}  // namespace runtime
}  // namespace weft
