#include "ui/text_field.h"

#include <utility>

namespace quillmere_ui {

TextField::TextField() : TextField(Options{}) {}

TextField::TextField(Options options) : options_(options) {}

void TextField::SetText(std::string text) {
  text_ = std::move(text);
  caret_ = anchor_ = text_.size();
}

std::string TextField::SelectedText() const { return std::string(); }

void TextField::SelectAll() {
  anchor_ = 0;
  caret_ = text_.size();
}

TextField::Outcome TextField::HandleKeyDown(uint32_t, uint32_t, Clipboard&) { return Outcome{}; }

TextField::Outcome TextField::HandleCharacter(uint32_t) { return Outcome{}; }

void TextField::HandleMouseDown(int32_t, int32_t, bool, const MeasureText&) {}
void TextField::HandleMouseDrag(int32_t, const MeasureText&) {}
void TextField::HandleMouseUp() { drag_ = Drag::kNone; }

std::vector<DrawOp> TextField::Layout(const WeftUiRect&, const Look&, bool, bool, const MeasureText&) {
  return {};
}

}  // namespace quillmere_ui
