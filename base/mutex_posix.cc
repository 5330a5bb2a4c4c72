// POSIX half of Mutex: a recursive pthread mutex, or for the non-recursive mode a binary semaphore, which any
// thread may release (a pthread mutex may only be unlocked by its owner).
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <new>

#include "base/log.h"
#include "base/mutex.h"

namespace halden {

namespace {

// Recursive mode: `mutex` is the lock. Non-recursive mode: `semaphore` is the lock and `mutex` (a plain one)
// makes each release one step, so that two releases at once cannot both find the semaphore taken and post.
struct NativeMutex {
  pthread_mutex_t mutex;
  sem_t semaphore;
};

}  // namespace

Mutex::Mutex(MutexMode mode) : handle_(nullptr), mode_(mode) {
  auto* native = new (std::nothrow) NativeMutex;
  if (native == nullptr) return;
  bool created;
  if (recursive()) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    created = pthread_mutex_init(&native->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
  } else {
    created = pthread_mutex_init(&native->mutex, nullptr) == 0;
    if (created && sem_init(&native->semaphore, 0, 1) != 0) {
      pthread_mutex_destroy(&native->mutex);
      created = false;
    }
  }
  if (created) {
    handle_ = native;
  } else {
    delete native;
  }
}

Mutex::~Mutex() {
  auto* native = static_cast<NativeMutex*>(handle_);
  if (native == nullptr) return;
  if (!recursive()) sem_destroy(&native->semaphore);
  pthread_mutex_destroy(&native->mutex);
  delete native;
}

void Mutex::Acquire() {
  auto* native = static_cast<NativeMutex*>(handle_);
  int ret = -1;
  if (native != nullptr) {
    if (recursive()) {
      ret = pthread_mutex_lock(&native->mutex);
    } else {
      do {
        ret = sem_wait(&native->semaphore);
      } while (ret != 0 && errno == EINTR);
    }
  }
  if (ret != 0) {
    // The text is the Windows build's condition, so both targets report a failed wait alike.
    LogAssert("ret == ((((DWORD )0x00000000L) ) + 0 )");
  }
}

void Mutex::Release() {
  auto* native = static_cast<NativeMutex*>(handle_);
  if (native == nullptr) return;
  if (recursive()) {
    pthread_mutex_unlock(&native->mutex);
  } else {
    // A binary semaphore: releasing one that is already free would raise its count to 2, which the Windows
    // semaphore of maximum 1 refuses. Keep the same ceiling; the check and the post are one step under the
    // release lock (an acquisition only lowers the count, so it cannot break the check meanwhile).
    pthread_mutex_lock(&native->mutex);
    int value = 0;
    if (sem_getvalue(&native->semaphore, &value) != 0 || value < 1) sem_post(&native->semaphore);
    pthread_mutex_unlock(&native->mutex);
  }
}

}  // namespace halden
