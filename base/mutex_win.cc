// Win32 half of Mutex's recursive mode: an unnamed OS mutex.
#include "base/mutex_platform.h"
#include "platform/windows_headers.h"

namespace halden {
namespace mutex_internal {

void* CreateRecursiveMutex() { return CreateMutexA(nullptr, FALSE, nullptr); }

void DestroyRecursiveMutex(void* handle) { CloseHandle(handle); }

bool AcquireRecursiveMutex(void* handle) { return WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0; }

void ReleaseRecursiveMutex(void* handle) { ReleaseMutex(handle); }

}  // namespace mutex_internal
}  // namespace halden
