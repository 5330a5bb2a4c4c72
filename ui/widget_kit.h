// What the widgets share: scaling from device-independent pixels, rectangle tests, the drawing-step helpers
// and the screen's colours.
#ifndef QUILLMERE_UI_WIDGET_KIT_H_
#define QUILLMERE_UI_WIDGET_KIT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/weft_ui_code.h"
#include "ui/draw_op.h"

namespace quillmere_ui {

// `dips` device-independent pixels (96 per inch) in physical pixels at `dpi` (0 counts as 96), rounded to the
// nearest pixel and at least 1 for a positive value.
inline int32_t Scale(int32_t dips, uint32_t dpi) {
  const int64_t d = dpi == 0 ? 96 : dpi;
  const int64_t scaled = (static_cast<int64_t>(dips) * d + 48) / 96;
  return dips > 0 && scaled < 1 ? 1 : static_cast<int32_t>(scaled);
}

inline bool Contains(const WeftUiRect& rect, int32_t x, int32_t y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

inline bool IsEmpty(const WeftUiRect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// True when the two rectangles share at least one pixel.
inline bool Overlaps(const WeftUiRect& a, const WeftUiRect& b) {
  return !IsEmpty(a) && !IsEmpty(b) && a.left < b.right && b.left < a.right && a.top < b.bottom &&
         b.top < a.bottom;
}

inline void AddFill(std::vector<DrawOp>* ops, const WeftUiRect& rect, WeftUiColor color) {
  if (IsEmpty(rect)) return;
  DrawOp op;
  op.kind = DrawOp::Kind::kFill;
  op.rect = rect;
  op.color = color;
  ops->push_back(std::move(op));
}

// A frame `width` thick just inside `rect`.
inline void AddFrame(std::vector<DrawOp>* ops, const WeftUiRect& rect, int32_t width, WeftUiColor color) {
  AddFill(ops, {rect.left, rect.top, rect.right, rect.top + width}, color);
  AddFill(ops, {rect.left, rect.bottom - width, rect.right, rect.bottom}, color);
  AddFill(ops, {rect.left, rect.top + width, rect.left + width, rect.bottom - width}, color);
  AddFill(ops, {rect.right - width, rect.top + width, rect.right, rect.bottom - width}, color);
}

// Text with its top-left corner at (x, y), clipped to `clip`.
inline void AddText(std::vector<DrawOp>* ops, int32_t x, int32_t y, std::string text, WeftUiTextFace face,
                    int32_t height, WeftUiColor color, const WeftUiRect& clip) {
  if (text.empty() || IsEmpty(clip)) return;
  DrawOp op;
  op.kind = DrawOp::Kind::kText;
  op.x = x;
  op.y = y;
  op.text = std::move(text);
  op.face = face;
  op.text_height = height;
  op.color = color;
  op.clipped = true;
  op.clip = clip;
  ops->push_back(std::move(op));
}

namespace colors {
constexpr WeftUiColor kBackground = 0xFFF4F5F7;
constexpr WeftUiColor kTitleBar = 0xFF233044;
constexpr WeftUiColor kTitleText = 0xFFFFFFFF;
constexpr WeftUiColor kText = 0xFF1F2933;
constexpr WeftUiColor kMuted = 0xFF6B7480;
constexpr WeftUiColor kRowShade = 0xFFE6E9EE;
constexpr WeftUiColor kRule = 0xFFC9CED6;
constexpr WeftUiColor kFieldFill = 0xFFFFFFFF;
constexpr WeftUiColor kFieldBorder = 0xFFB0B7C3;
constexpr WeftUiColor kAccent = 0xFF2D6CDF;
constexpr WeftUiColor kAccentDark = 0xFF1B4A9E;
constexpr WeftUiColor kSelection = 0xFFCFDDF7;
constexpr WeftUiColor kSelectionInactive = 0xFFC5CDD8;  // apart from kRowShade: a selection seen unfocused
constexpr WeftUiColor kButtonText = 0xFFFFFFFF;
constexpr WeftUiColor kScrollTrack = 0xFFE1E4E9;
constexpr WeftUiColor kScrollThumb = 0xFF9AA3B0;
constexpr WeftUiColor kScrollThumbActive = 0xFF6B7480;
constexpr WeftUiColor kStatusBar = 0xFF2B3340;
constexpr WeftUiColor kStatusText = 0xFFE6E9EE;
constexpr WeftUiColor kStatusTrack = 0xFF3A4452;
constexpr WeftUiColor kStatusThumb = 0xFF8A94A3;
constexpr WeftUiColor kStatusWarning = 0xFFF5D37A;
constexpr WeftUiColor kStatusError = 0xFFFF9C8F;
constexpr WeftUiColor kErrorMark = 0xFFE0463A;
}  // namespace colors

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_WIDGET_KIT_H_
