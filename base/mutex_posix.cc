// POSIX half of Mutex's recursive mode: a recursive pthread mutex.
#include <pthread.h>

#include <new>

#include "base/mutex_platform.h"

namespace halden {
namespace mutex_internal {

void* CreateRecursiveMutex() {
  auto* mutex = new (std::nothrow) pthread_mutex_t;
  if (mutex == nullptr) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // The type must be set before pthread_mutex_init reads the attributes; with the default type,
  // the owner's second acquisition could block on itself.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  const bool created = pthread_mutex_init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (created) return mutex;
  // A failed initialisation leaves only raw storage, so it is freed without pthread_mutex_destroy.
  delete mutex;
  return nullptr;
}

void DestroyRecursiveMutex(void* handle) {
  auto* mutex = static_cast<pthread_mutex_t*>(handle);
  pthread_mutex_destroy(mutex);
  delete mutex;
}

bool AcquireRecursiveMutex(void* handle) {
  return handle != nullptr && pthread_mutex_lock(static_cast<pthread_mutex_t*>(handle)) == 0;
}

void ReleaseRecursiveMutex(void* handle) {
  // A null handle was refused by AcquireRecursiveMutex, so there is nothing to unlock.
  if (handle != nullptr) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(handle));
}

}  // namespace mutex_internal
}  // namespace halden
