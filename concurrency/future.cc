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

void FutureHandle::OnApiDestroyed(void* handle) { static_cast<FutureHandle*>(handle)->api_ = nullptr; }

// ---------------------------------------------------------------------------------------------------------------
// Future

// The handle is kept detached and the Future takes the one reference itself: the same net effect as copying the
// handle, referencing and detaching the copy, without the copy's round trip through the handle cleanup.
Future::Future(detail::FutureApiInterface* api, const FutureHandle& handle) : api_(api), handle_(handle.id(), nullptr) {
  if (api_ == nullptr) return;
  api_->ReferenceFuture(handle_);
  api_->RegisterFutureForCleanup(this);
}

void Future::Release() {
  detail::FutureApiInterface* api;
  FutureHandle handle;
  {
    MutexLock lock(mutex_);
    api = api_;
    if (api == nullptr) return;
    api->UnregisterFutureForCleanup(this);
    api_ = nullptr;
    handle = handle_;
  }
  // Outside the mutex: the last release destroys the backing, which runs delete functions.
  api->ReleaseFuture(handle);
}

Future::Future(detail::FutureApiInterface* api, const FutureHandle& handle, Unregistered)
    : api_(api), handle_(handle.id(), nullptr) {
  if (api_ != nullptr) api_->ReferenceFuture(handle_);
}

// Nothing else can see a Future under construction, so its own mutex is not needed.
Future::Future(const Future& other) {
  {
    // The new reference is taken while the source still holds its own, so the backing cannot go in between.
    MutexLock lock(other.mutex_);
    api_ = other.api_;
    handle_ = other.handle_;
    if (api_ != nullptr) api_->ReferenceFuture(handle_);
  }
  if (api_ != nullptr) api_->RegisterFutureForCleanup(this);
}

Future& Future::operator=(const Future& other) {
  if (this == &other) return *this;
  detail::FutureApiInterface* api;
  FutureHandle handle;
  {
    MutexLock lock(other.mutex_);
    api = other.api_;
    handle = other.handle_;
    if (api != nullptr) api->ReferenceFuture(handle);
  }
  Install(api, handle);
  return *this;
}

Future& Future::operator=(Future&& other) noexcept {
  if (this == &other) return *this;
  detail::FutureApiInterface* api;
  FutureHandle handle;
  {
    MutexLock lock(other.mutex_);
    api = other.api_;
    handle = other.handle_;
    if (api != nullptr) api->UnregisterFutureForCleanup(&other);
    other.api_ = nullptr;
  }
  Install(api, handle);
  return *this;
}

// One critical section swaps the old reference for the new, so concurrent assignments to one Future cannot
// lose a reference between a release and a store.
void Future::Install(detail::FutureApiInterface* api, const FutureHandle& handle) {
  detail::FutureApiInterface* old_api;
  FutureHandle old_handle;
  {
    MutexLock lock(mutex_);
    old_api = api_;
    old_handle = handle_;
    if (old_api != nullptr && old_api != api) old_api->UnregisterFutureForCleanup(this);
    api_ = api;
    handle_ = handle;
    if (api != nullptr) api->RegisterFutureForCleanup(this);
  }
  if (old_api != nullptr) old_api->ReleaseFuture(old_handle);
}

detail::FutureApiInterface* Future::Snapshot(FutureHandle* handle) const {
  MutexLock lock(mutex_);
  *handle = handle_;
  return api_;
}

FutureStatus Future::status() const {
  FutureHandle handle;
  detail::FutureApiInterface* api = Snapshot(&handle);
  return api != nullptr ? api->GetFutureStatus(handle) : kFutureStatusInvalid;
}

int32_t Future::error() const {
  FutureHandle handle;
  detail::FutureApiInterface* api = Snapshot(&handle);
  return api != nullptr ? api->GetFutureError(handle) : -1;
}

const char* Future::error_message() const {
  FutureHandle handle;
  detail::FutureApiInterface* api = Snapshot(&handle);
  return api != nullptr ? api->GetFutureErrorMessage(handle) : "Invalid Future";
}

const void* Future::result() const {
  FutureHandle handle;
  detail::FutureApiInterface* api = Snapshot(&handle);
  return api != nullptr ? api->GetFutureResult(handle) : nullptr;
}

CompletionCallbackHandle Future::OnCompletion(CompletionCallback callback, void* user_data,
                                              FutureDeleteFunction user_data_delete_fn,
                                              bool single_completion) const {
  FutureHandle handle;
  detail::FutureApiInterface* api = Snapshot(&handle);
  if (api == nullptr) return CompletionCallbackHandle();
  return api->AddCompletionCallback(handle, callback, user_data, user_data_delete_fn, single_completion);
}

CompletionCallbackHandle Future::OnCompletion(std::function<void(const Future&)> callback,
                                              bool single_completion) const {
  FutureHandle handle;
  detail::FutureApiInterface* api = Snapshot(&handle);
  if (api == nullptr) return CompletionCallbackHandle();
  return api->AddCompletionCallbackFunction(handle, std::move(callback), single_completion);
}

void Future::RemoveOnCompletion(const CompletionCallbackHandle& callback_handle) const {
  FutureHandle handle;
  detail::FutureApiInterface* api = Snapshot(&handle);
  if (api != nullptr) api->RemoveCompletionCallback(handle, callback_handle);
}

FutureHandle Future::handle() const {
  FutureHandle handle;
  Snapshot(&handle);
  return handle;
}

// ---------------------------------------------------------------------------------------------------------------
// FutureBackingData

FutureBackingData::~FutureBackingData() {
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

  // Outstanding Futures become invalid. Their references are dropped after the notifier has let go of its
  // mutex, so that no backing is destroyed (and no delete function runs) under it.
  future_cleanup_.CleanupAll();
  std::vector<uint64_t> released;
  released.swap(released_by_cleanup_);
  for (uint64_t id : released) ReleaseFuture(FutureHandle(id, nullptr));

  // Outstanding handles lose their api without a release: their references keep the backings for step four.
  handle_cleanup_.CleanupAll();

  std::map<uint64_t, std::unique_ptr<FutureBackingData>> remaining;
  {
    MutexLock lock(mutex_);
    remaining.swap(backings_);
  }
  const auto address = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu);
  for (auto& entry : remaining) {
    LogWarning(
        "Future with handle %d still exists though its backing API 0x%X is being deleted. Please call "
        "Future::Release() before deleting the backing API.",
        static_cast<int>(entry.first), address);
    entry.second.reset();
  }
}

FutureBackingData* ReferenceCountedFutureImpl::Find(uint64_t id) {
  auto it = backings_.find(id);
  return it == backings_.end() ? nullptr : it->second.get();
}

void ReferenceCountedFutureImpl::ReferenceFuture(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  if (FutureBackingData* backing = Find(handle.id())) ++backing->reference_count;
}

void ReferenceCountedFutureImpl::ReleaseFuture(const FutureHandle& handle) {
  std::unique_ptr<FutureBackingData> released;
  {
    MutexLock lock(mutex_);
    auto it = backings_.find(handle.id());
    if (it == backings_.end()) return;
    if (it->second->reference_count <= 0) {
      // Nothing holds it: leave the count as it is rather than drive it negative.
      LogAssert("backing->reference_count > 0");
      return;
    }
    if (--it->second->reference_count == 0) {
      released = std::move(it->second);
      backings_.erase(it);
    }
  }
  // `released` is destroyed here, with the mutex released.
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
  if (registered != nullptr) *registered = true;
  auto* record = new CompletionCallbackRecord{callback, user_data, user_data_delete_fn, nullptr};
  ++backing->reference_count;
  CompletionCallbackRecord* replaced = nullptr;
  if (single_completion) {
    replaced = backing->single_completion;
    if (replaced != nullptr) --backing->reference_count;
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
  std::unique_ptr<FutureBackingData> released;
  {
    MutexLock lock(mutex_);
    auto it = backings_.find(handle.id());
    if (it == backings_.end()) return;
    FutureBackingData* backing = it->second.get();
    if (backing->single_completion != nullptr && Matches(backing->single_completion, callback_handle)) {
      removed_single = backing->single_completion;
      backing->single_completion = nullptr;
      --backing->reference_count;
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
      --backing->reference_count;
      break;
    }
    // A caller that held no reference of its own may have removed the last one.
    if (backing->reference_count == 0) {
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

void ReferenceCountedFutureImpl::OnImplDestroyed(void* object) {
  auto* future = static_cast<Future*>(object);
  if (future->api_ == nullptr) return;
  // Only this implementation's notifier calls here. The reference is dropped by the destructor once the
  // notifier's mutex is free again.
  auto* impl = static_cast<ReferenceCountedFutureImpl*>(future->api_);
  impl->released_by_cleanup_.push_back(future->handle_.id());
  future->api_ = nullptr;
}

void ReferenceCountedFutureImpl::RegisterFutureForCleanup(Future* future) {
  future_cleanup_.RegisterObject(future, OnImplDestroyed);
}

void ReferenceCountedFutureImpl::UnregisterFutureForCleanup(Future* future) {
  future_cleanup_.UnregisterObject(future);
}

FutureHandle ReferenceCountedFutureImpl::Alloc(int slot, void* data, FutureDeleteFunction data_delete_fn) {
  auto backing = std::make_unique<FutureBackingData>(data, data_delete_fn);
  mutex_.Acquire();
  uint64_t id;
  for (;;) {
    id = next_handle_id_++;
    if (next_handle_id_ == 0) next_handle_id_ = 1;
    // After a wrap an id may still be in use; such an id is skipped, never reused.
    if (backings_.try_emplace(id, std::move(backing)).second) break;
  }
  FutureHandle handle(id, this);
  mutex_.Release();
  // The slot is assigned without our mutex: the slot's own mutex comes first in the lock order. The same as
  // move-assigning a new Future, without the temporary.
  if (slot >= 0 && slot < last_result_count()) {
    FutureHandle detached(id, nullptr);
    ReferenceFuture(detached);
    last_results_[static_cast<size_t>(slot)].Install(this, detached);
  }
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
  // mutex, when it goes out of scope. It cannot outlive this object, so it need not be registered for cleanup
  // (copies that callbacks make are).
  Future future(this, handle, Future::Unregistered());
  if (CompletionCallbackRecord* record = backing->single_completion) {
    backing->single_completion = nullptr;
    mutex_.Release();
    Call(*record, future);
    FreeRecord(record);
    mutex_.Acquire();
    --backing->reference_count;
  }
  while (CompletionCallbackRecord* record = backing->callbacks_head) {
    backing->callbacks_head = record->next;
    if (backing->callbacks_head == nullptr) backing->callbacks_tail = nullptr;
    mutex_.Release();
    Call(*record, future);
    FreeRecord(record);
    mutex_.Acquire();
    --backing->reference_count;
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
