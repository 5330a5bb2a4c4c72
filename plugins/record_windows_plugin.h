// record_windows_plugin.dll: records sound from the system's default audio input into a WAV file (16-bit PCM).
//
// One recording at a time. Starting checks for an input device before it opens or creates anything, so without
// a device nothing happens but the refusal. A recording that is still running when the engine shuts down is
// stopped and its file finished.
//
// Channels (engine's standard message codec; a request is a list of arguments, a success reply is [value], an
// error reply is [code, message, details]):
//   ...RecordHostApi.hasInputDevice  []                                   -> [bool]; opens no device
//   ...RecordHostApi.isRecording     []                                   -> [bool]
//   ...RecordHostApi.start           [path: string, sampleRate: integer or null (44100, from 8000 to 192000),
//                                     channels: integer or null (1; 1 or 2)]  -> [null]
//   ...RecordHostApi.stop            []                                   -> [path: string of the finished
//                                                                            file, or null when not recording]
// Argument errors: [text, "Error", null], as on the core host API channels ("path_arg unexpectedly null.",
// "bad variant access", "invalid vector subscript", "sampleRate_arg out of range.", "channels_arg out of
// range."). Then start answers "already_recording", "no_input_device", "file_failed" or "device_failed", and
// stop "file_failed" (the file stays as far as it was written); details are the system's result code (an
// integer, 0 when there is none).
#ifndef QUILLMERE_PLUGINS_RECORD_WINDOWS_PLUGIN_H_
#define QUILLMERE_PLUGINS_RECORD_WINDOWS_PLUGIN_H_

#include "engine/weft_windows.h"

#if defined(RECORD_WINDOWS_PLUGIN_IMPLEMENTATION)
#define RECORD_WINDOWS_PLUGIN_EXPORT __declspec(dllexport)
#else
#define RECORD_WINDOWS_PLUGIN_EXPORT __declspec(dllimport)
#endif

#define RECORD_WINDOWS_PLUGIN_NAME "RecordWindowsPluginCApi"
#define RECORD_WINDOWS_CHANNEL_PREFIX "dev.weft.bridge.record_windows.RecordHostApi."
#define RECORD_WINDOWS_CHANNEL_HAS_INPUT_DEVICE RECORD_WINDOWS_CHANNEL_PREFIX "hasInputDevice"
#define RECORD_WINDOWS_CHANNEL_IS_RECORDING RECORD_WINDOWS_CHANNEL_PREFIX "isRecording"
#define RECORD_WINDOWS_CHANNEL_START RECORD_WINDOWS_CHANNEL_PREFIX "start"
#define RECORD_WINDOWS_CHANNEL_STOP RECORD_WINDOWS_CHANNEL_PREFIX "stop"

#ifdef __cplusplus
extern "C" {
#endif

// Installs the plugin's handlers on the registrar's messenger; the registrar owns the plugin from then on. A
// null registrar is ignored.
RECORD_WINDOWS_PLUGIN_EXPORT void RecordWindowsPluginCApiRegisterWithRegistrar(
    WeftDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUILLMERE_PLUGINS_RECORD_WINDOWS_PLUGIN_H_
