#include "ui/screen.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "ui/key_codes.h"
#include "ui/widget_kit.h"

namespace quillmere_ui {

namespace {

constexpr char kForgottenMark[] = " (forgotten)";

constexpr const char* kFieldLabels[Screen::kFormFieldCount] = {"Name", "App ID", "API key", "Project ID"};
// Each field's placeholder, long and short: the short one shows when the long one does not fit the box.
constexpr const char* kFieldPlaceholders[Screen::kFormFieldCount][2] = {{"required", "required"},
                                                                        {"from the configuration file", "from the file"},
                                                                        {"from the configuration file", "from the file"},
                                                                        {"from the configuration file", "from the file"}};
// The key hint beside the buttons: as many of its parts as fit whole.
constexpr const char* kHintParts[] = {"Tab: next", "Enter: create", "F5: refresh the list"};
constexpr const char* kColumnTitles[3] = {"Name", "App ID", "Project ID"};
// Column widths in thousandths of the list's width.
constexpr int32_t kColumnShares[3] = {360, 400, 240};
constexpr char kEllipsis[] = "...";
constexpr char kNotInReply[] = "(not in the core's reply)";

// In UTF-8 the bytes after the first of a code point have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80,
// while the lead byte 0xC3 gives 0xC0.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offsets where each code point of `text` starts, and its size at the end.
std::vector<size_t> CodePointStarts(const std::string& text) {
  // For the bytes 61 C3 A9 ("a" and one two-byte character) the result is 0, 1, 3; for empty text
  // it is just 0. Offset 0 counts even if a stray continuation byte stands there, so the first
  // entry is always 0.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsContinuationByte(text[i]) || i == 0) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

bool IsPrintable(uint32_t c) { return c >= 0x20 && !(c >= 0x7F && c < 0xA0); }

WeftUiRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {left, top, std::max(left, right), std::max(top, bottom)};
}

// The first of `texts` that fits `max_width` whole, or else the last one cut to fit.
std::string FirstThatFits(std::initializer_list<const char*> texts, int32_t max_width, WeftUiTextFace face,
                          int32_t height_px, const MeasureText& measure) {
  for (const char* text : texts) {
    if (measure(text, face, height_px) <= max_width) return text;
  }
  return FitText(*(texts.end() - 1), max_width, face, height_px, measure);
}

}  // namespace

// Returns the text unchanged if it fits, else its longest fitting prefix with an ellipsis, or
// nothing if even the ellipsis is too wide. With 10 pixels per character, "abcdefgh" in 60 pixels
// tries prefixes of 4 (70, too wide), 2 (50, fits) and 3 (60, fits), giving "abc...". Searching by
// code point keeps a multi-byte character from being cut apart.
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
  // If low is still 0, the bare ellipsis has not been measured yet, so the result is checked once
  // more.
  return measure(fitted, face, height_px) <= max_width ? fitted : std::string();
}

Screen::Screen(Clipboard* clipboard)
    : clipboard_(clipboard),
      fields_{TextField(TextField::Options{false, kMaxFieldCodePoints}),
              TextField(TextField::Options{false, kMaxFieldCodePoints}),
              TextField(TextField::Options{true, kMaxFieldCodePoints}),
              TextField(TextField::Options{false, kMaxFieldCodePoints})} {}

void Screen::SetApps(std::vector<AppRow> apps) {
  const AppRow* selected = selected_app();
  const std::string selected_name = selected != nullptr ? selected->name : std::string();
  const bool had_selection = selected != nullptr;
  // Known apps keep their places; apps new to the screen follow in the order given.
  std::vector<AppRow> ordered;
  ordered.reserve(apps.size());
  std::vector<bool> placed(apps.size(), false);
  for (const AppRow& known : apps_) {
    for (size_t i = 0; i < apps.size(); ++i) {
      if (!placed[i] && apps[i].name == known.name) {
        ordered.push_back(std::move(apps[i]));
        placed[i] = true;
        break;
      }
    }
  }
  for (size_t i = 0; i < apps.size(); ++i) {
    if (!placed[i]) ordered.push_back(std::move(apps[i]));
  }
  apps_ = std::move(ordered);
  apps_known_ = true;
  list_.SetRowCount(apps_.size());
  int row = -1;
  for (size_t i = 0; had_selection && i < apps_.size(); ++i) {
    if (apps_[i].name == selected_name) row = static_cast<int>(i);
  }
  if (row >= 0) {
    list_.Select(row, /*reveal=*/false);  // a refreshed list stays where the person scrolled it
  } else if (had_selection) {
    list_.Select(-1);
  }
  RebuildDetails();
}

void Screen::AddOrUpdateApp(const AppRow& app, bool select) {
  size_t row = apps_.size();
  for (size_t i = 0; i < apps_.size(); ++i) {
    if (apps_[i].name == app.name) row = i;
  }
  if (row == apps_.size()) {
    apps_.push_back(app);
  } else {
    apps_[row] = app;
  }
  list_.SetRowCount(apps_.size());
  if (select) list_.Select(static_cast<int>(row));
  RebuildDetails();
}

void Screen::SetForgotten(const std::string& name, bool forgotten) {
  if (forgotten) {
    forgotten_.insert(name);
  } else {
    forgotten_.erase(name);
  }
  RebuildDetails();
}

const AppRow* Screen::selected_app() const {
  const int row = list_.selected();
  return row >= 0 && static_cast<size_t>(row) < apps_.size() ? &apps_[static_cast<size_t>(row)] : nullptr;
}

void Screen::AddMessage(const std::string& text, MessageArea::Kind kind) {
  messages_.Add(text, kind);
  if (message_listener_) message_listener_(text, kind);
}

size_t Screen::AddActionButton(std::string label) {
  action_buttons_.emplace_back(std::move(label));
  return action_buttons_.size() - 1;
}

void Screen::set_field_text(Field field, std::string text) {
  fields_[field].SetText(std::move(text));
  fields_[field].HandleKeyDown(kKeyHome, 0, *clipboard_);
}

void Screen::set_focus(int target) {
  if (target < 0 || target >= FocusCount() || target == focus_) return;
  focus_ = target;
  typing_hint_shown_ = false;
  caret_shown_ = true;
}

int Screen::focused_field() const {
  return focus_ >= kFirstField && focus_ < kFirstField + kFormFieldCount ? focus_ - kFirstField : -1;
}

void Screen::RebuildDetails() {
  detail_lines_.clear();
  const AppRow* app = selected_app();
  if (app != nullptr) {
    auto value = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    // The app's nine options in their usual order; the core's reply carries seven of them.
    detail_lines_ = {
        {"Package name", kNotInReply},
        {"API key", value(app->masked_api_key)},
        {"App ID", value(app->app_id)},
        {"Client ID", kNotInReply},
        {"Database URL", value(app->database_url)},
        {"Tracking ID", value(app->tracking_id)},
        {"Messaging sender ID", value(app->messaging_sender_id)},
        {"Storage bucket", value(app->storage_bucket)},
        {"Project ID", value(app->project_id)},
    };
    if (IsForgotten(app->name)) detail_lines_.emplace_back("Next start", "forgotten: not created again");
    detail_lines_.emplace_back("Plugin constants", app->plugin_constants.empty() ? "none" : "");
    for (const auto& [plugin, constants] : app->plugin_constants) detail_lines_.emplace_back("  " + plugin, constants);
  }
  details_.ScrollTo(0);
}

Screen::Action Screen::MoveFocus(bool backwards) {
  const int count = FocusCount();
  set_focus((focus_ + (backwards ? count - 1 : 1)) % count);
  if (focused_field() >= 0) fields_[focused_field()].SelectAll();
  return Action::kRedraw;
}

Screen::Action Screen::PressButton(int target) {
  if (target == kCreateButtonFocus) return Action::kCreateApp;
  last_action_button_ = static_cast<size_t>(target - kCreateButtonFocus - 1);
  return Action::kActionButton;
}

void Screen::ReportFieldOutcome(Field field, const TextField::Outcome& outcome) {
  const std::string label = kFieldLabels[field];
  if (outcome.limit_reached) {
    AddMessage(label + ": the field holds at most " + std::to_string(kMaxFieldCodePoints) +
                   " characters; the rest was not taken.",
               MessageArea::Kind::kWarning);
  }
  if (outcome.refused_masked_copy) {
    AddMessage(label + ": a masked value is not copied to the clipboard.", MessageArea::Kind::kWarning);
  }
  if (outcome.clipboard_failed) {
    AddMessage(label + ": the clipboard could not be used (it holds no text or is busy).",
               MessageArea::Kind::kWarning);
  }
}

Screen::Action Screen::HandleKeyDown(const WeftUiInputEvent& event) {
  const bool shift = (event.modifiers & kWeftUiModifierShift) != 0;
  if (event.key_code == kKeyTab && (event.modifiers & (kWeftUiModifierControl | kWeftUiModifierAlt)) == 0) {
    return MoveFocus(shift);
  }
  if (event.key_code == kKeyF5) return Action::kRefresh;
  constexpr uint32_t kHeldModifiers = kWeftUiModifierControl | kWeftUiModifierAlt | kWeftUiModifierShift;
  if (event.key_code == kKeyO && (event.modifiers & kHeldModifiers) == kWeftUiModifierControl) {
    return Action::kImport;
  }
  const int field = focused_field();
  if (field >= 0) {
    if (event.key_code == kKeyEnter) return Action::kCreateApp;
    const TextField::Outcome outcome = fields_[field].HandleKeyDown(event.key_code, event.modifiers, *clipboard_);
    ReportFieldOutcome(static_cast<Field>(field), outcome);
    if (!outcome.handled) return Action::kNone;
    caret_shown_ = true;
    return Action::kRedraw;
  }
  if (focus_ == kListFocus) {
    if (event.key_code == kKeyDelete) return selected_app() != nullptr ? Action::kForget : Action::kNone;
    const ScrollList::Result result = list_.HandleKey(event.key_code);
    if (result == ScrollList::Result::kSelected) RebuildDetails();
    return result == ScrollList::Result::kSelected || result == ScrollList::Result::kScrolled ? Action::kRedraw
                                                                                               : Action::kNone;
  }
  if (focus_ >= kCreateButtonFocus && Button::IsPressKey(event.key_code)) return PressButton(focus_);
  return Action::kNone;
}

Screen::Action Screen::HandleMouseDown(const WeftUiInputEvent& event) {
  if (event.button != 0 || !laid_out_) return Action::kNone;
  const int32_t x = event.x;
  const int32_t y = event.y;
  const int before = focus_;
  if (Contains(list_.rect(), x, y)) {
    set_focus(kListFocus);
    const ScrollList::Result result = list_.HandleMouseDown(x, y);
    if (result == ScrollList::Result::kSelected) RebuildDetails();
    return Action::kRedraw;
  }
  if (Contains(details_.rect(), x, y)) {
    return details_.HandleMouseDown(x, y) == ScrollList::Result::kScrolled ? Action::kRedraw : Action::kNone;
  }
  for (int i = 0; i < kFormFieldCount; ++i) {
    if (!Contains(regions_.fields[i], x, y)) continue;
    set_focus(kFirstField + i);
    fields_[i].HandleMouseDown(x, event.click_count, (event.modifiers & kWeftUiModifierShift) != 0, measure_);
    dragging_field_ = i;
    caret_shown_ = true;
    return Action::kRedraw;
  }
  if (create_button_.HitTest(x, y)) {
    set_focus(kCreateButtonFocus);
    return Action::kCreateApp;
  }
  for (size_t i = 0; i < action_buttons_.size(); ++i) {
    if (!action_buttons_[i].HitTest(x, y)) continue;
    set_focus(kCreateButtonFocus + 1 + static_cast<int>(i));
    return PressButton(focus_);
  }
  if (messages_.HandleMouseDown(x, y)) return Action::kRedraw;
  return focus_ != before ? Action::kRedraw : Action::kNone;
}

Screen::Action Screen::HandleInput(const WeftUiInputEvent& event) {
  switch (event.kind) {
    case kWeftUiEventMouseDown:
      return HandleMouseDown(event);
    case kWeftUiEventMouseMove:
      if (list_.dragging()) return list_.HandleMouseMove(event.x, event.y) == ScrollList::Result::kScrolled
                                       ? Action::kRedraw
                                       : Action::kNone;
      if (details_.dragging()) return details_.HandleMouseMove(event.x, event.y) == ScrollList::Result::kScrolled
                                          ? Action::kRedraw
                                          : Action::kNone;
      if (dragging_field_ >= 0 && fields_[dragging_field_].dragging()) {
        fields_[dragging_field_].HandleMouseDrag(event.x, measure_);
        return Action::kRedraw;
      }
      return Action::kNone;
    case kWeftUiEventMouseUp: {
      const bool was_dragging = list_.dragging() || details_.dragging();
      list_.HandleMouseUp();
      details_.HandleMouseUp();
      if (dragging_field_ >= 0) fields_[dragging_field_].HandleMouseUp();
      dragging_field_ = -1;
      return was_dragging ? Action::kRedraw : Action::kNone;
    }
    case kWeftUiEventMouseWheel: {
      // The wheel scrolls what is under the pointer: the messages, the details, or else the list.
      if (Contains(regions_.messages, event.x, event.y)) {
        return messages_.HandleWheel(event.wheel_delta) ? Action::kRedraw : Action::kNone;
      }
      if (Contains(details_.rect(), event.x, event.y)) {
        return details_.HandleWheel(event.wheel_delta) == ScrollList::Result::kScrolled ? Action::kRedraw
                                                                                         : Action::kNone;
      }
      return list_.HandleWheel(event.wheel_delta) == ScrollList::Result::kScrolled ? Action::kRedraw
                                                                                    : Action::kNone;
    }
    case kWeftUiEventKeyDown:
      return HandleKeyDown(event);
    case kWeftUiEventCharacter: {
      const int field = focused_field();
      if (field >= 0) {
        const TextField::Outcome outcome = fields_[field].HandleCharacter(event.character);
        ReportFieldOutcome(static_cast<Field>(field), outcome);
        caret_shown_ = true;
        return outcome.handled || outcome.limit_reached ? Action::kRedraw : Action::kNone;
      }
      // Space presses a focused button (as a key); other typing with no field focused gets a hint, once.
      if (!IsPrintable(event.character) || (event.character == ' ' && focus_ >= kCreateButtonFocus)) {
        return Action::kNone;
      }
      if (typing_hint_shown_) return Action::kNone;
      typing_hint_shown_ = true;
      AddMessage("Typing goes into a field: press Tab or click the field first.", MessageArea::Kind::kWarning);
      return Action::kRedraw;
    }
    case kWeftUiEventFocusGained:
      window_active_ = true;
      caret_shown_ = true;
      return Action::kRedraw;
    case kWeftUiEventFocusLost:
      window_active_ = false;
      list_.HandleMouseUp();
      details_.HandleMouseUp();
      return Action::kRedraw;
    case kWeftUiEventResize:
    case kWeftUiEventDpiChange:
      return Action::kRedraw;
    default:
      return Action::kNone;
  }
}

WeftUiCursor Screen::CursorAt(int32_t x, int32_t y) const {
  if (dragging_field_ >= 0) return kWeftUiCursorIBeam;
  for (const WeftUiRect& field : regions_.fields) {
    if (Contains(field, x, y)) return kWeftUiCursorIBeam;
  }
  return kWeftUiCursorArrow;
}

void Screen::DrawDetails(const WeftUiRect& rect, uint32_t dpi, std::vector<DrawOp>* ops) {
  const int32_t text_height = Scale(14, dpi);
  const int32_t pad = Scale(8, dpi);
  const int32_t bar_width = Scale(10, dpi);
  const MeasureText& measure = measure_;
  // Labels in a column of their own when that leaves the values room; otherwise each value goes under its
  // label, indented. Values too long for their room wrap onto more rows, never cut.
  int32_t label_width = 0;
  for (const auto& [label, value] : detail_lines_) {
    label_width = std::max(label_width, measure(label, kWeftUiTextBold, text_height));
  }
  const int32_t inner = std::max<int32_t>(1, rect.right - rect.left - bar_width - 2 * pad);
  const bool columns = label_width + pad <= inner * 55 / 100;
  const int32_t value_offset = columns ? label_width + pad : Scale(16, dpi);
  const int32_t value_width = std::max<int32_t>(1, inner - value_offset);
  detail_rows_.clear();
  for (const auto& [label, value] : detail_lines_) {
    const std::vector<std::string> pieces =
        value.empty() ? std::vector<std::string>{} : WrapText(value, value_width, kWeftUiTextRegular, text_height, measure);
    if (!columns) detail_rows_.emplace_back(label, "");
    for (size_t i = 0; i < pieces.size(); ++i) {
      detail_rows_.emplace_back(columns && i == 0 ? label : "", pieces[i]);
    }
    if (columns && pieces.empty()) detail_rows_.emplace_back(label, "");
  }
  details_.SetRowCount(detail_rows_.size());
  details_.Place(rect, Scale(20, dpi), bar_width);
  details_.Draw(false, window_active_, dpi,
                [&](size_t row, const WeftUiRect& place, bool, std::vector<DrawOp>* out) {
                  const auto& [label, value] = detail_rows_[row];
                  const int32_t y = place.top + (place.bottom - place.top - text_height) / 2;
                  const int32_t value_left = place.left + pad + value_offset;
                  AddText(out, place.left + pad, y, label, kWeftUiTextBold, text_height, colors::kMuted,
                          Rect(place.left + pad, place.top, place.right - pad, place.bottom));
                  AddText(out, value_left, y, value, kWeftUiTextRegular, text_height, colors::kText,
                          Rect(value_left, place.top, place.right - pad, place.bottom));
                },
                ops);
}

std::vector<DrawOp> Screen::Layout(int32_t width, int32_t height, uint32_t dpi, const MeasureText& measure) {
  dpi_ = dpi == 0 ? 96 : dpi;
  measure_ = measure;
  auto s = [this](int32_t dips) { return Scale(dips, dpi_); };
  std::vector<DrawOp> ops;
  ScreenRegions r{};
  const int32_t margin = s(12);
  const int32_t gap = s(12);
  const int32_t left = margin;
  const int32_t right = std::max(left, width - margin);
  AddFill(&ops, Rect(0, 0, width, height), colors::kBackground);

  // Title band and the About line under it.
  r.title = Rect(0, 0, width, s(48));
  const int32_t title_text = s(24);
  AddFill(&ops, r.title, colors::kTitleBar);
  AddText(&ops, left, (r.title.bottom - title_text) / 2, "Quillmere", kWeftUiTextBold, title_text, colors::kTitleText,
          Rect(left, 0, right, r.title.bottom));
  r.about = Rect(0, r.title.bottom, width, r.title.bottom + s(22));
  const int32_t about_text = s(13);
  AddFill(&ops, r.about, colors::kRowShade);
  AddText(&ops, left, r.about.top + (r.about.bottom - r.about.top - about_text) / 2,
          FitText(about_.empty() ? "About: asking the host..." : "About: " + about_, right - left,
                  kWeftUiTextRegular, about_text, measure),
          kWeftUiTextRegular, about_text, colors::kMuted, Rect(left, r.about.top, right, r.about.bottom));

  // The message area at the bottom: five lines.
  r.messages = Rect(0, std::max(r.about.bottom, height - s(12) - 5 * s(19)), width, height);
  for (DrawOp& op : messages_.Draw(r.messages, dpi_, measure)) ops.push_back(std::move(op));

  // The form above it, bottom up: the button row, the fields with their labels, the heading.
  const int32_t button_height = Button::PreferredHeight(dpi_);
  const int32_t button_top = r.messages.top - s(10) - button_height;
  const int32_t box_height = s(30);
  const int32_t box_top = button_top - s(8) - box_height;
  const int32_t label_height = s(16);
  const int32_t label_top = box_top - s(4) - label_height;
  const int32_t heading_height = s(20);
  const int32_t heading_top = label_top - s(6) - heading_height;
  const int32_t form_top = heading_top - s(8);
  const int32_t heading_text = s(16);
  const int32_t label_text = s(13);
  AddFill(&ops, Rect(left, form_top, right, form_top + s(1)), colors::kRule);
  r.form_heading = Rect(left, heading_top, right, heading_top + heading_height);
  AddText(&ops, left, heading_top + (heading_height - heading_text) / 2, "Create an app", kWeftUiTextBold,
          heading_text, colors::kText, r.form_heading);
  const int32_t box_width = std::max<int32_t>(0, (right - left - 3 * gap) / 4);
  TextField::Look look;
  look.text_height = s(15);
  look.padding = s(7);
  look.text = colors::kText;
  look.selection_fill = colors::kAccent;
  look.selection_text = colors::kFieldFill;
  look.caret = colors::kAccentDark;
  look.caret_width = s(2);
  for (int i = 0; i < kFormFieldCount; ++i) {
    const int32_t x = left + i * (box_width + gap);
    const bool focused = focused_field() == i;
    r.field_labels[i] = Rect(x, label_top, x + box_width, label_top + label_height);
    AddText(&ops, x, label_top + (label_height - label_text) / 2, kFieldLabels[i],
            focused ? kWeftUiTextBold : kWeftUiTextRegular, label_text, focused ? colors::kAccentDark : colors::kMuted,
            r.field_labels[i]);
    const WeftUiRect box = Rect(x, box_top, x + box_width, box_top + box_height);
    r.fields[i] = box;
    AddFill(&ops, box, colors::kFieldFill);
    AddFrame(&ops, box, focused ? s(2) : s(1), focused ? colors::kAccent : colors::kFieldBorder);
    if (fields_[i].text().empty() && !focused) {
      AddText(&ops, box.left + look.padding, box.top + (box_height - look.text_height) / 2,
              FirstThatFits({kFieldPlaceholders[i][0], kFieldPlaceholders[i][1]}, box_width - 2 * look.padding,
                            kWeftUiTextRegular, look.text_height, measure),
              kWeftUiTextRegular, look.text_height, colors::kMuted,
              Rect(box.left + look.padding, box.top, box.right - look.padding, box.bottom));
    }
    for (DrawOp& op : fields_[i].Layout(box, look, focused && window_active_, caret_shown_, measure)) {
      ops.push_back(std::move(op));
    }
  }

  // The buttons and the key hint.
  int32_t x = left;
  r.buttons.clear();
  auto place_button = [&](Button& button, bool focused) {
    const int32_t w = std::min(button.PreferredWidth(dpi_, measure), std::max<int32_t>(0, right - x));
    button.Place(Rect(x, button_top, x + w, button_top + button_height));
    r.buttons.push_back(button.rect());
    for (DrawOp& op : button.Draw(focused, dpi_)) ops.push_back(std::move(op));
    x += w + gap;
  };
  place_button(create_button_, focus_ == kCreateButtonFocus);
  for (size_t i = 0; i < action_buttons_.size(); ++i) {
    place_button(action_buttons_[i], focus_ == kCreateButtonFocus + 1 + static_cast<int>(i));
  }
  r.hint = x < right ? Rect(x, button_top, right, button_top + button_height) : WeftUiRect{0, 0, 0, 0};
  std::string hint;
  for (const char* part : kHintParts) {
    const std::string longer = hint.empty() ? std::string(part) : hint + "   " + part;
    if (measure(longer, kWeftUiTextRegular, label_text) > right - x) break;
    hint = longer;
  }
  AddText(&ops, x, button_top + (button_height - label_text) / 2, hint, kWeftUiTextRegular, label_text,
          colors::kMuted, r.hint);

  // Between the About line and the form: the list (left) and the selected app's details (right).
  const int32_t middle_top = r.about.bottom + s(8);
  const int32_t middle_bottom = std::max(middle_top, form_top - s(6));
  const int32_t details_width = std::max<int32_t>(0, (right - left - gap) * 38 / 100);
  const int32_t list_right = std::max(left, right - details_width - gap);
  const int32_t heading_row = s(22);
  const int32_t columns_row = s(20);
  r.list_heading = Rect(left, middle_top, list_right, std::min(middle_bottom, middle_top + heading_row + columns_row));
  const std::string heading = apps_known_ ? "Apps (" + std::to_string(apps_.size()) + ")" : "Apps";
  AddText(&ops, left, middle_top + (heading_row - heading_text) / 2, heading, kWeftUiTextBold, heading_text,
          focus_ == kListFocus ? colors::kAccentDark : colors::kText, r.list_heading);
  const int32_t bar_width = s(14);
  const int32_t list_width = list_right - left;
  std::array<int32_t, 4> columns{};
  columns[0] = left;
  for (int i = 0; i < 3; ++i) columns[i + 1] = columns[i] + (list_width - bar_width) * kColumnShares[i] / 1000;
  const int32_t pad = s(8);
  const int32_t header_text = s(13);
  for (int i = 0; i < 3; ++i) {
    AddText(&ops, columns[i] + pad, middle_top + heading_row + (columns_row - header_text) / 2,
            FitText(kColumnTitles[i], columns[i + 1] - pad / 2 - (columns[i] + pad), kWeftUiTextBold, header_text,
                    measure),
            kWeftUiTextBold, header_text, colors::kMuted,
            Rect(columns[i] + pad, r.list_heading.top, columns[i + 1] - pad / 2, r.list_heading.bottom));
  }
  r.list = Rect(left, r.list_heading.bottom, list_right, middle_bottom);
  const int32_t row_height = s(26);
  list_.Place(r.list, row_height, bar_width);
  const int32_t row_text = s(15);
  list_.Draw(focus_ == kListFocus, window_active_, dpi_,
             [&](size_t row, const WeftUiRect& rect, bool, std::vector<DrawOp>* out) {
               const AppRow& app = apps_[row];
               const std::string name = IsForgotten(app.name) ? app.name + kForgottenMark : app.name;
               const std::string* cells[3] = {&name, &app.app_id, &app.project_id};
               for (int i = 0; i < 3; ++i) {
                 const int32_t cell_right = i == 2 ? rect.right : columns[i + 1];
                 // A cut cell ends in "..." (the whole value is in the details).
                 const int32_t room = cell_right - pad / 2 - (columns[i] + pad);
                 AddText(out, columns[i] + pad, rect.top + (rect.bottom - rect.top - row_text) / 2,
                         FitText(OneLine(cells[i]->empty() ? "-" : *cells[i]), room, kWeftUiTextRegular, row_text,
                                 measure),
                         kWeftUiTextRegular, row_text, colors::kText,
                         Rect(columns[i] + pad, rect.top, cell_right - pad / 2, rect.bottom));
               }
             },
             &ops);
  if (!apps_known_ || apps_.empty()) {
    AddText(&ops, left + pad, r.list.top + (row_height - row_text) / 2,
            apps_known_ ? FirstThatFits({"No apps yet. Create one below.", "No apps yet."}, list_right - left - 2 * pad,
                                        kWeftUiTextRegular, row_text, measure)
                        : FitText("Asking the core for its apps...", list_right - left - 2 * pad, kWeftUiTextRegular,
                                  row_text, measure),
            kWeftUiTextRegular, row_text, colors::kMuted, Rect(left + pad, r.list.top, list_right - pad, r.list.bottom));
  }

  r.details = Rect(list_right + gap, middle_top, right, middle_bottom);
  const AppRow* selected = selected_app();
  const WeftUiRect details_heading = Rect(r.details.left, middle_top, r.details.right, middle_top + heading_row);
  AddText(&ops, r.details.left, middle_top + (heading_row - heading_text) / 2,
          FitText(selected != nullptr ? "Details of " + OneLine(selected->name) : std::string("Details"),
                  r.details.right - r.details.left, kWeftUiTextBold, heading_text, measure),
          kWeftUiTextBold, heading_text, colors::kText, details_heading);
  const WeftUiRect details_rows = Rect(r.details.left, details_heading.bottom, r.details.right, middle_bottom);
  DrawDetails(details_rows, dpi_, &ops);
  if (selected == nullptr) {
    // Wrapped, as a narrow pane would otherwise cut it.
    const int32_t hint_text = s(14);
    int32_t y = details_rows.top + pad;
    for (const std::string& line : WrapText("Select an app to see its options.", details_rows.right - details_rows.left - 2 * pad,
                                            kWeftUiTextRegular, hint_text, measure)) {
      AddText(&ops, details_rows.left + pad, y, line, kWeftUiTextRegular, hint_text, colors::kMuted,
              Rect(details_rows.left + pad, details_rows.top, details_rows.right - pad, details_rows.bottom));
      y += s(18);
    }
  }

  regions_ = std::move(r);
  laid_out_ = true;
  return ops;
}

}  // namespace quillmere_ui
