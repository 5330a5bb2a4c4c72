/* The C interface of the Weft engine library (weft_windows.dll).
 *
 * The executable and every plugin library call the engine through these functions only: opaque handles,
 * plain function pointers and C types, so that modules built separately can share one engine. The C++ client
 * classes (weft_view_controller.h, plugin_registrar.h, binary_messenger.h) wrap them.
 *
 * An engine runs the UI code that its properties name (weft_ui_code.h) inside a view: a child window that the
 * engine owns and paints. The engine and the UI code talk over named channels; on the native side each plugin
 * reaches them through the messenger of its registrar. Every callback of this interface (message handlers,
 * replies, the next-frame callback, the window hook) runs on the thread that created the engine, the main
 * thread, while it pumps window messages. A message sent from either side is posted and delivered from the
 * message loop, never inside the send call; so is its reply. Call these functions on the main thread too; the
 * one exception is sending a message on a windowed engine's messenger, which any thread may do (it is
 * delivered on the main thread). Any other call from another thread is refused and logged.
 *
 * An engine destroyed while one of its callbacks runs (a handler's nested message loop in which the host
 * closes its window) stops delivering at once and is freed when that callback has returned.
 *
 * A headless engine (WeftDesktopEngineCreateHeadless) has the plugin side only: no view, no UI code and no
 * message loop. It delivers each message and reply at once, inside the call that sends it; tools and tests
 * use it to stand in for the UI side.
 *
 * Shutdown order: destroying an engine (directly, or through its view controller) first shuts the UI code
 * down, then destroys every registrar handle (each handle's destruction handler runs, so plugins go while the
 * messenger still works), then the messenger. Replies still owed after that are dropped by the client side.
 */
#ifndef QUILLMERE_ENGINE_WEFT_WINDOWS_H_
#define QUILLMERE_ENGINE_WEFT_WINDOWS_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/os.h"

#if QUILLMERE_OS_WINDOWS
#if defined(WEFT_WINDOWS_IMPLEMENTATION)
#define WEFT_DESKTOP_EXPORT __declspec(dllexport)
#else
#define WEFT_DESKTOP_EXPORT __declspec(dllimport)
#endif
#else
#define WEFT_DESKTOP_EXPORT
#endif

/* The Win32 handle types, declared the way <windows.h> declares them (STRICT), so that this header needs no
 * system header: HWND is struct HWND__*, HMONITOR is struct HMONITOR__*. Message parameters travel as
 * uintptr_t (WPARAM), intptr_t (LPARAM, LRESULT) and uint32_t (UINT). */
struct HWND__;
struct HMONITOR__;

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WeftDesktopEngine* WeftDesktopEngineRef;
typedef struct WeftDesktopViewController* WeftDesktopViewControllerRef;
typedef struct WeftDesktopView* WeftDesktopViewRef;
typedef struct WeftDesktopPluginRegistrar* WeftDesktopPluginRegistrarRef;
typedef struct WeftDesktopMessenger* WeftDesktopMessengerRef;
/* One message's promise of a reply; answered once with WeftDesktopMessengerSendResponse. */
typedef struct WeftDesktopMessageResponseHandle WeftDesktopMessageResponseHandle;

/* What the engine runs. Paths are relative or absolute and used unchanged. */
typedef struct {
  size_t struct_size; /* sizeof(WeftDesktopEngineProperties) */
  const wchar_t* assets_path;
  const wchar_t* icu_data_path;
  const wchar_t* aot_library_path; /* the compiled UI code */
  const char* ui_entrypoint;       /* null or "" for the default entry, WEFT_UI_CODE_ENTRY_NAME */
  int ui_entrypoint_argc;
  const char** ui_entrypoint_argv; /* UTF-8; null when argc is 0 */
  /* Preferences; 0 is the default for each. */
  int32_t gpu_preference;     /* 0: draw in software (the only renderer this engine has) */
  int32_t thread_policy;      /* 0: the UI code runs on the platform thread */
  int32_t frame_interval_ms;  /* 0: no pacing; a requested frame is drawn as soon as the loop gets to it */
} WeftDesktopEngineProperties;

/* A message as a handler sees it; every pointer is valid only during the handler call. */
typedef struct {
  size_t struct_size;
  const char* channel;
  const uint8_t* message;
  size_t message_size;
  const WeftDesktopMessageResponseHandle* response_handle;
} WeftDesktopMessage;

typedef void (*WeftDesktopMessageCallback)(WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message,
                                           void* user_data);
/* A reply to a message; the bytes are valid only during the call. An unhandled channel, or a handler that
 * answered with no bytes, gives an empty reply (data may be null). A message that will never be answered
 * because the engine is shutting down gets one call with data null and data_size WEFT_DESKTOP_NO_REPLY, so
 * that the sender can release what it holds; it is not a reply. */
#define WEFT_DESKTOP_NO_REPLY SIZE_MAX
typedef void (*WeftDesktopBinaryReply)(const uint8_t* data, size_t data_size, void* user_data);
typedef void (*WeftDesktopOnPluginRegistrarDestroyed)(WeftDesktopPluginRegistrarRef registrar);
typedef void (*WeftDesktopNextFrameCallback)(void* user_data);
/* A plugin's hook into the top-level window: return true, with `*result` set, to handle the message. */
typedef bool (*WeftDesktopWindowProcCallback)(struct HWND__* window, uint32_t message, uintptr_t wparam,
                                              intptr_t lparam, void* user_data, intptr_t* result);

/* ---- Engine ---- */

/* Creates an engine that will run the UI code of `properties` once a view controller takes it over. Null when
 * the properties are malformed. Nothing is loaded yet. */
WEFT_DESKTOP_EXPORT WeftDesktopEngineRef WeftDesktopEngineCreate(const WeftDesktopEngineProperties* properties);

/* Creates an engine with the plugin side only (see the top of this file). */
WEFT_DESKTOP_EXPORT WeftDesktopEngineRef WeftDesktopEngineCreateHeadless(void);

/* Destroys an engine that no view controller has taken over, in the shutdown order above. Returns false for a
 * null engine or one owned by a view controller (destroy the controller instead). */
WEFT_DESKTOP_EXPORT bool WeftDesktopEngineDestroy(WeftDesktopEngineRef engine);

/* The registrar handle for `plugin_name`, made on the first request; it lives until the engine shuts down. */
WEFT_DESKTOP_EXPORT WeftDesktopPluginRegistrarRef WeftDesktopEngineGetPluginRegistrar(WeftDesktopEngineRef engine,
                                                                                     const char* plugin_name);

/* The native side's messenger (the one every registrar hands out). */
WEFT_DESKTOP_EXPORT WeftDesktopMessengerRef WeftDesktopEngineGetMessenger(WeftDesktopEngineRef engine);

/* Calls `callback` once after the next frame has been presented, then forgets it. Setting another replaces
 * it; a null callback clears it. A headless engine draws no frames. */
WEFT_DESKTOP_EXPORT void WeftDesktopEngineSetNextFrameCallback(WeftDesktopEngineRef engine,
                                                               WeftDesktopNextFrameCallback callback,
                                                               void* user_data);

/* Recreates the engine's font objects from the system's fonts and redraws. */
WEFT_DESKTOP_EXPORT void WeftDesktopEngineReloadSystemFonts(WeftDesktopEngineRef engine);

/* The UI side of an engine, for a headless engine's stand-in UI (a windowed engine's UI code uses its host
 * services instead, weft_ui_code.h). Sending goes to the native handlers; `reply` may be null. */
WEFT_DESKTOP_EXPORT void WeftDesktopEngineSendUiMessage(WeftDesktopEngineRef engine, const char* channel,
                                                        const uint8_t* message, size_t message_size,
                                                        WeftDesktopBinaryReply reply, void* user_data);
/* Sets (or, with a null callback, removes) the UI side's handler for messages the native side sends. Its
 * messenger argument is the engine's UI-side messenger; answer with WeftDesktopMessengerSendResponse on it. */
WEFT_DESKTOP_EXPORT void WeftDesktopEngineSetUiMessageCallback(WeftDesktopEngineRef engine, const char* channel,
                                                               WeftDesktopMessageCallback callback,
                                                               void* user_data);

/* ---- Plugin registrars ---- */

WEFT_DESKTOP_EXPORT WeftDesktopMessengerRef WeftDesktopPluginRegistrarGetMessenger(
    WeftDesktopPluginRegistrarRef registrar);
/* The view of the registrar's engine; null for a headless engine. */
WEFT_DESKTOP_EXPORT WeftDesktopViewRef WeftDesktopPluginRegistrarGetView(WeftDesktopPluginRegistrarRef registrar);
/* Called with the handle when the engine destroys it, before the messenger goes. One handler per handle; a
 * later call replaces it. */
WEFT_DESKTOP_EXPORT void WeftDesktopPluginRegistrarSetDestructionHandler(
    WeftDesktopPluginRegistrarRef registrar, WeftDesktopOnPluginRegistrarDestroyed callback);

/* Adds a hook for messages of the top-level window (see WeftDesktopViewControllerHandleTopLevelWindowProc).
 * Hooks are asked in the order they were added; adding the same callback again moves it to the end. They are
 * removed with their registrar. */
WEFT_DESKTOP_EXPORT void WeftDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
    WeftDesktopPluginRegistrarRef registrar, WeftDesktopWindowProcCallback callback, void* user_data);
WEFT_DESKTOP_EXPORT void WeftDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
    WeftDesktopPluginRegistrarRef registrar, WeftDesktopWindowProcCallback callback);

/* ---- Messenger ---- */

/* Sends a message to the other side's handler for `channel`. `reply` (may be null) gets the answer once.
 * Returns false when the messenger is null or shutting down; the reply is then never called. */
WEFT_DESKTOP_EXPORT bool WeftDesktopMessengerSendWithReply(WeftDesktopMessengerRef messenger, const char* channel,
                                                           const uint8_t* message, size_t message_size,
                                                           WeftDesktopBinaryReply reply, void* user_data);
WEFT_DESKTOP_EXPORT bool WeftDesktopMessengerSend(WeftDesktopMessengerRef messenger, const char* channel,
                                                  const uint8_t* message, size_t message_size);
/* Answers a message. Each handle takes one answer. Handles are never reused, so a second call with the same
 * handle (a programming error; the client classes guard against it) is refused with a log line and never
 * answers another message. */
WEFT_DESKTOP_EXPORT void WeftDesktopMessengerSendResponse(WeftDesktopMessengerRef messenger,
                                                          const WeftDesktopMessageResponseHandle* handle,
                                                          const uint8_t* data, size_t data_size);
/* Sets the handler for messages from the other side on `channel`, replacing any; null removes it. A message on
 * a channel without a handler is answered with an empty reply. */
WEFT_DESKTOP_EXPORT void WeftDesktopMessengerSetCallback(WeftDesktopMessengerRef messenger, const char* channel,
                                                         WeftDesktopMessageCallback callback, void* user_data);
/* Whether this messenger's side has a handler for `channel`. */
WEFT_DESKTOP_EXPORT bool WeftDesktopMessengerHasCallback(WeftDesktopMessengerRef messenger, const char* channel);
/* Whether the other side (for a plugin's messenger, the UI code) has a handler for `channel` now, so that a
 * message sent on it reaches a handler instead of getting the empty answer for an unhandled channel. */
WEFT_DESKTOP_EXPORT bool WeftDesktopMessengerHasPeerCallback(WeftDesktopMessengerRef messenger,
                                                             const char* channel);

/* ---- View controller and view (windowed engines) ---- */

/* Takes `engine` over, loads and starts its UI code and creates the view, `width` x `height` physical pixels.
 * Null on failure (UI code missing, not loadable, without its entry, or refusing to start; no window); the
 * engine is then destroyed too and must not be used again. */
WEFT_DESKTOP_EXPORT WeftDesktopViewControllerRef WeftDesktopViewControllerCreate(int width, int height,
                                                                                 WeftDesktopEngineRef engine);
/* Destroys the view and the engine, in the shutdown order above. */
WEFT_DESKTOP_EXPORT void WeftDesktopViewControllerDestroy(WeftDesktopViewControllerRef controller);
WEFT_DESKTOP_EXPORT WeftDesktopEngineRef WeftDesktopViewControllerGetEngine(WeftDesktopViewControllerRef controller);
WEFT_DESKTOP_EXPORT WeftDesktopViewRef WeftDesktopViewControllerGetView(WeftDesktopViewControllerRef controller);
/* Asks for a new frame even if the UI code did not. */
WEFT_DESKTOP_EXPORT void WeftDesktopViewControllerForceRedraw(WeftDesktopViewControllerRef controller);
/* Offers a message of the top-level window that hosts the view. Returns true, with `*result` set, when a
 * plugin's hook handled it and the window must return `*result` without further handling. The engine itself
 * follows WM_DPICHANGED (the view's scale) and lets it pass. */
WEFT_DESKTOP_EXPORT bool WeftDesktopViewControllerHandleTopLevelWindowProc(WeftDesktopViewControllerRef controller,
                                                                           struct HWND__* window, uint32_t message,
                                                                           uintptr_t wparam, intptr_t lparam,
                                                                           intptr_t* result);
/* The view's child window. */
WEFT_DESKTOP_EXPORT struct HWND__* WeftDesktopViewGetHWND(WeftDesktopViewRef view);

/* ---- Process-wide ---- */

/* The DPI of `monitor` (96 when it cannot be read, or for a null monitor). */
WEFT_DESKTOP_EXPORT uint32_t WeftDesktopGetDpiForMonitor(struct HMONITOR__* monitor);
/* Makes the library's own output follow standard streams that the process has reopened (for example on a
 * new console). */
WEFT_DESKTOP_EXPORT void WeftDesktopResyncOutputStreams(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUILLMERE_ENGINE_WEFT_WINDOWS_H_
