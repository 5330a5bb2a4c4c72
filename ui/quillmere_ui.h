// Quillmere's UI code: what data\app.so runs inside the engine (engine/weft_ui_code.h).
//
// At start it reads its entry-point arguments (ui_arguments.h) and reports every argument problem. With the
// first frame it asks the core host API for an app when `--app` is given, then for the list of apps (not
// from the entry: the host registers its plugins only after the view has started). It draws the screen
// (screen.h) into every frame with the engine's text drawing, and sends initializeApp when the person asks
// for an app on the screen: with the name, app ID, API key and project ID of the form (empty ones completed
// from the configuration file by the core) and every other option from the arguments. Each reply becomes one
// report line on standard output (core_calls.h) and in the status bar. With `--close-after-first-frame` it
// asks the host to close the main window after drawing a frame once no reply is outstanding, so that the
// last frame shows every reply.
//
// Everything runs on the engine's main thread, as the interface guarantees.
#ifndef QUILLMERE_UI_QUILLMERE_UI_H_
#define QUILLMERE_UI_QUILLMERE_UI_H_

#include "engine/weft_ui_code.h"

namespace quillmere_ui {

// The entry of the UI code (WeftUiCodeMain hands over to it). Refuses to start (false) when `start` or the
// host's table is null, too small or lacks a service, the interface version is not this header's, or `code`
// is too small for the UI code's table.
bool StartQuillmereUi(const WeftUiStartInfo* start, WeftUiCode* code);

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_QUILLMERE_UI_H_
