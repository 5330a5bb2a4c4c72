#include "ui/message_area.h"

#include <algorithm>

#include "ui/widget_kit.h"

namespace quillmere_ui {

namespace {

constexpr int32_t kWheelNotch = 120;
constexpr int32_t kLinesPerNotch = 3;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of the longest start of `word` (at least one code point) that fits in `max_width`.
size_t FittingPrefix(const std::string& word, int32_t max_width, WeftUiTextFace face, int32_t height,
                     const MeasureText& measure) {
  std::vector<size_t> ends;  // where each code point ends
  for (size_t i = 1; i <= word.size(); ++i) {
    if (i == word.size() || !IsContinuationByte(word[i])) ends.push_back(i);
  }
  size_t low = 0;  // ends[low] always acceptable: one code point even when it is too wide
  size_t high = ends.size();
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (measure(word.substr(0, ends[middle]), face, height) <= max_width) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return ends[low];
}

}  // namespace

std::vector<std::string> WrapText(const std::string& text, int32_t max_width, WeftUiTextFace face,
                                  int32_t height_px, const MeasureText& measure) {
  std::string flat = text;
  for (char& c : flat) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start <= flat.size()) {
    size_t end = flat.find(' ', start);
    if (end == std::string::npos) end = flat.size();
    std::string word = flat.substr(start, end - start);
    start = end + 1;
    const std::string candidate = line.empty() ? word : line + " " + word;
    if (measure(candidate, face, height_px) <= max_width) {
      line = candidate;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    // A word too wide for a line of its own is broken between code points.
    while (!word.empty() && measure(word, face, height_px) > max_width) {
      const size_t cut = FittingPrefix(word, max_width, face, height_px, measure);
      lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
    line = std::move(word);
  }
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

void MessageArea::Add(std::string text, Kind kind) {
  messages_.push_back(Message{std::move(text), kind});
  wrapped_.emplace_back();
  while (messages_.size() > kMaxMessages) {
    messages_.pop_front();
    wrapped_.pop_front();
  }
  // Scrolled back, the view stays on the lines it shows: the new message's lines come below them.
  wrapped_.back().arrived_while_back = lines_back_ > 0;
}

size_t MessageArea::TotalLines() const {
  size_t total = 0;
  for (const Wrapped& wrapped : wrapped_) total += std::max<size_t>(1, wrapped.lines.size());
  return total;
}

size_t MessageArea::VisibleLines() const {
  const int32_t height = rect_.bottom - rect_.top - 2 * padding_;
  return height > 0 ? static_cast<size_t>(height / line_height_) : 0;
}

size_t MessageArea::MaxBack() const {
  const size_t total = TotalLines();
  const size_t visible = VisibleLines();
  return total > visible ? total - visible : 0;
}

bool MessageArea::HandleWheel(int32_t delta) {
  wheel_rest_ += delta;
  const int32_t lines = wheel_rest_ * kLinesPerNotch / kWheelNotch;
  if (lines == 0) return false;
  wheel_rest_ -= lines * (kWheelNotch / kLinesPerNotch);
  const size_t old = lines_back_;
  if (lines > 0) {
    lines_back_ = std::min(lines_back_ + static_cast<size_t>(lines), MaxBack());
  } else {
    lines_back_ = lines_back_ > static_cast<size_t>(-lines) ? lines_back_ - static_cast<size_t>(-lines) : 0;
  }
  if (old == lines_back_) wheel_rest_ = 0;
  return old != lines_back_;
}

bool MessageArea::HandleMouseDown(int32_t x, int32_t y) {
  if (!Contains(track_, x, y) || Contains(thumb_, x, y)) return false;
  const size_t page = std::max<size_t>(1, VisibleLines());
  const size_t old = lines_back_;
  if (y < thumb_.top) {
    lines_back_ = std::min(lines_back_ + page, MaxBack());
  } else {
    lines_back_ = lines_back_ > page ? lines_back_ - page : 0;
  }
  return old != lines_back_;
}

std::vector<DrawOp> MessageArea::Draw(const WeftUiRect& rect, uint32_t dpi, const MeasureText& measure) {
  std::vector<DrawOp> ops;
  rect_ = rect;
  padding_ = Scale(6, dpi);
  line_height_ = Scale(19, dpi);
  const int32_t text_height = Scale(14, dpi);
  const int32_t bar_width = Scale(10, dpi);
  const int32_t mark_width = Scale(4, dpi);
  const int32_t text_left = rect.left + padding_ + mark_width + Scale(6, dpi);
  const int32_t text_right = rect.right - padding_ - bar_width - Scale(4, dpi);
  const int32_t wrap_width = std::max<int32_t>(1, text_right - text_left);
  AddFill(&ops, rect, colors::kStatusBar);

  // Wrap what is not wrapped at this width yet; a new message seen while scrolled back moves the view back
  // by its real line count.
  const bool rewrap_all = wrap_width != wrapped_width_ || text_height != wrapped_height_;
  wrapped_width_ = wrap_width;
  wrapped_height_ = text_height;
  for (size_t i = 0; i < messages_.size(); ++i) {
    Wrapped& wrapped = wrapped_[i];
    if (!rewrap_all && !wrapped.lines.empty()) continue;
    wrapped.lines = WrapText(messages_[i].text, wrap_width, kWeftUiTextMonospace, text_height, measure);
    if (wrapped.arrived_while_back) lines_back_ += wrapped.lines.size();
    wrapped.arrived_while_back = false;
  }
  lines_back_ = std::min(lines_back_, MaxBack());

  // The lines from the newest upwards, skipping the ones scrolled past.
  const size_t visible = VisibleLines();
  const WeftUiRect clip = {text_left, rect.top + padding_, text_right, rect.bottom - padding_};
  size_t skip = lines_back_;
  size_t placed = 0;
  int32_t bottom = rect.bottom - padding_;
  for (size_t m = messages_.size(); m-- > 0 && placed < visible;) {
    const std::vector<std::string>& lines = wrapped_[m].lines;
    const Kind kind = messages_[m].kind;
    const WeftUiColor color = kind == Kind::kError     ? colors::kStatusError
                              : kind == Kind::kWarning ? colors::kStatusWarning
                                                       : colors::kStatusText;
    for (size_t l = lines.size(); l-- > 0 && placed < visible;) {
      if (skip > 0) {
        --skip;
        continue;
      }
      const int32_t top = bottom - line_height_;
      if (kind != Kind::kInfo) {
        // Errors and warnings carry a bar in their colour beside every line of theirs.
        AddFill(&ops, {rect.left + padding_, top, rect.left + padding_ + mark_width, bottom},
                kind == Kind::kError ? colors::kErrorMark : colors::kStatusWarning);
      }
      AddText(&ops, text_left, top + (line_height_ - text_height) / 2, lines[l], kWeftUiTextMonospace, text_height,
              color, clip);
      bottom = top;
      ++placed;
    }
  }

  // The scroll bar, when there is more than fits.
  const size_t total = TotalLines();
  track_ = {0, 0, 0, 0};
  thumb_ = {0, 0, 0, 0};
  if (total > visible && visible > 0) {
    track_ = {rect.right - padding_ - bar_width, rect.top + padding_, rect.right - padding_, rect.bottom - padding_};
    const int64_t track_height = track_.bottom - track_.top;
    const int64_t thumb_height = std::max<int64_t>(std::min<int64_t>(track_height, 2 * bar_width),
                                                   track_height * static_cast<int64_t>(visible) / total);
    const int64_t room = track_height - thumb_height;
    const int64_t max_back = static_cast<int64_t>(MaxBack());
    const int64_t from_bottom = max_back > 0 ? room * static_cast<int64_t>(lines_back_) / max_back : 0;
    thumb_ = {track_.left, track_.bottom - static_cast<int32_t>(from_bottom + thumb_height), track_.right,
              track_.bottom - static_cast<int32_t>(from_bottom)};
    AddFill(&ops, track_, colors::kStatusTrack);
    AddFill(&ops, thumb_, colors::kStatusThumb);
  }
  return ops;
}

}  // namespace quillmere_ui
