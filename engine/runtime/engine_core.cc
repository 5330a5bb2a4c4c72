#include "engine/runtime/engine_core.h"

#include <utility>

namespace weft {
namespace runtime {

void QueuedTaskRunner::Post(Task task) {
  const bool was_empty = tasks_.empty();
  tasks_.push_back(std::move(task));
  if (was_empty && wake_) {
    woke_ = true;
    wake_();
  }
}

void QueuedTaskRunner::RunPending() {
  woke_ = false;
  size_t count = tasks_.size();
  while (count-- > 0 && !tasks_.empty()) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    task.run();
  }
  // Tasks posted while others ran found the queue non-empty and did not wake the loop, unless one of them
  // came after the queue had run dry: that wake is on its way and covers them all.
  if (!tasks_.empty() && !woke_ && wake_) wake_();
}

void QueuedTaskRunner::DropPending() {
  while (!tasks_.empty()) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    if (task.drop) task.drop();
  }
}

EngineCore::EngineCore(TaskRunner* runner) : runner_(runner), ui_{this, Side::kUi}, native_{this, Side::kNative} {}

EngineCore::~EngineCore() { Shutdown(); }

WeftDesktopPluginRegistrarRef EngineCore::GetRegistrar(const std::string& name) {
  if (shutting_down_) return nullptr;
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
  if (shut_down_ || channel == nullptr || (message == nullptr && message_size != 0)) return false;
  std::string name(channel);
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
  if (shut_down_) {
    DropReply(reply, user_data);
    return;
  }
  if (found == handlers_[static_cast<int>(to)].end()) {
    // Nobody listens: the sender still gets its one (empty) answer.
    if (reply != nullptr) reply(nullptr, 0, user_data);
    return;
  }
  auto* handle = new WeftDesktopMessageResponseHandle{from, reply, user_data};
  awaiting_response_.insert(handle);
  const Handler handler = found->second;
  WeftDesktopMessage delivered{sizeof(WeftDesktopMessage), channel.c_str(), message.data(), message.size(), handle};
  handler.callback(messenger(to), &delivered, handler.user_data);
}

void EngineCore::Respond(const WeftDesktopMessageResponseHandle* handle, const uint8_t* data, size_t data_size) {
  // A handle is answered once; an unknown one (answered before, or from before shutdown) is ignored.
  auto found = awaiting_response_.find(handle);
  if (found == awaiting_response_.end() || (data == nullptr && data_size != 0)) return;
  awaiting_response_.erase(found);
  std::unique_ptr<const WeftDesktopMessageResponseHandle> owned(handle);
  const WeftDesktopBinaryReply reply = handle->reply;
  void* user_data = handle->user_data;
  if (reply == nullptr) return;
  std::vector<uint8_t> bytes(data, data + data_size);
  runner_->Post({[reply, user_data, bytes = std::move(bytes)]() { reply(bytes.data(), bytes.size(), user_data); },
                 [reply, user_data]() { DropReply(reply, user_data); }});
}

void EngineCore::SetHandler(Side side, const char* channel, WeftDesktopMessageCallback callback, void* user_data) {
  if (channel == nullptr) return;
  auto& table = handlers_[static_cast<int>(side)];
  if (callback == nullptr || shut_down_) {
    table.erase(channel);
    return;
  }
  table[channel] = Handler{callback, user_data};
}

void EngineCore::AddWindowProcDelegate(WeftDesktopPluginRegistrarRef registrar,
                                       WeftDesktopWindowProcCallback callback, void* user_data) {
  if (callback == nullptr || shutting_down_) return;
  RemoveWindowProcDelegate(registrar, callback);
  window_proc_delegates_.push_back({registrar, callback, user_data});
}

void EngineCore::RemoveWindowProcDelegate(WeftDesktopPluginRegistrarRef registrar,
                                          WeftDesktopWindowProcCallback callback) {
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
  shutting_down_ = true;
  // Plugins go first, the last registered first, while they can still use the messenger.
  while (!registrars_.empty()) {
    std::unique_ptr<WeftDesktopPluginRegistrar> handle = std::move(registrars_.back().second);
    registrars_.pop_back();
    if (handle->destruction_handler != nullptr) handle->destruction_handler(handle.get());
    RemoveWindowProcDelegate(handle.get(), nullptr);
  }
  window_proc_delegates_.clear();
  shut_down_ = true;
  handlers_[0].clear();
  handlers_[1].clear();
  std::set<const WeftDesktopMessageResponseHandle*> owed;
  owed.swap(awaiting_response_);
  for (const WeftDesktopMessageResponseHandle* handle : owed) {
    DropReply(handle->reply, handle->user_data);
    delete handle;
  }
}

}  // namespace runtime
}  // namespace weft
