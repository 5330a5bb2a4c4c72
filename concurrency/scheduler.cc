#include "concurrency/scheduler.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/tick_count.h"

namespace halden {
namespace scheduler {

namespace {

// The longest single sleep. Semaphore::kInfinite means "no limit", so a finite sleep stops one short of it; a
// worker that wakes before a far-off item is due just computes a new sleep.
constexpr uint32_t kMaxFiniteSleep = Semaphore::kInfinite - 1;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

struct Scheduler::Request {
  uint64_t id;
  std::shared_ptr<callback::Callback> callback;
  uint64_t delay;
  uint64_t repeat;
  uint64_t due;
  std::shared_ptr<RequestStatusBlock> status;
};

bool RequestHandle::Cancel() {
  if (status_ == nullptr) return false;
  MutexLock lock(status_->mutex);
  if (status_->cancelled) return false;
  if (!status_->repeat && status_->triggered) return false;
  status_->cancelled = true;
  return true;
}

bool RequestHandle::IsCancelled() const {
  if (status_ == nullptr) return false;
  MutexLock lock(status_->mutex);
  return status_->cancelled;
}

bool RequestHandle::IsTriggered() const {
  if (status_ == nullptr) return false;
  MutexLock lock(status_->mutex);
  return status_->triggered;
}

bool Scheduler::RunsLater::operator()(const std::unique_ptr<Request>& a,
                                      const std::unique_ptr<Request>& b) const {
  if (a->due != b->due) return a->due > b->due;
  return a->id > b->id;
}

Scheduler::Scheduler()
    : worker_(nullptr),
      next_request_id_(0),
      terminating_(false),
      last_id_at_shutdown_(0),
      queue_mutex_(kMutexRecursive),
      sleep_semaphore_(0) {}

Scheduler::~Scheduler() {
  Shutdown();
  // Items are destroyed outside the lock and outside the heap, so that an item's destructor may still call in.
  std::vector<std::unique_ptr<Request>> left;
  {
    MutexLock lock(queue_mutex_);
    left.swap(queue_);
  }
  left.clear();
}

RequestHandle Scheduler::Schedule(callback::Callback* callback, uint64_t delay, uint64_t repeat) {
  RequestHandle handle;
  {
    MutexLock lock(queue_mutex_);
    std::unique_ptr<Request> request(new Request);
    request->callback.reset(callback);
    if (worker_ == nullptr && !terminating_) {
      try {
        worker_ = new Thread(&Scheduler::WorkerMain, this);
      } catch (const std::system_error& error) {
        // No exception leaves the core: the request stays queued, and the next Schedule tries again.
        LogError("Unable to start the scheduler's worker thread: %s", error.what());
      }
    }
    request->id = ++next_request_id_;
    request->delay = delay;
    request->repeat = repeat;
    request->status = std::make_shared<RequestStatusBlock>(repeat != 0);
    handle = RequestHandle(request->status);
    request->due = SaturatingAdd(GetTickCountMs(), delay);
    Push(std::move(request));
    sleep_semaphore_.Post();
  }
  return handle;
}

RequestHandle Scheduler::Schedule(const std::function<void()>& function, uint64_t delay, uint64_t repeat) {
  return Schedule(new callback::CallbackStdFunction(function), delay, repeat);
}

void Scheduler::Shutdown() {
  Thread* worker;
  {
    MutexLock lock(queue_mutex_);
    if (terminating_) return;
    terminating_ = true;
    last_id_at_shutdown_ = next_request_id_;
    // Once terminating is set no Schedule starts a worker, so the pointer can be taken out here.
    worker = worker_;
    worker_ = nullptr;
  }
  sleep_semaphore_.Post();
  if (worker != nullptr) {
    worker->Join();
    delete worker;
  }
}

void Scheduler::Push(std::unique_ptr<Request> request) {
  queue_.push_back(std::move(request));
  std::push_heap(queue_.begin(), queue_.end(), RunsLater());
}

std::unique_ptr<Scheduler::Request> Scheduler::Pop() {
  std::pop_heap(queue_.begin(), queue_.end(), RunsLater());
  std::unique_ptr<Request> top = std::move(queue_.back());
  queue_.pop_back();
  return top;
}

void Scheduler::WorkerMain(void* scheduler) { static_cast<Scheduler*>(scheduler)->WorkerLoop(); }

void Scheduler::WorkerLoop() {
  for (;;) {
    const uint64_t now = GetTickCountMs();
    std::unique_ptr<Request> request;
    bool skip = false;
    uint32_t sleep_ms = Semaphore::kInfinite;
    {
      MutexLock lock(queue_mutex_);
      if (!queue_.empty()) {
        const uint64_t due = queue_.front()->due;
        if (due > now) {
          sleep_ms = static_cast<uint32_t>(std::min<uint64_t>(due - now, kMaxFiniteSleep));
        } else {
          request = Pop();
          // Requests queued after Shutdown never run, even while the worker is still busy with older ones.
          if (terminating_ && request->id > last_id_at_shutdown_) skip = true;
        }
      }
    }

    if (request == nullptr) {
      sleep_semaphore_.TimedWait(sleep_ms);
      // Many posts (one per Schedule) fold into one pass over the queue.
      while (sleep_semaphore_.TryWait()) {
      }
      MutexLock lock(queue_mutex_);
      if (terminating_) return;
      continue;
    }

    RequestStatusBlock& status = *request->status;
    status.mutex.Acquire();
    if (!skip && request->callback != nullptr && !status.cancelled) {
      request->callback->Run();
      status.triggered = true;
      if (request->repeat != 0) {
        status.mutex.Release();
        request->due = SaturatingAdd(now, request->repeat);
        MutexLock lock(queue_mutex_);
        // After Shutdown a repeat is not queued again: an item slower than its interval would otherwise keep
        // the worker from ever sleeping, and Shutdown would wait forever.
        if (!terminating_) Push(std::move(request));
        continue;
      }
    }
    status.mutex.Release();
    // A one-shot request that ran, a cancelled one, or one without an item ends here.
    request.reset();
  }
}

}  // namespace scheduler
}  // namespace halden
