// HeartbeatController: decides when a usage heartbeat is recorded for one app, and records it.
//
// Policy: at most one heartbeat per UTC day for each storage file, whatever the user agent, and at most 30
// dates kept per user agent. All file work runs on the controller's own scheduler worker, one task at a time in
// the order scheduled; the tasks alone touch the store and the date members, so those need no lock.
#ifndef QUILLMERE_HEARTBEAT_HEARTBEAT_CONTROLLER_H_
#define QUILLMERE_HEARTBEAT_HEARTBEAT_CONTROLLER_H_

#include <cstdint>
#include <string>

#include "app/logger.h"
#include "concurrency/scheduler.h"
#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_file_store.h"

namespace halden {
namespace heartbeat {

class HeartbeatController {
 public:
  // At most this many dates are kept for one user agent; the oldest go first.
  static constexpr size_t kMaxDatesPerAgent = 30;

  // Builds the store on the calling thread (which finds or creates the folder and the file at once) and an
  // idle scheduler. `logger` and `date_provider` are not owned and must outlive the controller.
  HeartbeatController(const std::string& identifier, const Logger& logger, const DateProvider& date_provider);
  // Ends the worker first: a task still queued never runs, one that is running finishes before any member goes.
  // Blocks for that task, which takes the core registry lock, so the caller must not hold that lock.
  ~HeartbeatController();

  HeartbeatController(const HeartbeatController&) = delete;
  HeartbeatController& operator=(const HeartbeatController&) = delete;

  // Queues the record task to run once, at once, on the worker, and returns without waiting. Any thread.
  void RecordHeartbeat();

  // Test aid: waits until every task queued before this call has run, at most `timeout_ms`. True if they did.
  bool WaitForTasksForTesting(uint32_t timeout_ms);

 private:
  // Runs on the worker.
  void RecordTask();

  HeartbeatFileStore store_;
  scheduler::Scheduler scheduler_;
  const DateProvider& date_provider_;
  int64_t last_payload_fetch_time_;  // seconds since the Unix epoch; for the payload take operations
  int64_t last_today_fetch_time_;    // likewise
  std::string last_logged_date_;     // latest date known to hold a recorded heartbeat
  std::string last_payload_date_;    // for the payload take operations
  std::string last_today_date_;      // likewise
};

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_HEARTBEAT_CONTROLLER_H_
