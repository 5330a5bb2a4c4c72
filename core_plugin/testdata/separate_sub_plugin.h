// A sub-plugin in a shared library of its own, built from weft_halden_plugin.h alone and linked against no
// library of the project, as another plugin library is built. Its constants for every app are an empty map.
#ifndef QUILLMERE_CORE_PLUGIN_TESTDATA_SEPARATE_SUB_PLUGIN_H_
#define QUILLMERE_CORE_PLUGIN_TESTDATA_SEPARATE_SUB_PLUGIN_H_

#include "core_plugin/weft_halden_plugin.h"
#include "platform/os.h"

#if QUILLMERE_OS_WINDOWS
#define QUILLMERE_SEPARATE_SUB_PLUGIN_EXPORT __declspec(dllexport)
#else
#define QUILLMERE_SEPARATE_SUB_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// The library's one sub-plugin.
QUILLMERE_SEPARATE_SUB_PLUGIN_EXPORT halden_core_windows::WeftHaldenPlugin* SeparateSubPlugin();
// How often each of its two operations has been called.
QUILLMERE_SEPARATE_SUB_PLUGIN_EXPORT int SeparateSubPluginConstantsCalls();
QUILLMERE_SEPARATE_SUB_PLUGIN_EXPORT int SeparateSubPluginReinitializedCalls();

#endif  // QUILLMERE_CORE_PLUGIN_TESTDATA_SEPARATE_SUB_PLUGIN_H_
