#include "concurrency/scheduler.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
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

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

}  // namespace

// The record shares its allocation with the status block, so that a request costs one block instead of four
// (record, status block, the item's shared count, and the function object's wrapper, which lives here too).
struct Scheduler::Request : RequestStatusBlock {
  explicit Request(bool repeat_request) : RequestStatusBlock(repeat_request) {}
  ~Request() { EndRecord(this); }

  uint64_t id = 0;
  callback::Callback* callback = nullptr;  // owned, unless it is `function` below
  uint64_t delay = 0;
  uint64_t interval = 0;  // the repeat interval; RequestStatusBlock::repeat is its flag
  uint64_t due = 0;
  uint64_t due_us = 0;  // the due time in microseconds of the same clock, for the length of the worker's sleep
  std::optional<callback::CallbackStdFunction> function;  // the item of Schedule(function object)
};

void Scheduler::EndRecord(Request* request) {
  if (request->callback != nullptr && !request->function) delete request->callback;
  request->callback = nullptr;
  request->function.reset();
}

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

bool Scheduler::RunsLater::operator()(const RequestPtr& a, const RequestPtr& b) const {
  if (a->due != b->due) return a->due > b->due;
  return a->id > b->id;
}

Scheduler::Scheduler() : Scheduler(0) {}

Scheduler::Scheduler(size_t worker_stack_size)
    : worker_(nullptr),
      worker_stack_size_(worker_stack_size),
      next_request_id_(0),
      terminating_(false),
      worker_sleeping_(false),
      last_id_at_shutdown_(0),
      queue_mutex_(kMutexRecursive),
      sleep_semaphore_(0) {}

Scheduler::~Scheduler() {
  Shutdown();
  // Items are destroyed outside the lock and outside the heap, so that an item's destructor may still call in.
  std::vector<RequestPtr> left;
  {
    MutexLock lock(queue_mutex_);
    left.swap(queue_);
  }
  for (const RequestPtr& request : left) EndRecord(request.get());
  left.clear();
}

namespace {

class SpinLock {
 public:
  explicit SpinLock(std::atomic_flag& flag) : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~SpinLock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag& flag_;
};

}  // namespace

Scheduler::RequestPtr Scheduler::NewRequest(bool repeat) {
  RequestPtr request;
  {
    SpinLock lock(spares_busy_);
    if (!spares_.empty()) {
      request = std::move(spares_.back());
      spares_.pop_back();
    }
  }
  if (request == nullptr) return std::make_shared<Request>(repeat);
  request->repeat = repeat;
  return request;
}

void Scheduler::KeepSpare(RequestPtr request) {
  // With no handle left nothing else can reach the block. The flags are reset under its mutex all the same, so
  // that the last handle's reads under it come first.
  if (request.use_count() != 1) return;
  request->mutex.Acquire();
  request->cancelled = false;
  request->triggered = false;
  request->mutex.Release();
  SpinLock lock(spares_busy_);
  if (spares_.size() >= kMaxSpares) return;
  if (spares_.capacity() == 0) spares_.reserve(kMaxSpares);
  spares_.push_back(std::move(request));
}

RequestHandle Scheduler::Schedule(callback::Callback* callback, uint64_t delay, uint64_t repeat) {
  RequestPtr request = NewRequest(repeat != 0);
  request->callback = callback;
  return Enqueue(std::move(request), delay, repeat);
}

RequestHandle Scheduler::Schedule(const std::function<void()>& function, uint64_t delay, uint64_t repeat) {
  RequestPtr request = NewRequest(repeat != 0);
  request->function.emplace(function);
  request->callback = &*request->function;
  return Enqueue(std::move(request), delay, repeat);
}

RequestHandle Scheduler::Enqueue(RequestPtr request, uint64_t delay, uint64_t repeat) {
  // The block is built before the lock is taken; only the queue work happens under it.
  RequestHandle handle(request);
  request->delay = delay;
  request->interval = repeat;
  bool wake = false;
  {
    MutexLock lock(queue_mutex_);
    if (worker_ == nullptr && !terminating_) {
      try {
        worker_ = new Thread(&Scheduler::WorkerMain, this, worker_stack_size_);
      } catch (const std::system_error& error) {
        // No exception leaves the core: the request stays queued, and the next Schedule tries again.
        LogError("Unable to start the scheduler's worker thread: %s", error.what());
      }
    }
    request->id = ++next_request_id_;
    const uint64_t now_us = GetTickCountUs();
    request->due = SaturatingAdd(now_us / 1000, delay);
    request->due_us = SaturatingAdd(now_us, SaturatingMultiply(delay, 1000));
    Push(std::move(request));
    // Only a worker that has decided to sleep needs waking: a busy one looks at the queue again before it
    // sleeps. The post itself comes after the lock, so the woken worker does not wait for it at once.
    wake = worker_sleeping_;
    worker_sleeping_ = false;
  }
  if (wake) sleep_semaphore_.Post();
  return handle;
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

void Scheduler::Push(RequestPtr request) {
  queue_.push_back(std::move(request));
  std::push_heap(queue_.begin(), queue_.end(), RunsLater());
}

Scheduler::RequestPtr Scheduler::Pop() {
  std::pop_heap(queue_.begin(), queue_.end(), RunsLater());
  RequestPtr top = std::move(queue_.back());
  queue_.pop_back();
  return top;
}

void Scheduler::WorkerMain(void* scheduler) {
  // The worker's timed waits are the due times of delayed items.
  UsePreciseTimedWaits();
  static_cast<Scheduler*>(scheduler)->WorkerLoop();
}

void Scheduler::WorkerLoop() {
  // The requests due at one look at the queue, taken out under one lock and run in heap order. That is the
  // order in which one pop per pass would run them: anything queued meanwhile is due no earlier and has a
  // higher id, and a repeat goes back due later than all of them.
  std::vector<RequestPtr> due_now;
  for (;;) {
    uint64_t now_us = GetTickCountUs();
    uint64_t now = now_us / 1000;
    bool skip_new = false;  // requests with an id above last_id_at_shutdown_ were queued after Shutdown
    uint64_t last_id = 0;
    uint64_t sleep_us = 0;  // 0: no limit
    {
      MutexLock lock(queue_mutex_);
      while (!queue_.empty()) {
        const uint64_t due = queue_.front()->due;
        if (due > now) {
          // Until the head's time to the microsecond: it is due by the tick count then, and the wait does not
          // add the time the worker took to wake and look.
          if (due_now.empty()) {
            const uint64_t due_us = queue_.front()->due_us;
            sleep_us = std::min<uint64_t>(due_us > now_us ? due_us - now_us : 1, kMaxFiniteSleep * 1000ull);
          }
          break;
        }
        due_now.push_back(Pop());
      }
      skip_new = terminating_;
      last_id = last_id_at_shutdown_;
      if (due_now.empty()) worker_sleeping_ = true;
    }

    if (due_now.empty()) {
      if (sleep_us == 0) {
        sleep_semaphore_.Wait();
      } else {
        sleep_semaphore_.TimedWaitMicroseconds(sleep_us);
      }
      // Many posts (one per Schedule) fold into one pass over the queue.
      while (sleep_semaphore_.TryWait()) {
      }
      MutexLock lock(queue_mutex_);
      worker_sleeping_ = false;
      if (terminating_) return;
      continue;
    }

    for (size_t i = 0; i < due_now.size(); ++i) {
      RequestPtr request = std::move(due_now[i]);
      // Each run is timed from its own start, as if it had its own pass.
      if (i != 0) now_us = GetTickCountUs();
      now = now_us / 1000;
      const bool skip = skip_new && request->id > last_id;
      RequestStatusBlock& status = *request;
      status.mutex.Acquire();
      if (!skip && request->callback != nullptr && !status.cancelled) {
        request->callback->Run();
        status.triggered = true;
        if (request->interval != 0) {
          status.mutex.Release();
          request->due = SaturatingAdd(now, request->interval);
          request->due_us = SaturatingAdd(now_us, SaturatingMultiply(request->interval, 1000));
          {
            MutexLock lock(queue_mutex_);
            // After Shutdown a repeat is not queued again: an item slower than its interval would otherwise
            // keep the worker from ever sleeping, and Shutdown would wait forever.
            if (!terminating_) Push(std::move(request));
          }
          if (request != nullptr) EndRecord(request.get());  // not queued again: ends here, outside the lock
          continue;
        }
      }
      status.mutex.Release();
      // A one-shot request that ran, a cancelled one, or one without an item ends here (its block may live on
      // in handles, its item does not).
      EndRecord(request.get());
      KeepSpare(std::move(request));
    }
    due_now.clear();
  }
}

}  // namespace scheduler
}  // namespace halden
