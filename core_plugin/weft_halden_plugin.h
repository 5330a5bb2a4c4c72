// WeftHaldenPlugin: what another plugin library implements to add per-app constants to the app descriptions
// of the core host API and to hear when the UI side initialises the core again.
//
// Sub-plugins enter a process-wide registry, keyed by name, through RegisterWeftHaldenPlugin
// (halden_core_plugin.h). The registry does not own them and never removes an entry; registering a name again
// replaces the earlier pointer. Registry and sub-plugins are used on the main thread only.
#ifndef QUILLMERE_CORE_PLUGIN_WEFT_HALDEN_PLUGIN_H_
#define QUILLMERE_CORE_PLUGIN_WEFT_HALDEN_PLUGIN_H_

#include <string>
#include <unordered_map>

#include "engine/encodable_value.h"

namespace halden {
class App;
}  // namespace halden

namespace halden_core_windows {

// Three virtual slots, in this order, shared with plugin libraries built separately. The destructor is not
// virtual (a virtual one would take two slots under this toolchain's ABI) and protected: nothing here owns or
// deletes a sub-plugin. Every member is defined here, so a library implementing the interface needs nothing
// but this header.
class WeftHaldenPlugin {
 public:
  // Slot 1: keeps the two operations below in their places; the core never calls it.
  virtual void Reserved() {}
  // Slot 2: constants for `app`, a map value.
  virtual weft::EncodableMap PluginConstantsForApp(const halden::App& app) = 0;
  // Slot 3: the UI side has initialised the core again.
  virtual void OnCoreReinitialized() = 0;

 protected:
  WeftHaldenPlugin() = default;
  ~WeftHaldenPlugin() = default;
  WeftHaldenPlugin(const WeftHaldenPlugin&) = default;
  WeftHaldenPlugin& operator=(const WeftHaldenPlugin&) = default;
};

namespace internal {
// The sub-plugin registry, created on first use (safe against concurrent first use); never destroyed.
std::unordered_map<std::string, WeftHaldenPlugin*>& WeftHaldenPlugins();
}  // namespace internal

}  // namespace halden_core_windows

#endif  // QUILLMERE_CORE_PLUGIN_WEFT_HALDEN_PLUGIN_H_
