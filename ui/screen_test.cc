/*
 * Drives Screen the way a host would, but with no engine: the tests feed hand-built input events
 * to HandleInput, check the Action it returns, and read the drawing steps of Layout back as plain
 * text. A fixed-width fake font makes widths exact, so fitting and clipping can be checked by
 * arithmetic. Click tests need a Layout call first, because Screen hit-tests against the
 * rectangles of its last layout.
 */
#include "ui/screen.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quillmere_ui {
namespace {

using testing::Contains;
using testing::Not;

// Every code point is half as wide as the text is high.
int32_t Width(const std::string& text, WeftUiTextFace, int32_t height) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
  // points: "\xC3\xA9" is one. The division comes last and rounds down: 3 code points at height 5
  // give 7.
  int32_t code_points = 0;
  for (char c : text) code_points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return code_points * height / 2;
}
const MeasureText kMeasure = Width;

// Starting from a zeroed event leaves the position, button and character at 0, so a test sets only
// what its key press needs.
WeftUiInputEvent Key(uint32_t key_code, uint32_t modifiers = 0) {
  WeftUiInputEvent event = {};
  event.struct_size = sizeof(event);
  event.kind = kWeftUiEventKeyDown;
  event.key_code = key_code;
  event.modifiers = modifiers;
  return event;
}

// The event carries one whole code point, not UTF-8 bytes; Screen does the encoding when it
// appends to a field.
WeftUiInputEvent Char(uint32_t code_point) {
  WeftUiInputEvent event = {};
  event.struct_size = sizeof(event);
  event.kind = kWeftUiEventCharacter;
  event.character = code_point;
  return event;
}

// Keeps drawing order and drops the fills, whose text is empty and would only blur the matches.
std::vector<std::string> Texts(const std::vector<DrawOp>& ops) {
  std::vector<std::string> texts;
  for (const DrawOp& op : ops) {
    if (op.kind == DrawOp::Kind::kText) texts.push_back(op.text);
  }
  return texts;
}

// Matches the whole text and returns the first hit. The pointer goes into `ops`, so the caller
// must keep that vector alive and unchanged while using it.
const DrawOp* FindText(const std::vector<DrawOp>& ops, const std::string& text) {
  for (const DrawOp& op : ops) {
    if (op.kind == DrawOp::Kind::kText && op.text == text) return &op;
  }
  return nullptr;
}

TEST(ScreenTest, KeyboardFillsTheFocusedFieldAndAsksForTheApp) {
  Screen screen;
  using Action = Screen::Action;
  EXPECT_EQ(screen.focus(), Screen::kNameField);
  // One, two and four UTF-8 bytes, so the field then holds 7 bytes for 3 characters, and the two
  // Backspaces below must remove 4 and then 2 of them.
  for (uint32_t c : {uint32_t{'a'}, uint32_t{0xE9}, uint32_t{0x1F600}}) {
    EXPECT_EQ(screen.HandleInput(Char(c)), Action::kRedraw);
  }
  // Control characters, the ones Tab, Enter and Backspace also send, and lone surrogates are not text.
  for (uint32_t c : {0x08u, 0x09u, 0x0Du, 0x7Fu, 0xD800u, 0x110000u}) {
    EXPECT_EQ(screen.HandleInput(Char(c)), Action::kNone);
  }
  EXPECT_EQ(screen.field_text(Screen::kNameField), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(screen.HandleInput(Key(0x08)), Action::kRedraw);  // Backspace takes the whole code point
  EXPECT_EQ(screen.HandleInput(Key(0x08)), Action::kRedraw);
  EXPECT_EQ(screen.field_text(Screen::kNameField), "a");

  EXPECT_EQ(screen.HandleInput(Key(0x09)), Action::kRedraw);  // Tab
  EXPECT_EQ(screen.focus(), Screen::kAppIdField);
  screen.HandleInput(Char('x'));
  EXPECT_EQ(screen.field_text(Screen::kAppIdField), "x");
  // From the app ID field (1) the first Shift+Tab goes to the name field (0), the second wraps to
  // the button (4).
  screen.HandleInput(Key(0x09, kWeftUiModifierShift));
  screen.HandleInput(Key(0x09, kWeftUiModifierShift));
  EXPECT_EQ(screen.focus(), Screen::kFormFieldCount);  // Shift+Tab from the name field wraps to the button
  // The button has the focus and holds no text, so a typed character changes nothing and needs no
  // redraw.
  EXPECT_EQ(screen.HandleInput(Char('y')), Action::kNone);
  EXPECT_EQ(screen.HandleInput(Key(0x0D)), Action::kCreateApp);
  EXPECT_EQ(screen.HandleInput(Key(0x74)), Action::kRefresh);
  EXPECT_EQ(screen.HandleInput(Key(0x1B)), Action::kRedraw);  // Escape: no focus, so Enter does nothing
  EXPECT_EQ(screen.HandleInput(Key(0x0D)), Action::kNone);
  EXPECT_EQ(screen.HandleInput(Char('z')), Action::kNone);

  // A field takes at most kMaxFieldBytes.
  screen.HandleInput(Key(0x09));
  // Tab from no focus lands on the name field, which still holds "a". Of the 266 one-byte
  // characters typed here 255 fit, and the rest are dropped without moving the focus.
  for (size_t i = 0; i < Screen::kMaxFieldBytes + 10; ++i) screen.HandleInput(Char('k'));
  EXPECT_EQ(screen.field_text(Screen::kNameField).size(), Screen::kMaxFieldBytes);
}

TEST(ScreenTest, ClicksPickFieldsAndTheButtonWhereTheyWereDrawn) {
  Screen screen;
  WeftUiInputEvent click = {};
  click.struct_size = sizeof(click);
  click.kind = kWeftUiEventMouseDown;
  // The answer is a redraw although nothing is hit, because the click takes the focus away from
  // the name field.
  EXPECT_EQ(screen.HandleInput(click), Screen::Action::kRedraw);  // before any layout: nothing is hit
  EXPECT_EQ(screen.focus(), -1);

  screen.set_field_text(Screen::kProjectIdField, "proj-text");
  // Kept in a named vector because `project` and `button` point into it. This call also records
  // the rectangles that the clicks below are tested against.
  const std::vector<DrawOp> ops = screen.Layout(1000, 640, 96, kMeasure);
  const DrawOp* project = FindText(ops, "proj-text");
  const DrawOp* button = FindText(ops, "Create app");
  ASSERT_NE(project, nullptr);
  ASSERT_NE(button, nullptr);
  // Two pixels in from the text's corner is still inside the target drawn around it, so the test
  // needs no knowledge of the layout's own measures.
  click.x = project->x + 2;
  click.y = project->y + 2;
  EXPECT_EQ(screen.HandleInput(click), Screen::Action::kRedraw);
  EXPECT_EQ(screen.focus(), Screen::kProjectIdField);
  // The field already has the focus, so the same click again has nothing to redraw.
  EXPECT_EQ(screen.HandleInput(click), Screen::Action::kNone);
  click.button = 1;  // a right click on the button does nothing
  click.x = button->x + 2;
  click.y = button->y + 2;
  EXPECT_EQ(screen.HandleInput(click), Screen::Action::kNone);
  click.button = 0;
  EXPECT_EQ(screen.HandleInput(click), Screen::Action::kCreateApp);
}

TEST(ScreenTest, LayoutShowsAppsAndMasksTheKeyFieldAndKeepsTextInsideItsSpace) {
  Screen screen;
  // Before the first SetApps the screen says it is still waiting; an empty list that has arrived
  // gets a different text. The two states must not be merged.
  EXPECT_THAT(Texts(screen.Layout(1000, 640, 96, kMeasure)), Contains("Asking the core for its apps..."));
  screen.SetApps({});
  EXPECT_THAT(Texts(screen.Layout(1000, 640, 96, kMeasure)), Contains("No apps yet. Create one below."));

  const std::string long_name(300, 'n');
  screen.SetApps({AppRow{"first", "1:1:desktop:a", "proj", "AIza********"}, AppRow{long_name, "", "", ""}});
  // Same name as the first row, so it replaces that row: the count below stays at 2 and the old
  // app ID is gone.
  screen.AddOrUpdateApp(AppRow{"first", "1:1:desktop:b", "proj", "AIza********"});
  screen.set_field_text(Screen::kApiKeyField, "AIzaTypedSecret");
  for (int i = 0; i < 3; ++i) screen.AddStatus("line " + std::to_string(i), i == 2);
  // 144 dpi is one and a half times 96 while the frame stays 1000 pixels wide, so scaled text has
  // less room and has to be cut sooner.
  for (uint32_t dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    const int32_t width = 1000;
    const std::vector<DrawOp> ops = screen.Layout(width, 700, dpi, kMeasure);
    const std::vector<std::string> texts = Texts(ops);
    EXPECT_THAT(texts, Contains("Apps (2)"));
    EXPECT_THAT(texts, Contains("1:1:desktop:b"));
    EXPECT_THAT(texts, Not(Contains("1:1:desktop:a")));
    EXPECT_THAT(texts, Contains("AIza********"));
    EXPECT_THAT(texts, Contains("-"));  // the long name's empty fields
    EXPECT_THAT(texts, Not(Contains("line 0")));  // the status bar keeps the latest two
    EXPECT_THAT(texts, Contains("line 2"));
    // A substring match, so a key that is only partly masked fails too.
    EXPECT_THAT(texts, Not(Contains(testing::HasSubstr("Typed"))));
    bool long_name_cut = false;
    for (const DrawOp& op : ops) {
      if (op.kind != DrawOp::Kind::kText) continue;
      EXPECT_LE(op.x + Width(op.text, op.face, op.text_height), width) << op.text;
      // rfind with position 0 can only match at the start, which makes it a starts-with test.
      if (op.text.rfind("nnn", 0) == 0) {
        long_name_cut = true;
        EXPECT_THAT(op.text, testing::EndsWith("..."));
        EXPECT_LT(op.text.size(), 150u);  // within its column
      }
    }
    // Without this flag the checks on the long name would pass unnoticed if its row were not drawn
    // at all.
    EXPECT_TRUE(long_name_cut);
  }
}

TEST(ScreenTest, RowsThatDoNotFitAreCountedAndSmallFramesAreSafe) {
  Screen screen;
  std::vector<AppRow> apps;
  for (int i = 0; i < 50; ++i) apps.push_back(AppRow{"app" + std::to_string(i), "id", "p", "k*"});
  screen.SetApps(apps);
  const std::vector<std::string> texts = Texts(screen.Layout(1000, 640, 96, kMeasure));
  int rows = 0;
  // Counts the drawn names "app0", "app1" and so on; the heading "Apps (50)" has a capital letter
  // and does not match. With 7 rows drawn, the line checked below would have to read "... and 43
  // more".
  for (const std::string& text : texts) rows += text.rfind("app", 0) == 0;
  EXPECT_GT(rows, 0);
  EXPECT_THAT(texts, Contains("... and " + std::to_string(50 - rows) + " more"));

  // Empty, one pixel, narrow and tall, wide and flat: sizes where subtracting margins or columns
  // can go below zero.
  for (const auto& [width, height] : {std::pair{0, 0}, {1, 1}, {40, 900}, {2000, 30}}) {
    for (const DrawOp& op : screen.Layout(width, height, 96, kMeasure)) {
      if (op.kind == DrawOp::Kind::kText) {
        // Text that starts inside the frame must end inside it. Where x is already past the right
        // edge the bound becomes x itself, so such text must measure zero.
        EXPECT_LE(op.x + Width(op.text, op.face, op.text_height), std::max(width, op.x)) << op.text;
      }
    }
  }
}

TEST(ScreenTest, FitTextCutsBetweenCodePoints) {
  // At height 10 a code point is 5 pixels wide, so "short" takes 25 and fits. 35 pixels hold 7
  // code points, which leaves 4 letters before the dots.
  EXPECT_EQ(FitText("short", 100, kWeftUiTextRegular, 10, kMeasure), "short");
  EXPECT_EQ(FitText("abcdefghij", 35, kWeftUiTextRegular, 10, kMeasure), "abcd...");
  // Six two-byte letters need 30 pixels and 25 are available: two letters and three dots. Counting
  // bytes instead of code points would give a different cut.
  EXPECT_EQ(FitText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 25, kWeftUiTextRegular, 10, kMeasure),
            "\xC3\xA9\xC3\xA9...");
  // The dots alone need 15 pixels, so the result is empty and not a bare piece of the text.
  EXPECT_EQ(FitText("abcdefghij", 10, kWeftUiTextRegular, 10, kMeasure), "");
  EXPECT_EQ(FitText("abc", 0, kWeftUiTextRegular, 10, kMeasure), "");
}

}  // namespace
}  // namespace quillmere_ui
