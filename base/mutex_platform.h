// Internal: the platform halves of Mutex's recursive mode (mutex_posix.cc, mutex_win.cc).
#ifndef QUILLMERE_BASE_MUTEX_PLATFORM_H_
#define QUILLMERE_BASE_MUTEX_PLATFORM_H_

namespace halden {
namespace mutex_internal {

// A recursive OS mutex, or null if none could be made.
void* CreateRecursiveMutex();
void DestroyRecursiveMutex(void* handle);
// Waits without a time limit. False if the wait failed (a null handle included).
bool AcquireRecursiveMutex(void* handle);
void ReleaseRecursiveMutex(void* handle);

}  // namespace mutex_internal
}  // namespace halden

#endif  // QUILLMERE_BASE_MUTEX_PLATFORM_H_
