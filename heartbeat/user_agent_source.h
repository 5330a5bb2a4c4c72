// UserAgentSource: where a heartbeat controller gets the user-agent text it records heartbeats under.
//
// The heartbeat layer does not know where the text comes from; the app layer supplies it (the library
// registry's text, read under the core registry lock) by handing a source to each controller it builds and by
// installing a process-wide default for controllers built without one.
#ifndef QUILLMERE_HEARTBEAT_USER_AGENT_SOURCE_H_
#define QUILLMERE_HEARTBEAT_USER_AGENT_SOURCE_H_

#include <string>

namespace halden {
namespace heartbeat {

class UserAgentSource {
 public:
  virtual ~UserAgentSource() = default;
  // The current text; called on a controller's worker thread, so it must be safe to call from any thread.
  virtual std::string CurrentUserAgent() const = 0;
};

// The source of controllers built without one. Not owned; it must live until the process ends. Null (no
// default) gives an empty user agent.
void SetDefaultUserAgentSource(const UserAgentSource* source);
const UserAgentSource* DefaultUserAgentSource();

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_USER_AGENT_SOURCE_H_
