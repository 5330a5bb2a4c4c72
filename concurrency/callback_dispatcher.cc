#include "concurrency/callback_dispatcher.h"

#include <algorithm>
#include <atomic>

#include "base/log.h"

namespace halden {
namespace callback {

namespace {

// Process-wide, so that references stay unique across dispatchers too. 0 is never used: it reads as null.
std::atomic<uintptr_t> g_next_sequence{1};

}  // namespace

CallbackEntry::CallbackEntry(Callback* callback, std::shared_ptr<Mutex> execution_mutex, uintptr_t sequence)
    : callback_(callback), mutex_(std::move(execution_mutex)), sequence_(sequence) {}

CallbackEntry::~CallbackEntry() { DisableCallback(); }

void CallbackEntry::Execute() {
  Callback* callback;
  {
    MutexLock lock(*mutex_);
    callback = callback_;
    if (callback == nullptr) return;
    executing_ = true;
  }
  callback->Run();
  MutexLock lock(*mutex_);
  executing_ = false;
}

bool CallbackEntry::DisableCallback() {
  Callback* callback;
  {
    MutexLock lock(*mutex_);
    if (executing_ || callback_ == nullptr) return false;
    callback = callback_;
    callback_ = nullptr;
  }
  // Deleted outside the lock: a destructor may queue or remove other callbacks.
  delete callback;
  return true;
}

CallbackDispatcher::CallbackDispatcher()
    : queue_mutex_(kMutexRecursive), execution_mutex_(std::make_shared<Mutex>(kMutexRecursive)) {}

CallbackDispatcher::~CallbackDispatcher() {
  std::list<std::shared_ptr<CallbackEntry>> left;
  {
    MutexLock lock(queue_mutex_);
    if (!queue_.empty()) {
      LogWarning("Callback dispatcher shut down with %d pending callbacks", static_cast<int>(queue_.size()));
    }
    left.swap(queue_);
  }
  // Deleted with the queue lock released: a callback's destructor may block or need other locks.
  while (!left.empty()) left.pop_back();
}

void* CallbackDispatcher::AddCallback(Callback* callback) {
  const uintptr_t sequence = g_next_sequence.fetch_add(1, std::memory_order_relaxed);
  auto entry = std::make_shared<CallbackEntry>(callback, execution_mutex_, sequence);
  MutexLock lock(queue_mutex_);
  queue_.push_back(entry);
  return reinterpret_cast<void*>(sequence);
}

bool CallbackDispatcher::DisableCallback(void* reference) {
  // The reference is looked up instead of dereferenced, so that one whose entry has already run (and is gone)
  // cannot touch freed memory, nor name a later entry.
  const uintptr_t sequence = reinterpret_cast<uintptr_t>(reference);
  if (sequence == 0) return false;
  std::shared_ptr<CallbackEntry> found;
  {
    MutexLock lock(queue_mutex_);
    auto matches = [sequence](const std::shared_ptr<CallbackEntry>& entry) { return entry->sequence() == sequence; };
    auto queued = std::find_if(queue_.begin(), queue_.end(), matches);
    if (queued != queue_.end()) {
      found = *queued;
    } else {
      auto in_flight = std::find_if(in_flight_.begin(), in_flight_.end(), matches);
      if (in_flight != in_flight_.end()) found = *in_flight;
    }
  }
  // The callback is deleted with the queue lock released: its destructor may queue callbacks, which takes the
  // module lock, and a thread in AddCallback holds that one while it waits for the queue lock. The shared
  // pointer keeps the entry alive meanwhile; the execution lock keeps this away from a concurrent run.
  return found != nullptr && found->DisableCallback();
}

int CallbackDispatcher::DispatchCallbacks() {
  int dispatched = 0;
  MutexLock lock(queue_mutex_);
  while (!queue_.empty()) {
    std::shared_ptr<CallbackEntry> entry = std::move(queue_.front());
    queue_.pop_front();
    in_flight_.push_back(entry);
    queue_mutex_.Release();
    entry->Execute();
    entry->DisableCallback();  // deletes the callback that just ran
    queue_mutex_.Acquire();
    in_flight_.erase(std::find(in_flight_.begin(), in_flight_.end(), entry));
    entry.reset();
    ++dispatched;
  }
  return dispatched;
}

std::vector<std::shared_ptr<CallbackEntry>> CallbackDispatcher::FlushCallbacks() {
  std::vector<std::shared_ptr<CallbackEntry>> removed;
  MutexLock lock(queue_mutex_);
  removed.reserve(queue_.size());
  while (!queue_.empty()) {
    removed.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return removed;
}

size_t CallbackDispatcher::size() const {
  MutexLock lock(queue_mutex_);
  return queue_.size();
}

BlockingCallback::~BlockingCallback() {
  // The wrapped callback goes first: once the semaphore is posted, the waiting caller may return and free
  // whatever that callback refers to.
  delete callback_;
  semaphore_->Post();
}

void BlockingCallback::Run() {
  if (callback_ != nullptr) callback_->Run();
}

}  // namespace callback
}  // namespace halden
