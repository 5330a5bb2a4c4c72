// A one-line editable text field that behaves as a Windows edit box: a caret at any code point, a selection
// made with Shift and any movement, the mouse or Ctrl+A, Backspace/Delete (by word with Ctrl), and the
// clipboard keys (Ctrl+C/X/V, Ctrl+Insert, Shift+Delete, Shift+Insert), and Ctrl+Z undoes the last change
// (a run of typing is one change; a second Ctrl+Z redoes it). It is a model without a host: the caller
// feeds it key, character and mouse input, and Layout turns its state into drawing steps for one frame.
//
// The text is always valid UTF-8 on one line: whatever comes in (SetText, a paste, a typed character) is first
// sanitised, so the field never holds a control character, a broken sequence or a surrogate. Offsets (caret,
// anchor) are in bytes and always on a code-point boundary; every movement steps over whole code points.
//
// A masked field (for secrets) draws one '*' per code point, never puts its text on the clipboard (copy and
// cut are refused and the outcome says so), and moves by word as if its text were one word, so that the caret
// does not tell where the secret's spaces are. Pasting into it works.
#ifndef QUILLMERE_UI_TEXT_FIELD_H_
#define QUILLMERE_UI_TEXT_FIELD_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/weft_ui_code.h"
#include "ui/clipboard.h"
#include "ui/draw_op.h"

namespace quillmere_ui {

class TextField {
 public:
  struct Options {
    bool masked = false;
    // The most code points the field holds; 0: no limit.
    size_t max_code_points = 0;
  };

  // What one key or character did, for the caller to redraw or tell the user.
  struct Outcome {
    bool handled = false;             // the key is the field's (the caller should not use it for anything else)
    bool changed = false;             // the text changed
    bool limit_reached = false;       // input was cut or refused at max_code_points
    bool clipboard_failed = false;    // copy/cut: the clipboard could not be written (nothing was cut);
                                      // paste: the clipboard held no text or could not be read
    bool refused_masked_copy = false; // copy/cut in a masked field: refused, the clipboard and text are unchanged
  };

  // How the field draws itself.
  struct Look {
    WeftUiTextFace face = kWeftUiTextRegular;
    int32_t text_height = 0;
    int32_t padding = 0;  // between the box's edges and the text
    WeftUiColor text = 0;
    WeftUiColor selection_fill = 0;
    WeftUiColor selection_text = 0;
    WeftUiColor caret = 0;
    int32_t caret_width = 1;
  };

  // (Two constructors rather than a default argument: a nested struct's member initialisers cannot serve as
  // a default argument inside its own class.)
  TextField();
  explicit TextField(Options options);

  const Options& options() const { return options_; }

  // The text, UTF-8.
  const std::string& text() const { return text_; }
  // Replaces the text, sanitised and cut to the limit as a paste is; the caret goes to the end, no selection.
  void SetText(std::string text);

  // Byte offset of the caret in text(), always on a code-point boundary.
  size_t caret() const { return caret_; }
  // The selection's other end: the selection is the text between anchor() and caret() (empty when equal).
  size_t anchor() const { return anchor_; }
  bool HasSelection() const { return caret_ != anchor_; }
  std::string SelectedText() const;
  void SelectAll();

  // A key press: `key_code` a Windows virtual-key code, `modifiers` WeftUiModifier bits. Keys the field does
  // not take (Tab, Enter, Escape, Up/Down, F-keys, anything with Alt...) come back with handled false.
  Outcome HandleKeyDown(uint32_t key_code, uint32_t modifiers, Clipboard& clipboard);
  // A typed character: replaces the selection or goes in at the caret. Control characters, surrogates and
  // values past U+10FFFF are not characters the field takes (handled false); Backspace is a key, not a character.
  Outcome HandleCharacter(uint32_t code_point);

  // The left button: `x` in frame pixels, hit-tested against the box and scroll of the last Layout. A press
  // puts the caret at the nearest code-point boundary (Shift: extends the selection to it); the second press
  // of a double click (click_count 2) selects the word there. Drags extend the selection (by words after a
  // double click) until HandleMouseUp; a drag past the box's edge reaches text scrolled out of view, which the
  // next Layout brings in.
  void HandleMouseDown(int32_t x, int32_t click_count, bool shift, const MeasureText& measure);
  void HandleMouseDrag(int32_t x, const MeasureText& measure);
  void HandleMouseUp();
  // Between a press and its release.
  bool dragging() const { return drag_ != Drag::kNone; }

  // The drawing steps for the field inside `box` (the caller draws the box's fill and border): the text
  // (masked: one '*' per code point), the selection when focused, the caret when focused && caret_visible,
  // all clipped to the box less `padding` on each side (above and below, the padding gives way rather than cut
  // the text's line). Text steps carry their clip (DrawOp::clipped), so they must be painted clipped. Scrolls
  // horizontally so that the caret, and the text around it, stay visible; remembers the box and scroll for
  // the mouse.
  std::vector<DrawOp> Layout(const WeftUiRect& box, const Look& look, bool focused, bool caret_visible,
                             const MeasureText& measure);

 private:
  enum class Drag { kNone, kCharacters, kWords };
  struct Snapshot {
    std::string text;
    size_t caret;
    size_t anchor;
  };

  size_t SelectionStart() const { return std::min(caret_, anchor_); }
  size_t SelectionEnd() const { return std::max(caret_, anchor_); }
  size_t WordLeftOf(size_t offset) const;
  size_t WordRightOf(size_t offset) const;
  // The run of word, punctuation or space characters at `offset` (the whole text when masked).
  void WordAround(size_t offset, size_t* start, size_t* end) const;

  Outcome MoveCaret(size_t offset, bool extend);
  void Replace(size_t begin, size_t end, const std::string& with, bool typing);
  Outcome Delete(size_t begin, size_t end);
  // Replaces the selection with `clean` (already sanitised), cut to the limit.
  Outcome Insert(std::string clean, bool typing);
  Outcome Copy(Clipboard& clipboard, bool cut);
  Outcome Paste(Clipboard& clipboard);
  Outcome Undo();

  // What is drawn: the text, or one '*' per code point when masked.
  std::string Display() const;
  size_t DisplayOffset(size_t offset) const;
  int32_t DisplayWidth(const std::string& display, size_t display_end, const MeasureText& measure) const;
  // The text offset nearest to frame position `x`.
  size_t HitTest(int32_t x, const MeasureText& measure) const;

  Options options_;
  std::string text_;
  size_t caret_ = 0;
  size_t anchor_ = 0;

  // Ctrl+Z swaps the text with this one (so a second Ctrl+Z redoes), as the system's edit boxes do.
  std::optional<Snapshot> undo_;
  bool typing_ = false;  // the last change was a typed character: the next one joins its undo step

  Drag drag_ = Drag::kNone;
  // After a double click: the word first selected, which a drag by words always keeps selected.
  size_t word_start_ = 0;
  size_t word_end_ = 0;

  // From the last Layout.
  WeftUiRect inside_ = {0, 0, 0, 0};
  Look look_;
  int32_t scroll_ = 0;  // pixels of the text scrolled out on the left
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_TEXT_FIELD_H_
