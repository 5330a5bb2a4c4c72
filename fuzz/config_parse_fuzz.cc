// Arbitrary text through ParseConfigText: it must never crash, read out of bounds or leak, whatever the parse
// outcome. Both forms are driven: into caller options and into options the call allocates.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_options.h"
#include "base/log.h"

namespace {

void DiscardLog(halden::LogLevel /*level*/, const char* /*message*/, void* /*data*/) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (halden::SetLogCallback(DiscardLog, nullptr), true);
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated by c_str()
  halden::AppOptions options;
  options.set_api_key("preset");
  if (halden::ParseConfigText(text.c_str(), &options) != nullptr) {
    // A success reads back cleanly.
    volatile size_t total = options.api_key().size() + options.app_id().size() + options.package_name().size();
    (void)total;
  }
  std::unique_ptr<halden::AppOptions> owned(halden::ParseConfigText(text.c_str(), nullptr));
  return 0;
}
