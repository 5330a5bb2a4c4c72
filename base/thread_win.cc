// Win32 half of Thread's own-stack threads: _beginthreadex with the size as the stack's reservation (without
// STACK_SIZE_PARAM_IS_A_RESERVATION the size would only be the first commit, and the reservation would stay the
// executable's default).
#include <process.h>

#include <cstdint>
#include <memory>
#include <system_error>

#include "base/thread_platform.h"
#include "platform/windows_headers.h"

namespace halden {
namespace thread_internal {

namespace {

unsigned __stdcall RunStart(void* start_arg) {
  RunThreadStart(start_arg);
  return 0;
}

}  // namespace

void* StartThread(Thread::Routine routine, void* arg, size_t stack_size) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{routine, arg});
  const uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stack_size), RunStart, start.get(),
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  start.release();  // the thread frees it
  return reinterpret_cast<void*>(thread);
}

void JoinThread(void* handle) {
  if (GetThreadId(static_cast<HANDLE>(handle)) == GetCurrentThreadId()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
  CloseHandle(static_cast<HANDLE>(handle));
}

void DetachThread(void* handle) { CloseHandle(static_cast<HANDLE>(handle)); }

}  // namespace thread_internal
}  // namespace halden
