// The heartbeat payload: the JSON text that the payload take hands out (HeartbeatController), and the test
// seams of the two take operations.
#ifndef QUILLMERE_HEARTBEAT_HEARTBEAT_PAYLOAD_H_
#define QUILLMERE_HEARTBEAT_HEARTBEAT_PAYLOAD_H_

#include <cstdint>
#include <string>

#include "heartbeat/heartbeat_file_store.h"

namespace halden {
namespace heartbeat {

// Compact JSON of `record`: {"heartbeats":[{"agent":…,"dates":[…]},…],"version":"2"}, one element per agent
// in byte-wise order, each agent's dates in stored order (an agent without dates gives "dates":[]). The last
// logged date is not part of it.
std::string BuildHeartbeatJson(const StoredHeartbeats& record);

// Test seams, process-wide and safe from any thread; null restores the default.
// The wall clock of the rate limit, in seconds since the Unix epoch (default: the system clock).
void SetTakeClockForTesting(int64_t (*clock)());
// How long a take waits for its task before it gives up, in milliseconds (default, and 0: 300).
void SetTakeWaitForTesting(uint32_t milliseconds);
// Called on the worker by a take task that has something to hand out and holds its caller, just before it
// saves the file.
void SetTakeClaimedHookForTesting(void (*hook)());

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_HEARTBEAT_PAYLOAD_H_
