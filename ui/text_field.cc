#include "ui/text_field.h"

#include <algorithm>
#include <utility>

#include "ui/key_codes.h"

namespace quillmere_ui {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kInvalid = 0xFFFFFFFF;

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the code point at `i` of `text`; returns how many bytes it takes. A broken sequence gives kInvalid
// and the length of its longest start that could have begun a valid sequence (at least one byte), so that
// each broken piece is replaced once and the byte after it is read afresh.
size_t Decode(const std::string& text, size_t i, uint32_t* code_point) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  size_t length;
  uint32_t value;
  // The allowed range of the second byte excludes overlong forms, surrogates and values past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    *code_point = kInvalid;
    return 1;
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) {
      *code_point = kInvalid;
      return k;
    }
    const unsigned char next = byte(i + k);
    if (k == 1 ? (next < low || next > high) : !IsContinuationByte(next)) {
      *code_point = kInvalid;
      return k;
    }
    value = (value << 6) | (next & 0x3F);
  }
  *code_point = value;
  return length;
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

bool IsSurrogate(uint32_t code_point) { return code_point >= 0xD800 && code_point <= 0xDFFF; }

// C0 and C1 control characters and DEL.
bool IsControl(uint32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// Line and paragraph breaks other than CR and LF: NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool IsOtherLineBreak(uint32_t code_point) {
  return code_point == 0x85 || code_point == 0x2028 || code_point == 0x2029;
}

// The text as one line of valid UTF-8: each line break (CR LF, CR, LF, NEL, U+2028, U+2029) and each tab
// becomes one space, other control characters go, and each broken sequence becomes U+FFFD.
std::string Sanitise(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t code_point;
    const size_t length = Decode(text, i, &code_point);
    i += length;
    if (code_point == kInvalid) {
      AppendUtf8(kReplacement, &clean);
    } else if (code_point == '\r') {
      if (i < text.size() && text[i] == '\n') ++i;
      clean.push_back(' ');
    } else if (code_point == '\n' || code_point == '\t' || IsOtherLineBreak(code_point)) {
      clean.push_back(' ');
    } else if (!IsControl(code_point)) {
      AppendUtf8(code_point, &clean);
    }
  }
  return clean;
}

// `text` is valid UTF-8 from here on.
size_t CountCodePoints(const std::string& text, size_t begin, size_t end) {
  size_t count = 0;
  for (size_t i = begin; i < end; ++i) count += !IsContinuationByte(static_cast<unsigned char>(text[i]));
  return count;
}

// The byte offset after the first `count` code points of `text` (its size when it has fewer).
size_t OffsetAfter(const std::string& text, size_t count) {
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if (!IsContinuationByte(static_cast<unsigned char>(text[i]))) {
      if (count == 0) break;
      --count;
    }
  }
  return i;
}

size_t NextBoundary(const std::string& text, size_t i) {
  if (i >= text.size()) return text.size();
  ++i;
  while (i < text.size() && IsContinuationByte(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

size_t PreviousBoundary(const std::string& text, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && IsContinuationByte(static_cast<unsigned char>(text[i]))) --i;
  return i;
}

uint32_t CodePointAt(const std::string& text, size_t i) {
  uint32_t code_point;
  Decode(text, i, &code_point);
  return code_point;
}

// Words for Ctrl+arrows and double clicks: runs of letters and digits, runs of punctuation, runs of spaces.
enum class CharClass { kSpace, kPunctuation, kWord };

CharClass Classify(uint32_t c) {
  if (c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
      c == 0x3000) {
    return CharClass::kSpace;
  }
  if (c < 0x80) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return alnum ? CharClass::kWord : CharClass::kPunctuation;
  }
  // Latin-1 signs (but its letter-like ª µ º), × and ÷, general punctuation, CJK punctuation, fullwidth signs.
  if ((c >= 0xA1 && c <= 0xBF && c != 0xAA && c != 0xB5 && c != 0xBA) || c == 0xD7 || c == 0xF7 ||
      (c >= 0x2010 && c <= 0x205E) || (c >= 0x3001 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) ||
      (c >= 0xFF1A && c <= 0xFF20)) {
    return CharClass::kPunctuation;
  }
  return CharClass::kWord;
}

CharClass ClassAt(const std::string& text, size_t i) { return Classify(CodePointAt(text, i)); }

// Ctrl+Right: past the run the caret is in, then past the spaces after it.
size_t WordRight(const std::string& text, size_t i) {
  if (i >= text.size()) return text.size();
  const CharClass first = ClassAt(text, i);
  while (i < text.size() && ClassAt(text, i) == first) i = NextBoundary(text, i);
  while (i < text.size() && ClassAt(text, i) == CharClass::kSpace) i = NextBoundary(text, i);
  return i;
}

// Ctrl+Left: back over spaces, then to the start of the run before them.
size_t WordLeft(const std::string& text, size_t i) {
  while (i > 0 && ClassAt(text, PreviousBoundary(text, i)) == CharClass::kSpace) i = PreviousBoundary(text, i);
  if (i == 0) return 0;
  const CharClass run = ClassAt(text, PreviousBoundary(text, i));
  while (i > 0 && ClassAt(text, PreviousBoundary(text, i)) == run) i = PreviousBoundary(text, i);
  return i;
}

WeftUiRect Intersect(const WeftUiRect& a, const WeftUiRect& b) {
  WeftUiRect r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

bool IsEmpty(const WeftUiRect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

TextField::TextField() : TextField(Options{}) {}

TextField::TextField(Options options) : options_(options) {}

void TextField::SetText(std::string text) {
  text_ = Sanitise(text);
  if (options_.max_code_points != 0) text_.resize(OffsetAfter(text_, options_.max_code_points));
  caret_ = anchor_ = text_.size();
  drag_ = Drag::kNone;
  undo_.reset();
  typing_ = false;
}

std::string TextField::SelectedText() const {
  return text_.substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

void TextField::SelectAll() {
  anchor_ = 0;
  caret_ = text_.size();
  typing_ = false;
}

size_t TextField::WordLeftOf(size_t i) const { return options_.masked ? 0 : WordLeft(text_, i); }

size_t TextField::WordRightOf(size_t i) const { return options_.masked ? text_.size() : WordRight(text_, i); }

void TextField::WordAround(size_t i, size_t* start, size_t* end) const {
  if (options_.masked || text_.empty()) {
    *start = 0;
    *end = text_.size();
    return;
  }
  // The run holding the code point after `i`, or the one before it at the end of the text.
  if (i >= text_.size()) i = PreviousBoundary(text_, text_.size());
  const CharClass run = ClassAt(text_, i);
  size_t s = i;
  while (s > 0 && ClassAt(text_, PreviousBoundary(text_, s)) == run) s = PreviousBoundary(text_, s);
  size_t e = i;
  while (e < text_.size() && ClassAt(text_, e) == run) e = NextBoundary(text_, e);
  // As in Windows edit controls, a word takes the spaces after it along (a run of spaces is taken alone).
  if (run != CharClass::kSpace) {
    while (e < text_.size() && ClassAt(text_, e) == CharClass::kSpace) e = NextBoundary(text_, e);
  }
  *start = s;
  *end = e;
}

TextField::Outcome TextField::MoveCaret(size_t position, bool extend) {
  caret_ = position;
  if (!extend) anchor_ = position;
  typing_ = false;
  Outcome outcome;
  outcome.handled = true;
  return outcome;
}

void TextField::Replace(size_t begin, size_t end, const std::string& with, bool typing) {
  // A run of typed characters is undone as one step, as the system's edit boxes do.
  if (!(typing && typing_)) undo_ = Snapshot{text_, caret_, anchor_};
  text_.replace(begin, end - begin, with);
  caret_ = anchor_ = begin + with.size();
  typing_ = typing;
  // The word a double click picked may no longer be where it was.
  if (drag_ == Drag::kWords) drag_ = Drag::kCharacters;
}

TextField::Outcome TextField::Delete(size_t begin, size_t end) {
  Outcome outcome;
  outcome.handled = true;
  if (begin == end) return outcome;
  Replace(begin, end, std::string(), false);
  outcome.changed = true;
  return outcome;
}

TextField::Outcome TextField::Insert(std::string clean, bool typing) {
  Outcome outcome;
  outcome.handled = true;
  const size_t begin = SelectionStart();
  const size_t end = SelectionEnd();
  if (options_.max_code_points != 0) {
    const size_t kept = CountCodePoints(text_, 0, begin) + CountCodePoints(text_, end, text_.size());
    const size_t room = kept < options_.max_code_points ? options_.max_code_points - kept : 0;
    if (CountCodePoints(clean, 0, clean.size()) > room) {
      clean.resize(OffsetAfter(clean, room));
      outcome.limit_reached = true;
    }
  }
  // Nothing to put in (all cut by the limit, or nothing left once sanitised) leaves the selection alone.
  if (clean.empty()) return outcome;
  Replace(begin, end, clean, typing);
  outcome.changed = true;
  return outcome;
}

TextField::Outcome TextField::Copy(Clipboard& clipboard, bool cut) {
  Outcome outcome;
  outcome.handled = true;
  if (!HasSelection()) return outcome;
  if (options_.masked) {
    outcome.refused_masked_copy = true;
    return outcome;
  }
  if (!clipboard.SetText(SelectedText())) {
    outcome.clipboard_failed = true;
    return outcome;
  }
  if (cut) outcome = Delete(SelectionStart(), SelectionEnd());
  return outcome;
}

TextField::Outcome TextField::Paste(Clipboard& clipboard) {
  const std::optional<std::string> pasted = clipboard.GetText();
  if (!pasted) {
    Outcome outcome;
    outcome.handled = true;
    outcome.clipboard_failed = true;
    return outcome;
  }
  return Insert(Sanitise(*pasted), false);
}

TextField::Outcome TextField::Undo() {
  Outcome outcome;
  outcome.handled = true;
  if (!undo_) return outcome;
  // A second undo puts back what the first took away.
  Snapshot now{text_, caret_, anchor_};
  text_ = std::move(undo_->text);
  caret_ = undo_->caret;
  anchor_ = undo_->anchor;
  undo_ = std::move(now);
  typing_ = false;
  if (drag_ == Drag::kWords) drag_ = Drag::kCharacters;
  outcome.changed = true;
  return outcome;
}

TextField::Outcome TextField::HandleKeyDown(uint32_t key_code, uint32_t modifiers, Clipboard& clipboard) {
  const bool shift = (modifiers & kWeftUiModifierShift) != 0;
  const bool control = (modifiers & kWeftUiModifierControl) != 0;
  if ((modifiers & kWeftUiModifierAlt) != 0) return Outcome{};
  switch (key_code) {
    case kKeyLeft:
      if (control) return MoveCaret(WordLeftOf(caret_), shift);
      if (HasSelection() && !shift) return MoveCaret(SelectionStart(), false);
      return MoveCaret(PreviousBoundary(text_, caret_), shift);
    case kKeyRight:
      if (control) return MoveCaret(WordRightOf(caret_), shift);
      if (HasSelection() && !shift) return MoveCaret(SelectionEnd(), false);
      return MoveCaret(NextBoundary(text_, caret_), shift);
    case kKeyHome:
      return MoveCaret(0, shift);
    case kKeyEnd:
      return MoveCaret(text_.size(), shift);
    case kKeyBackspace:
      if (HasSelection()) return Delete(SelectionStart(), SelectionEnd());
      return Delete(control ? WordLeftOf(caret_) : PreviousBoundary(text_, caret_), caret_);
    case kKeyDelete:
      if (shift && !control) return Copy(clipboard, /*cut=*/true);
      if (HasSelection()) return Delete(SelectionStart(), SelectionEnd());
      return Delete(caret_, control ? WordRightOf(caret_) : NextBoundary(text_, caret_));
    case kKeyInsert:
      if (control && !shift) return Copy(clipboard, /*cut=*/false);
      if (shift && !control) return Paste(clipboard);
      return Outcome{};
    default:
      break;
  }
  if (!control) return Outcome{};
  switch (key_code) {
    case kKeyA: {
      SelectAll();
      Outcome outcome;
      outcome.handled = true;
      return outcome;
    }
    case kKeyC:
      return Copy(clipboard, /*cut=*/false);
    case kKeyX:
      return Copy(clipboard, /*cut=*/true);
    case kKeyV:
      return Paste(clipboard);
    case kKeyZ:
      return Undo();
    default:
      return Outcome{};
  }
}

TextField::Outcome TextField::HandleCharacter(uint32_t code_point) {
  if (IsControl(code_point) || IsSurrogate(code_point) || code_point > 0x10FFFF) return Outcome{};
  std::string encoded;
  AppendUtf8(code_point, &encoded);
  // A typed line or paragraph separator becomes a space, as it does in a paste.
  return Insert(Sanitise(encoded), /*typing=*/true);
}

std::string TextField::Display() const {
  return options_.masked ? std::string(CountCodePoints(text_, 0, text_.size()), '*') : text_;
}

size_t TextField::DisplayOffset(size_t offset) const {
  return options_.masked ? CountCodePoints(text_, 0, offset) : offset;
}

int32_t TextField::DisplayWidth(const std::string& display, size_t display_end,
                                const MeasureText& measure) const {
  if (display_end == 0) return 0;
  return measure(display.substr(0, display_end), look_.face, look_.text_height);
}

size_t TextField::HitTest(int32_t x, const MeasureText& measure) const {
  const std::string display = Display();
  // Display offsets of the code-point boundaries, 0 through the display's size.
  std::vector<size_t> boundaries;
  for (size_t i = 0; i < display.size(); i = NextBoundary(display, i)) boundaries.push_back(i);
  boundaries.push_back(display.size());
  const int32_t target = x - inside_.left + scroll_;
  // The first boundary at or right of `target` (widths grow with length), then the nearer of it and the one
  // before it.
  size_t low = 0;
  size_t high = boundaries.size() - 1;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (DisplayWidth(display, boundaries[middle], measure) >= target) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  if (low > 0) {
    const int32_t right = DisplayWidth(display, boundaries[low], measure);
    const int32_t left = DisplayWidth(display, boundaries[low - 1], measure);
    if (target - left < right - target) --low;
  }
  return options_.masked ? OffsetAfter(text_, low) : boundaries[low];
}

void TextField::HandleMouseDown(int32_t x, int32_t click_count, bool shift, const MeasureText& measure) {
  const size_t position = HitTest(x, measure);
  typing_ = false;
  if (click_count >= 2) {
    WordAround(position, &word_start_, &word_end_);
    anchor_ = word_start_;
    caret_ = word_end_;
    drag_ = Drag::kWords;
    return;
  }
  caret_ = position;
  if (!shift) anchor_ = position;
  drag_ = Drag::kCharacters;
}

void TextField::HandleMouseDrag(int32_t x, const MeasureText& measure) {
  if (drag_ == Drag::kNone) return;
  const size_t position = HitTest(x, measure);
  if (drag_ == Drag::kCharacters) {
    caret_ = position;
    return;
  }
  // By words: the first word stays selected, and the selection grows to whole words on the side dragged to.
  size_t start;
  size_t end;
  if (position < word_start_) {
    WordAround(position, &start, &end);
    anchor_ = word_end_;
    caret_ = start;
  } else if (position > word_end_) {
    WordAround(PreviousBoundary(text_, position), &start, &end);
    anchor_ = word_start_;
    caret_ = end;
  } else {
    anchor_ = word_start_;
    caret_ = word_end_;
  }
}

void TextField::HandleMouseUp() { drag_ = Drag::kNone; }

std::vector<DrawOp> TextField::Layout(const WeftUiRect& box, const Look& look, bool focused, bool caret_visible,
                                      const MeasureText& measure) {
  look_ = look;
  const int32_t text_top = box.top + (box.bottom - box.top - look.text_height) / 2;
  const int32_t text_bottom = text_top + look.text_height;
  // The padding never cuts into the text's own line.
  inside_ = Intersect(box, WeftUiRect{box.left + look.padding, std::min(box.top + look.padding, text_top),
                                      box.right - look.padding, std::max(box.bottom - look.padding, text_bottom)});
  const int32_t width = inside_.right - inside_.left;
  const int32_t caret_width = std::max(look.caret_width, 0);

  const std::string display = Display();
  const int32_t caret_x = DisplayWidth(display, DisplayOffset(caret_), measure);
  const int32_t total = DisplayWidth(display, display.size(), measure);

  // Keep the caret in view with a quarter of the box of text beyond it, but never scroll past the text's end
  // (so deleting at the end brings text back in from the left).
  if (caret_x < scroll_) {
    scroll_ = caret_x - width / 4;
  } else if (caret_x + caret_width > scroll_ + width) {
    scroll_ = caret_x + caret_width - width + width / 4;
  }
  scroll_ = std::max(0, std::min(scroll_, total + caret_width - width));

  std::vector<DrawOp> ops;
  const int32_t origin = inside_.left - scroll_;
  const auto text = [&](WeftUiColor color, const WeftUiRect& clip) {
    if (display.empty() || IsEmpty(clip)) return;
    DrawOp op;
    op.kind = DrawOp::Kind::kText;
    op.x = origin;
    op.y = text_top;
    op.text = display;
    op.face = look.face;
    op.text_height = look.text_height;
    op.color = color;
    op.clipped = true;
    op.clip = clip;
    ops.push_back(std::move(op));
  };
  const auto fill = [&](WeftUiColor color, const WeftUiRect& rect) {
    if (IsEmpty(rect)) return;
    DrawOp op;
    op.kind = DrawOp::Kind::kFill;
    op.rect = rect;
    op.color = color;
    ops.push_back(std::move(op));
  };

  if (focused && HasSelection()) {
    // The whole text is drawn three times, each clipped to its part, so that every glyph sits exactly where
    // the unselected text puts it.
    const int32_t left = origin + DisplayWidth(display, DisplayOffset(SelectionStart()), measure);
    const int32_t right = origin + DisplayWidth(display, DisplayOffset(SelectionEnd()), measure);
    const WeftUiRect selected = Intersect(inside_, WeftUiRect{left, inside_.top, right, inside_.bottom});
    fill(look.selection_fill, Intersect(selected, WeftUiRect{left, text_top, right, text_bottom}));
    text(look.text, Intersect(inside_, WeftUiRect{inside_.left, inside_.top, left, inside_.bottom}));
    text(look.selection_text, selected);
    text(look.text, Intersect(inside_, WeftUiRect{right, inside_.top, inside_.right, inside_.bottom}));
  } else {
    text(look.text, inside_);
  }
  if (focused && caret_visible) {
    const int32_t x = origin + caret_x;
    fill(look.caret, Intersect(inside_, WeftUiRect{x, text_top, x + caret_width, text_bottom}));
  }
  return ops;
}

}  // namespace quillmere_ui
