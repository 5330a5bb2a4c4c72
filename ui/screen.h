// Quillmere's screen: the list of apps with the selected app's details beside it, a form that creates an app,
// a row of buttons, and the message area. It lays its widgets out (scroll_list.h, text_field.h, button.h,
// message_area.h) and turns input into what the caller must do; it knows nothing of the core host API calls,
// so that the whole screen is testable without an engine.
//
// Focus moves as in a dialog: Tab and Shift+Tab go through the list, the four fields (name, app ID, API key,
// project ID), the "Create app" button and any action buttons (a field reached with Tab has its text selected,
// so that typing replaces it); a click on any of them focuses it. Keys go to the
// focused element: the list scrolls and moves its selection, a field edits, Enter in a field or on the create
// button (Enter or Space) asks for the app, F5 asks for the list again anywhere, Ctrl+O asks to import options
// anywhere, Delete in the list asks to forget the selected app. The API key is masked in the field and in the
// details. An app marked forgotten shows "(forgotten)" after its name and says so in its details.
//
// The list keeps one order: the order apps first became known (creation order within a session); a list from
// the core updates rows in place, adds unknown apps at the end and drops apps it no longer has.
#ifndef QUILLMERE_UI_SCREEN_H_
#define QUILLMERE_UI_SCREEN_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/weft_ui_code.h"
#include "ui/button.h"
#include "ui/clipboard.h"
#include "ui/core_calls.h"
#include "ui/draw_op.h"
#include "ui/message_area.h"
#include "ui/scroll_list.h"
#include "ui/text_field.h"

namespace quillmere_ui {

// The longest start of `text` that fits in `max_width` as it is, or with "..." after it when `text` does not fit
// whole; empty when not even "..." fits. Cuts only between code points.
std::string FitText(const std::string& text, int32_t max_width, WeftUiTextFace face, int32_t height_px,
                    const MeasureText& measure);

// Where the screen's parts lie after a Layout, in frame pixels.
struct ScreenRegions {
  WeftUiRect title;
  WeftUiRect about;
  WeftUiRect list_heading;  // "Apps (N)" and the column titles
  WeftUiRect list;
  WeftUiRect details;
  WeftUiRect form_heading;
  std::array<WeftUiRect, 4> field_labels;
  std::array<WeftUiRect, 4> fields;
  std::vector<WeftUiRect> buttons;  // the create button, then the action buttons
  WeftUiRect hint;                  // the key hint beside the buttons (may be empty when there is no room)
  WeftUiRect messages;
};

class Screen {
 public:
  enum Field { kNameField = 0, kAppIdField, kApiKeyField, kProjectIdField, kFormFieldCount };
  // What an input event asks of the caller.
  enum class Action { kNone, kRedraw, kCreateApp, kRefresh, kActionButton, kImport, kForget };
  // Focus targets, in Tab order: the list, the fields (kFirstField + Field), the create button, then each action
  // button.
  static constexpr int kListFocus = 0;
  static constexpr int kFirstField = 1;
  static constexpr int kCreateButtonFocus = kFirstField + kFormFieldCount;

  // The most characters (code points) a field takes; reaching it says so in the messages.
  static constexpr size_t kMaxFieldCodePoints = 256;

  // `clipboard` serves the fields' copy, cut and paste; it must outlive the screen.
  explicit Screen(Clipboard* clipboard);

  // The list from initializeCore (kept in the screen's order, see above).
  void SetApps(std::vector<AppRow> apps);
  // One app from initializeApp: replaces the row of that name, or is added at the end; `select` selects it and
  // scrolls it into view.
  void AddOrUpdateApp(const AppRow& app, bool select);
  const std::vector<AppRow>& apps() const { return apps_; }
  // The selected app, or null.
  const AppRow* selected_app() const;
  // Marks the app `name` (now or once it is listed) as forgotten for the next start, or no longer.
  void SetForgotten(const std::string& name, bool forgotten);
  bool IsForgotten(const std::string& name) const { return forgotten_.count(name) != 0; }
  const ScrollList& list() const { return list_; }

  // Adds a message at the bottom of the message area; every message also goes to the listener.
  void AddMessage(const std::string& text, MessageArea::Kind kind);
  using MessageListener = std::function<void(const std::string& text, MessageArea::Kind kind)>;
  void set_message_listener(MessageListener listener) { message_listener_ = std::move(listener); }
  const MessageArea& messages() const { return messages_; }

  // A button after "Create app" (e.g. an action on the selected app); returns its index for
  // last_action_button(). Pressing it returns Action::kActionButton.
  size_t AddActionButton(std::string label);
  size_t last_action_button() const { return last_action_button_; }

  // The About line under the title (e.g. "Quillmere 1.2.3, user agent ...").
  void set_about(std::string about) { about_ = std::move(about); }

  const std::string& field_text(Field field) const { return fields_[field].text(); }
  // Sets a field's text with the caret at its start, so that an unfocused field shows the text's beginning.
  void set_field_text(Field field, std::string text);
  const TextField& field(Field field) const { return fields_[field]; }
  // Focus target (see above).
  int focus() const { return focus_; }
  void set_focus(int target);
  // The focused field, or -1.
  int focused_field() const;

  // The window's activation: an inactive window shows no caret and a dimmed selection.
  void set_window_active(bool active) { window_active_ = active; }
  bool window_active() const { return window_active_; }
  // The caret's blink phase; the caller's timer flips it. Input into a field shows it again.
  void set_caret_shown(bool shown) { caret_shown_ = shown; }
  bool caret_shown() const { return caret_shown_; }
  // Whether a caret blinks now: a field has the focus in an active window.
  bool caret_wanted() const { return window_active_ && focused_field() >= 0; }

  Action HandleInput(const WeftUiInputEvent& event);

  // The pointer shape at (x, y) of the last Layout: an I-beam over a field (and while a field's selection is
  // dragged), the arrow elsewhere.
  WeftUiCursor CursorAt(int32_t x, int32_t y) const;

  // The frame's drawing steps; remembers where everything is for the next input.
  std::vector<DrawOp> Layout(int32_t width, int32_t height, uint32_t dpi, const MeasureText& measure);
  const ScreenRegions& regions() const { return regions_; }

 private:
  int FocusCount() const { return kCreateButtonFocus + 1 + static_cast<int>(action_buttons_.size()); }
  Action MoveFocus(bool backwards);
  Action PressButton(int focus_target);
  Action HandleKeyDown(const WeftUiInputEvent& event);
  Action HandleMouseDown(const WeftUiInputEvent& event);
  void ReportFieldOutcome(Field field, const TextField::Outcome& outcome);
  void RebuildDetails();
  void DrawDetails(const WeftUiRect& rect, uint32_t dpi, std::vector<DrawOp>* ops);

  Clipboard* clipboard_;
  std::vector<AppRow> apps_;
  std::set<std::string> forgotten_;
  bool apps_known_ = false;  // a list has arrived
  ScrollList list_;
  ScrollList details_;  // the selected app's detail lines, scrolled like the list (no selection)
  std::vector<std::pair<std::string, std::string>> detail_lines_;  // label, value
  std::vector<std::pair<std::string, std::string>> detail_rows_;   // as laid out: wrapped, label or value empty
  std::array<TextField, kFormFieldCount> fields_;
  Button create_button_{"Create app"};
  std::vector<Button> action_buttons_;
  size_t last_action_button_ = 0;
  MessageArea messages_;
  MessageListener message_listener_;
  std::string about_;
  int focus_ = kFirstField + kNameField;
  bool window_active_ = true;
  bool caret_shown_ = true;
  bool typing_hint_shown_ = false;  // the hint for typing with no field focused, once per focus stay
  int dragging_field_ = -1;

  // From the last Layout.
  bool laid_out_ = false;
  uint32_t dpi_ = 96;
  MeasureText measure_;
  ScreenRegions regions_{};
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_SCREEN_H_
