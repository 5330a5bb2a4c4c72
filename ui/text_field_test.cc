/*
 * Drives the text field through its public input calls and checks the text, caret, anchor and
 * drawing steps that come out. Field states are written as strings, with '|' for the caret and '^'
 * for the anchor; one helper builds a field from such a string and another writes a field back as
 * one, so a case reads as before, inputs, after. A clipboard held in memory and a measure of 10
 * pixels per code point stand in for the system, which makes every expected position plain
 * arithmetic. Mouse cases call Layout first, because clicks are hit-tested against the box and
 * scroll it remembers.
 */
#include "ui/text_field.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quillmere_ui {
namespace {

// Windows virtual-key codes.
constexpr uint32_t kBack = 0x08, kTab = 0x09, kEnter = 0x0D, kEscape = 0x1B, kPageDown = 0x22, kEnd = 0x23,
                   kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kInsert = 0x2D,
                   kDelete = 0x2E, kF5 = 0x74;
constexpr uint32_t kShift = kWeftUiModifierShift, kCtrl = kWeftUiModifierControl, kAlt = kWeftUiModifierAlt;

// A clipboard in memory. An empty `content` plays both a clipboard without text and one that
// cannot be read, since GetText has one answer for the two.
class FakeClipboard : public Clipboard {
 public:
  bool SetText(const std::string& text) override {
    // Counted before the failure check, so `writes` is the number of attempts: zero proves that
    // the field did not even try, which `content` alone could not show.
    ++writes;
    if (fail_writes) return false;
    content = text;
    return true;
  }
  std::optional<std::string> GetText() override { return content; }

  std::optional<std::string> content;
  bool fail_writes = false;
  int writes = 0;
};

// Every code point is 10 pixels wide.
int32_t Width(const std::string& text, WeftUiTextFace, int32_t) {
  int32_t code_points = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per code point
  // in valid text: "a\xC3\xA9" has three bytes, A9 is skipped, and the width is 20.
  for (char c : text) code_points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return code_points * 10;
}
const MeasureText kMeasure = Width;

// A field's state as its text with '|' at the caret and '^' at the anchor (left out when they are equal).
std::string State(const TextField& field) {
  std::string state = field.text();
  const size_t caret = field.caret();
  const size_t anchor = field.anchor();
  // The mark at the higher offset goes in first, because an insertion shifts every offset after
  // it. With "abc", caret 1 and anchor 3, '^' goes in at 3 and then '|' at 1, giving "a|bc^"; the
  // other order would put '^' one byte too early.
  if (anchor > caret) state.insert(anchor, "^");
  state.insert(caret, "|");
  if (anchor < caret) state.insert(anchor, "^");
  return state;
}

// A field in `state` (as State writes it), reached through SetText and arrow keys.
TextField Make(const std::string& state, TextField::Options options = {}) {
  TextField field(options);
  // `state` must hold one '|': without it the caret target would be npos and the loops below would
  // not end. The text itself cannot contain '|' or '^', since both are stripped.
  const size_t caret = state.find('|');
  const size_t anchor_mark = state.find('^');
  std::string text = state;
  text.erase(std::remove(text.begin(), text.end(), '|'), text.end());
  text.erase(std::remove(text.begin(), text.end(), '^'), text.end());
  field.SetText(text);
  // Each mark takes a byte in `state`, so the offset of whichever comes second is one too high.
  // "a^b|c" has marks at 1 and 3, giving anchor 1 and caret 2; "a|bc^" has them at 1 and 4, giving
  // caret 1 and anchor 3. Without '^' the anchor equals the caret and the Shift loops do nothing.
  const size_t anchor = anchor_mark == std::string::npos ? caret : anchor_mark < caret ? anchor_mark : anchor_mark - 1;
  const size_t caret_offset = anchor_mark != std::string::npos && anchor_mark < caret ? caret - 1 : caret;
  FakeClipboard unused;
  // SetText leaves the caret at the end, so Home brings both ends of the selection to 0. Plain
  // Right then carries both to the anchor, and Shift with an arrow moves the caret alone from
  // there.
  field.HandleKeyDown(kHome, 0, unused);
  while (field.caret() < anchor) field.HandleKeyDown(kRight, 0, unused);
  while (field.caret() < caret_offset) field.HandleKeyDown(kRight, kShift, unused);
  while (field.caret() > caret_offset) field.HandleKeyDown(kLeft, kShift, unused);
  // Guards the helper itself: a mark placed inside a multi-byte character would be stepped over by
  // the arrow keys, and the mismatch shows here rather than as a puzzling failure later in the
  // case.
  EXPECT_EQ(State(field), state);
  return field;
}

// One input: a key press, or a typed character when `key` is 0.
struct Input {
  uint32_t key = 0;
  uint32_t modifiers = 0;
  uint32_t character = 0;
};
Input K(uint32_t key, uint32_t modifiers = 0) { return Input{key, modifiers, 0}; }
Input C(uint32_t character) { return Input{0, 0, character}; }

TextField::Outcome Apply(TextField& field, const Input& input, Clipboard& clipboard) {
  return input.key != 0 ? field.HandleKeyDown(input.key, input.modifiers, clipboard)
                        : field.HandleCharacter(input.character);
}

// `before` and `after` are in State's notation, so the final caret and anchor are checked along
// with the text.
struct EditCase {
  const char* name;
  const char* before;
  std::vector<Input> inputs;
  const char* after;
  bool changed;  // of the last input
};

TEST(TextFieldTest, KeysMoveSelectAndEditByCodePointAndWord) {
  // By word, a punctuation run is a stop of its own: Ctrl+Right in "foo bar, baz" goes from 0 to
  // 4, 7 and 9. In the last undo case, 'b' gives "ab|", Left "a|b" and 'x' "ax|b"; the move ended
  // the typing run, so undo takes back the 'x' and leaves the 'b'.
  const std::vector<EditCase> cases = {
      {"left steps over whole code points", "a\xC3\xA9\xF0\x9F\x98\x80|", {K(kLeft)}, "a\xC3\xA9|\xF0\x9F\x98\x80",
       false},
      {"left and right stop at the ends", "|ab", {K(kLeft), K(kRight), K(kRight), K(kRight)}, "ab|", false},
      {"shift extends from the anchor", "abc|", {K(kLeft, kShift), K(kLeft, kShift)}, "a|bc^", false},
      {"shift back over the anchor", "a^b|c", {K(kLeft, kShift), K(kLeft, kShift)}, "|a^bc", false},
      {"left collapses a selection to its start", "a^bc|", {K(kLeft)}, "a|bc", false},
      {"right collapses a selection to its end", "a|bc^", {K(kRight)}, "abc|", false},
      {"home and end", "ab|cd", {K(kHome), K(kEnd)}, "abcd|", false},
      {"shift home and end keep the anchor", "ab|cd", {K(kHome, kShift), K(kEnd, kShift)}, "ab^cd|", false},
      {"ctrl right to each word's start", "|foo bar, baz",
       {K(kRight, kCtrl), K(kRight, kCtrl), K(kRight, kCtrl)}, "foo bar, |baz", false},
      {"ctrl right from inside spaces", "foo | bar", {K(kRight, kCtrl)}, "foo  |bar", false},
      {"ctrl left to each word's start", "foo bar, baz|",
       {K(kLeft, kCtrl), K(kLeft, kCtrl), K(kLeft, kCtrl)}, "foo |bar, baz", false},
      {"ctrl left treats other letters as a word", "x \xC3\xA9t\xC3\xA9|", {K(kLeft, kCtrl)}, "x |\xC3\xA9t\xC3\xA9",
       false},
      {"ctrl shift selects by word", "foo bar|", {K(kLeft, kCtrl | kShift)}, "foo |bar^", false},
      {"backspace before the caret", "a\xF0\x9F\x98\x80|b", {K(kBack)}, "a|b", true},
      {"backspace at the start", "|ab", {K(kBack)}, "|ab", false},
      {"backspace takes the selection only", "a^bc|d", {K(kBack)}, "a|d", true},
      {"delete after the caret", "a|\xC3\xA9z", {K(kDelete)}, "a|z", true},
      {"delete at the end", "ab|", {K(kDelete)}, "ab|", false},
      {"delete takes the selection only", "a|bc^d", {K(kDelete)}, "a|d", true},
      {"ctrl backspace takes the word before", "foo bar  |", {K(kBack, kCtrl)}, "foo |", true},
      {"ctrl delete takes the word and its spaces", "|foo  bar", {K(kDelete, kCtrl)}, "|bar", true},
      {"ctrl a selects all", "ab|c", {K('A', kCtrl)}, "^abc|", false},
      {"select all then typing replaces", "abc|", {K('A', kCtrl), C('x')}, "x|", true},
      {"typing replaces the selection", "a|bc^d", {C(0x20AC)}, "a\xE2\x82\xAC|d", true},
      {"typing goes in at the caret", "a|c", {C('b')}, "ab|c", true},
      {"undo takes back a run of typing", "a|", {C('b'), C('c'), K('Z', kCtrl)}, "a|", true},
      {"a second undo redoes", "a|", {C('b'), K(kBack), K('Z', kCtrl), K('Z', kCtrl)}, "a|", true},
      {"undo after a move keeps typing apart", "a|", {C('b'), K(kLeft), C('x'), K('Z', kCtrl)}, "a|b", true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextField field = Make(c.before);
    FakeClipboard clipboard;
    TextField::Outcome outcome;
    for (const Input& input : c.inputs) {
      outcome = Apply(field, input, clipboard);
      // Checked for every input, including those with nothing to do, such as Backspace at the
      // start: the key still belongs to the field, and the caller must not use it for something
      // else.
      EXPECT_TRUE(outcome.handled);
    }
    EXPECT_EQ(State(field), c.after);
    EXPECT_EQ(outcome.changed, c.changed);
    EXPECT_FALSE(clipboard.content.has_value());
  }
}

TEST(TextFieldTest, KeysAndCharactersItDoesNotTakeAreLeftToTheCaller) {
  // A letter key without Ctrl is left alone because its text arrives separately as a character.
  // Ctrl+Alt is how Windows reports AltGr, which types characters on many layouts, so it must not
  // act as Ctrl+V.
  const std::vector<Input> inputs = {
      K(kTab),          K(kTab, kShift), K(kEnter),    K(kEscape),        K(kUp),     K(kDown),
      K(kPageDown),     K(kF5),          K(kLeft, kAlt), K('V', kCtrl | kAlt), K('A'),  K(kInsert),
      K('Q', kCtrl),    C(0x08),         C('\t'),      C('\r'),           C(0x7F),    C(0x9B),
      C(0xD800),        C(0xDFFF),       C(0x110000),  C(0x01) /* Ctrl+A's character */};
  for (const Input& input : inputs) {
    SCOPED_TRACE(testing::Message() << "key " << input.key << " modifiers " << input.modifiers << " character "
                                    << input.character);
    // The selection and the filled clipboard make a wrongly accepted input visible: a character
    // would replace "b", and a paste would bring in "pasted".
    TextField field = Make("a^b|c");
    FakeClipboard clipboard;
    clipboard.content = "pasted";
    const TextField::Outcome outcome = Apply(field, input, clipboard);
    EXPECT_FALSE(outcome.handled);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(State(field), "a^b|c");
  }
  // The last valid code point is a character.
  TextField field;
  EXPECT_TRUE(field.HandleCharacter(0x10FFFF).changed);
  EXPECT_EQ(field.text(), "\xF4\x8F\xBF\xBF");
}

TEST(TextFieldTest, PasteAndSetTextKeepOneLineOfValidUtf8) {
  // CR LF is one break and becomes one space, so two of them become two. Other controls are
  // dropped, but not the printable "[0m" after an escape. Broken UTF-8 becomes U+FFFD (EF BF BD):
  // one for a sequence cut short, as with E2 82, but one per byte where the second byte cannot
  // follow the first, as with E0 80 AF. Some literals are split because a hex escape would swallow
  // a following 'b' or 'a' as another digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\nb", "a b"},
      {"a\rb\nc", "a b c"},
      {"a\r\n\r\nb\n", "a  b "},
      {"key\tvalue", "key value"},
      {std::string("a\x01\x1B[0m\x7F", 7) + std::string(1, '\0') + "b", "a[0mb"},
      {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9", "a b c "},  // NEL and the Unicode line/paragraph breaks
      {"a\xC2\x80\xC2\x9F" "b", "ab"},                          // C1 controls
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"a\xE2\x82", "a\xEF\xBF\xBD"},                                        // cut short at the end
      {"\xE2\x82" "a", "\xEF\xBF\xBD" "a"},                                  // cut short before an ASCII byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                              // overlong
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong in three bytes
      {"\xF0\x8F\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong in four
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},              // an encoded surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\x80x", "\xEF\xBF\xBD" "x"},                                         // a lone continuation byte
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(input));
    TextField set;
    set.SetText(input);
    EXPECT_EQ(set.text(), expected);
    EXPECT_EQ(set.caret(), expected.size());
    EXPECT_FALSE(set.HasSelection());

    // Pasting between two characters shows that the text on both sides survives and that the caret
    // lands after the pasted bytes, not at the end of the text.
    TextField pasted = Make("<|>");
    FakeClipboard clipboard;
    clipboard.content = input;
    // Input that sanitises to nothing would leave the text as it was, so a change is demanded just
    // for cases that expect some text.
    EXPECT_TRUE(pasted.HandleKeyDown('V', kCtrl, clipboard).changed || expected.empty());
    EXPECT_EQ(pasted.text(), "<" + expected + ">");
    EXPECT_EQ(pasted.caret(), 1 + expected.size());
  }
  // Typed, a line or paragraph separator is a break too: it goes in as a space, so the field stays one line.
  for (const uint32_t separator : {0x2028u, 0x2029u}) {
    TextField typed = Make("a|b");
    EXPECT_TRUE(typed.HandleCharacter(separator).changed);
    EXPECT_EQ(State(typed), "a |b");
  }
}

TEST(TextFieldTest, ClipboardKeysCopyCutAndPaste) {
  FakeClipboard clipboard;
  TextField field = Make("a^b\xC3\xA9|c");
  for (const Input& copy : {K('C', kCtrl), K(kInsert, kCtrl)}) {
    // Cleared for each key, so that the text found afterwards was written by this key and not by
    // the one before it.
    clipboard.content.reset();
    const TextField::Outcome outcome = Apply(field, copy, clipboard);
    EXPECT_TRUE(outcome.handled);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(clipboard.content, "b\xC3\xA9");
    EXPECT_EQ(State(field), "a^b\xC3\xA9|c");
  }
  for (const Input& cut : {K('X', kCtrl), K(kDelete, kShift)}) {
    // Cutting alters the text, so each key gets a fresh field; the copy loop above can share one
    // because copying must leave the state as it is.
    TextField cutting = Make("a^bc|d");
    clipboard.content.reset();
    EXPECT_TRUE(Apply(cutting, cut, clipboard).changed);
    EXPECT_EQ(clipboard.content, "bc");
    EXPECT_EQ(State(cutting), "a|d");
  }
  for (const Input& paste : {K('V', kCtrl), K(kInsert, kShift), K('V', kCtrl | kShift)}) {
    TextField pasting = Make("a^bc|d");
    clipboard.content = "XY";
    EXPECT_TRUE(Apply(pasting, paste, clipboard).changed);
    EXPECT_EQ(State(pasting), "aXY|d");
  }
  // Copy and cut without a selection leave the clipboard alone.
  clipboard.content = "kept";
  // Earlier keys have written to this clipboard, so the count starts again from zero here.
  clipboard.writes = 0;
  TextField empty = Make("ab|");
  for (const Input& key : {K('C', kCtrl), K('X', kCtrl), K(kDelete, kShift)}) {
    EXPECT_TRUE(Apply(empty, key, clipboard).handled);
  }
  EXPECT_EQ(clipboard.writes, 0);
  EXPECT_EQ(State(empty), "ab|");
}

TEST(TextFieldTest, ClipboardFailuresLoseNothing) {
  FakeClipboard clipboard;
  clipboard.fail_writes = true;
  TextField field = Make("a^bc|");
  // One field serves all three keys: each must leave the text and selection intact, so the next
  // one starts from the same state.
  for (const Input& key : {K('C', kCtrl), K('X', kCtrl), K(kDelete, kShift)}) {
    const TextField::Outcome outcome = Apply(field, key, clipboard);
    EXPECT_TRUE(outcome.clipboard_failed);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(State(field), "a^bc|");  // a cut that could not copy keeps its text
  }
  // Reading does not depend on `fail_writes`; the paste fails because there is no text. The
  // selection has to survive that, not be replaced by nothing.
  clipboard.content.reset();  // no text on the clipboard, or it could not be opened
  const TextField::Outcome paste = field.HandleKeyDown('V', kCtrl, clipboard);
  EXPECT_TRUE(paste.clipboard_failed);
  EXPECT_FALSE(paste.changed);
  EXPECT_EQ(State(field), "a^bc|");
}

TEST(TextFieldTest, MaskedFieldNeverGivesItsTextAwayButTakesPastes) {
  const TextField::Options masked{true, 0};
  FakeClipboard clipboard;
  clipboard.content = "before";
  for (const Input& key : {K('C', kCtrl), K(kInsert, kCtrl), K('X', kCtrl), K(kDelete, kShift)}) {
    TextField field = Make("s3^cr|et", masked);
    const TextField::Outcome outcome = Apply(field, key, clipboard);
    EXPECT_TRUE(outcome.handled);
    EXPECT_TRUE(outcome.refused_masked_copy);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(State(field), "s3^cr|et");
  }
  // Content and count together show that the refusal comes before the clipboard is touched: it is
  // neither overwritten nor emptied.
  EXPECT_EQ(clipboard.content, "before");
  EXPECT_EQ(clipboard.writes, 0);

  TextField field = Make("s3^cr|et", masked);
  // The newline becomes a space, which puts a word break inside the secret for the movements that
  // follow.
  clipboard.content = "k\xC3\xA9y\n";
  EXPECT_TRUE(field.HandleKeyDown('V', kCtrl, clipboard).changed);
  EXPECT_EQ(State(field), "s3k\xC3\xA9y |et");
  // Words would tell where the secret's spaces are: by word means to the ends.
  EXPECT_TRUE(field.HandleKeyDown(kLeft, kCtrl, clipboard).handled);
  EXPECT_EQ(field.caret(), 0u);
  // From 0, a plain field would stop after the space, at byte 7 of "s3k\xC3\xA9y et"; the masked
  // one goes on to byte 9. In the same way Ctrl+Backspace below clears everything, where a plain
  // field would lose just "et".
  field.HandleKeyDown(kRight, kCtrl, clipboard);
  EXPECT_EQ(field.caret(), field.text().size());
  field.HandleKeyDown(kBack, kCtrl, clipboard);
  EXPECT_EQ(field.text(), "");
}

TEST(TextFieldTest, LimitCutsInputAtWholeCodePoints) {
  const TextField::Options limited{false, 4};
  FakeClipboard clipboard;

  // Three code points but four bytes: the 'x' still fits under a limit of 4, which it would not if
  // bytes were counted.
  TextField typed = Make("ab\xC3\xA9|", limited);
  EXPECT_TRUE(typed.HandleCharacter('x').changed);
  const TextField::Outcome refused = typed.HandleCharacter('y');
  EXPECT_TRUE(refused.handled);
  EXPECT_FALSE(refused.changed);
  EXPECT_TRUE(refused.limit_reached);
  EXPECT_EQ(State(typed), "ab\xC3\xA9x|");
  // At the limit, typing over a selection still works.
  typed.HandleKeyDown(kLeft, kShift, clipboard);
  const TextField::Outcome replaced = typed.HandleCharacter('z');
  EXPECT_TRUE(replaced.changed);
  EXPECT_FALSE(replaced.limit_reached);
  EXPECT_EQ(State(typed), "ab\xC3\xA9z|");

  // Two code points leave room for two of the three pasted, so the outcome reports both a change
  // and a cut.
  TextField pasted = Make("a|b", limited);
  clipboard.content = "\xC3\xA9\xC3\xA9\xC3\xA9";
  const TextField::Outcome cut = pasted.HandleKeyDown('V', kCtrl, clipboard);
  EXPECT_TRUE(cut.changed);
  EXPECT_TRUE(cut.limit_reached);
  EXPECT_EQ(State(pasted), "a\xC3\xA9\xC3\xA9|b");
  // The same three characters are still on the clipboard, but the field is full and has no
  // selection to give up, so the paste changes nothing and reports the limit.
  TextField full = Make("abc|d", limited);
  const TextField::Outcome none = full.HandleKeyDown('V', kCtrl, clipboard);
  EXPECT_FALSE(none.changed);
  EXPECT_TRUE(none.limit_reached);
  EXPECT_EQ(State(full), "abc|d");

  TextField set(limited);
  set.SetText("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
  EXPECT_EQ(set.text(), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
}

// A box 100 pixels wide with 10 pixels of padding: 80 pixels, 8 code points, of room for text.
constexpr WeftUiRect kBox = {100, 50, 200, 90};
// 180 pixels of room for text, enough to show the 11 code points of the mouse test (110 pixels)
// without scrolling.
constexpr WeftUiRect kWideBox = {100, 50, 300, 90};
// The four colours differ so that OpsOfColor can tell drawing steps apart by colour alone. Text
// height 20 and padding 10 exactly fill the 40-pixel height of the boxes, which puts the text line
// at 60 to 80.
const TextField::Look kLook = {kWeftUiTextRegular, 20, 10, 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 2};

// Keeps the drawing order, which the layout test relies on to tell the plain text left of the
// selection from that on its right.
std::vector<DrawOp> OpsOfColor(const std::vector<DrawOp>& ops, WeftUiColor color) {
  std::vector<DrawOp> found;
  for (const DrawOp& op : ops) {
    if (op.color == color) found.push_back(op);
  }
  return found;
}

// The caret's fill, which must lie whole inside the box's padding.
WeftUiRect CaretOf(const std::vector<DrawOp>& ops) {
  const std::vector<DrawOp> carets = OpsOfColor(ops, kLook.caret);
  EXPECT_EQ(carets.size(), 1u);
  // The function returns a value, so it cannot use ASSERT; this return keeps a missing caret from
  // indexing an empty vector.
  if (carets.empty()) return {};
  const WeftUiRect caret = carets[0].rect;
  EXPECT_GE(caret.left, 110);
  EXPECT_LE(caret.right, 190);
  EXPECT_EQ(caret.right - caret.left, kLook.caret_width);
  EXPECT_EQ(caret.top, 60);
  EXPECT_EQ(caret.bottom, 80);
  return caret;
}

TEST(TextFieldTest, LayoutDrawsTextSelectionAndCaretInsideThePadding) {
  TextField field = Make("ab^cd|e");
  std::vector<DrawOp> ops = field.Layout(kBox, kLook, true, true, kMeasure);
  // One selection fill, three text steps (before, inside and after the selection) and the caret.
  ASSERT_EQ(ops.size(), 5u);
  // The selection covers code points 2 to 4, so it runs from 110 + 20 to 110 + 40.
  const WeftUiRect fill = OpsOfColor(ops, kLook.selection_fill).at(0).rect;
  EXPECT_EQ(fill.left, 130);
  EXPECT_EQ(fill.right, 150);
  EXPECT_EQ(fill.top, 60);
  EXPECT_EQ(fill.bottom, 80);
  // The whole text at one place, clipped into its unselected and selected parts.
  for (const DrawOp& op : ops) {
    if (op.kind != DrawOp::Kind::kText) continue;
    EXPECT_EQ(op.text, "abcde");
    EXPECT_EQ(op.x, 110);
    EXPECT_EQ(op.y, 60);
    EXPECT_TRUE(op.clipped);
  }
  // The right part is clipped at the padding's edge, 190, and not where the text ends, 160. All
  // parts are drawn from the same x, so selecting text does not shift its glyphs.
  const std::vector<DrawOp> plain = OpsOfColor(ops, kLook.text);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].clip.left, 110);
  EXPECT_EQ(plain[0].clip.right, 130);
  EXPECT_EQ(plain[1].clip.left, 150);
  EXPECT_EQ(plain[1].clip.right, 190);
  EXPECT_EQ(OpsOfColor(ops, kLook.selection_text).at(0).clip.left, 130);
  EXPECT_EQ(OpsOfColor(ops, kLook.selection_text).at(0).clip.right, 150);
  EXPECT_EQ(CaretOf(ops).left, 150);

  // Blinked off: no caret. Unfocused: neither caret nor selection.
  EXPECT_TRUE(OpsOfColor(field.Layout(kBox, kLook, true, false, kMeasure), kLook.caret).empty());
  ops = field.Layout(kBox, kLook, false, true, kMeasure);
  // The field still has its selection, but without focus the text is one step in the plain colour,
  // clipped to the full width.
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].color, kLook.text);
  EXPECT_EQ(ops[0].clip.left, 110);
  EXPECT_EQ(ops[0].clip.right, 190);

  // Four code points in five bytes: the caret belongs at 110 + 40, after the fourth '*'. Measuring
  // by the byte offset would put it at 160.
  TextField masked = Make("p\xC3\xA9 w|", TextField::Options{true, 0});
  ops = masked.Layout(kBox, kLook, true, true, kMeasure);
  ASSERT_EQ(OpsOfColor(ops, kLook.text).size(), 1u);
  EXPECT_EQ(OpsOfColor(ops, kLook.text)[0].text, "****");
  EXPECT_EQ(CaretOf(ops).left, 150);

  EXPECT_TRUE(TextField().Layout(kBox, kLook, false, false, kMeasure).empty());

  // A box barely taller than the text: the padding gives way rather than cut the text's line.
  ops = field.Layout(WeftUiRect{100, 50, 200, 74}, kLook, true, true, kMeasure);
  for (const DrawOp& op : ops) {
    const WeftUiRect& rect = op.kind == DrawOp::Kind::kText ? op.clip : op.rect;
    if (op.kind == DrawOp::Kind::kText) {
      EXPECT_EQ(op.y, 52);
    }
    EXPECT_EQ(rect.top, 52);
    EXPECT_EQ(rect.bottom, 72);
  }
}

TEST(TextFieldTest, ScrollingKeepsTheCaretAndTheTextAroundItInView) {
  TextField field;
  FakeClipboard clipboard;
  // The text's left edge on screen: 110 less the pixels scrolled out. It needs some unselected
  // text, since it looks for the plain text colour.
  const auto text_x = [&](const std::vector<DrawOp>& ops) { return OpsOfColor(ops, kLook.text).at(0).x; };
  for (char c : std::string("abcdefghijklmnopqrst")) {
    field.HandleCharacter(static_cast<uint8_t>(c));
    // Laid out after each character, as a host would, so CaretOf checks that the caret is inside
    // the padding at each step of the growing scroll.
    CaretOf(field.Layout(kBox, kLook, true, true, kMeasure));
  }
  // Twenty code points (200 px): the end is in view, the caret at the right edge.
  std::vector<DrawOp> ops = field.Layout(kBox, kLook, true, true, kMeasure);
  EXPECT_EQ(text_x(ops), 110 - (200 + 2 - 80));
  EXPECT_EQ(CaretOf(ops).right, 190);
  // Selected, the text that scrolled out stays clipped away, its selection too.
  field.HandleKeyDown('A', kCtrl, clipboard);
  ops = field.Layout(kBox, kLook, true, true, kMeasure);
  EXPECT_EQ(OpsOfColor(ops, kLook.selection_fill).size(), 1u);
  for (const DrawOp& op : ops) {
    const WeftUiRect& rect = op.kind == DrawOp::Kind::kText ? op.clip : op.rect;
    EXPECT_GE(rect.left, 110);
    EXPECT_LE(rect.right, 190);
  }

  field.HandleKeyDown(kHome, 0, clipboard);
  ops = field.Layout(kBox, kLook, true, true, kMeasure);
  EXPECT_EQ(text_x(ops), 110);
  EXPECT_EQ(CaretOf(ops).left, 110);
  // Moving right within the box does not scroll; past its edge, it shows some text beyond the caret.
  for (int i = 0; i < 7; ++i) field.HandleKeyDown(kRight, 0, clipboard);
  EXPECT_EQ(text_x(field.Layout(kBox, kLook, true, true, kMeasure)), 110);
  field.HandleKeyDown(kRight, 0, clipboard);
  ops = field.Layout(kBox, kLook, true, true, kMeasure);
  // More than one code point's width must remain to the right of the caret, so the user sees what
  // comes next instead of scrolling at every key.
  EXPECT_LT(CaretOf(ops).right, 190 - 10);
  // Moving left past the start shows text before the caret.
  for (int i = 0; i < 5; ++i) field.HandleKeyDown(kRight, 0, clipboard);
  field.Layout(kBox, kLook, true, true, kMeasure);
  field.HandleKeyDown(kEnd, 0, clipboard);
  field.Layout(kBox, kLook, true, true, kMeasure);
  // Nine steps back from 20 end at code point 11, 110 pixels into the text. At least 122 are
  // scrolled out to show the end, so the caret has left the view on the left and Layout must
  // scroll back.
  for (int i = 0; i < 9; ++i) field.HandleKeyDown(kLeft, 0, clipboard);
  ops = field.Layout(kBox, kLook, true, true, kMeasure);
  EXPECT_GT(CaretOf(ops).left, 110 + 10);

  // Deleting at the end brings text back from the left rather than leaving the box empty.
  field.HandleKeyDown(kEnd, 0, clipboard);
  field.Layout(kBox, kLook, true, true, kMeasure);
  for (int i = 0; i < 15; ++i) field.HandleKeyDown(kBack, 0, clipboard);
  // Five code points and the caret need 52 pixels, which fit in 80, so the scroll has to return to
  // 0 with the caret at 110 + 50.
  ops = field.Layout(kBox, kLook, true, true, kMeasure);
  EXPECT_EQ(text_x(ops), 110);
  EXPECT_EQ(CaretOf(ops).left, 160);
  EXPECT_EQ(field.text(), "abcde");

  // A box too small for anything draws nothing and does not fail.
  EXPECT_TRUE(field.Layout(WeftUiRect{100, 50, 115, 90}, kLook, true, true, kMeasure).empty());
}

TEST(TextFieldTest, MouseHitsTheNearestBoundaryAndDragsSelect) {
  TextField field;
  field.SetText("foo bar.baz");
  field.Layout(kWideBox, kLook, true, true, kMeasure);  // not scrolled: the text starts at x 110
  // Boundaries lie at 110 + 10n, and a click exactly halfway goes to the right one: 114 gives
  // offset 0, 115 gives 1. Positions beyond either end of the text give its first or last offset.
  const std::vector<std::pair<int32_t, const char*>> clicks = {
      {0, "|foo bar.baz"},     {114, "|foo bar.baz"},  {115, "f|oo bar.baz"}, {124, "f|oo bar.baz"},
      {126, "fo|o bar.baz"},   {179, "foo bar|.baz"},  {185, "foo bar.|baz"},  {189, "foo bar.|baz"},
      {600, "foo bar.baz|"},
  };
  for (const auto& [x, state] : clicks) {
    SCOPED_TRACE(x);
    field.HandleMouseDown(x, 1, false, kMeasure);
    field.HandleMouseUp();
    EXPECT_EQ(State(field), state);
  }
  // Presses at offset 1 and drags to 4. Dragging back past the press point then swaps the sides,
  // with the anchor staying at 1.
  field.HandleMouseDown(120, 1, false, kMeasure);
  field.HandleMouseDrag(150, kMeasure);
  EXPECT_TRUE(field.dragging());
  EXPECT_EQ(State(field), "f^oo |bar.baz");
  field.HandleMouseDrag(100, kMeasure);
  EXPECT_EQ(State(field), "|f^oo bar.baz");
  field.HandleMouseUp();
  field.HandleMouseDrag(170, kMeasure);  // released: no longer selects
  EXPECT_FALSE(field.dragging());
  EXPECT_EQ(State(field), "|f^oo bar.baz");
  // The anchor at 1 outlives the release, so a press with Shift extends from it instead of
  // starting a new selection.
  field.HandleMouseDown(180, 1, true, kMeasure);
  EXPECT_EQ(State(field), "f^oo bar|.baz");
  field.HandleMouseUp();

  // A double click (down, up, down with a click count of 2) selects the word with the spaces after it, and
  // its drag goes by words.
  const std::vector<std::pair<int32_t, const char*>> words = {{112, "^foo |bar.baz"},
                                                              {165, "foo ^bar|.baz"},
                                                              {143, "foo^ |bar.baz"},
                                                              {182, "foo bar^.|baz"},
                                                              {600, "foo bar.^baz|"}};
  // Spaces join the word before them ("foo "), but a click on a space, as at 143, selects the run
  // of spaces alone. Punctuation is its own run, and a click past the end takes the last run.
  for (const auto& [x, state] : words) {
    SCOPED_TRACE(x);
    field.HandleMouseDown(x, 1, false, kMeasure);
    field.HandleMouseUp();
    field.HandleMouseDown(x, 2, false, kMeasure);
    field.HandleMouseUp();
    EXPECT_EQ(State(field), state);
  }
  field.HandleMouseDown(165, 2, false, kMeasure);
  // The word first selected, bytes 4 to 7, stays covered in both directions: dragging right keeps
  // the anchor at its start, 4, while dragging left past it moves the anchor to its end, 7.
  field.HandleMouseDrag(195, kMeasure);
  EXPECT_EQ(State(field), "foo ^bar.baz|");
  field.HandleMouseDrag(112, kMeasure);
  EXPECT_EQ(State(field), "|foo bar^.baz");
  field.HandleMouseDrag(166, kMeasure);
  EXPECT_EQ(State(field), "foo ^bar|.baz");
  field.HandleMouseUp();

  // Text deleted during a drag by words: the drag goes on by characters, inside the text that is left.
  FakeClipboard clipboard;
  field.HandleMouseDown(195, 2, false, kMeasure);
  EXPECT_EQ(State(field), "foo bar.^baz|");
  // Leaves 8 bytes of text while the remembered word still spans 8 to 11, past the new end.
  field.HandleKeyDown(kBack, 0, clipboard);
  field.HandleMouseDrag(190, kMeasure);
  EXPECT_EQ(State(field), "foo bar.|");
  // x 165 is offset 6, and the caret stops there, inside "bar"; a drag by words would have gone on
  // to the word's start at 4.
  field.HandleMouseDrag(165, kMeasure);
  EXPECT_EQ(State(field), "foo ba|r.^");
  field.HandleMouseUp();
}

TEST(TextFieldTest, MouseFollowsTheScrollAndTheMask) {
  TextField field(TextField::Options{true, 0});
  field.SetText("p\xC3\xA9ss w\xC3\xB6rd 123456");  // 16 code points, 160 px
  field.Layout(kBox, kLook, true, true, kMeasure);  // scrolled to the end: the text starts at 110 - 82
  // The text starts at 28, so x 111 is 83 pixels in and nearest to the eighth '*'. That count must
  // be turned into a byte offset, which is 10 here because two of the eight characters take two
  // bytes.
  field.HandleMouseDown(110 + 1, 1, false, kMeasure);
  field.HandleMouseUp();
  EXPECT_EQ(field.caret(), std::string("p\xC3\xA9ss w\xC3\xB6r").size());  // the 8th code point's end
  field.HandleMouseDown(120, 2, false, kMeasure);
  EXPECT_EQ(field.anchor(), 0u);
  EXPECT_EQ(field.caret(), field.text().size());
  // Dragging past the left edge reaches text out of view, and the next Layout scrolls it in.
  field.HandleMouseDown(150, 1, false, kMeasure);
  // x 60 is 32 pixels into the text, well inside the 82 scrolled out, so the caret lands on a
  // character that is not on screen until the Layout below.
  field.HandleMouseDrag(60, kMeasure);
  field.HandleMouseUp();
  EXPECT_TRUE(field.HasSelection());
  const size_t caret = field.caret();
  EXPECT_LT(caret, std::string("p\xC3\xA9ss w").size());
  CaretOf(field.Layout(kBox, kLook, true, true, kMeasure));
}

}  // namespace
}  // namespace quillmere_ui
