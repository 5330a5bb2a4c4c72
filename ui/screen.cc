#include "ui/screen.h"

#include <algorithm>
#include <utility>

namespace quillmere_ui {

namespace {

// Windows virtual-key codes, as the input events carry them.
constexpr uint32_t kKeyBackspace = 0x08;
constexpr uint32_t kKeyTab = 0x09;
constexpr uint32_t kKeyEnter = 0x0D;
constexpr uint32_t kKeyEscape = 0x1B;
constexpr uint32_t kKeyF5 = 0x74;
constexpr uint32_t kKeyO = 0x4F;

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
constexpr WeftUiColor kButtonText = 0xFFFFFFFF;
constexpr WeftUiColor kStatusBar = 0xFF2B3340;
constexpr WeftUiColor kStatusText = 0xFFE6E9EE;
constexpr WeftUiColor kStatusError = 0xFFFF9C8F;

constexpr const char* kFieldLabels[Screen::kFormFieldCount] = {"Name", "App ID", "API key", "Project ID"};
constexpr const char* kFieldPlaceholders[Screen::kFormFieldCount] = {
    "required", "from the configuration file", "from the configuration file", "from the configuration file"};
constexpr const char* kColumnTitles[4] = {"Name", "App ID", "Project ID", "API key"};
// Column widths in thousandths of the table's width.
constexpr int32_t kColumnShares[4] = {260, 320, 200, 220};
constexpr char kEllipsis[] = "...";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offsets where each code point of `text` starts, and its size at the end.
std::vector<size_t> CodePointStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsContinuationByte(text[i]) || i == 0) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

bool Contains(const WeftUiRect& rect, int32_t x, int32_t y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Collects the drawing steps of one frame at one scale.
class Painter {
 public:
  Painter(uint32_t dpi, const MeasureText& measure) : dpi_(dpi == 0 ? 96 : dpi), measure_(measure) {}

  // `value` device-independent pixels (96 per inch) in physical pixels, at least 1 for a positive value.
  int32_t S(int32_t value) const {
    const int64_t scaled = static_cast<int64_t>(value) * dpi_ / 96;
    return value > 0 && scaled < 1 ? 1 : static_cast<int32_t>(scaled);
  }

  void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, WeftUiColor color) {
    DrawOp op;
    op.kind = DrawOp::Kind::kFill;
    op.rect = {left, top, right, bottom};
    op.color = color;
    ops_.push_back(std::move(op));
  }

  // Draws `text` (control characters shown as spaces) cut to `max_width`; returns the width drawn.
  int32_t Text(int32_t x, int32_t y, const std::string& text, WeftUiTextFace face, int32_t height,
               WeftUiColor color, int32_t max_width) {
    DrawOp op;
    op.kind = DrawOp::Kind::kText;
    op.x = x;
    op.y = y;
    op.text = FitText(OneLine(text), max_width, face, height, measure_);
    op.face = face;
    op.text_height = height;
    op.color = color;
    const int32_t width = op.text.empty() ? 0 : measure_(op.text, face, height);
    if (!op.text.empty()) ops_.push_back(std::move(op));
    return width;
  }

  int32_t Measure(const std::string& text, WeftUiTextFace face, int32_t height) const {
    return measure_(text, face, height);
  }

  std::vector<DrawOp> Take() { return std::move(ops_); }

 private:
  uint32_t dpi_;
  const MeasureText& measure_;
  std::vector<DrawOp> ops_;
};

}  // namespace

std::string FitText(const std::string& text, int32_t max_width, WeftUiTextFace face, int32_t height_px,
                    const MeasureText& measure) {
  if (max_width <= 0) return std::string();
  if (measure(text, face, height_px) <= max_width) return text;
  // The longest prefix (in code points) that fits with the ellipsis; fitting only grows with length.
  const std::vector<size_t> starts = CodePointStarts(text);
  size_t low = 0;                   // fits (the bare ellipsis is checked below)
  size_t high = starts.size() - 1;  // the whole text does not fit
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (measure(text.substr(0, starts[middle]) + kEllipsis, face, height_px) <= max_width) {
      low = middle;
    } else {
      high = middle;
    }
  }
  const std::string fitted = text.substr(0, starts[low]) + kEllipsis;
  return measure(fitted, face, height_px) <= max_width ? fitted : std::string();
}

Screen::Screen() = default;

void Screen::SetApps(std::vector<AppRow> apps) {
  apps_ = std::move(apps);
  apps_known_ = true;
}

void Screen::AddOrUpdateApp(const AppRow& app) {
  for (AppRow& row : apps_) {
    if (row.name == app.name) {
      row = app;
      return;
    }
  }
  apps_.push_back(app);
}

void Screen::AddStatus(const std::string& text, bool is_error) {
  status_.push_back(StatusLine{text, is_error});
  while (status_.size() > kStatusLines) status_.pop_front();
}

Screen::Action Screen::MoveFocus(bool backwards) {
  constexpr int kTargets = kFormFieldCount + 1;
  if (focus_ < 0) {
    focus_ = backwards ? kFormFieldCount : kNameField;
  } else {
    focus_ = (focus_ + (backwards ? kTargets - 1 : 1)) % kTargets;
  }
  return Action::kRedraw;
}

int Screen::HitTest(int32_t x, int32_t y) const {
  if (!laid_out_) return -1;
  for (int i = 0; i <= kFormFieldCount; ++i) {
    if (Contains(targets_[i], x, y)) return i;
  }
  return -1;
}

Screen::Action Screen::HandleInput(const WeftUiInputEvent& event) {
  switch (event.kind) {
    case kWeftUiEventMouseDown: {
      if (event.button != 0) return Action::kNone;
      const int target = HitTest(event.x, event.y);
      const bool changed = target != focus_;
      focus_ = target;
      if (target == kFormFieldCount) return Action::kCreateApp;
      return changed ? Action::kRedraw : Action::kNone;
    }
    case kWeftUiEventKeyDown:
      switch (event.key_code) {
        case kKeyTab:
          return MoveFocus((event.modifiers & kWeftUiModifierShift) != 0);
        case kKeyEnter:
          return focus_ >= 0 ? Action::kCreateApp : Action::kNone;
        case kKeyEscape:
          if (focus_ < 0) return Action::kNone;
          focus_ = -1;
          return Action::kRedraw;
        case kKeyF5:
          return Action::kRefresh;
        case kKeyO:
          return (event.modifiers & kWeftUiModifierControl) != 0 ? Action::kImport : Action::kNone;
        case kKeyBackspace: {
          if (focus_ < 0 || focus_ >= kFormFieldCount || fields_[focus_].empty()) return Action::kNone;
          std::string& text = fields_[focus_];
          size_t end = text.size() - 1;
          while (end > 0 && IsContinuationByte(text[end])) --end;
          text.erase(end);
          return Action::kRedraw;
        }
        default:
          return Action::kNone;
      }
    case kWeftUiEventCharacter: {
      // Tab, Enter and Backspace also arrive as characters; their key-down events handle them.
      const uint32_t c = event.character;
      if (focus_ < 0 || focus_ >= kFormFieldCount) return Action::kNone;
      if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
        return Action::kNone;
      }
      std::string encoded;
      AppendUtf8(c, &encoded);
      if (fields_[focus_].size() + encoded.size() > kMaxFieldBytes) return Action::kNone;
      fields_[focus_] += encoded;
      return Action::kRedraw;
    }
    case kWeftUiEventResize:
    case kWeftUiEventDpiChange:
    case kWeftUiEventFocusGained:
    case kWeftUiEventFocusLost:
      return Action::kRedraw;
    default:
      return Action::kNone;
  }
}

std::vector<DrawOp> Screen::Layout(int32_t width, int32_t height, uint32_t dpi, const MeasureText& measure) {
  Painter p(dpi, measure);
  const int32_t margin = p.S(16);
  const int32_t inner_width = std::max<int32_t>(0, width - 2 * margin);
  p.Fill(0, 0, width, height, kBackground);

  // Title bar.
  const int32_t title_height = p.S(48);
  const int32_t title_text = p.S(24);
  p.Fill(0, 0, width, title_height, kTitleBar);
  p.Text(margin, (title_height - title_text) / 2, "Quillmere", kWeftUiTextBold, title_text, kTitleText, inner_width);

  // Status bar at the bottom: the latest lines, newest last.
  const int32_t status_text = p.S(15);
  const int32_t status_line = p.S(22);
  const int32_t status_height = p.S(10) + status_line * static_cast<int32_t>(kStatusLines);
  const int32_t status_top = height - status_height;
  p.Fill(0, status_top, width, height, kStatusBar);
  int32_t line_top = status_top + p.S(5) + status_line * static_cast<int32_t>(kStatusLines - status_.size());
  for (const StatusLine& line : status_) {
    p.Text(margin, line_top + (status_line - status_text) / 2, line.text, kWeftUiTextMonospace, status_text,
           line.is_error ? kStatusError : kStatusText, inner_width);
    line_top += status_line;
  }

  // The form, above the status bar.
  const int32_t gap = p.S(12);
  const int32_t button_height = p.S(32);
  const int32_t box_height = p.S(30);
  const int32_t label_text = p.S(14);
  const int32_t heading_text = p.S(18);
  const int32_t field_text = p.S(16);
  const int32_t button_top = status_top - p.S(14) - button_height;
  const int32_t box_top = button_top - p.S(10) - box_height;
  const int32_t label_top = box_top - p.S(4) - p.S(18);
  const int32_t heading_top = label_top - p.S(8) - p.S(22);
  const int32_t form_top = heading_top - p.S(12);
  p.Fill(margin, form_top, margin + inner_width, form_top + p.S(1), kRule);
  p.Text(margin, heading_top, "Create an app", kWeftUiTextBold, heading_text, kText, inner_width);
  const int32_t box_width = std::max<int32_t>(0, (inner_width - 3 * gap) / 4);
  for (int i = 0; i < kFormFieldCount; ++i) {
    const int32_t left = margin + i * (box_width + gap);
    const bool focused = focus_ == i;
    p.Text(left, label_top, kFieldLabels[i], kWeftUiTextRegular, label_text, kMuted, box_width);
    const WeftUiRect box = {left, box_top, left + box_width, box_top + box_height};
    targets_[i] = box;
    const int32_t border = focused ? p.S(2) : p.S(1);
    p.Fill(box.left, box.top, box.right, box.bottom, focused ? kAccent : kFieldBorder);
    p.Fill(box.left + border, box.top + border, box.right - border, box.bottom - border, kFieldFill);
    const int32_t text_left = left + p.S(8);
    const int32_t text_top = box_top + (box_height - field_text) / 2;
    const int32_t text_room = box_width - p.S(16) - p.S(3);
    const std::string shown = i == kApiKeyField ? MaskApiKey(fields_[i]) : fields_[i];
    int32_t drawn = 0;
    if (!shown.empty()) {
      drawn = p.Text(text_left, text_top, shown, kWeftUiTextRegular, field_text, kText, text_room);
    } else if (!focused) {
      p.Text(text_left, text_top, kFieldPlaceholders[i], kWeftUiTextRegular, field_text, kMuted, text_room);
    }
    if (focused) {
      p.Fill(text_left + drawn + p.S(1), box_top + p.S(6), text_left + drawn + p.S(1) + p.S(2),
             box.bottom - p.S(6), kAccentDark);
    }
  }
  const char kButtonLabel[] = "Create app";
  const int32_t button_width = std::min(p.Measure(kButtonLabel, kWeftUiTextBold, field_text) + p.S(32), inner_width);
  const WeftUiRect button = {margin, button_top, margin + button_width, button_top + button_height};
  targets_[kFormFieldCount] = button;
  const bool button_focused = focus_ == kFormFieldCount;
  p.Fill(button.left, button.top, button.right, button.bottom, button_focused ? kAccentDark : kAccent);
  if (button_focused) {
    // A light inner ring shows the keyboard focus on the dark button.
    const int32_t ring = p.S(2);
    p.Fill(button.left + ring, button.top + ring, button.right - ring, button.top + 2 * ring, kFieldFill);
    p.Fill(button.left + ring, button.bottom - 2 * ring, button.right - ring, button.bottom - ring, kFieldFill);
  }
  p.Text(button.left + p.S(16), button_top + (button_height - field_text) / 2, kButtonLabel, kWeftUiTextBold,
         field_text, kButtonText, button_width - p.S(32));
  p.Text(button.right + gap, button_top + (button_height - label_text) / 2,
         "Tab: next field   Enter: create   F5: refresh the list", kWeftUiTextRegular, label_text, kMuted,
         margin + inner_width - button.right - gap);
  laid_out_ = true;

  // The list of apps, between the title bar and the form.
  int32_t y = title_height + p.S(14);
  const std::string heading = apps_known_ ? "Apps (" + std::to_string(apps_.size()) + ")" : "Apps";
  p.Text(margin, y, heading, kWeftUiTextBold, heading_text, kText, inner_width);
  y += p.S(30);
  std::array<int32_t, 5> columns{};
  columns[0] = margin;
  for (int i = 0; i < 4; ++i) columns[i + 1] = columns[i] + inner_width * kColumnShares[i] / 1000;
  const int32_t column_pad = p.S(8);
  const int32_t header_text = p.S(14);
  for (int i = 0; i < 4; ++i) {
    p.Text(columns[i] + column_pad, y, kColumnTitles[i], kWeftUiTextBold, header_text, kMuted,
           columns[i + 1] - columns[i] - 2 * column_pad);
  }
  y += p.S(20);
  p.Fill(margin, y, margin + inner_width, y + p.S(1), kRule);
  y += p.S(4);
  const int32_t row_height = p.S(26);
  const int32_t row_text = p.S(15);
  const int32_t list_bottom = form_top - p.S(8);
  if (!apps_known_ || apps_.empty()) {
    p.Text(columns[0] + column_pad, y + (row_height - row_text) / 2,
           apps_known_ ? "No apps yet. Create one below." : "Asking the core for its apps...", kWeftUiTextRegular,
           row_text, kMuted, inner_width - 2 * column_pad);
    return p.Take();
  }
  const size_t fit = row_height > 0 && list_bottom > y ? static_cast<size_t>((list_bottom - y) / row_height) : 0;
  // When not all rows fit, the last place says how many are left out.
  const size_t shown = apps_.size() <= fit ? apps_.size() : (fit > 0 ? fit - 1 : 0);
  for (size_t r = 0; r < shown; ++r) {
    const AppRow& app = apps_[r];
    if (r % 2 == 1) p.Fill(margin, y, margin + inner_width, y + row_height, kRowShade);
    const std::string* cells[4] = {&app.name, &app.app_id, &app.project_id, &app.masked_api_key};
    for (int i = 0; i < 4; ++i) {
      p.Text(columns[i] + column_pad, y + (row_height - row_text) / 2, cells[i]->empty() ? "-" : *cells[i],
             kWeftUiTextRegular, row_text, kText, columns[i + 1] - columns[i] - 2 * column_pad);
    }
    y += row_height;
  }
  if (shown < apps_.size() && fit > 0) {
    p.Text(columns[0] + column_pad, y + (row_height - row_text) / 2,
           "... and " + std::to_string(apps_.size() - shown) + " more", kWeftUiTextRegular, row_text, kMuted,
           inner_width - 2 * column_pad);
  }
  return p.Take();
}

}  // namespace quillmere_ui
