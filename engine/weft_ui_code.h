/* The interface between the Weft engine and the UI code it runs. Version 1.
 *
 * UI code is a Windows DLL (the engine project names it, normally data\app.so) that exports one C function,
 * WeftUiCodeMain (see WeftUiCodeEntry below). The engine loads it when a view is created and calls the entry
 * once, on the main thread, with the entry-point arguments, the assets folder and a table of host services.
 * The entry fills in the UI code's own table (draw a frame, take an input event, shut down) and returns true;
 * returning false refuses to start, and view creation fails.
 *
 * Everything happens on the main thread: the entry, every call into the UI code's table, every reply and
 * message handler. No call into the UI code happens inside a host service call: messages, replies and frames
 * are posted and arrive from the message loop. The UI code must not call host services after its shutdown
 * function has returned.
 *
 * Threads: call the host services on the main thread (the thread that runs the entry and the UI code's table),
 * except send_platform_message and request_frame, which any thread may call: the message, its reply and the
 * frame still come from the message loop on the main thread. Any other service called from another thread is
 * refused: it writes a log line, changes nothing and returns its "nothing" (0, false or -1). A UI
 * code with threads of its own stops them in its shutdown function, before it returns.
 *
 * One call at a time: the engine never calls into the UI code while another call into it is running. When the
 * UI code makes a Win32 call that dispatches window messages (a modal loop such as MessageBoxW) or that makes
 * Windows send the view a message (SetFocus, moving or resizing the host's window), what arrives meanwhile is
 * held: input events (focus, resize, keys...) are delivered right after the outermost call into the UI code
 * returns, in the order they came; messages, replies, timers and frames wait for the loop's next turn after it.
 *
 * Frames: the engine draws only when asked (request_frame, a resize, a DPI change, a font reload or a redraw
 * forced by the host). It then calls draw_frame with a frame of the view's size, which the UI code paints with
 * fill_rect, draw_text or by writing pixels, and presents the frame when draw_frame returns. A frame of the
 * same size as the previous one holds the previous frame's pixels, so a UI code may repaint only what changed;
 * a frame of a new size starts black (all bytes 0). request_frame may be called from draw_frame: it asks for
 * one more frame, drawn from the loop after this one.
 *
 * Scale: start.dpi and every frame's dpi are the view's current DPI (96 at 100 %). When the host's window
 * moves to a monitor of another scale, the UI code gets kWeftUiEventDpiChange first, then kWeftUiEventResize
 * with the new view size (once the host has applied the size Windows suggests, if it changed), then a frame.
 *
 * Channels: the UI code sends platform messages on named channels to the native plugins and gets one reply
 * for each (an empty reply when no plugin handles the channel). It may also handle messages the native side
 * sends on a channel, answering each exactly once with send_response. A reply callback is called exactly once
 * for every send: with the reply, or with WEFT_UI_NO_REPLY when no reply will come (the send was refused, or
 * the engine is shutting down: each such call then comes before shutdown), so the UI code can always free the
 * send's user_data there. The one exception: a message sent from shutdown or from a WEFT_UI_NO_REPLY call gets
 * no reply call at all.
 *
 * Growing the interface: every table starts with its size in bytes. A side reads a field only when the size
 * the other side gave covers it; new fields are only ever added at the end. WEFT_UI_CODE_INTERFACE_VERSION
 * changes only for changes that are not additions.
 */
#ifndef QUILLMERE_ENGINE_WEFT_UI_CODE_H_
#define QUILLMERE_ENGINE_WEFT_UI_CODE_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WEFT_UI_CODE_INTERFACE_VERSION 1
#define WEFT_UI_CODE_ENTRY_NAME "WeftUiCodeMain"

/* The engine's side of one running UI code; passed back to every host service. */
typedef struct WeftUiHost WeftUiHost;
/* One message's promise of a reply, for send_response. */
typedef struct WeftUiResponseHandle WeftUiResponseHandle;

/* A colour as 0xAARRGGBB. The frame ignores alpha: fills and text are opaque. */
typedef uint32_t WeftUiColor;

typedef struct {
  int32_t left;
  int32_t top;
  int32_t right;  /* exclusive */
  int32_t bottom; /* exclusive */
} WeftUiRect;

/* One frame: 32-bit pixels, blue, green, red, then an unused byte, rows top to bottom. */
typedef struct {
  size_t struct_size;
  int32_t width;  /* physical pixels */
  int32_t height;
  int32_t stride; /* bytes from one row to the next */
  uint8_t* pixels;
  uint32_t dpi;   /* 96 at 100 % scale */
} WeftUiFrame;

typedef enum {
  kWeftUiTextRegular = 0,
  kWeftUiTextBold = 1,
  kWeftUiTextMonospace = 2,
} WeftUiTextFace;

typedef struct {
  size_t struct_size;
  int32_t height_px;   /* cell height in physical pixels */
  WeftUiTextFace face;
  WeftUiColor color;
} WeftUiTextStyle;

typedef enum {
  kWeftUiEventMouseMove = 1,
  kWeftUiEventMouseDown = 2,
  kWeftUiEventMouseUp = 3,
  kWeftUiEventMouseWheel = 4,
  kWeftUiEventKeyDown = 5,
  kWeftUiEventKeyUp = 6,
  kWeftUiEventCharacter = 7,
  kWeftUiEventFocusGained = 8,
  kWeftUiEventFocusLost = 9,
  kWeftUiEventResize = 10,     /* width, height: the new view size */
  kWeftUiEventDpiChange = 11,  /* dpi: the new scale */
} WeftUiEventKind;

typedef enum {
  kWeftUiModifierShift = 1,
  kWeftUiModifierControl = 2,
  kWeftUiModifierAlt = 4,
} WeftUiModifier;

typedef struct {
  size_t struct_size;
  WeftUiEventKind kind;
  int32_t x; /* mouse events: position in physical pixels within the view */
  int32_t y;
  int32_t button;       /* mouse down/up: 0 left, 1 right, 2 middle */
  int32_t wheel_delta;  /* mouse wheel: multiples of 120 per notch, positive away from the user */
  uint32_t key_code;    /* key down/up: the Windows virtual-key code */
  uint32_t character;   /* character: one Unicode code point (surrogate pairs are joined) */
  uint32_t modifiers;   /* WeftUiModifier bits held during the event */
  int32_t width;        /* resize */
  int32_t height;
  uint32_t dpi;         /* DPI change */
  int32_t click_count;  /* mouse down: 1 for a press, 2 for the second press of a double click */
} WeftUiInputEvent;

/* The mouse pointer shapes that set_cursor offers. */
typedef enum {
  kWeftUiCursorArrow = 0,
  kWeftUiCursorIBeam = 1,
  kWeftUiCursorHand = 2,
} WeftUiCursor;

/* A timer's callback, from start_timer. */
typedef void (*WeftUiTimerCallback)(void* user_data);

/* The reply_size that tells a reply callback that no reply will come (reply is then null). It is not a reply. */
#define WEFT_UI_NO_REPLY SIZE_MAX

/* A reply to send_platform_message; the bytes are valid only during the call (an empty reply may be null). It
 * is called once for each send, from the loop: with the reply, or with WEFT_UI_NO_REPLY (see Channels above). */
typedef void (*WeftUiReplyCallback)(const uint8_t* reply, size_t reply_size, void* user_data);
/* A message from the native side; answer it once with send_response, during the call or later. */
typedef void (*WeftUiMessageHandler)(const char* channel, const uint8_t* message, size_t message_size,
                                     const WeftUiResponseHandle* response, void* user_data);

/* What the engine offers the UI code. Valid from the entry call until the UI code's shutdown returns. Every
 * pointer a host service takes (channel names, messages, text, rectangles, styles) needs to be valid only
 * during the call: the engine copies what it keeps. */
typedef struct {
  size_t struct_size;
  WeftUiHost* host;
  /* Sends a message to the native side; `reply` (may be null) gets its answer once. Any thread; the reply
   * comes on the main thread. The channel name and the message bytes are copied before it returns. It never
   * fails silently: a refused send (a null channel, or a null message with a non-zero size) calls `reply` with
   * WEFT_UI_NO_REPLY from the loop. */
  void (*send_platform_message)(WeftUiHost* host, const char* channel, const uint8_t* message,
                                size_t message_size, WeftUiReplyCallback reply, void* user_data);
  /* Sets (null: removes) the handler for messages the native side sends on `channel`. */
  void (*set_message_handler)(WeftUiHost* host, const char* channel, WeftUiMessageHandler handler,
                              void* user_data);
  /* Answers one message from the native side. */
  void (*send_response)(WeftUiHost* host, const WeftUiResponseHandle* response, const uint8_t* data,
                        size_t data_size);
  /* Asks for one more frame; several requests before it is drawn give one frame. Any thread. */
  void (*request_frame)(WeftUiHost* host);
  /* Fills `rect`, clipped to the frame. */
  void (*fill_rect)(WeftUiHost* host, WeftUiFrame* frame, const WeftUiRect* rect, WeftUiColor color);
  /* Draws UTF-8 `text` on one line with its top-left corner at (x, y), clipped to the frame, with the system's
   * user-interface font (or its monospaced or bold face). Returns the width drawn, in pixels. */
  int32_t (*draw_text)(WeftUiHost* host, WeftUiFrame* frame, int32_t x, int32_t y, const char* text,
                       const WeftUiTextStyle* style);
  /* The width that draw_text would give, without drawing. */
  int32_t (*measure_text)(WeftUiHost* host, const char* text, const WeftUiTextStyle* style);
  /* Asks the top-level window that hosts the view to close (posted; the window closes from the loop). */
  void (*close_main_window)(WeftUiHost* host);
  /* Writes `line` and a newline to the process's standard output, at once (flushed). `line` is UTF-8 and its
   * bytes go out unchanged, with no conversion to a console code page; a null line writes nothing. */
  void (*write_log)(WeftUiHost* host, const char* line);
  /* Writes `text_size` bytes of UTF-8 `text` to the system clipboard as Unicode text, replacing what it held.
   * Returns false when the clipboard cannot be opened or written (nothing changed then). Bad UTF-8 sequences
   * become U+FFFD; a zero byte ends the text as other programs read it. */
  bool (*set_clipboard_text)(WeftUiHost* host, const char* text, size_t text_size);
  /* Reads the clipboard's Unicode text as UTF-8: copies at most `buffer_size` bytes into `buffer` (no terminator
   * is written) and returns the text's whole size in bytes; -1 when the clipboard holds no text or cannot be
   * opened. Call with a null buffer and size 0 to learn the size; the clipboard may change between two calls. */
  int64_t (*get_clipboard_text)(WeftUiHost* host, char* buffer, size_t buffer_size);
  /* Sets the mouse pointer shown over the view until the next call (kWeftUiCursorArrow at start). */
  void (*set_cursor)(WeftUiHost* host, WeftUiCursor cursor);
  /* Calls `callback(user_data)` once, on the main thread from the message loop, at least `delay_ms` ms later.
   * Returns the timer's id: never 0 and never reused within the engine's life. (0 means no timer was started:
   * a null callback, or a call from shutdown.) A timer that has not fired by shutdown never fires. */
  uint64_t (*start_timer)(WeftUiHost* host, uint32_t delay_ms, WeftUiTimerCallback callback, void* user_data);
  /* Cancels a timer that has not fired yet: returns true then, false for a fired, cancelled or unknown id. */
  bool (*cancel_timer)(WeftUiHost* host, uint64_t timer_id);
  /* The system's caret blink interval in ms (half a period: shown, then hidden); 0 when the caret must not blink. */
  uint32_t (*get_caret_blink_ms)(WeftUiHost* host);
  /* As draw_text, and also clipped to `clip` (frame pixels; null clips to the frame only). Returns the text's
   * whole width, as draw_text does, however much of it the clip shows. */
  int32_t (*draw_text_clipped)(WeftUiHost* host, WeftUiFrame* frame, int32_t x, int32_t y, const char* text,
                               const WeftUiTextStyle* style, const WeftUiRect* clip);
} WeftUiHostServices;

/* What the UI code offers the engine; filled in by the entry. Any function may be null. */
typedef struct {
  size_t struct_size;
  void* instance; /* handed back to every function below */
  void (*draw_frame)(void* instance, WeftUiFrame* frame);
  void (*handle_input)(void* instance, const WeftUiInputEvent* event);
  /* The last call: the engine is going. Every reply callback still owed has had its WEFT_UI_NO_REPLY call,
   * and no timer, message, event or frame comes after it, so everything the UI code holds may go here. */
  void (*shutdown)(void* instance);
} WeftUiCode;

/* The start information itself is valid only during the entry call; argv and assets_path live longer. */
typedef struct {
  size_t struct_size;
  uint32_t interface_version; /* WEFT_UI_CODE_INTERFACE_VERSION of the engine */
  int argc;                   /* the entry-point arguments, UTF-8 */
  const char* const* argv;    /* null when argc is 0; the array and its strings stay valid until shutdown returns */
  const char* assets_path;    /* UTF-8; valid until shutdown returns */
  int32_t view_width;         /* the view's first size, physical pixels */
  int32_t view_height;
  uint32_t dpi;
  const WeftUiHostServices* host;
} WeftUiStartInfo;

/* The entry: set `*code` (its struct_size is set by the engine) and return true to start, false to refuse. */
typedef bool (*WeftUiCodeEntry)(const WeftUiStartInfo* start, WeftUiCode* code);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUILLMERE_ENGINE_WEFT_UI_CODE_H_
