// The callback module: a process-wide queue of `Callback` work items that any thread may add to and that runs
// them, in order, on whichever thread polls.
//
// A reference count decides the module's lifetime: the dispatcher is created when the count goes from 0 to 1
// and destroyed, with every callback still queued deleted unrun, when a release brings it back to 0. The app
// registry holds one reference per app; every queued callback holds one more until a poll or a flush removes
// it.
//
// Locks: one process-wide recursive module mutex (never destroyed), then the dispatcher's queue and execution
// mutexes, always in that order. Callbacks run, and are deleted, with none of them held, so they may queue
// further callbacks.
// Any function may be called with the core registry lock held.
#ifndef QUILLMERE_CONCURRENCY_CALLBACK_MODULE_H_
#define QUILLMERE_CONCURRENCY_CALLBACK_MODULE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "concurrency/callback.h"

namespace halden {
namespace callback {

class CallbackDispatcher;
class CallbackEntry;

// What a release takes out of the module: the entries a flush removed and, when the count reached 0, the
// dispatcher. Destroying it deletes the callbacks that never ran, oldest first, and then the dispatcher (which
// deletes what is still queued); its holder keeps it until it has released its own locks, so no callback is
// deleted under them.
class ReleasedCallbacks {
 public:
  ReleasedCallbacks();
  ~ReleasedCallbacks();
  ReleasedCallbacks(ReleasedCallbacks&& other) noexcept;
  ReleasedCallbacks& operator=(ReleasedCallbacks&& other) noexcept;

 private:
  friend ReleasedCallbacks TerminateLater(bool flush);

  void Destroy();

  std::vector<std::shared_ptr<CallbackEntry>> flushed_;
  std::shared_ptr<CallbackDispatcher> dispatcher_;
};

// Takes one reference, creating the dispatcher on the first.
void Initialize();
// True while the count is above 0. Reads the count without the module mutex.
bool IsInitialized();
// Releases one reference. With `flush`, first removes every queued callback unrun and releases the reference
// each of them held. A release that reaches 0 destroys the dispatcher; one while the count is already 0 only
// logs a warning. The removed callbacks and the dispatcher are destroyed after the module lock is released.
void Terminate(bool flush);
// As Terminate, but what it removes is destroyed only with the returned object, for a caller that holds a lock
// of its own (the core registry lock) and lets it go first.
ReleasedCallbacks TerminateLater(bool flush);

// Takes ownership of `callback` and queues it (taking a reference for it). Returns an opaque reference for
// RemoveCallback(), never the same twice. Never blocks on running callbacks.
void* AddCallback(Callback* callback);
// On the thread that polled last: runs and deletes `callback` at once and returns null. Elsewhere AddCallback().
void* AddCallbackWithThreadCheck(Callback* callback);
// On the thread that polled last: runs and deletes `callback` at once. Elsewhere queues it and blocks until it
// has been run and deleted, or deleted unrun by a removal, a flush or the module's end. Blocks for ever if no
// thread ever polls.
void AddBlockingCallback(Callback* callback);
// Deletes the queued callback that `reference` names unless it is running; the entry itself leaves the queue
// with the next poll or flush. A reference whose callback has run already, or null, is ignored.
void RemoveCallback(void* reference);
// Runs every queued callback on the calling thread, which becomes the polling thread, and releases the
// references they held. Does nothing while the count is 0.
void PollCallbacks();

namespace callback_internal {
// The current reference count. For tests.
int32_t ReferenceCount();
}  // namespace callback_internal

}  // namespace callback
}  // namespace halden

#endif  // QUILLMERE_CONCURRENCY_CALLBACK_MODULE_H_
