// Win32 half of Mutex: an unnamed OS mutex (recursive mode) or an unnamed semaphore of count 1 and maximum 1
// (non-recursive mode, releasable by any thread).
#include "base/log.h"
#include "base/mutex.h"
#include "platform/windows_headers.h"

namespace halden {

Mutex::Mutex(MutexMode mode) : handle_(nullptr), mode_(mode) {
  if (recursive()) {
    handle_ = CreateMutexA(nullptr, FALSE, nullptr);
  } else {
    handle_ = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  }
}

Mutex::~Mutex() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void Mutex::Acquire() {
  DWORD ret = WaitForSingleObject(handle_, INFINITE);
  if (ret != WAIT_OBJECT_0) {
    LogAssert("ret == ((((DWORD )0x00000000L) ) + 0 )");
  }
}

void Mutex::Release() {
  if (recursive()) {
    ReleaseMutex(handle_);
  } else {
    ReleaseSemaphore(handle_, 1, nullptr);
  }
}

}  // namespace halden
