// The message area: the latest messages, newest at the bottom, each wrapped onto as many lines as it needs
// (never cut), errors and warnings marked, and earlier messages reachable by scrolling back with the wheel or
// the scroll bar's track. It keeps the last kMaxMessages.
#ifndef QUILLMERE_UI_MESSAGE_AREA_H_
#define QUILLMERE_UI_MESSAGE_AREA_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/weft_ui_code.h"
#include "ui/draw_op.h"

namespace quillmere_ui {

// Splits `text` into lines no wider than `max_width`: at spaces where it can, inside a word only when the word
// alone is too wide (between code points, never inside one). Control characters become spaces. The spaces at a
// break are dropped, nothing else is: joining the lines with single spaces gives back a single-spaced text.
// An empty text gives one empty line.
std::vector<std::string> WrapText(const std::string& text, int32_t max_width, WeftUiTextFace face,
                                  int32_t height_px, const MeasureText& measure);

class MessageArea {
 public:
  enum class Kind { kInfo, kWarning, kError };
  static constexpr size_t kMaxMessages = 200;

  struct Message {
    std::string text;
    Kind kind;
  };

  // Adds a message at the bottom; a view scrolled back stays on the lines it shows.
  void Add(std::string text, Kind kind);
  const std::deque<Message>& messages() const { return messages_; }

  // `delta` in multiples of 120 per notch, positive away from the user: back to earlier lines.
  bool HandleWheel(int32_t delta);
  // A press on the scroll bar's track pages back (above the thumb) or forward; false elsewhere.
  bool HandleMouseDown(int32_t x, int32_t y);
  // How many wrapped lines the view is scrolled back from the newest; 0 shows the newest.
  size_t lines_back() const { return lines_back_; }

  // Lays the messages out in `rect` and returns their drawing steps.
  std::vector<DrawOp> Draw(const WeftUiRect& rect, uint32_t dpi, const MeasureText& measure);

 private:
  size_t TotalLines() const;
  size_t VisibleLines() const;
  size_t MaxBack() const;

  std::deque<Message> messages_;
  // Each message's lines at the width of the last Draw; empty for a message not wrapped yet.
  struct Wrapped {
    std::vector<std::string> lines;
    bool arrived_while_back = false;  // added while scrolled back: the view moves back by its lines
  };
  std::deque<Wrapped> wrapped_;
  int32_t wrapped_width_ = -1;
  int32_t wrapped_height_ = -1;
  WeftUiRect rect_ = {0, 0, 0, 0};
  WeftUiRect track_ = {0, 0, 0, 0};
  WeftUiRect thumb_ = {0, 0, 0, 0};
  int32_t line_height_ = 1;
  int32_t padding_ = 0;
  size_t lines_back_ = 0;
  int32_t wheel_rest_ = 0;
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_MESSAGE_AREA_H_
