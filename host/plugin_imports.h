// The registration functions of the four plugin libraries, imported at load time from
// file_selector_windows_plugin.dll, secure_storage_windows_plugin.dll, record_windows_plugin.dll and
// url_launcher_windows_plugin.dll. Nothing else of those libraries is called from the executable.
#ifndef QUILLMERE_HOST_PLUGIN_IMPORTS_H_
#define QUILLMERE_HOST_PLUGIN_IMPORTS_H_

#include "engine/weft_windows.h"

extern "C" {
__declspec(dllimport) void FileSelectorWindowsRegisterWithRegistrar(WeftDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void SecureStorageWindowsPluginRegisterWithRegistrar(WeftDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void RecordWindowsPluginCApiRegisterWithRegistrar(WeftDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void UrlLauncherWindowsRegisterWithRegistrar(WeftDesktopPluginRegistrarRef registrar);
}

#endif  // QUILLMERE_HOST_PLUGIN_IMPORTS_H_
