// The drawing steps that the screen and its widgets produce for one frame, and the text measure they lay out
// with. Widgets are models without a host: they turn their state into DrawOps, which the UI code paints with
// the engine's host services, so that every widget is testable without an engine.
#ifndef QUILLMERE_UI_DRAW_OP_H_
#define QUILLMERE_UI_DRAW_OP_H_

#include <cstdint>
#include <functional>
#include <string>

#include "engine/weft_ui_code.h"

namespace quillmere_ui {

// One drawing step, in the frame's physical pixels.
struct DrawOp {
  enum class Kind { kFill, kText };
  Kind kind = Kind::kFill;
  WeftUiRect rect = {0, 0, 0, 0};  // kFill
  WeftUiColor color = 0;
  int32_t x = 0;  // kText: top-left corner
  int32_t y = 0;
  std::string text;
  WeftUiTextFace face = kWeftUiTextRegular;
  int32_t text_height = 0;
  // kText: when set, the text is also clipped to `clip` (for text that scrolls inside a box).
  bool clipped = false;
  WeftUiRect clip = {0, 0, 0, 0};
};

// The width in pixels that `text` takes in `face` at `height_px`.
using MeasureText = std::function<int32_t(const std::string& text, WeftUiTextFace face, int32_t height_px)>;

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_DRAW_OP_H_
