// url_launcher_windows_plugin.dll: tells whether a URL can be opened and opens it with the program that the
// user's system has registered for its scheme.
//
// A launchable URL is text of at most 32,767 UTF-16 units that starts with a scheme (a letter, then letters,
// digits, "+", "-" or "."; at least two characters, so that a drive letter is not one) and ":", holds no
// control character, space or double quote (they would break the handler's command line open), uses a scheme
// other than "file" (which would run local programs), and whose scheme has an "open" command registered as a
// URL protocol. Launching hands the URL to the shell (ShellExecuteW, "open"), with the window that holds the
// engine's view as the owner of anything the shell shows.
//
// Channels (engine's standard message codec; a request is a list of arguments, a success reply is [value], an
// error reply is [code, message, details]):
//   ...UrlLauncherHostApi.canLaunchUrl  [url: string] -> [bool]
//   ...UrlLauncherHostApi.launchUrl     [url: string] -> [true] once the shell took the URL; [false] for a URL
//                                                        that is not launchable (nothing is started)
// Argument errors: [text, "Error", null], as on the core host API channels ("url_arg unexpectedly null.",
// "bad variant access", "invalid vector subscript"). "launch_failed": the shell refused a launchable URL; the
// details are the shell's result code (an integer).
#ifndef QUILLMERE_PLUGINS_URL_LAUNCHER_WINDOWS_PLUGIN_H_
#define QUILLMERE_PLUGINS_URL_LAUNCHER_WINDOWS_PLUGIN_H_

#include "engine/weft_windows.h"

#if defined(URL_LAUNCHER_WINDOWS_PLUGIN_IMPLEMENTATION)
#define URL_LAUNCHER_WINDOWS_PLUGIN_EXPORT __declspec(dllexport)
#else
#define URL_LAUNCHER_WINDOWS_PLUGIN_EXPORT __declspec(dllimport)
#endif

#define URL_LAUNCHER_WINDOWS_PLUGIN_NAME "UrlLauncherWindows"
#define URL_LAUNCHER_WINDOWS_CHANNEL_PREFIX "dev.weft.bridge.url_launcher_windows.UrlLauncherHostApi."
#define URL_LAUNCHER_WINDOWS_CHANNEL_CAN_LAUNCH_URL URL_LAUNCHER_WINDOWS_CHANNEL_PREFIX "canLaunchUrl"
#define URL_LAUNCHER_WINDOWS_CHANNEL_LAUNCH_URL URL_LAUNCHER_WINDOWS_CHANNEL_PREFIX "launchUrl"

#ifdef __cplusplus
extern "C" {
#endif

// Installs the plugin's handlers on the registrar's messenger; the registrar owns the plugin from then on. A
// null registrar is ignored.
URL_LAUNCHER_WINDOWS_PLUGIN_EXPORT void UrlLauncherWindowsRegisterWithRegistrar(WeftDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUILLMERE_PLUGINS_URL_LAUNCHER_WINDOWS_PLUGIN_H_
