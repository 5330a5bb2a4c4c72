#include "app/core_registry_lock.h"

namespace halden {

Mutex& CoreRegistryLock() {
  // Heap-allocated and never deleted: heartbeat workers may still reach the registries during process exit.
  // The function-local static makes a first call from another translation unit's static initialiser safe.
  static Mutex* const lock = new Mutex(kMutexRecursive);
  return *lock;
}

namespace {
// Forces creation during static initialisation, before any thread other than the main one exists.
const bool g_core_registry_lock_created = (CoreRegistryLock(), true);
}  // namespace

}  // namespace halden
