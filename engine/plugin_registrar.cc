/*
 * Ties plugin lifetime to the engine's registrar handles: each registrar owns its plugins and a
 * messenger, and the manager drops it when its handle is destroyed.
 */
#include "engine/plugin_registrar.h"

#include <utility>

#include "engine/desktop_messenger.h"

namespace weft {

Plugin::~Plugin() = default;

PluginRegistrar::PluginRegistrar(WeftDesktopPluginRegistrarRef registrar)
    : registrar_(registrar),
      messenger_(std::make_unique<DesktopMessenger>(WeftDesktopPluginRegistrarGetMessenger(registrar))) {}

// Pops one by one because std::vector does not promise an element destruction order. The messenger
// goes last, so plugin destructors can still use it.
PluginRegistrar::~PluginRegistrar() {
  while (!plugins_.empty()) plugins_.pop_back();
  messenger_.reset();
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

PluginRegistrarWindows::~PluginRegistrarWindows() = default;

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  // Never deleted, so it stays usable during static destruction.
  static PluginRegistrarManager* instance = new PluginRegistrarManager();
  return instance;
}

void PluginRegistrarManager::OnRegistrarDestroyed(WeftDesktopPluginRegistrarRef registrar) {
  // Move the registrar out first: its plugins' destructors may call back into the manager.
  PluginRegistrarManager* manager = GetInstance();
  auto found = manager->registrars_.find(registrar);
  // Normal after Reset, which empties the map while handles live on.
  if (found == manager->registrars_.end()) return;
  std::unique_ptr<PluginRegistrar> doomed = std::move(found->second);
  manager->registrars_.erase(found);
}

}  // namespace weft
