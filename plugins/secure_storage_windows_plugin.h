// secure_storage_windows_plugin.dll: string values per key, kept for the current user in one file that the
// system's data protection for the current user (CryptProtectData) encrypts.
//
// The file is SECURE_STORAGE_WINDOWS_FILE_NAME in the folder SECURE_STORAGE_WINDOWS_FOLDER_NAME below the
// user's local application-data folder. Every request reads the file afresh and every change rewrites it whole
// (a new file moved over the old one), so a change either lands completely or not at all. Removing the last
// value removes the file. Requests on the same file take turns across engines and processes (a mutex named
// after the file's path is held from the read to the replace), so no acknowledged change is lost to another
// one. The file holds at most 64 MiB, the most the reader accepts: a write that would go past it is refused.
//
// Channels (engine's standard message codec; a request is a list of arguments, a success reply is [value], an
// error reply is [code, message, details]):
//   ...SecureStorageHostApi.read         [key: string]                 -> [value: string, or null when absent]
//   ...SecureStorageHostApi.containsKey  [key: string]                 -> [bool]
//   ...SecureStorageHostApi.write        [key: string, value: string]  -> [null]
//   ...SecureStorageHostApi.delete       [key: string]                 -> [null] (also when the key is absent)
//   ...SecureStorageHostApi.readAll      []                            -> [map of string to string]
//   ...SecureStorageHostApi.deleteAll    []                            -> [null]
// Argument errors: [text, "Error", null], as on the core host API channels ("key_arg unexpectedly null.",
// "bad variant access", "invalid vector subscript"). Storage errors, with a message that says what failed:
//   "storage_unavailable"   the local application-data folder cannot be found or created;
//   "storage_unreadable"    the file exists but cannot be read, decrypted or understood. Every request but
//                           deleteAll then fails, so that a write never silently discards the values that
//                           could not be read; deleteAll removes the file and starts afresh;
//   "storage_write_failed"  the new file could not be written or put in place, or would be larger than 64 MiB
//                           (the old one is unchanged).
#ifndef QUILLMERE_PLUGINS_SECURE_STORAGE_WINDOWS_PLUGIN_H_
#define QUILLMERE_PLUGINS_SECURE_STORAGE_WINDOWS_PLUGIN_H_

#include <wchar.h>

#include "engine/weft_windows.h"
#include "platform/os.h"

// The channel names below are also read by portable UI code, which is built for every target.
#if !QUILLMERE_OS_WINDOWS
#define SECURE_STORAGE_WINDOWS_PLUGIN_EXPORT
#elif defined(SECURE_STORAGE_WINDOWS_PLUGIN_IMPLEMENTATION)
#define SECURE_STORAGE_WINDOWS_PLUGIN_EXPORT __declspec(dllexport)
#else
#define SECURE_STORAGE_WINDOWS_PLUGIN_EXPORT __declspec(dllimport)
#endif

#define SECURE_STORAGE_WINDOWS_PLUGIN_NAME "SecureStorageWindowsPlugin"
#define SECURE_STORAGE_WINDOWS_CHANNEL_PREFIX "dev.weft.bridge.secure_storage_windows.SecureStorageHostApi."
#define SECURE_STORAGE_WINDOWS_CHANNEL_READ SECURE_STORAGE_WINDOWS_CHANNEL_PREFIX "read"
#define SECURE_STORAGE_WINDOWS_CHANNEL_CONTAINS_KEY SECURE_STORAGE_WINDOWS_CHANNEL_PREFIX "containsKey"
#define SECURE_STORAGE_WINDOWS_CHANNEL_WRITE SECURE_STORAGE_WINDOWS_CHANNEL_PREFIX "write"
#define SECURE_STORAGE_WINDOWS_CHANNEL_DELETE SECURE_STORAGE_WINDOWS_CHANNEL_PREFIX "delete"
#define SECURE_STORAGE_WINDOWS_CHANNEL_READ_ALL SECURE_STORAGE_WINDOWS_CHANNEL_PREFIX "readAll"
#define SECURE_STORAGE_WINDOWS_CHANNEL_DELETE_ALL SECURE_STORAGE_WINDOWS_CHANNEL_PREFIX "deleteAll"

#define SECURE_STORAGE_WINDOWS_FOLDER_NAME "quillmere-secure-storage"
#define SECURE_STORAGE_WINDOWS_FILE_NAME "values.bin"

#ifdef __cplusplus
extern "C" {
#endif

// Installs the plugin's handlers on the registrar's messenger; the registrar owns the plugin from then on. A
// null registrar is ignored.
SECURE_STORAGE_WINDOWS_PLUGIN_EXPORT void SecureStorageWindowsPluginRegisterWithRegistrar(
    WeftDesktopPluginRegistrarRef registrar);

// Test seam: while `folder` is not null, the library uses it as the local application-data folder instead of
// asking the system (the text is copied). Null restores the lookup. Main thread only.
SECURE_STORAGE_WINDOWS_PLUGIN_EXPORT void SecureStorageWindowsPluginSetLocalAppDataDirForTesting(
    const wchar_t* folder);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUILLMERE_PLUGINS_SECURE_STORAGE_WINDOWS_PLUGIN_H_
