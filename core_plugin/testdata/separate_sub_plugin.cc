/*
 * Counts the calls that reach a sub-plugin: exported functions hand out one shared Plugin and read
 * the file-level counters its overrides raise.
 */
#include "core_plugin/testdata/separate_sub_plugin.h"

namespace {

int constants_calls = 0;
int reinitialized_calls = 0;

// Like most sub-plugins it leaves Reserved as the interface defines it.
class Plugin : public halden_core_windows::WeftHaldenPlugin {
 public:
  weft::EncodableMap PluginConstantsForApp(const halden::App&) override {
    ++constants_calls;
    return weft::EncodableMap();
  }
  void OnCoreReinitialized() override { ++reinitialized_calls; }
};

}  // namespace

halden_core_windows::WeftHaldenPlugin* SeparateSubPlugin() {
  // Static, so the pointer stays valid in a registry that does not own it.
  static Plugin plugin;
  return &plugin;
}

int SeparateSubPluginConstantsCalls() { return constants_calls; }
int SeparateSubPluginReinitializedCalls() { return reinitialized_calls; }
