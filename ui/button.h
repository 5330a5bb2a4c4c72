// A push button: a label in a filled box that shows keyboard focus. The owner places it and asks whether a
// click or a key press (Enter or Space while focused) pressed it.
#ifndef QUILLMERE_UI_BUTTON_H_
#define QUILLMERE_UI_BUTTON_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/weft_ui_code.h"
#include "ui/draw_op.h"

namespace quillmere_ui {

class Button {
 public:
  explicit Button(std::string label) : label_(std::move(label)) {}

  const std::string& label() const { return label_; }

  // The size the button wants at `dpi`: its label with padding.
  int32_t PreferredWidth(uint32_t dpi, const MeasureText& measure) const;
  static int32_t PreferredHeight(uint32_t dpi);

  void Place(const WeftUiRect& rect) { rect_ = rect; }
  const WeftUiRect& rect() const { return rect_; }

  // A left press inside the button presses it.
  bool HitTest(int32_t x, int32_t y) const;
  // Enter or Space press a focused button.
  static bool IsPressKey(uint32_t key_code);

  std::vector<DrawOp> Draw(bool focused, uint32_t dpi) const;

 private:
  std::string label_;
  WeftUiRect rect_ = {0, 0, 0, 0};
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_BUTTON_H_
