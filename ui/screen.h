// Quillmere's screen: the list of live apps, a form that creates an app, and a status bar with the latest
// replies. It is a model without a host: input events change it, and Layout turns it into drawing steps for
// one frame, so that the whole screen is testable without an engine.
//
// The form has four fields (name, app ID, API key, project ID) and a "Create app" button. The name field has
// the focus at start; Tab and Shift+Tab move it, a click picks a field, typed characters go into the focused
// field, Backspace removes the last character, Enter (in any field or on the button) or a click on the button
// asks for the app to be created, F5 asks for the list again, Ctrl+O asks to import options from a file. The
// API key is shown masked, in the field too.
#ifndef QUILLMERE_UI_SCREEN_H_
#define QUILLMERE_UI_SCREEN_H_

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/weft_ui_code.h"
#include "ui/core_calls.h"
#include "ui/draw_op.h"

namespace quillmere_ui {

// The longest start of `text` that fits in `max_width` as it is, or with "..." after it when `text` does not fit
// whole; empty when not even "..." fits. Cuts only between code points.
std::string FitText(const std::string& text, int32_t max_width, WeftUiTextFace face, int32_t height_px,
                    const MeasureText& measure);

class Screen {
 public:
  enum Field { kNameField = 0, kAppIdField, kApiKeyField, kProjectIdField, kFormFieldCount };
  // What an input event asks of the caller.
  enum class Action { kNone, kRedraw, kCreateApp, kRefresh, kImport };

  static constexpr size_t kMaxFieldBytes = 256;
  static constexpr size_t kStatusLines = 2;

  Screen();

  // The list from initializeCore, replacing the shown one.
  void SetApps(std::vector<AppRow> apps);
  // One app from initializeApp: replaces the row of that name, or is added at the end.
  void AddOrUpdateApp(const AppRow& app);
  const std::vector<AppRow>& apps() const { return apps_; }

  // Adds a line at the bottom of the status bar; the oldest of more than kStatusLines goes.
  void AddStatus(const std::string& text, bool is_error);

  const std::string& field_text(Field field) const { return fields_[field]; }
  void set_field_text(Field field, std::string text) { fields_[field] = std::move(text); }
  // A field index (0-3), the button (kFormFieldCount), or -1 for nothing.
  int focus() const { return focus_; }

  Action HandleInput(const WeftUiInputEvent& event);

  // The frame's drawing steps; remembers where the fields and the button are for the next clicks.
  std::vector<DrawOp> Layout(int32_t width, int32_t height, uint32_t dpi, const MeasureText& measure);

 private:
  struct StatusLine {
    std::string text;
    bool is_error;
  };

  Action MoveFocus(bool backwards);
  int HitTest(int32_t x, int32_t y) const;

  std::vector<AppRow> apps_;
  bool apps_known_ = false;  // a list has arrived
  std::array<std::string, kFormFieldCount> fields_;
  int focus_ = kNameField;
  std::deque<StatusLine> status_;
  // From the last Layout: the four fields, then the button.
  std::array<WeftUiRect, kFormFieldCount + 1> targets_{};
  bool laid_out_ = false;
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_SCREEN_H_
