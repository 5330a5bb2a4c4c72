#include "heartbeat/heartbeat_controller.h"

#include <memory>

#include "base/mutex.h"
#include "base/semaphore.h"
#include "heartbeat/pending_heartbeats.h"

namespace halden {
namespace heartbeat {

namespace {

// The worker's stack. Its tasks read and write one small file and log a line or two: their deepest use, measured
// over the heartbeat, app and core plugin tests, is under 10 KiB (under 14 KiB in the address sanitizer build).
// This leaves a wide margin, while a thousand apps reserve a quarter of a gigabyte for workers that run a few
// milliseconds a day instead of eight gigabytes for default stacks.
constexpr size_t kWorkerStackSize = 256 * 1024;

}  // namespace

HeartbeatController::HeartbeatController(const std::string& identifier, const Logger& logger,
                                         const DateProvider& date_provider)
    : HeartbeatController(identifier, logger, date_provider, nullptr) {}

HeartbeatController::HeartbeatController(const std::string& identifier, const Logger& logger,
                                         const DateProvider& date_provider, const UserAgentSource* user_agent)
    : identifier_(identifier),
      store_(identifier, logger, HeartbeatFileStore::Leftovers::kLeaveToCaller),
      scheduler_(kWorkerStackSize),
      date_provider_(date_provider),
      user_agent_(user_agent),
      last_payload_fetch_time_(0),
      last_today_fetch_time_(0) {}

HeartbeatController::~HeartbeatController() {
  // The members would otherwise go in reverse order, the dates before the scheduler, while a running record
  // task may still write them.
  scheduler_.Shutdown();
}

void HeartbeatController::RecordHeartbeat() {
  // Counted until the task ends, or is dropped unrun with the controller, so that the end of the process can
  // wait for it (pending_heartbeats.h).
  auto pending = std::make_shared<PendingHeartbeat>(identifier_);
  scheduler_.Schedule([this, pending] {
    RecordTask();
    pending->Done();
    RemoveLeftoversOnce();
  });
}

void HeartbeatController::RemoveLeftoversOnce() {
  // After the task's own work, so that the heartbeat is not kept waiting for a listing of the folder.
  if (leftovers_removed_) return;
  leftovers_removed_ = true;
  store_.RemoveAbandonedTemporaryFilesBatched();
}

bool HeartbeatController::WaitForTasksForTesting(uint32_t timeout_ms) {
  // Shared, so that a late task still finds the semaphore after a timed-out wait has returned.
  auto done = std::make_shared<Semaphore>(0);
  scheduler_.Schedule([done] { done->Post(); });
  return done->TimedWait(timeout_ms);
}

void HeartbeatController::RunOnWorkerForTesting(const std::function<void()>& function) {
  scheduler_.Schedule(function);
}

void HeartbeatController::RecordTask() {
  // The source copies the text safely against registrations on other threads (the app's takes the core
  // registry lock).
  const UserAgentSource* source = user_agent_ != nullptr ? user_agent_ : DefaultUserAgentSource();
  const std::string agent = source != nullptr ? source->CurrentUserAgent() : std::string();
  const std::string today = date_provider_.CurrentDate();
  // Without a date there is nothing to record, and an empty date would compare below every stored one.
  if (today.empty()) return;
  if (!last_logged_date_.empty() && last_logged_date_ >= today) return;

  StoredHeartbeats record;
  if (!store_.Load(record)) return;
  // A stored date on or after today: already recorded today, or the clock has moved back.
  if (!record.last_logged_date.empty() && record.last_logged_date >= today) {
    last_logged_date_ = record.last_logged_date;
    return;
  }

  record.last_logged_date = today;
  std::vector<std::string>& dates = record.dates_by_agent[agent];
  dates.push_back(today);
  if (dates.size() > kMaxDatesPerAgent) dates.erase(dates.begin());
  if (store_.Save(record)) last_logged_date_ = today;
}

}  // namespace heartbeat
}  // namespace halden
