#include "concurrency/future.h"

#include "base/log.h"

namespace halden {

namespace {

// Frees one callback record that will not run (again): its user data first, then the record.
void FreeRecord(CompletionCallbackRecord* record) {
  if (record == nullptr) return;
  if (record->user_data_delete_fn != nullptr) record->user_data_delete_fn(record->user_data);
  delete record;
}

bool Matches(const CompletionCallbackRecord* record, const CompletionCallbackHandle& handle) {
  return record->callback == handle.callback && record->user_data == handle.user_data &&
         record->user_data_delete_fn == handle.user_data_delete_fn;
}

// Frees owned data with its function; data without a function is reported and left alone.
void FreeOwnedData(void* data, FutureDeleteFunction delete_fn, const char* missing_fn_check) {
  if (data == nullptr) return;
  if (delete_fn == nullptr) {
    LogAssert("%s", missing_fn_check);
    return;
  }
  delete_fn(data);
}

void CallFunctionObject(const Future& future, void* function) {
  auto& callable = *static_cast<std::function<void(const Future&)>*>(function);
  if (callable) callable(future);  // an empty one would throw
}

// A registration without a callback still holds its reference and frees its user data; it just calls nothing.
void Call(const CompletionCallbackRecord& record, const Future& future) {
  if (record.callback != nullptr) record.callback(future, record.user_data);
}

void DeleteFunctionObject(void* function) { delete static_cast<std::function<void(const Future&)>*>(function); }

// Takes a reference unless the count has already dropped to 0: a Future may let go of the last one at any
// time, without the implementation's mutex, and a copy may try a record that has gone back to the pool.
bool TryReference(FutureBackingData* backing) {
  int32_t count = backing->reference_count.load(std::memory_order_relaxed);
  while (count > 0) {
    if (backing->reference_count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// The pool of emptied records. Never destroyed: records are never freed (see the header).
Mutex& PoolMutex() {
  static Mutex* const mutex = new Mutex(kMutexNonRecursive);
  return *mutex;
}
std::vector<FutureBackingData*>& Pool() {
  static auto* const pool = new std::vector<FutureBackingData*>();
  return *pool;
}

// A pending record owning `data`, with no reference yet.
FutureBackingData* TakeRecord(void* data, FutureDeleteFunction data_delete_fn) {
  FutureBackingData* backing = nullptr;
  {
    MutexLock lock(PoolMutex());
    if (!Pool().empty()) {
      backing = Pool().back();
      Pool().pop_back();
    }
  }
  if (backing == nullptr) return new FutureBackingData(data, data_delete_fn);
  backing->status = kFutureStatusPending;
  backing->error = 0;
  backing->error_message.clear();
  backing->data = data;
  backing->data_delete_fn = data_delete_fn;
  return backing;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// FutureHandle

FutureHandle::FutureHandle(uint64_t id, detail::FutureApiInterface* api) : id_(id), api_(api) { Attach(); }

FutureHandle::FutureHandle(const FutureHandle& other) : id_(other.id_), api_(other.api_) { Attach(); }

FutureHandle& FutureHandle::operator=(const FutureHandle& other) {
  if (this == &other) return *this;
  Detach();
  id_ = other.id_;
  api_ = other.api_;
  Attach();
  return *this;
}

FutureHandle::FutureHandle(FutureHandle&& other) noexcept : id_(other.id_), api_(other.api_) {
  if (auto* impl = dynamic_cast<ReferenceCountedFutureImpl*>(api_)) {
    impl->handle_cleanup_.RegisterObject(this, OnApiDestroyed);
    impl->handle_cleanup_.UnregisterObject(&other);
  }
  other.id_ = 0;
  other.api_ = nullptr;
}

FutureHandle& FutureHandle::operator=(FutureHandle&& other) noexcept {
  if (this == &other) return *this;
  Detach();
  id_ = other.id_;
  api_ = other.api_;
  if (auto* impl = dynamic_cast<ReferenceCountedFutureImpl*>(api_)) {
    impl->handle_cleanup_.RegisterObject(this, OnApiDestroyed);
    impl->handle_cleanup_.UnregisterObject(&other);
  }
  other.id_ = 0;
  other.api_ = nullptr;
  return *this;
}

void FutureHandle::Attach() {
  if (api_ == nullptr) return;
  api_->ReferenceFuture(*this);
  // Only our own implementation tracks handles; another backing API answers for its handles itself.
  if (auto* impl = dynamic_cast<ReferenceCountedFutureImpl*>(api_)) {
    impl->handle_cleanup_.RegisterObject(this, OnApiDestroyed);
  }
}

void FutureHandle::Detach() {
  if (api_ == nullptr) return;
  if (auto* impl = dynamic_cast<ReferenceCountedFutureImpl*>(api_)) impl->handle_cleanup_.UnregisterObject(this);
  detail::FutureApiInterface* api = api_;
  api_ = nullptr;
  api->ReleaseFuture(*this);
}

// Only our implementation's handle cleanup calls here; it counts the handle's reference as one not held by a
// Future.
void FutureHandle::OnApiDestroyed(void* object) {
  auto* handle = static_cast<FutureHandle*>(object);
  static_cast<ReferenceCountedFutureImpl*>(handle->api_)->handles_at_destruction_.push_back(handle->id_);
  handle->api_ = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Future

// The handle is kept detached and the Future takes the one reference itself: the same net effect as copying the
// handle, referencing and detaching the copy, without the copy's round trip through the handle cleanup.
Future::Future(detail::FutureApiInterface* api, const FutureHandle& handle) : handle_(handle.id(), nullptr) {
  if (api == nullptr) return;
  if (auto* impl = dynamic_cast<ReferenceCountedFutureImpl*>(api)) {
    backing_.store(impl->ReferenceById(handle.id()), std::memory_order_relaxed);
    return;
  }
  api_ = api;
  api_->ReferenceFuture(handle_);
  api_->RegisterFutureForCleanup(this);
}

Future::Future(FutureBackingData* backing) : backing_(backing), handle_(backing->id, nullptr) {
  backing->reference_count.fetch_add(1, std::memory_order_relaxed);
}

Future::~Future() {
  const Target old{backing_.load(std::memory_order_relaxed), api_, handle_.id()};
  if (old.api != nullptr) old.api->UnregisterFutureForCleanup(this);
  Drop(old);
}

Future::Target Future::Reference(const Future& source) {
  for (;;) {
    FutureBackingData* backing = source.backing_.load(std::memory_order_acquire);
    if (backing == nullptr) break;
    // While the source holds the record its count is above 0; a failed attempt means it has just let go.
    if (!TryReference(backing)) continue;
    if (source.backing_.load(std::memory_order_acquire) == backing) return Target{backing, nullptr, backing->id};
    ReferenceCountedFutureImpl::ReleaseBacking(backing);
  }
  // Another backing API, or none: read under the source's mutex, which also keeps the reference safe to take.
  MutexLock lock(source.mutex_);
  if (FutureBackingData* backing = source.backing_.load(std::memory_order_relaxed)) {
    backing->reference_count.fetch_add(1, std::memory_order_relaxed);
    return Target{backing, nullptr, backing->id};
  }
  Target target{nullptr, source.api_, source.handle_.id()};
  if (target.api != nullptr) target.api->ReferenceFuture(source.handle_);
  return target;
}

Future::Target Future::Take() {
  Target target{backing_.exchange(nullptr, std::memory_order_acq_rel), api_, handle_.id()};
  api_ = nullptr;
  return target;
}

void Future::Drop(const Target& target) {
  if (target.backing != nullptr) {
    ReferenceCountedFutureImpl::ReleaseBacking(target.backing);
  } else if (target.api != nullptr) {
    target.api->ReleaseFuture(FutureHandle(target.id, nullptr));
  }
}

detail::FutureApiInterface* Future::QueryApi() const {
  if (FutureBackingData* backing = backing_.load(std::memory_order_relaxed)) return backing->owner;
  return api_;
}

void Future::Release() {
  Target old;
  {
    MutexLock lock(mutex_);
    old = Take();
    if (old.api != nullptr) old.api->UnregisterFutureForCleanup(this);
  }
  // Outside the mutex: the last release destroys the backing, which runs delete functions.
  Drop(old);
}

// Nothing else can see a Future under construction, so it needs no lock of its own.
Future::Future(const Future& other) {
  Target target = Reference(other);
  backing_.store(target.backing, std::memory_order_relaxed);
  api_ = target.api;
  handle_ = FutureHandle(target.id, nullptr);
  if (api_ != nullptr) api_->RegisterFutureForCleanup(this);
}

Future& Future::operator=(const Future& other) {
  if (this == &other) return *this;
  Install(Reference(other));
  return *this;
}

Future& Future::operator=(Future&& other) noexcept {
  if (this == &other) return *this;
  Target target;
  {
    MutexLock lock(other.mutex_);
    target = other.Take();
    if (target.api != nullptr) target.api->UnregisterFutureForCleanup(&other);
  }
  Install(target);
  return *this;
}

// One critical section swaps the old reference for the new, so concurrent assignments to one Future cannot
// lose a reference between a release and a store.
void Future::Install(const Target& target) {
  Target old;
  {
    MutexLock lock(mutex_);
    old = Take();
    api_ = target.api;
    handle_ = FutureHandle(target.id, nullptr);
    backing_.store(target.backing, std::memory_order_release);
    if (old.api != nullptr && old.api != target.api) old.api->UnregisterFutureForCleanup(this);
    if (target.api != nullptr) target.api->RegisterFutureForCleanup(this);
  }
  Drop(old);
}

// The queries ask through a copy, which keeps the backing alive while they run and which no other thread can
// change.
FutureStatus Future::status() const {
  const Future pinned(*this);
  detail::FutureApiInterface* api = pinned.QueryApi();
  return api != nullptr ? api->GetFutureStatus(pinned.handle_) : kFutureStatusInvalid;
}

int32_t Future::error() const {
  const Future pinned(*this);
  detail::FutureApiInterface* api = pinned.QueryApi();
  return api != nullptr ? api->GetFutureError(pinned.handle_) : -1;
}

const char* Future::error_message() const {
  const Future pinned(*this);
  detail::FutureApiInterface* api = pinned.QueryApi();
  return api != nullptr ? api->GetFutureErrorMessage(pinned.handle_) : "Invalid Future";
}

const void* Future::result() const {
  const Future pinned(*this);
  detail::FutureApiInterface* api = pinned.QueryApi();
  return api != nullptr ? api->GetFutureResult(pinned.handle_) : nullptr;
}

CompletionCallbackHandle Future::OnCompletion(CompletionCallback callback, void* user_data,
                                              FutureDeleteFunction user_data_delete_fn,
                                              bool single_completion) const {
  const Future pinned(*this);
  detail::FutureApiInterface* api = pinned.QueryApi();
  if (api == nullptr) return CompletionCallbackHandle();
  return api->AddCompletionCallback(pinned.handle_, callback, user_data, user_data_delete_fn, single_completion);
}

CompletionCallbackHandle Future::OnCompletion(std::function<void(const Future&)> callback,
                                              bool single_completion) const {
  const Future pinned(*this);
  detail::FutureApiInterface* api = pinned.QueryApi();
  if (api == nullptr) return CompletionCallbackHandle();
  return api->AddCompletionCallbackFunction(pinned.handle_, std::move(callback), single_completion);
}

void Future::RemoveOnCompletion(const CompletionCallbackHandle& callback_handle) const {
  const Future pinned(*this);
  detail::FutureApiInterface* api = pinned.QueryApi();
  if (api != nullptr) api->RemoveCompletionCallback(pinned.handle_, callback_handle);
}

FutureHandle Future::handle() const {
  MutexLock lock(mutex_);
  return FutureHandle(handle_.id(), nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// FutureBackingData

void FutureBackingRecycler::operator()(FutureBackingData* backing) const {
  backing->FreeContents();
  backing->owner = nullptr;
  backing->id = 0;
  MutexLock lock(PoolMutex());
  Pool().push_back(backing);
}

void FutureBackingData::FreeContents() {
  FreeRecord(single_completion);
  single_completion = nullptr;
  while (callbacks_head != nullptr) {
    CompletionCallbackRecord* record = callbacks_head;
    callbacks_head = record->next;
    FreeRecord(record);
  }
  callbacks_tail = nullptr;
  FreeOwnedData(data, data_delete_fn, "data_delete_fn != nullptr");
  data = nullptr;
  FreeOwnedData(context_data, context_data_delete_fn, "context_data_delete_fn != nullptr");
  context_data = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// ReferenceCountedFutureImpl

ReferenceCountedFutureImpl::ReferenceCountedFutureImpl(int last_result_count)
    : last_results_(last_result_count > 0 ? static_cast<size_t>(last_result_count) : 0) {}

ReferenceCountedFutureImpl::~ReferenceCountedFutureImpl() {
  // Each slot takes its own mutex and then ours, never the other way round.
  for (Future& last_result : last_results_) last_result.Release();

  // Outstanding handles lose their api without a release; their ids are noted, as references not held by a
  // Future.
  handle_cleanup_.CleanupAll();
  std::map<uint64_t, int32_t> handle_references;
  for (uint64_t id : handles_at_destruction_) ++handle_references[id];
  handles_at_destruction_.clear();

  std::map<uint64_t, FutureBackingPtr> remaining;
  {
    MutexLock lock(mutex_);
    remaining.swap(backings_);
  }
  // Backings that only Futures hold go first and quietly: those Futures become invalid. Each backing that a
  // handle or a callback still holds is reported, then emptied all the same.
  const auto address = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu);
  for (bool held_by_others : {false, true}) {
    for (auto& entry : remaining) {
      if (entry.second == nullptr) continue;
      FutureBackingData* backing = entry.second.get();
      int32_t others = handle_references[entry.first];
      if (backing->single_completion != nullptr) ++others;
      for (CompletionCallbackRecord* record = backing->callbacks_head; record != nullptr; record = record->next) {
        ++others;
      }
      if ((others > 0) != held_by_others) continue;
      if (held_by_others) {
        LogWarning(
            "Future with handle %d still exists though its backing API 0x%X is being deleted. Please call "
            "Future::Release() before deleting the backing API.",
            static_cast<int>(entry.first), address);
      }
      Orphan(entry.second.release(), others);
    }
  }
}

void ReferenceCountedFutureImpl::Orphan(FutureBackingData* backing, int32_t other_references) {
  // What is left are the Futures' references, plus one of our own while the contents are freed: a delete
  // function may drop a Future of this very backing.
  // One atomic step: a copy may be trying the count meanwhile.
  backing->reference_count.fetch_add(1 - other_references, std::memory_order_acq_rel);
  backing->owner = nullptr;
  backing->FreeContents();
  ReleaseBacking(backing);
}

FutureBackingData* ReferenceCountedFutureImpl::Find(uint64_t id) {
  auto it = backings_.find(id);
  if (it == backings_.end()) return nullptr;
  FutureBackingData* backing = it->second.get();
  return backing->reference_count.load(std::memory_order_acquire) > 0 ? backing : nullptr;
}

FutureBackingData* ReferenceCountedFutureImpl::ReferenceById(uint64_t id) {
  MutexLock lock(mutex_);
  FutureBackingData* backing = Find(id);
  return backing != nullptr && TryReference(backing) ? backing : nullptr;
}

void ReferenceCountedFutureImpl::ReleaseBacking(FutureBackingData* backing) {
  if (backing->reference_count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  ReferenceCountedFutureImpl* owner = backing->owner;
  if (owner == nullptr) {
    FutureBackingRecycler()(backing);  // the shell of a destroyed implementation
    return;
  }
  FutureBackingPtr released;
  {
    MutexLock lock(owner->mutex_);
    auto it = owner->backings_.find(backing->id);
    if (it != owner->backings_.end() && it->second.get() == backing) {
      released = std::move(it->second);
      owner->backings_.erase(it);
    }
  }
  // `released` is destroyed here, with the mutex released.
}

void ReferenceCountedFutureImpl::ReferenceFuture(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  if (FutureBackingData* backing = Find(handle.id())) TryReference(backing);
}

void ReferenceCountedFutureImpl::ReleaseFuture(const FutureHandle& handle) {
  FutureBackingData* backing;
  {
    MutexLock lock(mutex_);
    auto it = backings_.find(handle.id());
    if (it == backings_.end()) return;
    backing = it->second.get();
    if (backing->reference_count.load(std::memory_order_relaxed) <= 0) {
      // Nothing holds it: leave the count as it is rather than drive it negative.
      LogAssert("backing->reference_count > 0");
      return;
    }
  }
  // Our caller holds the reference it gives back, so the backing lives until this call.
  ReleaseBacking(backing);
}

FutureStatus ReferenceCountedFutureImpl::GetFutureStatus(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  FutureBackingData* backing = Find(handle.id());
  return backing != nullptr ? backing->status : kFutureStatusInvalid;
}

int32_t ReferenceCountedFutureImpl::GetFutureError(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  FutureBackingData* backing = Find(handle.id());
  return backing != nullptr ? backing->error : -1;
}

const char* ReferenceCountedFutureImpl::GetFutureErrorMessage(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  FutureBackingData* backing = Find(handle.id());
  return backing != nullptr ? backing->error_message.c_str() : "Invalid Future";
}

const void* ReferenceCountedFutureImpl::GetFutureResult(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  FutureBackingData* backing = Find(handle.id());
  return backing != nullptr && backing->status == kFutureStatusComplete ? backing->data : nullptr;
}

CompletionCallbackHandle ReferenceCountedFutureImpl::AddCompletionCallback(const FutureHandle& handle,
                                                                           CompletionCallback callback,
                                                                           void* user_data,
                                                                           FutureDeleteFunction user_data_delete_fn,
                                                                           bool single_completion) {
  return AddCallbackRecord(handle, callback, user_data, user_data_delete_fn, single_completion, nullptr);
}

CompletionCallbackHandle ReferenceCountedFutureImpl::AddCallbackRecord(const FutureHandle& handle,
                                                                       CompletionCallback callback, void* user_data,
                                                                       FutureDeleteFunction user_data_delete_fn,
                                                                       bool single_completion, bool* registered) {
  if (registered != nullptr) *registered = false;
  mutex_.Acquire();
  FutureBackingData* backing = Find(handle.id());
  if (backing == nullptr) {
    mutex_.Release();
    return CompletionCallbackHandle();
  }
  if (!TryReference(backing)) {
    mutex_.Release();
    return CompletionCallbackHandle();
  }
  if (registered != nullptr) *registered = true;
  auto* record = new CompletionCallbackRecord{callback, user_data, user_data_delete_fn, nullptr};
  CompletionCallbackRecord* replaced = nullptr;
  if (single_completion) {
    replaced = backing->single_completion;
    if (replaced != nullptr) backing->reference_count.fetch_sub(1, std::memory_order_acq_rel);
    backing->single_completion = record;
  } else if (backing->callbacks_tail == nullptr) {
    backing->callbacks_head = backing->callbacks_tail = record;
  } else {
    backing->callbacks_tail->next = record;
    backing->callbacks_tail = record;
  }
  if (backing->status == kFutureStatusPending) {
    mutex_.Release();
    FreeRecord(replaced);
    return CompletionCallbackHandle{callback, user_data, user_data_delete_fn};
  }
  // Already complete: a replaced callback can only be one that never ran; drop it before running the new one.
  if (replaced != nullptr) {
    mutex_.Release();
    FreeRecord(replaced);
    mutex_.Acquire();
  }
  RunCallbacks(handle);
  return CompletionCallbackHandle();
}

void ReferenceCountedFutureImpl::RemoveCompletionCallback(const FutureHandle& handle,
                                                          const CompletionCallbackHandle& callback_handle) {
  CompletionCallbackRecord* removed_single = nullptr;
  CompletionCallbackRecord* removed_listed = nullptr;
  FutureBackingPtr released;
  {
    MutexLock lock(mutex_);
    auto it = backings_.find(handle.id());
    if (it == backings_.end() || Find(handle.id()) == nullptr) return;
    FutureBackingData* backing = it->second.get();
    int32_t dropped = 0;
    if (backing->single_completion != nullptr && Matches(backing->single_completion, callback_handle)) {
      removed_single = backing->single_completion;
      backing->single_completion = nullptr;
      ++dropped;
    }
    CompletionCallbackRecord* previous = nullptr;
    for (CompletionCallbackRecord* record = backing->callbacks_head; record != nullptr; record = record->next) {
      if (!Matches(record, callback_handle)) {
        previous = record;
        continue;
      }
      (previous == nullptr ? backing->callbacks_head : previous->next) = record->next;
      if (backing->callbacks_tail == record) backing->callbacks_tail = previous;
      removed_listed = record;
      ++dropped;
      break;
    }
    // A caller that held no reference of its own may have removed the last one.
    if (dropped > 0 && backing->reference_count.fetch_sub(dropped, std::memory_order_acq_rel) == dropped) {
      released = std::move(it->second);
      backings_.erase(it);
    }
  }
  FreeRecord(removed_single);
  FreeRecord(removed_listed);
}

CompletionCallbackHandle ReferenceCountedFutureImpl::AddCompletionCallbackFunction(
    const FutureHandle& handle, std::function<void(const Future&)> callback, bool single_completion) {
  auto* function = new std::function<void(const Future&)>(std::move(callback));
  bool registered = false;
  CompletionCallbackHandle result = AddCallbackRecord(handle, CallFunctionObject, function, DeleteFunctionObject,
                                                      single_completion, &registered);
  // Without a backing nothing took ownership of the copy.
  if (!registered) DeleteFunctionObject(function);
  return result;
}

void ReferenceCountedFutureImpl::RegisterFutureForCleanup(Future*) {}

void ReferenceCountedFutureImpl::UnregisterFutureForCleanup(Future*) {}

FutureHandle ReferenceCountedFutureImpl::Alloc(int slot, void* data, FutureDeleteFunction data_delete_fn) {
  FutureBackingPtr owned(TakeRecord(data, data_delete_fn));
  FutureBackingData* backing = owned.get();
  backing->owner = this;
  // The first reference is the last-result slot's, or dropped below once the handle holds its own. A copy
  // trying the recycled record sees the count rise from 0 only here.
  backing->reference_count.store(1, std::memory_order_release);
  const bool in_slot = slot >= 0 && slot < last_result_count();
  mutex_.Acquire();
  uint64_t id;
  for (;;) {
    id = next_handle_id_++;
    if (next_handle_id_ == 0) next_handle_id_ = 1;
    backing->id = id;
    // After a wrap an id may still be in use; such an id is skipped, never reused.
    if (backings_.try_emplace(id, std::move(owned)).second) break;
  }
  FutureHandle handle(id, this);
  if (!in_slot) backing->reference_count.fetch_sub(1, std::memory_order_acq_rel);
  mutex_.Release();
  // The slot is assigned without our mutex: the slot's own mutex comes first in the lock order. The same as
  // move-assigning a new Future, without the temporary.
  if (in_slot) last_results_[static_cast<size_t>(slot)].Install(Future::Target{backing, nullptr, id});
  return handle;
}

void ReferenceCountedFutureImpl::Complete(const FutureHandle& handle, int32_t error, const char* error_message) {
  CompleteInternal(handle, error, error_message, nullptr, nullptr);
}

void ReferenceCountedFutureImpl::CompleteInternal(const FutureHandle& handle, int32_t error,
                                                  const char* error_message, WriteResult write_result,
                                                  void* value) {
  mutex_.Acquire();
  FutureBackingData* backing = Find(handle.id());
  if (backing == nullptr) {
    mutex_.Release();
    return;
  }
  if (backing->status != kFutureStatusPending) {
    // Other threads may be reading the first outcome (its message text, its result): keep it.
    LogAssert("GetFutureStatus(handle) == kFutureStatusPending");
    mutex_.Release();
    return;
  }
  backing->error = error;
  backing->error_message = error_message != nullptr ? error_message : "";
  if (write_result != nullptr && backing->data != nullptr) write_result(backing->data, value);
  backing->status = kFutureStatusComplete;
  RunCallbacks(handle);
}

void ReferenceCountedFutureImpl::RunCallbacks(const FutureHandle& handle) {
  FutureBackingData* backing = Find(handle.id());
  if (backing == nullptr) {
    LogAssert("backing != nullptr");
    mutex_.Release();
    return;
  }
  if (backing->single_completion == nullptr && backing->callbacks_head == nullptr) {
    mutex_.Release();
    return;
  }
  // Holds a reference for the whole run, so the backing outlives every callback; it is released after our
  // mutex, when it goes out of scope.
  Future future(backing);
  if (CompletionCallbackRecord* record = backing->single_completion) {
    backing->single_completion = nullptr;
    mutex_.Release();
    Call(*record, future);
    FreeRecord(record);
    mutex_.Acquire();
    backing->reference_count.fetch_sub(1, std::memory_order_acq_rel);
  }
  while (CompletionCallbackRecord* record = backing->callbacks_head) {
    backing->callbacks_head = record->next;
    if (backing->callbacks_head == nullptr) backing->callbacks_tail = nullptr;
    mutex_.Release();
    Call(*record, future);
    FreeRecord(record);
    mutex_.Acquire();
    backing->reference_count.fetch_sub(1, std::memory_order_acq_rel);
  }
  mutex_.Release();
}

void ReferenceCountedFutureImpl::SetContextData(const FutureHandle& handle, void* context_data,
                                                FutureDeleteFunction delete_context_data_fn) {
  void* previous = nullptr;
  FutureDeleteFunction previous_delete_fn = nullptr;
  {
    MutexLock lock(mutex_);
    FutureBackingData* backing = Find(handle.id());
    if (backing == nullptr) return;
    if (delete_context_data_fn == nullptr && context_data != nullptr) {
      LogAssert("(delete_context_data_fn != nullptr) || (context_data == nullptr)");
    }
    previous = backing->context_data;
    previous_delete_fn = backing->context_data_delete_fn;
    backing->context_data = context_data;
    backing->context_data_delete_fn = delete_context_data_fn;
  }
  if (previous != context_data) FreeOwnedData(previous, previous_delete_fn, "context_data_delete_fn != nullptr");
}

Future ReferenceCountedFutureImpl::LastResult(int slot) const {
  if (slot < 0 || slot >= last_result_count()) return Future();
  return last_results_[static_cast<size_t>(slot)];
}

void ReferenceCountedFutureImpl::set_next_handle_id_for_testing(uint64_t id) {
  MutexLock lock(mutex_);
  next_handle_id_ = id;
}

}  // namespace halden
