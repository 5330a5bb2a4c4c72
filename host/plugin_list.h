// The native plugins of the application, in the order the engine host window registers them.
#ifndef QUILLMERE_HOST_PLUGIN_LIST_H_
#define QUILLMERE_HOST_PLUGIN_LIST_H_

#include <cstddef>

#include "engine/weft_windows.h"

// One plugin: its name on the engine and its registration function, which takes the registrar handle for that
// name and reports nothing.
struct PluginEntry {
  const char* name;
  void (*register_with_registrar)(WeftDesktopPluginRegistrarRef registrar);
};

struct PluginList {
  const PluginEntry* entries;
  size_t count;
};

// FileSelectorWindows, HaldenCorePluginCApi (this executable), SecureStorageWindowsPlugin,
// RecordWindowsPluginCApi, UrlLauncherWindows. The four others live in their own libraries, imported by name.
PluginList ApplicationPlugins();

#endif  // QUILLMERE_HOST_PLUGIN_LIST_H_
