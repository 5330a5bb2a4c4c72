// Futures: reference-counted results of asynchronous operations.
//
// An operation that finishes later returns a `Future`: a small copyable object through which any thread can see
// whether the operation is pending or complete, read its error code, error message and result, and ask to be
// called back on completion. One `ReferenceCountedFutureImpl` is the backing API for a group of operations: it
// keeps one backing record per allocated future (status, error, message, result and callbacks), counts the
// references to it, completes it, and keeps the latest future of each operation kind as that kind's last
// result. A backing lives while anything refers to it: a `FutureHandle` with an api, a valid `Future`, a
// last-result slot or a registered completion callback.
//
// Typical use by a module:
//   FutureHandle handle = futures.Alloc(kMyOperation);
//   Future future(&futures, handle);           // handed to the caller
//   ...later, on any thread: futures.Complete(handle, 0, nullptr);
//
// Lock order, the same everywhere: a `Future`'s own lock, then the implementation's mutex, then the handle
// cleanup notifier's mutex, then the log lock.
// - A `Future`'s own lock is its mutex, which serialises the writers (assignment, move, `Release()`). A copy
//   of one of our own futures takes no lock at all: it reads the source's backing record, takes a reference on
//   it with one atomic operation and checks that the source still holds that record (else it gives the
//   reference back and tries again). Records are recycled, never freed, so that such an attempt on a record
//   that was released a moment before is harmless: its count is 0 and the attempt fails, or it serves another
//   future by then and the check fails. The pool keeps as many records as were ever alive at once; its mutex
//   is taken with no other lock held.
// - The implementation never takes a `Future`'s lock while it holds its own mutex, and runs no caller code
//   under it: completion callbacks and every delete function (user data, result data, context data) run after
//   it has been released, and so does the release of a backing's last reference. They may therefore use any
//   futures API, on any implementation. The one exception is the move of a typed result in CompleteWithResult.
// - The notifier's cleanup functions take neither a `Future`'s lock nor the implementation's mutex.
// Destroying a `ReferenceCountedFutureImpl` must not race with any other use of it or of its futures and
// handles; afterwards they are all invalid (status kFutureStatusInvalid, api null). A Future finds that out
// through its backing record: the implementation empties every record (its data freed, its callbacks dropped
// unrun) and leaves the records that Futures still refer to as empty shells, without an owner, which the last
// of those Futures returns to the pool.
#ifndef QUILLMERE_CONCURRENCY_FUTURE_H_
#define QUILLMERE_CONCURRENCY_FUTURE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "concurrency/cleanup_notifier.h"
#include "base/mutex.h"

namespace halden {

enum FutureStatus : int32_t {
  kFutureStatusComplete = 0,
  kFutureStatusPending = 1,
  kFutureStatusInvalid = 2,
};

class Future;
class ReferenceCountedFutureImpl;

namespace detail {
class FutureApiInterface;
}  // namespace detail

// Called once with the completed future and the user data given at registration.
using CompletionCallback = void (*)(const Future& future, void* user_data);
// Frees user data, result data or context data. May be null where no freeing is needed.
using FutureDeleteFunction = void (*)(void* data);

// Names one backing record. While its api is not null the handle holds one reference to the record, and it is
// registered with the implementation so that the implementation's destruction can null the api.
class FutureHandle {
 public:
  // The invalid handle: id 0, no api.
  FutureHandle() = default;
  // Takes a reference when `api` is not null. With a null api the handle only names the id.
  FutureHandle(uint64_t id, detail::FutureApiInterface* api);
  ~FutureHandle() { Detach(); }

  FutureHandle(const FutureHandle& other);
  FutureHandle& operator=(const FutureHandle& other);
  // The reference moves with the handle; the source becomes the invalid handle.
  FutureHandle(FutureHandle&& other) noexcept;
  FutureHandle& operator=(FutureHandle&& other) noexcept;

  // Drops the reference and nulls the api; the id stays.
  void Detach();

  uint64_t id() const { return id_; }
  detail::FutureApiInterface* api() const { return api_; }

 private:
  void Attach();  // takes the reference and registers for cleanup
  static void OnApiDestroyed(void* handle);

  uint64_t id_ = 0;
  detail::FutureApiInterface* api_ = nullptr;
};

// What a completion callback registration returns, to remove it again. All three null when empty.
struct CompletionCallbackHandle {
  CompletionCallback callback = nullptr;
  void* user_data = nullptr;
  FutureDeleteFunction user_data_delete_fn = nullptr;

  bool empty() const { return callback == nullptr && user_data == nullptr && user_data_delete_fn == nullptr; }
};

// One registered completion callback. Owned by its backing until it has run or been removed.
struct CompletionCallbackRecord {
  CompletionCallback callback = nullptr;
  void* user_data = nullptr;
  FutureDeleteFunction user_data_delete_fn = nullptr;
  CompletionCallbackRecord* next = nullptr;  // registration order
};

// The backing record of one future, guarded by its implementation's mutex, except `reference_count`, which is
// atomic so that Futures can copy and drop their references without the mutex. Records come from a pool that
// keeps them for the process's life (see the lock order above); FutureBackingRecycler puts one back.
struct FutureBackingData {
  FutureBackingData(void* data, FutureDeleteFunction delete_fn) : data(data), data_delete_fn(delete_fn) {}
  // Frees what FreeContents frees.
  ~FutureBackingData() { FreeContents(); }
  FutureBackingData(const FutureBackingData&) = delete;
  FutureBackingData& operator=(const FutureBackingData&) = delete;

  // Frees every callback record unrun (with its user data), then the result and the context data.
  void FreeContents();

  FutureStatus status = kFutureStatusPending;
  int32_t error = 0;
  std::string error_message;
  // A record whose count has dropped to 0 is on its way out: no new reference may be taken on it.
  std::atomic<int32_t> reference_count{0};
  void* data;
  FutureDeleteFunction data_delete_fn;
  void* context_data = nullptr;
  FutureDeleteFunction context_data_delete_fn = nullptr;
  CompletionCallbackRecord* single_completion = nullptr;
  CompletionCallbackRecord* callbacks_head = nullptr;  // completion callbacks, in registration order
  CompletionCallbackRecord* callbacks_tail = nullptr;
  uint64_t id = 0;
  // Null once the implementation is gone: the record is then an empty shell that only Futures still hold.
  ReferenceCountedFutureImpl* owner = nullptr;
};

// Empties a record (as its destruction would) and returns it to the pool.
struct FutureBackingRecycler {
  void operator()(FutureBackingData* backing) const;
};
using FutureBackingPtr = std::unique_ptr<FutureBackingData, FutureBackingRecycler>;

// The object that callers hold: one reference to a backing while valid. Copies take their own reference; a
// moved-from Future is invalid. Any thread may use a Future; concurrent assignments to one Future object are
// serialised by its mutex, and copies made from it meanwhile see it either before or after an assignment.
class Future {
 public:
  Future() = default;
  // A new valid future for `handle`, holding exactly one reference of its own.
  Future(detail::FutureApiInterface* api, const FutureHandle& handle);
  // Drops the reference like Release(), without the locks: nothing else may use an object being destroyed.
  ~Future();

  Future(const Future& other);
  Future& operator=(const Future& other);
  Future(Future&& other) noexcept { *this = std::move(other); }
  Future& operator=(Future&& other) noexcept;

  // Drops the reference; the Future is invalid afterwards. Takes this Future's mutex, then the api's.
  void Release();

  // kFutureStatusInvalid without an api or once the backing is gone.
  FutureStatus status() const;
  // -1 without a backing.
  int32_t error() const;
  // "Invalid Future" without a backing. The text stays valid while the backing lives.
  const char* error_message() const;
  // The result data once complete, else null.
  const void* result() const;

  // Registers `callback` (replacing an earlier single-completion callback when `single_completion`). On a
  // complete future it runs before this returns, and the returned handle is empty. On an invalid future
  // nothing is registered, an empty handle is returned and `user_data` is not deleted.
  CompletionCallbackHandle OnCompletion(CompletionCallback callback, void* user_data,
                                        FutureDeleteFunction user_data_delete_fn = nullptr,
                                        bool single_completion = false) const;
  // The same for a function object, which the registration owns.
  CompletionCallbackHandle OnCompletion(std::function<void(const Future&)> callback,
                                        bool single_completion = false) const;
  // Removes a registration that has not run yet; its user data is deleted.
  void RemoveOnCompletion(const CompletionCallbackHandle& handle) const;

  // The backing's id, with a null api (it holds no reference). Id 0 for a Future that was never valid.
  FutureHandle handle() const;

 private:
  friend class ReferenceCountedFutureImpl;

  // What a Future refers to: a backing of our own implementation, or an id with another backing API.
  struct Target {
    FutureBackingData* backing = nullptr;
    detail::FutureApiInterface* api = nullptr;
    uint64_t id = 0;
  };

  // A new reference to a live backing of our own implementation, which the caller keeps alive meanwhile.
  explicit Future(FutureBackingData* backing);

  // Takes a new reference to what `source` refers to.
  static Target Reference(const Future& source);
  // Reads and clears the fields; the caller holds mutex_ or is the only user.
  Target Take();
  // Stores `target`, whose reference the caller has taken, and releases the reference held before.
  void Install(const Target& target);
  // Drops the reference of a target taken out of a Future, with no lock held.
  static void Drop(const Target& target);
  // The API to ask about this Future's backing; only for a Future that nothing else can change (a local copy).
  detail::FutureApiInterface* QueryApi() const;

  mutable Mutex mutex_{kMutexNonRecursive};
  // A backing of ReferenceCountedFutureImpl: written under mutex_, read by copies without it.
  std::atomic<FutureBackingData*> backing_{nullptr};
  detail::FutureApiInterface* api_ = nullptr;  // guarded by mutex_; only for another backing API
  FutureHandle handle_;                        // guarded by mutex_; always detached (null api)
};

namespace detail {

// The backing API behind futures and handles.
class FutureApiInterface {
 public:
  virtual ~FutureApiInterface() = default;

  virtual void ReferenceFuture(const FutureHandle& handle) = 0;
  virtual void ReleaseFuture(const FutureHandle& handle) = 0;
  virtual FutureStatus GetFutureStatus(const FutureHandle& handle) = 0;
  virtual int32_t GetFutureError(const FutureHandle& handle) = 0;
  virtual const char* GetFutureErrorMessage(const FutureHandle& handle) = 0;
  virtual const void* GetFutureResult(const FutureHandle& handle) = 0;
  virtual CompletionCallbackHandle AddCompletionCallback(const FutureHandle& handle, CompletionCallback callback,
                                                         void* user_data, FutureDeleteFunction user_data_delete_fn,
                                                         bool single_completion) = 0;
  virtual void RemoveCompletionCallback(const FutureHandle& handle,
                                        const CompletionCallbackHandle& callback_handle) = 0;
  virtual CompletionCallbackHandle AddCompletionCallbackFunction(const FutureHandle& handle,
                                                                 std::function<void(const Future&)> callback,
                                                                 bool single_completion) = 0;
  virtual void RegisterFutureForCleanup(Future* future) = 0;
  virtual void UnregisterFutureForCleanup(Future* future) = 0;
};

}  // namespace detail

// The one implementation of the backing API. Thread-safe; see the lock order at the top of this file.
class ReferenceCountedFutureImpl : public detail::FutureApiInterface {
 public:
  // `last_result_count` last-result slots, fixed for the object's lifetime.
  explicit ReferenceCountedFutureImpl(int last_result_count);
  // Invalidates every outstanding Future and FutureHandle of this object, then destroys the remaining
  // backings unrun (their callbacks' user data deleted), logging a warning for each one still referenced by
  // a handle or a callback.
  ~ReferenceCountedFutureImpl() override;

  ReferenceCountedFutureImpl(const ReferenceCountedFutureImpl&) = delete;
  ReferenceCountedFutureImpl& operator=(const ReferenceCountedFutureImpl&) = delete;

  void ReferenceFuture(const FutureHandle& handle) override;
  void ReleaseFuture(const FutureHandle& handle) override;
  FutureStatus GetFutureStatus(const FutureHandle& handle) override;
  int32_t GetFutureError(const FutureHandle& handle) override;
  const char* GetFutureErrorMessage(const FutureHandle& handle) override;
  const void* GetFutureResult(const FutureHandle& handle) override;
  // Without a backing: nothing is registered and `user_data` is not deleted (the caller keeps it).
  CompletionCallbackHandle AddCompletionCallback(const FutureHandle& handle, CompletionCallback callback,
                                                 void* user_data, FutureDeleteFunction user_data_delete_fn,
                                                 bool single_completion) override;
  void RemoveCompletionCallback(const FutureHandle& handle,
                                const CompletionCallbackHandle& callback_handle) override;
  // Without a backing the function object is simply dropped.
  CompletionCallbackHandle AddCompletionCallbackFunction(const FutureHandle& handle,
                                                         std::function<void(const Future&)> callback,
                                                         bool single_completion) override;
  // Nothing to do: this implementation's Futures learn of its destruction through their backing records.
  void RegisterFutureForCleanup(Future* future) override;
  void UnregisterFutureForCleanup(Future* future) override;

  // A new pending future owning `data` (freed with `data_delete_fn` when the backing goes). The returned
  // handle holds one reference. With 0 <= `slot` < the slot count the future also becomes that slot's last
  // result, releasing the previous one; a negative slot stores no last result.
  FutureHandle Alloc(int slot, void* data = nullptr, FutureDeleteFunction data_delete_fn = nullptr);
  // Stores error and message (null is the empty text), marks the future complete and runs its callbacks on
  // the calling thread, with no lock held. Does nothing for a handle without a backing. A future that is
  // already complete is reported at the assert level and left unchanged.
  void Complete(const FutureHandle& handle, int32_t error, const char* error_message);
  // Attaches per-future data owned by the backing. Data given earlier is freed first.
  void SetContextData(const FutureHandle& handle, void* context_data, FutureDeleteFunction delete_context_data_fn);
  // A copy of the slot's last result; invalid for a slot never used or out of range.
  Future LastResult(int slot) const;

  // Typed results, a thin layer over Alloc and Complete: the result is a heap `T`, value-initialised.
  template <typename T>
  FutureHandle AllocTyped(int slot) {
    return Alloc(slot, new T(), [](void* data) { delete static_cast<T*>(data); });
  }
  // Complete() that first moves `result` into the future's `T`, under the implementation's mutex.
  template <typename T>
  void CompleteWithResult(const FutureHandle& handle, int32_t error, const char* error_message, T result) {
    CompleteInternal(handle, error, error_message,
                     [](void* data, void* value) { *static_cast<T*>(data) = std::move(*static_cast<T*>(value)); },
                     &result);
  }

  int last_result_count() const { return static_cast<int>(last_results_.size()); }

  // Test aid: the id that the next Alloc starts from.
  void set_next_handle_id_for_testing(uint64_t id);

 private:
  friend class Future;
  friend class FutureHandle;

  using WriteResult = void (*)(void* data, void* value);

  // Entered with mutex_ taken once by the caller; returns with it released.
  void RunCallbacks(const FutureHandle& handle);
  // AddCompletionCallback, also telling whether a backing took the record.
  CompletionCallbackHandle AddCallbackRecord(const FutureHandle& handle, CompletionCallback callback,
                                             void* user_data, FutureDeleteFunction user_data_delete_fn,
                                             bool single_completion, bool* registered);
  void CompleteInternal(const FutureHandle& handle, int32_t error, const char* error_message,
                        WriteResult write_result, void* value);
  // The live backing of `id`, or null (also for one whose count has dropped to 0). Called under mutex_.
  FutureBackingData* Find(uint64_t id);
  // Takes a reference on the live backing of `id` and returns it, or returns null.
  FutureBackingData* ReferenceById(uint64_t id);
  // Drops one reference; the last one removes the backing (or recycles the shell of a destroyed
  // implementation).
  static void ReleaseBacking(FutureBackingData* backing);
  // Empties a backing of a destroyed implementation; `other_references` are those not held by Futures.
  static void Orphan(FutureBackingData* backing, int32_t other_references);

  mutable Mutex mutex_{kMutexRecursive};
  std::map<uint64_t, FutureBackingPtr> backings_;  // guarded by mutex_
  uint64_t next_handle_id_ = 1;                                      // guarded by mutex_
  std::vector<Future> last_results_;  // each guarded by its own mutex
  CleanupNotifier handle_cleanup_;
  std::vector<uint64_t> handles_at_destruction_;  // only used while the destructor runs
};

// A Future whose result is a `T`, for modules that allocate with AllocTyped<T>.
template <typename T>
class TypedFuture : public Future {
 public:
  TypedFuture() = default;
  explicit TypedFuture(Future future) : Future(std::move(future)) {}
  TypedFuture(detail::FutureApiInterface* api, const FutureHandle& handle) : Future(api, handle) {}

  // The result once complete, else null.
  const T* result() const { return static_cast<const T*>(Future::result()); }

  CompletionCallbackHandle OnCompletion(std::function<void(const TypedFuture<T>&)> callback,
                                        bool single_completion = false) const {
    return Future::OnCompletion(
        [callback = std::move(callback)](const Future& future) {
          callback(TypedFuture<T>(future));
        },
        single_completion);
  }
};

}  // namespace halden

#endif  // QUILLMERE_CONCURRENCY_FUTURE_H_
