#include "base/log_platform.h"

namespace halden {
namespace log_internal {

void WriteDebuggerOutput(const char*) {}

}  // namespace log_internal
}  // namespace halden
