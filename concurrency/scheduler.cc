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
      clock_floor_us_(0),
      terminating_(false),
      worker_sleeping_(false),
      last_id_at_shutdown_(0),
      queue_mutex_(kMutexRecursive),
      sleep_semaphore_(0) {}

Scheduler::~Scheduler() {
  Shutdown();
  // Items are destroyed outside the lock and outside the heap, so that an item's destructor may still call in.
  std::vector<RequestPtr> left;
  std::vector<RequestPtr> left_immediate;
  {
    MutexLock lock(queue_mutex_);
    left.swap(queue_);
    left_immediate.swap(immediate_);
  }
  for (const RequestPtr& request : left) EndRecord(request.get());
  for (const RequestPtr& request : left_immediate) EndRecord(request.get());
  left.clear();
  left_immediate.clear();
}

namespace {

// Holds a spin flag for its scope. The flag is held for a few pointer moves, so a thread that finds it taken
// watches it for a while (reads only, which keep the line shared) before it gives up its time slice.
class SpinLock {
 public:
  explicit SpinLock(std::atomic<bool>& flag) : flag_(flag) {
    while (flag_.exchange(true, std::memory_order_acquire)) {
      for (int spins = 0; flag_.load(std::memory_order_relaxed); ++spins) {
        if (spins == kSpinsBeforeYield) {
          std::this_thread::yield();
          spins = 0;
        }
      }
    }
  }
  ~SpinLock() { flag_.store(false, std::memory_order_release); }

  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

 private:
  static constexpr int kSpinsBeforeYield = 200;
  std::atomic<bool>& flag_;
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

void Scheduler::EndRequest(RequestPtr request, std::vector<RequestPtr>& ended) {
  EndRecord(request.get());
  // With no handle left nothing else can reach the block, so it can serve a later request. The flags are reset
  // under its lock all the same, so that the last handle's reads under it come first.
  if (request.use_count() != 1) return;
  request->mutex.Acquire();
  request->cancelled = false;
  request->triggered = false;
  request->mutex.Release();
  ended.push_back(std::move(request));
  if (ended.size() >= kSparesPerHandOver) KeepSpares(ended);
}

void Scheduler::KeepSpares(std::vector<RequestPtr>& ended) {
  if (ended.empty()) return;
  {
    SpinLock lock(spares_busy_);
    if (spares_.capacity() == 0) spares_.reserve(kMaxSpares);
    for (size_t i = 0; i < ended.size() && spares_.size() < kMaxSpares; ++i) spares_.push_back(std::move(ended[i]));
  }
  ended.clear();  // the blocks that found no room go here, outside the spin lock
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
  // Read before the lock, to keep the lock short (see RaiseToClockFloor).
  uint64_t now_us = GetTickCountUs();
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
    now_us = RaiseToClockFloor(now_us);
    request->due = SaturatingAdd(now_us / 1000, delay);
    request->due_us = SaturatingAdd(now_us, SaturatingMultiply(delay, 1000));
    if (delay == 0) {
      immediate_.push_back(std::move(request));
    } else {
      Push(std::move(request));
    }
    // Only a worker that has decided to sleep needs waking: a busy one looks at the queue again before it
    // sleeps. The post itself comes after the lock, so the woken worker does not wait for it at once.
    wake = worker_sleeping_;
    worker_sleeping_ = false;
  }
  if (wake) sleep_semaphore_.Post();
  return handle;
}

uint64_t Scheduler::RaiseToClockFloor(uint64_t now_us) {
  // A thread that read the clock before another but took the lock after it takes the other's later reading,
  // which is still no later than the time it holds the lock: so readings used under the lock never go back,
  // as if each were read under it.
  if (now_us < clock_floor_us_) return clock_floor_us_;
  clock_floor_us_ = now_us;
  return now_us;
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
  // Each pass takes every request due at one look at the queue under one lock: the immediate list whole, by a
  // swap (both vectors keep their capacity), and the due part of the heap, popped in heap order. Both are in run
  // order, so running them merged is the order in which one pop per pass from a single heap would run them:
  // anything queued meanwhile is due no earlier and has a higher id, and a repeat goes back due later than all
  // of them.
  std::vector<RequestPtr> immediate;
  std::vector<RequestPtr> delayed;
  // Ended blocks on their way to the spares, handed over a few at a time so that the worker and the
  // scheduling threads seldom meet on the spin flag.
  std::vector<RequestPtr> ended;
  ended.reserve(kSparesPerHandOver);
  for (;;) {
    uint64_t now_us = GetTickCountUs();
    bool skip_new = false;  // requests with an id above last_id_at_shutdown_ were queued after Shutdown
    uint64_t last_id = 0;
    uint64_t sleep_us = 0;  // 0: no limit
    {
      MutexLock lock(queue_mutex_);
      // Every request queued so far, immediate ones included, is due by now, and every later one is due no
      // earlier (see RaiseToClockFloor).
      now_us = RaiseToClockFloor(now_us);
      const uint64_t now = now_us / 1000;
      immediate.swap(immediate_);
      while (!queue_.empty() && queue_.front()->due <= now) delayed.push_back(Pop());
      if (immediate.empty() && delayed.empty()) {
        // Until the head's time to the microsecond: it is due by the tick count then, and the wait does not
        // add the time the worker took to wake and look.
        if (!queue_.empty()) {
          const uint64_t due_us = queue_.front()->due_us;
          sleep_us = std::min<uint64_t>(due_us > now_us ? due_us - now_us : 1, kMaxFiniteSleep * 1000ull);
        }
        worker_sleeping_ = true;
      }
      skip_new = terminating_;
      last_id = last_id_at_shutdown_;
    }

    if (immediate.empty() && delayed.empty()) {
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

    size_t next_immediate = 0;
    size_t next_delayed = 0;
    bool first = true;
    while (next_immediate < immediate.size() || next_delayed < delayed.size()) {
      const bool take_immediate =
          next_delayed == delayed.size() ||
          (next_immediate < immediate.size() && RunsLater()(delayed[next_delayed], immediate[next_immediate]));
      RequestPtr request = std::move(take_immediate ? immediate[next_immediate++] : delayed[next_delayed++]);
      // Each repeat is timed from the start of its own run, as if it had its own pass; the clock is read only
      // for the items that need it.
      if (!first && request->interval != 0) now_us = GetTickCountUs();
      first = false;
      const bool skip = skip_new && request->id > last_id;
      RunRequest(std::move(request), now_us, skip, ended);
    }
    KeepSpares(ended);
    immediate.clear();
    delayed.clear();
  }
}

void Scheduler::RunRequest(RequestPtr request, uint64_t now_us, bool skip, std::vector<RequestPtr>& ended) {
  RequestStatusBlock& status = *request;
  status.mutex.Acquire();
  if (!skip && request->callback != nullptr && !status.cancelled) {
    request->callback->Run();
    status.triggered = true;
    if (request->interval != 0) {
      status.mutex.Release();
      request->due = SaturatingAdd(now_us / 1000, request->interval);
      request->due_us = SaturatingAdd(now_us, SaturatingMultiply(request->interval, 1000));
      {
        MutexLock lock(queue_mutex_);
        // After Shutdown a repeat is not queued again: an item slower than its interval would otherwise keep
        // the worker from ever sleeping, and Shutdown would wait forever.
        if (!terminating_) Push(std::move(request));
      }
      if (request != nullptr) EndRecord(request.get());  // not queued again: ends here, outside the lock
      return;
    }
  }
  status.mutex.Release();
  // A one-shot request that ran, a cancelled one, or one without an item ends here (its block may live on in
  // handles, its item does not).
  EndRequest(std::move(request), ended);
}

}  // namespace scheduler
}  // namespace halden
