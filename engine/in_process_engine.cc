#include "engine/in_process_engine.h"

namespace weft {

InProcessEngine::~InProcessEngine() {
  // Handles before the messenger: plugins may still use the messenger while they are destroyed.
  while (!registrars_.empty()) registrars_.erase(registrars_.begin());
}

WeftDesktopPluginRegistrarRef InProcessEngine::GetRegistrarForPlugin(const std::string& plugin_name) {
  std::unique_ptr<WeftDesktopPluginRegistrar>& handle = registrars_[plugin_name];
  if (!handle) handle = std::make_unique<WeftDesktopPluginRegistrar>(&messenger_);
  return handle.get();
}

}  // namespace weft
