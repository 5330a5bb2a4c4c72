// The queue behind the callback module (concurrency/callback_module.h): entries that wrap queued `Callback`s,
// and the dispatcher that runs them in order on whichever thread dispatches.
//
// Locks: each dispatcher has a recursive queue mutex and a recursive execution mutex shared by its entries;
// they are taken in that order, and never around a callback's Run(). Most code uses the module functions; these
// classes are public so that the module and its tests can reach them.
#ifndef QUILLMERE_CONCURRENCY_CALLBACK_DISPATCHER_H_
#define QUILLMERE_CONCURRENCY_CALLBACK_DISPATCHER_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "concurrency/callback.h"
#include "base/mutex.h"
#include "base/semaphore.h"

namespace halden {
namespace callback {

// One queued callback. Shared between the queue and a dispatch in progress; the last owner to let go deletes a
// callback that never ran.
class CallbackEntry {
 public:
  // Takes ownership of `callback` (may be null: the entry then runs nothing). `sequence` names the entry in
  // the dispatcher's references.
  CallbackEntry(Callback* callback, std::shared_ptr<Mutex> execution_mutex, uintptr_t sequence);
  ~CallbackEntry();

  CallbackEntry(const CallbackEntry&) = delete;
  CallbackEntry& operator=(const CallbackEntry&) = delete;

  // Runs the callback if it is still there. No lock is held during Run(); the executing flag keeps a
  // concurrent DisableCallback() away from it.
  void Execute();
  // Deletes the callback unless it is running or already gone; true if it was deleted.
  bool DisableCallback();

  uintptr_t sequence() const { return sequence_; }

 private:
  Callback* callback_;                     // guarded by *mutex_
  std::shared_ptr<Mutex> mutex_;           // the dispatcher's execution mutex
  bool executing_ = false;                 // guarded by *mutex_
  const uintptr_t sequence_;
};

// Queues callbacks and runs them, oldest first.
class CallbackDispatcher {
 public:
  CallbackDispatcher();
  // Warns if callbacks are still queued, then deletes them unrun (newest first) with the queue lock released.
  ~CallbackDispatcher();

  CallbackDispatcher(const CallbackDispatcher&) = delete;
  CallbackDispatcher& operator=(const CallbackDispatcher&) = delete;

  // Takes ownership of `callback` and appends it. Returns an opaque reference for DisableCallback(): the
  // entry's sequence number, never null and never handed out again in this process (an entry's address would
  // be, as soon as the allocator reuses it).
  void* AddCallback(Callback* callback);
  // Deletes the callback of the entry `reference` names, if that entry is still queued or dispatched but not
  // yet running; the callback is deleted with no lock of the dispatcher held. The entry stays queued until a
  // dispatch or a flush removes it. An unknown or stale reference is ignored. True if a callback was deleted.
  bool DisableCallback(void* reference);
  // Runs every queued entry in order, also those queued while it runs, on the calling thread. Returns the
  // number of entries taken from the queue, including disabled ones that ran nothing.
  int DispatchCallbacks();
  // Removes every queued entry from the front without running it and returns them, oldest first. Letting go
  // of them deletes their callbacks, which the caller does once it holds no lock.
  std::vector<std::shared_ptr<CallbackEntry>> FlushCallbacks();
  // Number of queued entries.
  size_t size() const;

 private:
  std::list<std::shared_ptr<CallbackEntry>> queue_;  // guarded by queue_mutex_
  std::vector<std::shared_ptr<CallbackEntry>> in_flight_;  // taken from the queue, not yet finished; queue_mutex_
  mutable Mutex queue_mutex_;
  std::shared_ptr<Mutex> execution_mutex_;
};

// Wraps a callback for AddBlockingCallback(): when the wrapper is destroyed, after running or unrun, it deletes
// the wrapped callback and then posts the semaphore that the queueing thread waits on.
class BlockingCallback : public Callback {
 public:
  // Takes ownership of `callback`; `semaphore` must outlive the wrapper's destruction.
  BlockingCallback(Callback* callback, Semaphore* semaphore) : callback_(callback), semaphore_(semaphore) {}
  ~BlockingCallback() override;

  void Run() override;

 private:
  Callback* callback_;
  Semaphore* semaphore_;
};

}  // namespace callback
}  // namespace halden

#endif  // QUILLMERE_CONCURRENCY_CALLBACK_DISPATCHER_H_
