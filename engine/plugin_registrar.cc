#include "engine/plugin_registrar.h"

#include <utility>

namespace weft {

WeftDesktopPluginRegistrar::~WeftDesktopPluginRegistrar() {
  if (destruction_handler_ != nullptr) destruction_handler_(this);
}

Plugin::~Plugin() = default;

PluginRegistrar::~PluginRegistrar() {
  while (!plugins_.empty()) plugins_.pop_back();
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

PluginRegistrarWindows::~PluginRegistrarWindows() = default;

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  static PluginRegistrarManager* instance = new PluginRegistrarManager();
  return instance;
}

void PluginRegistrarManager::OnRegistrarDestroyed(WeftDesktopPluginRegistrar* registrar) {
  // Move the registrar out first: its plugins' destructors may call back into the manager.
  PluginRegistrarManager* manager = GetInstance();
  auto found = manager->registrars_.find(registrar);
  if (found == manager->registrars_.end()) return;
  std::unique_ptr<PluginRegistrar> doomed = std::move(found->second);
  manager->registrars_.erase(found);
}

}  // namespace weft
