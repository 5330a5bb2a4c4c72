#include "heartbeat/user_agent_source.h"

#include <atomic>

namespace halden {
namespace heartbeat {
namespace {

// Constant-initialised, so a source installed during static initialisation is never overwritten.
std::atomic<const UserAgentSource*> g_default_source{nullptr};

}  // namespace

void SetDefaultUserAgentSource(const UserAgentSource* source) { g_default_source.store(source); }

const UserAgentSource* DefaultUserAgentSource() { return g_default_source.load(); }

}  // namespace heartbeat
}  // namespace halden
