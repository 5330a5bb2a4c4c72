#include "ui/button.h"

#include "ui/key_codes.h"
#include "ui/widget_kit.h"

namespace quillmere_ui {

namespace {

constexpr int32_t kLabelHeight = 16;
constexpr int32_t kPadding = 16;

}  // namespace

int32_t Button::PreferredWidth(uint32_t dpi, const MeasureText& measure) const {
  return measure(label_, kWeftUiTextBold, Scale(kLabelHeight, dpi)) + 2 * Scale(kPadding, dpi);
}

int32_t Button::PreferredHeight(uint32_t dpi) { return Scale(32, dpi); }

bool Button::HitTest(int32_t x, int32_t y) const { return Contains(rect_, x, y); }

bool Button::IsPressKey(uint32_t key_code) { return key_code == kKeyEnter || key_code == kKeySpace; }

std::vector<DrawOp> Button::Draw(bool focused, uint32_t dpi) const {
  std::vector<DrawOp> ops;
  AddFill(&ops, rect_, focused ? colors::kAccentDark : colors::kAccent);
  if (focused) {
    // A light ring inside the dark button shows the keyboard focus.
    const int32_t gap = Scale(2, dpi);
    const WeftUiRect ring = {rect_.left + gap, rect_.top + gap, rect_.right - gap, rect_.bottom - gap};
    AddFrame(&ops, ring, Scale(2, dpi), colors::kFieldFill);
  }
  const int32_t text_height = Scale(kLabelHeight, dpi);
  const int32_t padding = Scale(kPadding, dpi);
  AddText(&ops, rect_.left + padding, rect_.top + (rect_.bottom - rect_.top - text_height) / 2, label_,
          kWeftUiTextBold, text_height, colors::kButtonText,
          {rect_.left + Scale(4, dpi), rect_.top, rect_.right - Scale(4, dpi), rect_.bottom});
  return ops;
}

}  // namespace quillmere_ui
