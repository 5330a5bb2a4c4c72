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

  Mutex mutex;     // guards the two flags below; held by the worker while the item runs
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
  // Heap order: the request with the smallest due time, then the smallest id, is on top.
  struct RunsLater {
    bool operator()(const RequestPtr& a, const RequestPtr& b) const;
  };

  // A block for a new request: a spare one when there is one, else a new one.
  RequestPtr NewRequest(bool repeat);
  // Keeps the block of an ended request for reuse, if no handle holds it and there is room; else lets it go.
  void KeepSpare(RequestPtr request);
  // Schedule, once the request's block is built.
  RequestHandle Enqueue(RequestPtr request, uint64_t delay, uint64_t repeat);

  static void WorkerMain(void* scheduler);
  void WorkerLoop();
  // Callers hold queue_mutex_.
  void Push(RequestPtr request);
  RequestPtr Pop();
  // Drops the record's item: the record ends, even while handles still hold its block.
  static void EndRecord(Request* request);

  Thread* worker_;            // null until the first Schedule, and again after Shutdown
  size_t worker_stack_size_;  // 0: the default stack
  uint64_t next_request_id_;  // the last id handed out; ids start at 1
  bool terminating_;
  bool worker_sleeping_;  // set by the worker when it found nothing due; the next Schedule posts and clears it
  uint64_t last_id_at_shutdown_;  // requests with a higher id were queued after Shutdown and never run
  std::vector<RequestPtr> queue_;  // binary heap, see RunsLater
  Mutex queue_mutex_;                            // recursive; guards the six fields above
  Semaphore sleep_semaphore_;  // posted by Shutdown, and by a Schedule that finds the worker going to sleep

  // Blocks of ended requests that no handle holds, reused by Schedule: in steady use a request then costs no
  // allocation, and the worker frees nothing that another thread allocated. Guarded by the spin flag, held
  // only to move one pointer in or out.
  static constexpr size_t kMaxSpares = 16;
  std::atomic_flag spares_busy_ = ATOMIC_FLAG_INIT;
  std::vector<RequestPtr> spares_;
};

}  // namespace scheduler
}  // namespace halden

#endif  // QUILLMERE_CONCURRENCY_SCHEDULER_H_
