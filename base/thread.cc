#include "base/thread.h"

namespace halden {

Thread::Thread(Routine routine, void* arg) : thread_(routine, arg) {}

Thread::Thread(RoutineNoArg routine) : thread_(routine) {}

void Thread::Join() { thread_.join(); }

void Thread::Detach() { thread_.detach(); }

bool Thread::Joinable() const { return thread_.joinable(); }

}  // namespace halden
