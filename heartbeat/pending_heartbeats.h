// Pending heartbeats: the record tasks of every heartbeat controller in the process that are scheduled and
// have not yet ended, so that the end of the process can wait for them. A worker's queued or running task
// would otherwise die with the process, and an app created just before the process ends would lose the day's
// heartbeat.
#ifndef QUILLMERE_HEARTBEAT_PENDING_HEARTBEATS_H_
#define QUILLMERE_HEARTBEAT_PENDING_HEARTBEATS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halden {
namespace heartbeat {

// One scheduled record task, counted from construction until Done() or destruction, whichever comes first
// (a task dropped unrun with its controller ends that way). Any thread.
class PendingHeartbeat {
 public:
  explicit PendingHeartbeat(const std::string& identifier);
  ~PendingHeartbeat();
  PendingHeartbeat(const PendingHeartbeat&) = delete;
  PendingHeartbeat& operator=(const PendingHeartbeat&) = delete;

  void Done();

 private:
  std::string identifier_;
  bool done_ = false;
};

// How long the end of a process waits for its pending heartbeats in all.
constexpr uint32_t kExitHeartbeatWaitMs = 2000;

// Waits until every record task counted so far has ended, for at most `timeout_ms`. Returns the identifiers of
// the tasks still pending when the bound ran out (one entry per task, sorted; empty when all ended), and logs
// them as a warning. Any thread but a heartbeat worker's.
std::vector<std::string> WaitForPendingHeartbeats(uint32_t timeout_ms);

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_PENDING_HEARTBEATS_H_
