#include "concurrency/cleanup_notifier.h"

#include <algorithm>

namespace halden {

namespace {

using OwnerRegistry = std::map<void*, CleanupNotifier*>;

// The registry mutex is never destroyed: a notifier may be destroyed while static objects are torn down.
Mutex& RegistryMutex() {
  static Mutex* const mutex = new Mutex(kMutexRecursive);
  return *mutex;
}

// Created at static initialisation so that the first notifier never races to create it.
const bool g_registry_mutex_created = (RegistryMutex(), true);

// Guarded by RegistryMutex().
OwnerRegistry* g_registry = nullptr;

OwnerRegistry& Registry() {
  if (g_registry == nullptr) g_registry = new OwnerRegistry();
  return *g_registry;
}

}  // namespace

CleanupNotifier::CleanupNotifier() : mutex_(kMutexRecursive) {
  MutexLock lock(RegistryMutex());
  Registry();
}

CleanupNotifier::~CleanupNotifier() {
  CleanupAll();
  UnregisterAllOwners();
  MutexLock lock(RegistryMutex());
  if (g_registry != nullptr && g_registry->empty()) {
    delete g_registry;
    g_registry = nullptr;
  }
}

void CleanupNotifier::RegisterObject(void* object, CleanupCallback callback) {
  MutexLock lock(mutex_);
  callbacks_[object] = callback;
}

void CleanupNotifier::UnregisterObject(void* object) {
  MutexLock lock(mutex_);
  callbacks_.erase(object);
}

void CleanupNotifier::CleanupAll() {
  MutexLock lock(mutex_);
  if (cleaned_up_) return;
  // The map is read afresh on every round: a function may unregister (or register) other objects.
  while (!callbacks_.empty()) {
    auto lowest = callbacks_.begin();
    void* object = lowest->first;
    CleanupCallback callback = lowest->second;
    if (callback != nullptr) callback(object);
    callbacks_.erase(object);
  }
  cleaned_up_ = true;
}

bool CleanupNotifier::cleaned_up() const {
  MutexLock lock(mutex_);
  return cleaned_up_;
}

void CleanupNotifier::RegisterOwner(void* owner) {
  MutexLock lock(RegistryMutex());
  OwnerRegistry& registry = Registry();
  auto it = registry.find(owner);
  if (it != registry.end()) UnregisterOwner(owner);
  registry[owner] = this;
  owners_.push_back(owner);
}

void CleanupNotifier::UnregisterOwner(void* owner) {
  MutexLock lock(RegistryMutex());
  if (g_registry == nullptr) return;
  auto it = g_registry->find(owner);
  if (it == g_registry->end()) return;
  std::vector<void*>& owners = it->second->owners_;
  auto first = std::find(owners.begin(), owners.end(), owner);
  if (first != owners.end()) owners.erase(first);
  g_registry->erase(it);
}

void CleanupNotifier::UnregisterAllOwners() {
  MutexLock lock(RegistryMutex());
  while (!owners_.empty()) {
    void* owner = owners_.front();
    auto it = g_registry != nullptr ? g_registry->find(owner) : OwnerRegistry::iterator();
    if (g_registry != nullptr && it != g_registry->end() && it->second == this) {
      UnregisterOwner(owner);  // also removes the first occurrence from owners_
    } else {
      owners_.erase(owners_.begin());  // an owner with no entry of ours is simply dropped
    }
  }
}

CleanupNotifier* CleanupNotifier::FindByOwner(void* owner) {
  MutexLock lock(RegistryMutex());
  if (g_registry == nullptr) return nullptr;
  auto it = g_registry->find(owner);
  return it == g_registry->end() ? nullptr : it->second;
}

std::vector<void*> CleanupNotifier::owners() const {
  MutexLock lock(RegistryMutex());
  return owners_;
}

namespace cleanup_notifier_internal {
bool RegistryExists() {
  MutexLock lock(RegistryMutex());
  return g_registry != nullptr;
}
}  // namespace cleanup_notifier_internal

}  // namespace halden
