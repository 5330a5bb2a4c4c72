// HeartbeatController: decides when a usage heartbeat is recorded for one app, and records it.
//
// Policy: at most one heartbeat per UTC day for each storage file, whatever the user agent, and at most 30
// dates kept per user agent. All file work runs on the controller's own scheduler worker, one task at a time in
// the order scheduled; the tasks alone touch the store and the date members, so those need no lock.
//
// Two take operations hand the stored heartbeats out (heartbeat_payload.cc). Each hands out at most once per UTC
// day, gets past its rate limit at most once every 30 seconds, and waits for its task about 300 ms. What they
// hand out leaves the file only if the caller receives it: a caller that stopped waiting gets "" and the file
// keeps everything for a later take.
#ifndef QUILLMERE_HEARTBEAT_HEARTBEAT_CONTROLLER_H_
#define QUILLMERE_HEARTBEAT_HEARTBEAT_CONTROLLER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/logger.h"
#include "concurrency/scheduler.h"
#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/user_agent_source.h"

namespace halden {
namespace heartbeat {

class HeartbeatController {
 public:
  // At most this many dates are kept for one user agent; the oldest go first.
  static constexpr size_t kMaxDatesPerAgent = 30;

  // Builds the store on the calling thread (which finds or creates the folder and the file at once) and an
  // idle scheduler. The leftovers of interrupted saves of the file are removed by the worker, after its first
  // record or take task, so that building a controller costs no listing of the folder. `logger` and `date_provider` are not owned and must outlive the controller.
  HeartbeatController(const std::string& identifier, const Logger& logger, const DateProvider& date_provider);
  // As above, recording under the text of `user_agent` (not owned; it must outlive the controller), or of the
  // process-wide default source when it is null.
  HeartbeatController(const std::string& identifier, const Logger& logger, const DateProvider& date_provider,
                      const UserAgentSource* user_agent);
  // Ends the worker first: a task still queued never runs, one that is running finishes before any member goes.
  // Blocks for that task, which reads the user-agent source (the app's takes the core registry lock), so the
  // caller must not hold a lock that the source takes.
  ~HeartbeatController();

  HeartbeatController(const HeartbeatController&) = delete;
  HeartbeatController& operator=(const HeartbeatController&) = delete;

  // Queues the record task to run once, at once, on the worker, and returns without waiting. The task counts
  // as pending for WaitForPendingHeartbeats (pending_heartbeats.h) until it has recorded. Any thread.
  void RecordHeartbeat();

  // All stored heartbeats as a payload token (payload_encoding.h) of BuildHeartbeatJson, removed from the file
  // as they are handed out; the file keeps its last logged date, so nothing more is recorded that day. "" if
  // there is nothing to hand out, the payload was already taken today, the previous call that got past the rate
  // limit was less than 30 seconds ago, or the file could not be read or written. Blocks for the task: 300 ms
  // at most, unless the task has started to clear the file by then, in which case it waits for that one save
  // to end and returns its result. Any thread, also two at once.
  std::string TakeHeartbeatPayload();
  // The first user agent, in byte-wise order, that has today's date, with that one date removed from the
  // file. "" as for TakeHeartbeatPayload, and also on a day on which a payload was taken. Blocks likewise.
  std::string TakeTodaysHeartbeat();

  // Test aid: waits until every task queued before this call has run, at most `timeout_ms`. True if they did.
  bool WaitForTasksForTesting(uint32_t timeout_ms);
  // Test aid: queues `function` on the worker, as a task of this controller.
  void RunOnWorkerForTesting(const std::function<void()>& function);

 private:
  struct TakeHandover;

  // Runs on the worker.
  void RecordTask();
  void PayloadTask(TakeHandover& handover);
  void TodaysHeartbeatTask(TakeHandover& handover);
  // The store's RemoveAbandonedTemporaryFiles, the first time only. On the worker.
  void RemoveLeftoversOnce();
  // The take operations' shared part, on the caller's thread.
  std::string Take(std::atomic<int64_t>& fetch_time, void (HeartbeatController::*task)(TakeHandover&));

  const std::string identifier_;
  HeartbeatFileStore store_;
  scheduler::Scheduler scheduler_;
  const DateProvider& date_provider_;
  const UserAgentSource* user_agent_;
  // Seconds since the Unix epoch at which each take last got past its rate limit. Set by callers on any thread.
  std::atomic<int64_t> last_payload_fetch_time_;
  std::atomic<int64_t> last_today_fetch_time_;
  std::string last_logged_date_;     // latest date known to hold a recorded heartbeat
  std::string last_payload_date_;    // the day a payload was last taken
  std::string last_today_date_;      // the day today's heartbeat was last taken
  bool leftovers_removed_ = false;   // set by the worker once RemoveLeftoversOnce has run
};

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_HEARTBEAT_CONTROLLER_H_
