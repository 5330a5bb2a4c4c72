#include "concurrency/callback_module.h"

#include <atomic>
#include <memory>

#include "base/log.h"
#include "concurrency/callback_dispatcher.h"
#include "base/mutex.h"
#include "base/semaphore.h"
#include "base/thread.h"

namespace halden {
namespace callback {

namespace {

// Never destroyed: apps, and with them their references, live until the process ends.
Mutex& ModuleMutex() {
  static Mutex* const mutex = new Mutex(kMutexRecursive);
  return *mutex;
}

const bool g_module_mutex_created = (ModuleMutex(), true);

// The dispatcher is held by shared ownership so that a poll or removal in progress keeps it alive even if an
// excess release tears the module down meanwhile. Guarded by ModuleMutex(); the holder itself is never
// destroyed, so no dispatcher is torn down by static destruction at exit.
std::shared_ptr<CallbackDispatcher>& Dispatcher() {
  static auto* const dispatcher = new std::shared_ptr<CallbackDispatcher>();
  return *dispatcher;
}

// Changed under ModuleMutex(); atomic because IsInitialized() and the polls' first check read it without.
std::atomic<int32_t> g_reference_count{0};

std::atomic<bool> g_has_polled{false};  // once set, never cleared
std::atomic<uint32_t> g_polling_thread_id{0};

void InitializeLocked() {
  if (g_reference_count.load(std::memory_order_relaxed) == 0) {
    Dispatcher() = std::make_shared<CallbackDispatcher>();
  }
  g_reference_count.fetch_add(1, std::memory_order_relaxed);
}

// Returns the dispatcher to destroy once the caller has released the module mutex, or null.
std::shared_ptr<CallbackDispatcher> ReleaseReferencesLocked(int32_t count) {
  int32_t references = g_reference_count.load(std::memory_order_relaxed);
  if (references == 0) {
    LogWarning("Callback module already shut down");
    return nullptr;
  }
  references -= count;
  if (references < 0) {
    LogDebug("WARNING: Callback module ref count = %d", references);
    references = 0;
  }
  g_reference_count.store(references, std::memory_order_relaxed);
  if (references != 0) return nullptr;
  return std::move(Dispatcher());
}

void ReleaseReferences(int32_t count) {
  std::shared_ptr<CallbackDispatcher> doomed;
  {
    MutexLock lock(ModuleMutex());
    doomed = ReleaseReferencesLocked(count);
  }
  // `doomed` goes here, after the module mutex: destroying the dispatcher deletes callbacks.
}

// Takes a reference and returns the dispatcher it keeps alive.
std::shared_ptr<CallbackDispatcher> AcquireDispatcher() {
  MutexLock lock(ModuleMutex());
  InitializeLocked();
  return Dispatcher();
}

bool OnPollingThread() {
  return g_has_polled.load(std::memory_order_acquire) &&
         g_polling_thread_id.load(std::memory_order_relaxed) == CurrentThreadId();
}

}  // namespace

void Initialize() {
  MutexLock lock(ModuleMutex());
  InitializeLocked();
}

bool IsInitialized() { return g_reference_count.load(std::memory_order_relaxed) > 0; }

ReleasedCallbacks::ReleasedCallbacks() = default;
ReleasedCallbacks::~ReleasedCallbacks() { Destroy(); }
ReleasedCallbacks::ReleasedCallbacks(ReleasedCallbacks&& other) noexcept = default;

ReleasedCallbacks& ReleasedCallbacks::operator=(ReleasedCallbacks&& other) noexcept {
  if (this != &other) {
    Destroy();
    flushed_ = std::move(other.flushed_);
    dispatcher_ = std::move(other.dispatcher_);
  }
  return *this;
}

void ReleasedCallbacks::Destroy() {
  for (std::shared_ptr<CallbackEntry>& entry : flushed_) entry.reset();
  flushed_.clear();
  dispatcher_.reset();
}

void Terminate(bool flush) { TerminateLater(flush); }

ReleasedCallbacks TerminateLater(bool flush) {
  ReleasedCallbacks released;
  MutexLock lock(ModuleMutex());
  int32_t count = 1;
  if (flush && Dispatcher() != nullptr) {
    released.flushed_ = Dispatcher()->FlushCallbacks();
    count += static_cast<int32_t>(released.flushed_.size());
  }
  released.dispatcher_ = ReleaseReferencesLocked(count);
  return released;
}

void* AddCallback(Callback* callback) {
  MutexLock lock(ModuleMutex());
  InitializeLocked();  // the entry's reference
  return Dispatcher()->AddCallback(callback);
}

void* AddCallbackWithThreadCheck(Callback* callback) {
  if (OnPollingThread()) {
    if (callback != nullptr) callback->Run();
    delete callback;
    return nullptr;
  }
  return AddCallback(callback);
}

void AddBlockingCallback(Callback* callback) {
  if (OnPollingThread()) {
    if (callback != nullptr) callback->Run();
    delete callback;
    return;
  }
  Semaphore done(0);
  AddCallback(new BlockingCallback(callback, &done));
  done.Wait();
}

void RemoveCallback(void* reference) {
  if (g_reference_count.load(std::memory_order_relaxed) <= 0) return;
  std::shared_ptr<CallbackDispatcher> dispatcher = AcquireDispatcher();
  dispatcher->DisableCallback(reference);
  dispatcher.reset();
  ReleaseReferences(1);
}

void PollCallbacks() {
  if (g_reference_count.load(std::memory_order_relaxed) < 1) return;
  std::shared_ptr<CallbackDispatcher> dispatcher;
  {
    MutexLock lock(ModuleMutex());
    InitializeLocked();
    g_polling_thread_id.store(CurrentThreadId(), std::memory_order_relaxed);
    g_has_polled.store(true, std::memory_order_release);
    dispatcher = Dispatcher();
  }
  int32_t dispatched = dispatcher->DispatchCallbacks();
  dispatcher.reset();
  ReleaseReferences(dispatched + 1);
}

namespace callback_internal {
int32_t ReferenceCount() { return g_reference_count.load(std::memory_order_relaxed); }
}  // namespace callback_internal

}  // namespace callback
}  // namespace halden
