// A list of rows that scrolls: the mouse wheel, Page Up/Down, Home/End, Up/Down (which move the selected row)
// and a scroll bar whose thumb can be dragged and whose track pages. It knows only how many rows there are; the
// owner draws each row's content in the place the list gives it.
//
// Positions are whole rows: the list shows `visible_rows()` rows from `top_row()`. Every change keeps the top
// row within [0, row_count - visible_rows] and the selection (or none, -1) within the rows.
#ifndef QUILLMERE_UI_SCROLL_LIST_H_
#define QUILLMERE_UI_SCROLL_LIST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/weft_ui_code.h"
#include "ui/draw_op.h"

namespace quillmere_ui {

class ScrollList {
 public:
  // What an input event did to the list.
  enum class Result { kIgnored, kUnchanged, kScrolled, kSelected };

  // Row count changes keep the top row and the selection where they still fit.
  void SetRowCount(size_t count);
  size_t row_count() const { return row_count_; }

  // Where the list lies (its scroll bar inside it, at the right) and how high a row is, in physical pixels.
  void Place(const WeftUiRect& rect, int32_t row_height, int32_t bar_width);
  const WeftUiRect& rect() const { return rect_; }

  size_t top_row() const { return top_; }
  size_t visible_rows() const;
  int selected() const { return selected_; }
  // Selects `row` (-1: none) and scrolls it into view; without `reveal` the view stays where it is.
  void Select(int row, bool reveal = true);
  void ScrollTo(size_t top_row);
  void ScrollIntoView(size_t row);

  // Up/Down/Page Up/Page Down/Home/End; kIgnored for any other key.
  Result HandleKey(uint32_t key_code);
  // `delta` in multiples of 120 per notch, positive away from the user (up); three rows a notch.
  Result HandleWheel(int32_t delta);
  // A press: on a row it selects it, on the thumb it starts a drag, on the track it pages; kIgnored outside.
  Result HandleMouseDown(int32_t x, int32_t y);
  // While dragging the thumb, scrolls to follow the pointer.
  Result HandleMouseMove(int32_t x, int32_t y);
  void HandleMouseUp() { dragging_ = false; }
  bool dragging() const { return dragging_; }

  // The row at (x, y), or -1.
  int RowAt(int32_t x, int32_t y) const;
  // Where row `row` is drawn (only meaningful for visible rows); the rows' width leaves the bar out.
  WeftUiRect RowRect(size_t row) const;
  // The scroll bar: empty when every row fits.
  WeftUiRect TrackRect() const;
  WeftUiRect ThumbRect() const;

  // The list's drawing steps: the background, each visible row through `draw_row` (after the list has shaded
  // it, selected or not), the scroll bar, and a focus frame when `focused`.
  using DrawRow = std::function<void(size_t row, const WeftUiRect& rect, bool selected, std::vector<DrawOp>* ops)>;
  void Draw(bool focused, bool window_active, uint32_t dpi, const DrawRow& draw_row, std::vector<DrawOp>* ops) const;

 private:
  size_t MaxTop() const;
  bool BarShown() const { return row_count_ > visible_rows() && visible_rows() > 0; }
  // The top row for a thumb whose top edge is at `thumb_top`.
  size_t TopForThumb(int32_t thumb_top) const;

  size_t row_count_ = 0;
  WeftUiRect rect_ = {0, 0, 0, 0};
  int32_t row_height_ = 1;
  int32_t bar_width_ = 0;
  size_t top_ = 0;
  int selected_ = -1;
  int32_t wheel_rest_ = 0;  // the part of a notch not yet scrolled (high-resolution wheels)
  bool reveal_selection_ = false;  // selected since the last Place
  bool dragging_ = false;
  int32_t drag_grab_ = 0;  // the pointer's distance from the thumb's top when the drag began
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_SCROLL_LIST_H_
