// Internal: the platform halves of Thread for threads with a stack size of their own (thread_posix.cc,
// thread_win.cc). Failures are the std::system_error codes that std::thread raises for the same faults.
#ifndef QUILLMERE_BASE_THREAD_PLATFORM_H_
#define QUILLMERE_BASE_THREAD_PLATFORM_H_

#include <cstddef>

#include "base/thread.h"

namespace halden {
namespace thread_internal {

// What a new thread runs: made on the heap by StartThread, handed to the thread, freed by RunThreadStart.
struct ThreadStart {
  Thread::Routine routine;
  void* arg;
};
// Runs the routine of the ThreadStart at `start_arg`, after freeing the record. Called by each half's entry
// function on the new thread.
void RunThreadStart(void* start_arg);

// Starts `routine(arg)` on a new thread with a stack of at least `stack_size` bytes. Returns the thread's
// handle. Throws resource_unavailable_try_again (or the system's code) when no thread can be started.
void* StartThread(Thread::Routine routine, void* arg, size_t stack_size);
// Waits for the thread and frees its handle. Throws resource_deadlock_would_occur, keeping the handle, when
// called from the thread itself.
void JoinThread(void* handle);
// Lets the thread run on and frees its handle.
void DetachThread(void* handle);

}  // namespace thread_internal
}  // namespace halden

#endif  // QUILLMERE_BASE_THREAD_PLATFORM_H_
