/*
 * Turns keys, wheel turns and mouse presses into changes of a top row and one selected row, and
 * draws the result. Place sets the geometry; visible_rows and MaxTop follow from it and bound the
 * scrolling. Drawing and hit testing share TrackRect, ThumbRect and RowRect or the same
 * arithmetic, so a press meets what was drawn. Until Place has given the list a height no row is
 * visible, so Select leaves a request that a later Place carries out.
 */
#include "ui/scroll_list.h"

#include <algorithm>

#include "ui/key_codes.h"
#include "ui/widget_kit.h"

namespace quillmere_ui {

namespace {

constexpr int32_t kWheelNotch = 120;
// One row costs 120 / 3 = 40 units of delta. HandleWheel relies on this division having no
// remainder.
constexpr int32_t kRowsPerNotch = 3;

}  // namespace

void ScrollList::SetRowCount(size_t count) {
  // Set before the rest, because MaxTop reads it. With 10 rows in view, going from 40 rows to 20
  // moves selection 38 to 19 and top row 29 to 10.
  row_count_ = count;
  if (selected_ >= 0 && static_cast<size_t>(selected_) >= count) selected_ = count == 0 ? -1 : int(count) - 1;
  top_ = std::min(top_, MaxTop());
}

void ScrollList::Place(const WeftUiRect& rect, int32_t row_height, int32_t bar_width) {
  // A selection in view stays in view when the list gets shorter (a smaller window).
  const size_t was_visible = visible_rows();
  const bool selection_shown = selected_ >= 0 && static_cast<size_t>(selected_) >= top_ &&
                               static_cast<size_t>(selected_) < top_ + was_visible;
  rect_ = rect;
  // visible_rows and RowAt divide by this, so it must not be 0.
  row_height_ = std::max<int32_t>(1, row_height);
  bar_width_ = std::max<int32_t>(0, bar_width);
  top_ = std::min(top_, MaxTop());
  // A row selected before the list knew its height comes into view now.
  if ((reveal_selection_ || selection_shown) && selected_ >= 0 && visible_rows() > 0) {
    ScrollIntoView(static_cast<size_t>(selected_));
  }
  // A placing without room for a row keeps the request for the next one.
  if (visible_rows() > 0) reveal_selection_ = false;
}

size_t ScrollList::visible_rows() const {
  const int32_t height = rect_.bottom - rect_.top;
  // Counts whole rows: 110 pixels at 20 a row give 5, and the last 10 pixels stay empty.
  return height > 0 ? static_cast<size_t>(height / row_height_) : 0;
}

size_t ScrollList::MaxTop() const {
  const size_t visible = visible_rows();
  // The comparison keeps the unsigned subtraction from wrapping when the rows all fit.
  return row_count_ > visible ? row_count_ - visible : 0;
}

void ScrollList::ScrollTo(size_t top_row) { top_ = std::min(top_row, MaxTop()); }

// Moves the view no further than needed: with 10 rows in view from row 0, row 10 gives top row 1,
// and a row already in view changes nothing.
void ScrollList::ScrollIntoView(size_t row) {
  const size_t visible = std::max<size_t>(1, visible_rows());
  if (row < top_) {
    top_ = row;
  } else if (row >= top_ + visible) {
    top_ = row + 1 - visible;
  }
  top_ = std::min(top_, MaxTop());
}

void ScrollList::Select(int row, bool reveal) {
  if (row < 0 || row_count_ == 0) {
    selected_ = -1;
    return;
  }
  selected_ = std::min(row, static_cast<int>(row_count_) - 1);
  if (!reveal) return;
  ScrollIntoView(static_cast<size_t>(selected_));
  // Stays set until a Place with room for a row, which then brings the selection into view once
  // more.
  reveal_selection_ = true;
}

ScrollList::Result ScrollList::HandleKey(uint32_t key_code) {
  const int last = static_cast<int>(row_count_) - 1;
  // A page is one row less than the view, so one row of the old view remains: 10 visible rows give
  // steps of 9. It is at least 1, so the key still moves in a very low list.
  const int page = static_cast<int>(std::max<size_t>(1, visible_rows() > 1 ? visible_rows() - 1 : 1));
  int target;
  switch (key_code) {
    case kKeyUp: target = selected_ < 0 ? 0 : selected_ - 1; break;
    case kKeyDown: target = selected_ < 0 ? 0 : selected_ + 1; break;
    case kKeyPageUp: target = (selected_ < 0 ? 0 : selected_) - page; break;
    case kKeyPageDown: target = (selected_ < 0 ? 0 : selected_) + page; break;
    case kKeyHome: target = 0; break;
    case kKeyEnd: target = last; break;
    default: return Result::kIgnored;
  }
  // Must come before the clamp: without rows `last` is -1, and std::clamp needs its lower bound
  // not above the upper one.
  if (row_count_ == 0) return Result::kUnchanged;
  target = std::clamp(target, 0, last);
  const size_t old_top = top_;
  const int old_selected = selected_;
  // Select also reveals, so a key that leaves the selection at an end can still scroll back to it;
  // that is reported as kScrolled.
  Select(target);
  if (selected_ != old_selected) return Result::kSelected;
  return top_ != old_top ? Result::kScrolled : Result::kUnchanged;
}

ScrollList::Result ScrollList::HandleWheel(int32_t delta) {
  // Positive notches scroll up: the rows above come into view.
  wheel_rest_ += delta;
  // Division rounds towards zero, so small steps add up alike both ways: -20 gives -60 / 120 = 0
  // rows and stays in the rest, and a second -20 gives -120 / 120 = -1.
  const int32_t rows = wheel_rest_ * kRowsPerNotch / kWheelNotch;
  if (rows == 0) return Result::kUnchanged;
  wheel_rest_ -= rows * (kWheelNotch / kRowsPerNotch);
  const size_t old_top = top_;
  if (rows > 0) {
    // The top row is unsigned, so it is compared before subtracting.
    top_ = top_ > static_cast<size_t>(rows) ? top_ - rows : 0;
  } else {
    top_ = std::min(top_ + static_cast<size_t>(-rows), MaxTop());
  }
  if (top_ == old_top) wheel_rest_ = 0;  // at an end, a turn the other way acts at once
  return top_ != old_top ? Result::kScrolled : Result::kUnchanged;
}

WeftUiRect ScrollList::TrackRect() const {
  if (!BarShown()) return {0, 0, 0, 0};
  return {rect_.right - bar_width_, rect_.top, rect_.right, rect_.bottom};
}

WeftUiRect ScrollList::ThumbRect() const {
  const WeftUiRect track = TrackRect();
  // Beyond this the bar is shown, so the row count is above 0 and can be divided by.
  if (IsEmpty(track)) return track;
  const int64_t track_height = track.bottom - track.top;
  const int64_t min_thumb = std::min<int64_t>(track_height, std::max<int32_t>(bar_width_, 8));
  // The thumb's share of the track is the share of rows in view: 200 * 10 / 40 = 50 pixels, but no
  // less than the minimum that keeps it easy to grab.
  const int64_t thumb = std::max<int64_t>(min_thumb, track_height * static_cast<int64_t>(visible_rows()) /
                                                         static_cast<int64_t>(row_count_));
  const int64_t room = track_height - thumb;
  const int64_t max_top = static_cast<int64_t>(MaxTop());
  // Spreads the top rows over the room left by the thumb: with 150 pixels of room, top row 15 of
  // at most 30 puts it at 75.
  const int64_t offset = max_top > 0 ? room * static_cast<int64_t>(top_) / max_top : 0;
  return {track.left, track.top + static_cast<int32_t>(offset), track.right,
          track.top + static_cast<int32_t>(offset + thumb)};
}

size_t ScrollList::TopForThumb(int32_t thumb_top) const {
  const WeftUiRect track = TrackRect();
  const WeftUiRect thumb = ThumbRect();
  const int64_t room = (track.bottom - track.top) - (thumb.bottom - thumb.top);
  // A thumb that fills the track cannot move, and the division below needs room above 0.
  if (room <= 0) return 0;
  // A pointer dragged past either end counts as being at that end. From there this reverses
  // ThumbRect: offset 75 of 150 gives (75 * 30 + 75) / 150 = 15.
  const int64_t offset = std::clamp<int64_t>(thumb_top - track.top, 0, room);
  // Rounded to the nearest row, so that the thumb follows the pointer both ways alike.
  return static_cast<size_t>((offset * static_cast<int64_t>(MaxTop()) + room / 2) / room);
}

int ScrollList::RowAt(int32_t x, int32_t y) const {
  if (!Contains(rect_, x, y) || Contains(TrackRect(), x, y)) return -1;
  const size_t row = top_ + static_cast<size_t>((y - rect_.top) / row_height_);
  // The second condition rejects the strip below the last whole row, where nothing is drawn.
  if (row >= row_count_ || row >= top_ + visible_rows()) return -1;
  return static_cast<int>(row);
}

WeftUiRect ScrollList::RowRect(size_t row) const {
  const int32_t top = rect_.top + static_cast<int32_t>(row - top_) * row_height_;
  const int32_t right = BarShown() ? rect_.right - bar_width_ : rect_.right;
  return {rect_.left, top, right, top + row_height_};
}

ScrollList::Result ScrollList::HandleMouseDown(int32_t x, int32_t y) {
  if (!Contains(rect_, x, y)) return Result::kIgnored;
  const WeftUiRect track = TrackRect();
  if (Contains(track, x, y)) {
    const WeftUiRect thumb = ThumbRect();
    if (Contains(thumb, x, y)) {
      dragging_ = true;
      // Keeps the thumb from jumping to the pointer: grabbed 5 pixels below its top, it has its
      // top at 75 when the pointer is at 80.
      drag_grab_ = y - thumb.top;
      return Result::kUnchanged;
    }
    const size_t old_top = top_;
    const size_t page = std::max<size_t>(1, visible_rows());
    // Pages by the full view, unlike the page keys: from top row 15 with 10 in view, to 25 or 5.
    // ScrollTo limits the lower end.
    ScrollTo(y < thumb.top ? (top_ > page ? top_ - page : 0) : top_ + page);
    return top_ != old_top ? Result::kScrolled : Result::kUnchanged;
  }
  const int row = RowAt(x, y);
  if (row < 0 || row == selected_) return Result::kUnchanged;
  Select(row);
  return Result::kSelected;
}

// The x position is ignored, so a drag goes on when the pointer slides off the bar sideways.
ScrollList::Result ScrollList::HandleMouseMove(int32_t, int32_t y) {
  if (!dragging_) return Result::kIgnored;
  const size_t old_top = top_;
  top_ = TopForThumb(y - drag_grab_);
  return top_ != old_top ? Result::kScrolled : Result::kUnchanged;
}

void ScrollList::Draw(bool focused, bool window_active, uint32_t dpi, const DrawRow& draw_row,
                      std::vector<DrawOp>* ops) const {
  // Later steps cover earlier ones, so the order is background, row fill, row content, scroll bar
  // and frame.
  AddFill(ops, rect_, colors::kFieldFill);
  const size_t end = std::min(row_count_, top_ + visible_rows());
  for (size_t row = top_; row < end; ++row) {
    const WeftUiRect place = RowRect(row);
    const bool selected = static_cast<int>(row) == selected_;
    if (selected) {
      // The selection's fill, and a bar at its left edge so that it stands out from the shaded rows
      // whether or not the list has the focus.
      const bool lit = focused && window_active;
      AddFill(ops, place, lit ? colors::kSelection : colors::kSelectionInactive);
      AddFill(ops, {place.left, place.top, std::min(place.right, place.left + Scale(3, dpi)), place.bottom},
              lit ? colors::kAccent : colors::kMuted);
    } else if (row % 2 == 1) {
      // Shading goes by the row's number, not its place in view, so the stripes move with the
      // rows.
      AddFill(ops, place, colors::kRowShade);
    }
    // Without a function the list still draws its own fills.
    if (draw_row) draw_row(row, place, selected, ops);
  }
  if (BarShown()) {
    AddFill(ops, TrackRect(), colors::kScrollTrack);
    const WeftUiRect thumb = ThumbRect();
    const int32_t inset = Scale(2, dpi);
    // Drawn smaller than ThumbRect, whose full area still takes the press.
    AddFill(ops, {thumb.left + inset, thumb.top + inset, thumb.right - inset, thumb.bottom - inset},
            dragging_ ? colors::kScrollThumbActive : colors::kScrollThumb);
  }
  // The focus shows as an accent frame two pixels wide (at 96 DPI) around the rows.
  AddFrame(ops, rect_, focused ? Scale(2, dpi) : Scale(1, dpi), focused ? colors::kAccent : colors::kFieldBorder);
}

}  // namespace quillmere_ui
