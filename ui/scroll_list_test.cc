#include "ui/scroll_list.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ui/key_codes.h"
#include "ui/widget_kit.h"

namespace quillmere_ui {
namespace {

// 40 rows of 20 px in a 200 px high list: 10 rows in view; the bar is 10 px wide at the right.
ScrollList FortyRows() {
  ScrollList list;
  list.SetRowCount(40);
  list.Place({0, 0, 300, 200}, 20, 10);
  return list;
}

TEST(ScrollListTest, KeysMoveTheSelectionAndKeepItInView) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    int selected;
    size_t top;
  };
  const Case cases[] = {
      {"down from nothing selects the first", {kKeyDown}, 0, 0},
      {"up from nothing selects the first", {kKeyUp}, 0, 0},
      {"up at the first stays", {kKeyDown, kKeyUp, kKeyUp}, 0, 0},
      {"down past the view scrolls by one",
       {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown},
       10,
       1},
      {"page down moves a view less one", {kKeyDown, kKeyPageDown}, 9, 0},
      {"two pages", {kKeyDown, kKeyPageDown, kKeyPageDown}, 18, 9},
      {"end selects the last, at the bottom", {kKeyEnd}, 39, 30},
      {"page down at the end stays", {kKeyEnd, kKeyPageDown}, 39, 30},
      {"home after end", {kKeyEnd, kKeyHome}, 0, 0},
      {"page up from the end", {kKeyEnd, kKeyPageUp}, 30, 30},
      {"up from the end's page top scrolls", {kKeyEnd, kKeyPageUp, kKeyUp}, 29, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollList list = FortyRows();
    for (uint32_t key : c.keys) list.HandleKey(key);
    EXPECT_EQ(list.selected(), c.selected);
    EXPECT_EQ(list.top_row(), c.top);
  }
  ScrollList list = FortyRows();
  EXPECT_EQ(list.HandleKey(0x41), ScrollList::Result::kIgnored);
  ScrollList empty;
  empty.Place({0, 0, 300, 200}, 20, 10);
  EXPECT_EQ(empty.HandleKey(kKeyDown), ScrollList::Result::kUnchanged);
  EXPECT_EQ(empty.selected(), -1);
}

TEST(ScrollListTest, WheelScrollsThreeRowsANotchAndAddsUpSmallSteps) {
  ScrollList list = FortyRows();
  EXPECT_EQ(list.HandleWheel(120), ScrollList::Result::kUnchanged);  // already at the top
  EXPECT_EQ(list.HandleWheel(-120), ScrollList::Result::kScrolled);
  EXPECT_EQ(list.top_row(), 3u);
  EXPECT_EQ(list.HandleWheel(-20), ScrollList::Result::kUnchanged);  // half a row of a fine wheel
  EXPECT_EQ(list.HandleWheel(-20), ScrollList::Result::kScrolled);
  EXPECT_EQ(list.top_row(), 4u);
  for (int i = 0; i < 20; ++i) list.HandleWheel(-120);
  EXPECT_EQ(list.top_row(), 30u);  // the last row at the bottom, never past it
  EXPECT_EQ(list.HandleWheel(120), ScrollList::Result::kScrolled);  // turning back acts at once
  EXPECT_EQ(list.top_row(), 27u);
  EXPECT_EQ(list.selected(), -1);  // the wheel does not select
}

TEST(ScrollListTest, ScrollBarThumbDragsAndTrackPages) {
  ScrollList list = FortyRows();
  const WeftUiRect track = list.TrackRect();
  const WeftUiRect thumb = list.ThumbRect();
  EXPECT_EQ(track.left, 290);
  EXPECT_EQ(thumb.top, 0);
  EXPECT_EQ(thumb.bottom - thumb.top, 50);  // 10 of 40 rows of a 200 px track

  // Drag the thumb to the bottom, past the track's end, and back to the middle.
  EXPECT_EQ(list.HandleMouseDown(295, thumb.top + 5), ScrollList::Result::kUnchanged);
  EXPECT_TRUE(list.dragging());
  EXPECT_EQ(list.HandleMouseMove(295, 400), ScrollList::Result::kScrolled);
  EXPECT_EQ(list.top_row(), 30u);
  EXPECT_EQ(list.ThumbRect().bottom, 200);
  list.HandleMouseMove(295, 75 + 5);  // thumb top at 75 of 150
  EXPECT_EQ(list.top_row(), 15u);
  list.HandleMouseUp();
  EXPECT_EQ(list.HandleMouseMove(295, 0), ScrollList::Result::kIgnored);
  EXPECT_EQ(list.top_row(), 15u);

  // A press on the track below the thumb pages down, above it pages up.
  EXPECT_EQ(list.HandleMouseDown(295, 199), ScrollList::Result::kScrolled);
  EXPECT_EQ(list.top_row(), 25u);
  EXPECT_EQ(list.HandleMouseDown(295, 1), ScrollList::Result::kScrolled);
  EXPECT_EQ(list.top_row(), 15u);
  EXPECT_EQ(list.selected(), -1);

  // Every row fits: no bar.
  ScrollList few;
  few.SetRowCount(3);
  few.Place({0, 0, 300, 200}, 20, 10);
  EXPECT_EQ(few.TrackRect().right, 0);
  EXPECT_EQ(few.RowRect(0).right, 300);
}

TEST(ScrollListTest, ClicksSelectRowsAndRowCountChangesKeepStateInRange) {
  ScrollList list = FortyRows();
  list.ScrollTo(5);
  EXPECT_EQ(list.HandleMouseDown(10, 45), ScrollList::Result::kSelected);  // the third row in view
  EXPECT_EQ(list.selected(), 7);
  EXPECT_EQ(list.HandleMouseDown(10, 45), ScrollList::Result::kUnchanged);
  EXPECT_EQ(list.HandleMouseDown(10, 250), ScrollList::Result::kIgnored);
  EXPECT_EQ(list.RowAt(295, 45), -1);  // on the bar

  list.Select(38);
  EXPECT_EQ(list.top_row(), 29u);
  list.SetRowCount(20);  // rows went: the selection and the top stay within them
  EXPECT_EQ(list.selected(), 19);
  EXPECT_EQ(list.top_row(), 10u);
  list.SetRowCount(0);
  EXPECT_EQ(list.selected(), -1);
  EXPECT_EQ(list.top_row(), 0u);

  // A row selected before the list is placed comes into view when it is.
  ScrollList early;
  early.SetRowCount(40);
  early.Select(39);
  early.Place({0, 0, 300, 200}, 20, 10);
  EXPECT_EQ(early.top_row(), 30u);
  early.ScrollTo(0);  // scrolling away from the selection sticks across layouts
  early.Place({0, 0, 300, 200}, 20, 10);
  EXPECT_EQ(early.top_row(), 0u);
}

TEST(ScrollListTest, ASelectionInViewStaysInViewWhenTheListGetsShorter) {
  ScrollList list = FortyRows();
  list.Select(9);  // the last row in view
  list.Place({0, 0, 300, 200}, 20, 10);  // laid out once at this size
  ASSERT_EQ(list.top_row(), 0u);
  list.Place({0, 0, 300, 100}, 20, 10);
  EXPECT_EQ(list.top_row(), 5u);
  // Scrolled away from on purpose, it is not brought back by the next placing.
  list.HandleWheel(-120 * 3);
  const size_t scrolled = list.top_row();
  ASSERT_NE(scrolled, 5u);
  list.Place({0, 0, 300, 80}, 20, 10);
  EXPECT_EQ(list.top_row(), scrolled);
}

// How far apart two colours look: the largest difference of one channel.
int ColourDistance(WeftUiColor a, WeftUiColor b) {
  int distance = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    distance = std::max(distance, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return distance;
}

TEST(ScrollListTest, TheSelectedRowStandsOutFromTheShadedRowsFocusedOrNot) {
  for (const bool focused : {true, false}) {
    for (const int selected : {2, 3}) {  // a plain row and a shaded one
      SCOPED_TRACE(std::string(focused ? "focused" : "unfocused") + " row " + std::to_string(selected));
      ScrollList list = FortyRows();
      list.Select(selected);
      std::vector<DrawOp> ops;
      list.Draw(focused, /*window_active=*/true, 96, nullptr, &ops);
      // The last fill that covers the middle of the selected row is what shows there; its left edge too.
      const int32_t middle_y = selected * 20 + 10;
      auto shown_at = [&ops](int32_t x, int32_t y) {
        WeftUiColor colour = 0;
        for (const DrawOp& op : ops) {
          if (op.kind == DrawOp::Kind::kFill && x >= op.rect.left && x < op.rect.right && y >= op.rect.top &&
              y < op.rect.bottom) {
            colour = op.color;
          }
        }
        return colour;
      };
      for (const int32_t x : {2, 150}) {
        const WeftUiColor shown = shown_at(x, middle_y);
        EXPECT_GE(ColourDistance(shown, colors::kRowShade), 20) << "x " << x;
        EXPECT_GE(ColourDistance(shown, colors::kFieldFill), 20) << "x " << x;
      }
    }
  }
}

}  // namespace
}  // namespace quillmere_ui
