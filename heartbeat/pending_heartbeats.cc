#include "heartbeat/pending_heartbeats.h"

#include <chrono>
#include <map>
#include <thread>

#include "base/log.h"
#include "base/mutex.h"
#include "base/tick_count.h"

namespace halden {
namespace heartbeat {
namespace {

struct Pending {
  Mutex mutex;
  std::map<std::string, size_t> tasks;  // identifier -> tasks pending
};

// Never destroyed: tasks may end while the process's static objects go.
Pending& ThePending() {
  static Pending* pending = new Pending();
  return *pending;
}

}  // namespace

PendingHeartbeat::PendingHeartbeat(const std::string& identifier) : identifier_(identifier) {
  Pending& pending = ThePending();
  MutexLock lock(pending.mutex);
  ++pending.tasks[identifier_];
}

PendingHeartbeat::~PendingHeartbeat() { Done(); }

void PendingHeartbeat::Done() {
  Pending& pending = ThePending();
  MutexLock lock(pending.mutex);
  if (done_) return;
  done_ = true;
  auto it = pending.tasks.find(identifier_);
  if (it != pending.tasks.end() && --it->second == 0) pending.tasks.erase(it);
}

std::vector<std::string> WaitForPendingHeartbeats(uint32_t timeout_ms) {
  Pending& pending = ThePending();
  const uint64_t start = GetTickCountMs();
  std::vector<std::string> left;
  for (;;) {
    {
      MutexLock lock(pending.mutex);
      if (pending.tasks.empty()) return left;
      if (GetTickCountMs() - start >= timeout_ms) {
        for (const auto& entry : pending.tasks) left.insert(left.end(), entry.second, entry.first);
        break;
      }
    }
    // A task takes a few milliseconds; polling keeps the tasks free of any signalling work.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string names;
  for (const std::string& identifier : left) names += (names.empty() ? "" : ", ") + identifier;
  LogWarning("%u heartbeat(s) still pending after %u ms, lost: %s", static_cast<unsigned>(left.size()),
             static_cast<unsigned>(timeout_ms), names.c_str());
  return left;
}

}  // namespace heartbeat
}  // namespace halden
