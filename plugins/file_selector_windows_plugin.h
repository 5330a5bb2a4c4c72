// file_selector_windows_plugin.dll: the system's dialogs for choosing files to open and a file name to save
// under, owned by the window that holds the engine's view.
//
// A dialog is modal: the handler shows it and replies when the user closes it. Only one dialog is open at a
// time. File types are groups [label: string, extensions: list of strings], an extension without its dot
// ("txt"; "*" for every file); a group's extensions become the dialog's filter "*.txt;*.md". An extension
// holding a wildcard other than a lone "*", a dot, a path separator, ";", or any of ":<>|\"" is refused, so is a
// group with no extension.
//
// Channels (engine's standard message codec; a request is a list of arguments, a success reply is [value], an
// error reply is [code, message, details]):
//   ...FileSelectorHostApi.showOpenDialog  [title: string or null, initialDirectory: string or null,
//                                           typeGroups: list or null, allowMultiple: bool]
//       -> [list of the chosen paths: strings]; an empty list when the user cancelled
//   ...FileSelectorHostApi.showSaveDialog  [title: string or null, initialDirectory: string or null,
//                                           typeGroups: list or null, suggestedName: string or null]
//       -> [path: string, or null when the user cancelled]
// Argument errors: [text, "Error", null], as on the core host API channels ("allowMultiple_arg unexpectedly
// null.", "bad variant access", "invalid vector subscript", "typeGroups_arg malformed."). After the arguments:
//   "dialog_already_open"  another dialog of this plugin is open;
//   "no_view"              the engine has no view (a headless engine) to own the dialog;
//   "dialog_failed"        the system could not show the dialog; the details are its result code (an integer).
//
// Test seam: automated tests cannot answer a dialog. While the environment variable
// FILE_SELECTOR_WINDOWS_TEST_RESULT_VARIABLE is set, no dialog is shown and its value is the dialog's answer:
// the chosen paths separated by "|" (which no Windows path holds), or the empty text for a cancelled dialog.
// Everything else (the arguments, the checks, the reply) stays as without it.
#ifndef QUILLMERE_PLUGINS_FILE_SELECTOR_WINDOWS_PLUGIN_H_
#define QUILLMERE_PLUGINS_FILE_SELECTOR_WINDOWS_PLUGIN_H_

#include "engine/weft_windows.h"
#include "platform/os.h"

// The channel names below are also read by portable UI code, which is built for every target.
#if !QUILLMERE_OS_WINDOWS
#define FILE_SELECTOR_WINDOWS_PLUGIN_EXPORT
#elif defined(FILE_SELECTOR_WINDOWS_PLUGIN_IMPLEMENTATION)
#define FILE_SELECTOR_WINDOWS_PLUGIN_EXPORT __declspec(dllexport)
#else
#define FILE_SELECTOR_WINDOWS_PLUGIN_EXPORT __declspec(dllimport)
#endif

#define FILE_SELECTOR_WINDOWS_PLUGIN_NAME "FileSelectorWindows"
#define FILE_SELECTOR_WINDOWS_CHANNEL_PREFIX "dev.weft.bridge.file_selector_windows.FileSelectorHostApi."
#define FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_OPEN_DIALOG FILE_SELECTOR_WINDOWS_CHANNEL_PREFIX "showOpenDialog"
#define FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_SAVE_DIALOG FILE_SELECTOR_WINDOWS_CHANNEL_PREFIX "showSaveDialog"
#define FILE_SELECTOR_WINDOWS_TEST_RESULT_VARIABLE "QUILLMERE_FILE_SELECTOR_TEST_RESULT"

#ifdef __cplusplus
extern "C" {
#endif

// Installs the plugin's handlers on the registrar's messenger; the registrar owns the plugin from then on. A
// null registrar is ignored.
FILE_SELECTOR_WINDOWS_PLUGIN_EXPORT void FileSelectorWindowsRegisterWithRegistrar(
    WeftDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUILLMERE_PLUGINS_FILE_SELECTOR_WINDOWS_PLUGIN_H_
