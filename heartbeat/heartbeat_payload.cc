// The take operations of HeartbeatController, and the payload JSON.
#include "heartbeat/heartbeat_payload.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/semaphore.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/payload_encoding.h"
#include "values/variant.h"
#include "values/variant_json.h"

namespace halden {
namespace heartbeat {

namespace {

constexpr double kSecondsBetweenTakes = 30.0;
constexpr uint32_t kTakeWaitMs = 300;

std::atomic<int64_t (*)()> g_take_clock{nullptr};
std::atomic<void (*)()> g_claimed_hook{nullptr};
std::atomic<uint32_t> g_take_wait_ms{0};

int64_t NowSeconds() {
  if (int64_t (*clock)() = g_take_clock.load()) return clock();
  return static_cast<int64_t>(std::time(nullptr));
}

// True if the last pass is at least 30 seconds ago and this caller is the one that moves it to now. Of two
// callers at once, one passes: the other sees either its new time or a lost exchange, as a later call would.
bool PassRateLimit(std::atomic<int64_t>& fetch_time) {
  const int64_t now = NowSeconds();
  int64_t last = fetch_time.load();
  if (static_cast<double>(now) - static_cast<double>(last) < kSecondsBetweenTakes) return false;
  return fetch_time.compare_exchange_strong(last, now);
}

}  // namespace

// What a take's caller and its task share. The task may change the file only after it has claimed the
// handover, and the caller may leave with "" only by abandoning it first: exactly one of the two wins, so
// nothing is ever removed from the file without reaching a caller.
struct HeartbeatController::TakeHandover {
  enum State { kWaiting, kAbandoned, kClaimed, kDelivered };

  bool Claim() { return Move(kWaiting, kClaimed); }
  bool Abandon() { return Move(kWaiting, kAbandoned); }
  void Deliver(std::string text) {
    result = std::move(text);
    state.store(kDelivered, std::memory_order_release);  // publishes the result
  }
  bool Move(State from, State to) {
    int expected = from;
    return state.compare_exchange_strong(expected, to);
  }

  std::atomic<int> state{kWaiting};
  std::string result;  // written by the task before kDelivered, read by the caller after it
  Semaphore done{0};   // posted once the task has finished, whatever it did
};

std::string HeartbeatController::TakeHeartbeatPayload() {
  return Take(last_payload_fetch_time_, &HeartbeatController::PayloadTask);
}

std::string HeartbeatController::TakeTodaysHeartbeat() {
  return Take(last_today_fetch_time_, &HeartbeatController::TodaysHeartbeatTask);
}

std::string HeartbeatController::Take(std::atomic<int64_t>& fetch_time,
                                      void (HeartbeatController::*task)(TakeHandover&)) {
  if (!PassRateLimit(fetch_time)) return std::string();
  // Shared, so that a task which runs after its caller has gone still finds live objects.
  auto handover = std::make_shared<TakeHandover>();
  scheduler_.Schedule([this, handover, task] {
    if (handover->state.load() == TakeHandover::kWaiting) (this->*task)(*handover);
    handover->done.Post();
    RemoveLeftoversOnce();
  });
  const uint32_t wait_ms = g_take_wait_ms.load();
  if (!handover->done.TimedWait(wait_ms != 0 ? wait_ms : kTakeWaitMs)) {
    if (handover->Abandon()) return std::string();
    // The task holds the handover and is saving the file: what it removes is ours, so wait for it.
    handover->done.Wait();
  }
  if (handover->state.load(std::memory_order_acquire) != TakeHandover::kDelivered) return std::string();
  return handover->result;
}

void HeartbeatController::PayloadTask(TakeHandover& handover) {
  const std::string today = date_provider_.CurrentDate();
  if (today == last_payload_date_) return;
  StoredHeartbeats record;
  if (!store_.Load(record) || record.dates_by_agent.empty()) return;
  StoredHeartbeats cleared;
  cleared.last_logged_date = record.last_logged_date;
  // Encoded before the claim, so that a claimed caller waits for the save alone. A payload over the length
  // limit encodes to "" and its heartbeats are cleared all the same: they could never be handed out.
  std::string payload = EncodePayload(BuildHeartbeatJson(record));
  if (!handover.Claim()) return;
  if (void (*hook)() = g_claimed_hook.load()) hook();
  if (!store_.Save(cleared)) return;
  last_payload_date_ = today;
  handover.Deliver(std::move(payload));
}

void HeartbeatController::TodaysHeartbeatTask(TakeHandover& handover) {
  const std::string today = date_provider_.CurrentDate();
  if (today == last_payload_date_ || today == last_today_date_) return;
  StoredHeartbeats record;
  if (!store_.Load(record)) return;
  for (auto& entry : record.dates_by_agent) {
    std::vector<std::string>& dates = entry.second;
    const auto found = std::find(dates.begin(), dates.end(), today);
    if (found == dates.end()) continue;
    // Only the first agent with today's date is considered, whatever happens to it.
    if (entry.first.empty()) return;
    dates.erase(found);  // the list stays, even when empty
    if (!handover.Claim()) return;
    if (void (*hook)() = g_claimed_hook.load()) hook();
    if (!store_.Save(record)) return;
    last_today_date_ = today;
    handover.Deliver(entry.first);
    return;
  }
}

std::string BuildHeartbeatJson(const StoredHeartbeats& record) {
  std::vector<Variant> heartbeats;
  heartbeats.reserve(record.dates_by_agent.size());
  for (const auto& entry : record.dates_by_agent) {
    std::vector<Variant> dates(entry.second.begin(), entry.second.end());
    std::map<Variant, Variant> heartbeat;
    heartbeat[Variant::FromStaticString("agent")] = Variant(entry.first);
    heartbeat[Variant::FromStaticString("dates")] = Variant(std::move(dates));
    heartbeats.emplace_back(std::move(heartbeat));
  }
  std::map<Variant, Variant> root;
  root[Variant::FromStaticString("heartbeats")] = Variant(std::move(heartbeats));
  root[Variant::FromStaticString("version")] = Variant::FromStaticString("2");
  return VariantToJson(Variant(std::move(root)));
}

void SetTakeClockForTesting(int64_t (*clock)()) { g_take_clock.store(clock); }

void SetTakeWaitForTesting(uint32_t milliseconds) { g_take_wait_ms.store(milliseconds); }

void SetTakeClaimedHookForTesting(void (*hook)()) { g_claimed_hook.store(hook); }

}  // namespace heartbeat
}  // namespace halden
