// Scheduler: runs work items on one worker thread of its own, as soon as possible, after a delay, or repeatedly
// at a fixed interval.
//
// The worker starts on the first `Schedule` call, so an unused scheduler costs no thread. Items run one at a
// time, ordered by due time and, among equal due times, by scheduling order. Times are milliseconds of the
// system tick count (base/tick_count.h). A repeat interval is measured from the start of the worker pass
// that ran the item, so it includes the item's own run time; a late item is not run twice to catch up.
//
// Threads: `Schedule`, `Shutdown` and the handle operations may be called from any thread, also from inside a
// work item, except that an item must not call `Shutdown` (it would join its own thread) and must not query or
// cancel its own handle (it runs while its request's non-recursive mutex is held). An item must not throw.
#ifndef QUILLMERE_CONCURRENCY_SCHEDULER_H_
#define QUILLMERE_CONCURRENCY_SCHEDULER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "concurrency/callback.h"
#include "base/mutex.h"
#include "base/semaphore.h"
#include "base/thread.h"

namespace halden {
namespace scheduler {

// Shared state of one scheduled request, held by the request and by each of its handles.
struct RequestStatusBlock {
  explicit RequestStatusBlock(bool repeat_request)
      : mutex(kMutexNonRecursive), cancelled(false), triggered(false), repeat(repeat_request) {}

  // Guards the two flags below; held by the worker while the item runs. Non-recursive, so it costs no OS
  // object unless a handle operation has to wait for a running item (base/mutex.h).
  Mutex mutex;
  bool cancelled;  // set by a successful Cancel()
  bool triggered;  // set once the item has run at least once
  bool repeat;     // scheduled with a non-zero repeat interval
};

// Refers to one scheduled request, or to none (a default-constructed handle).
class RequestHandle {
 public:
  RequestHandle() = default;
  explicit RequestHandle(std::shared_ptr<RequestStatusBlock> status) : status_(std::move(status)) {}

  // Stops the request's later runs. False if the handle is empty, the request is already cancelled, or it is a
  // one-shot request that has run. Blocks while the item is running.
  bool Cancel();
  // The flags, read under the request's mutex (blocks while the item runs). An empty handle reads false.
  bool IsCancelled() const;
  bool IsTriggered() const;
  // True if the handle refers to a request.
  bool IsValid() const { return status_ != nullptr; }

 private:
  std::shared_ptr<RequestStatusBlock> status_;
};

class Scheduler {
 public:
  Scheduler();
  // A scheduler whose worker gets a stack of `worker_stack_size` bytes (0: the system's default; see Thread).
  explicit Scheduler(size_t worker_stack_size);
  // Shuts down (see Shutdown), then destroys every request still queued, with its item, unrun.
  ~Scheduler();

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Takes ownership of `callback` (which may be null: the request then never runs anything) and queues it to
  // run `delay` ms from now, then every `repeat` ms if `repeat` is not 0. Starts the worker on first use.
  // Never blocks on running items. After Shutdown the request is queued but never runs.
  RequestHandle Schedule(callback::Callback* callback, uint64_t delay = 0, uint64_t repeat = 0);
  // The same, for a copy of a function object.
  RequestHandle Schedule(const std::function<void()>& function, uint64_t delay = 0, uint64_t repeat = 0);

  // Stops the worker and waits for it to end. A worker busy with items first runs every item already due (each
  // repeating one once more at most); a sleeping one ends as it wakes. Items scheduled from now on, and items due
  // later, never run. Only the first call does anything. Must not be called from a work item of this scheduler.
  void Shutdown();

 private:
  // One request: its record and its status block in one shared allocation (handles share it through the
  // status block). Defined in scheduler.cc.
  struct Request;
  using RequestPtr = std::shared_ptr<Request>;
  // Run order: the request with the smaller due time, then the smaller id, runs first. The heap keeps the
  // request that runs first on top.
  struct RunsLater {
    bool operator()(const RequestPtr& a, const RequestPtr& b) const;
  };

  // A block for a new request: a spare one when there is one, else a new one.
  RequestPtr NewRequest(bool repeat);
  // Ends a request taken from the queue: drops its item, and collects its block in `ended` if no handle holds
  // it, handing `ended` to KeepSpares when it is full.
  void EndRequest(RequestPtr request, std::vector<RequestPtr>& ended);
  // Keeps as many of the `ended` blocks as there is room for as spares, and lets the others go. Empties `ended`.
  void KeepSpares(std::vector<RequestPtr>& ended);
  // Schedule, once the request's block is built.
  RequestHandle Enqueue(RequestPtr request, uint64_t delay, uint64_t repeat);

  static void WorkerMain(void* scheduler);
  void WorkerLoop();
  // Runs or skips one request taken from the queue, then queues it again (a repeat) or ends it (see
  // EndRequest). `now_us` is the clock at the start of its run.
  void RunRequest(RequestPtr request, uint64_t now_us, bool skip, std::vector<RequestPtr>& ended);
  // Callers of these three hold queue_mutex_. Schedule and the worker read the clock before they take the lock;
  // RaiseToClockFloor returns their reading raised to the latest one used under the lock so far, and records
  // it, so that due times follow scheduling order.
  uint64_t RaiseToClockFloor(uint64_t now_us);
  void Push(RequestPtr request);
  RequestPtr Pop();
  // Drops the record's item: the record ends, even while handles still hold its block.
  static void EndRecord(Request* request);

  Thread* worker_;            // null until the first Schedule, and again after Shutdown
  size_t worker_stack_size_;  // 0: the default stack
  uint64_t next_request_id_;  // the last id handed out; ids start at 1
  uint64_t clock_floor_us_;  // the latest clock reading used under the lock, see RaiseToClockFloor
  bool terminating_;
  bool worker_sleeping_;  // set by the worker when it found nothing due; the next Schedule posts and clears it
  uint64_t last_id_at_shutdown_;  // requests with a higher id were queued after Shutdown and never run
  std::vector<RequestPtr> queue_;  // binary heap of the delayed requests and the repeats, see RunsLater
  // The requests scheduled with no delay, in scheduling order. Each is due at the tick it was scheduled at, and
  // those ticks follow scheduling order (see RaiseToClockFloor), so this order is also run order: the worker
  // takes the whole list with one swap and merges it with the due part of the heap, instead of pushing each
  // request through the heap.
  std::vector<RequestPtr> immediate_;
  Mutex queue_mutex_;  // recursive; guards the eight fields above
  Semaphore sleep_semaphore_;  // posted by Shutdown, and by a Schedule that finds the worker going to sleep

  // Blocks of ended requests that no handle holds, reused by Schedule: in steady use a request then costs no
  // allocation, and the worker frees nothing that another thread allocated. Guarded by the spin flag, held
  // only to move one pointer out, or a few in: the worker hands them over kSparesPerHandOver at a time.
  static constexpr size_t kMaxSpares = 16;
  static constexpr size_t kSparesPerHandOver = 8;
  std::atomic<bool> spares_busy_{false};
  std::vector<RequestPtr> spares_;
};

}  // namespace scheduler
}  // namespace halden

#endif  // QUILLMERE_CONCURRENCY_SCHEDULER_H_
