/*
 * Keeps a constant table of plugin names and registration functions and hands it out as pointer
 * and count. The table lives as long as the program, so callers free nothing.
 */
#include "host/plugin_list.h"

#include "core_plugin/halden_core_plugin.h"
#include "host/plugin_imports.h"

namespace {

const PluginEntry kApplicationPlugins[] = {
    {"FileSelectorWindows", &FileSelectorWindowsRegisterWithRegistrar},
    {"HaldenCorePluginCApi", &HaldenCorePluginCApiRegisterWithRegistrar},
    {"SecureStorageWindowsPlugin", &SecureStorageWindowsPluginRegisterWithRegistrar},
    {"RecordWindowsPluginCApi", &RecordWindowsPluginCApiRegisterWithRegistrar},
    {"UrlLauncherWindows", &UrlLauncherWindowsRegisterWithRegistrar},
};

}  // namespace

PluginList ApplicationPlugins() {
  return {kApplicationPlugins, sizeof(kApplicationPlugins) / sizeof(kApplicationPlugins[0])};
}

