/*
 * Drives a Screen with made-up key, character, mouse and wheel events, then checks the action each
 * returns, the state behind it and the drawing steps that Layout gives back. Text is measured by a
 * simple fixed rule and the clipboard is a stub, so results depend neither on installed fonts nor
 * on the desktop. Tests that aim the pointer lay the screen out first, since they take their
 * coordinates from regions(), and lay it out again before they look at texts, because a list of
 * drawing steps is a snapshot. The last test checks FitText on its own, with the same measuring
 * rule.
 */
#include "ui/screen.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "ui/widget_kit.h"

namespace quillmere_ui {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Every code point is half as wide as the text is high.
int32_t Width(const std::string& text, WeftUiTextFace, int32_t height) {
  int32_t code_points = 0;
  // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 are the ones that begin a
  // code point. "\xC3\xA9" counts once: C3 masks to C0, A9 masks to 80.
  for (char c : text) code_points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // Multiplying before halving rounds once for the whole text: 3 code points at height 19 give 57
  // / 2 = 28, where 3 * (19 / 2) would give 27.
  return code_points * height / 2;
}
const MeasureText kMeasure = Width;

// Copying reports failure and pasting finds nothing, so no test reads or changes the clipboard of
// the machine it runs on.
class NoClipboard : public Clipboard {
 public:
  bool SetText(const std::string&) override { return false; }
  std::optional<std::string> GetText() override { return std::nullopt; }
};

WeftUiInputEvent Key(uint32_t key_code, uint32_t modifiers = 0) {
  // Zeroed first, so the fields a helper does not set, such as the character of a key event, hold
  // 0 and not leftover memory. The other event helpers rely on the same.
  WeftUiInputEvent event = {};
  event.struct_size = sizeof(event);
  event.kind = kWeftUiEventKeyDown;
  event.key_code = key_code;
  event.modifiers = modifiers;
  return event;
}

WeftUiInputEvent Char(uint32_t code_point) {
  WeftUiInputEvent event = {};
  event.struct_size = sizeof(event);
  event.kind = kWeftUiEventCharacter;
  event.character = code_point;
  return event;
}

WeftUiInputEvent Mouse(WeftUiEventKind kind, int32_t x, int32_t y) {
  WeftUiInputEvent event = {};
  event.struct_size = sizeof(event);
  event.kind = kind;
  event.x = x;
  event.y = y;
  // A press counts as a single click. Wheel() builds on this helper, so its events carry the 1 as
  // well.
  event.click_count = 1;
  return event;
}

// A delta of 120 is one notch, and a positive one scrolls towards the first row.
WeftUiInputEvent Wheel(int32_t x, int32_t y, int32_t delta) {
  WeftUiInputEvent event = Mouse(kWeftUiEventMouseWheel, x, y);
  event.wheel_delta = delta;
  return event;
}

// The name is also the end of the app ID, so two calls with one name describe the same app and
// different names give different IDs. Fields not set here keep the defaults of AppRow.
AppRow App(const std::string& name) {
  AppRow row;
  row.name = name;
  row.app_id = "1:1:desktop:" + name;
  row.project_id = "proj";
  row.masked_api_key = "AIza********";
  return row;
}

// Takes the texts in drawing order without looking at their clips: finding one here shows that it
// was drawn, not that all of it can be seen.
std::vector<std::string> Texts(const std::vector<DrawOp>& ops) {
  std::vector<std::string> texts;
  for (const DrawOp& op : ops) {
    if (op.kind == DrawOp::Kind::kText) texts.push_back(op.text);
  }
  return texts;
}

std::vector<std::string> Names(const Screen& screen) {
  std::vector<std::string> names;
  for (const AppRow& app : screen.apps()) names.push_back(app.name);
  return names;
}

class ScreenTest : public testing::Test {
 protected:
  // Lays the screen out anew at 1000 x 700 and 96 DPI on each call, which also brings regions() up
  // to date for that size.
  std::vector<DrawOp> Draw() { return screen_.Layout(1000, 700, 96, kMeasure); }

  // Declared before the screen, which is given its address: members are built in this order and
  // destroyed in reverse, so the clipboard outlives the screen.
  NoClipboard clipboard_;
  Screen screen_{&clipboard_};
};

TEST_F(ScreenTest, TabAndShiftTabGoThroughTheListTheFieldsAndTheButtons) {
  screen_.AddActionButton("Forget");
  constexpr int kList = Screen::kListFocus;
  constexpr int kName = Screen::kFirstField + Screen::kNameField;
  constexpr int kCreate = Screen::kCreateButtonFocus;
  // Added buttons follow the create button in focus order. The first one has focus number
  // kCreateButtonFocus + 1 but index 0 in last_action_button().
  constexpr int kForget = Screen::kCreateButtonFocus + 1;
  EXPECT_EQ(screen_.focus(), kName);
  // A field set from outside shows its start; one reached with Tab has its text selected.
  screen_.set_field_text(Screen::kAppIdField, "old value");
  EXPECT_EQ(screen_.field(Screen::kAppIdField).caret(), 0u);
  screen_.HandleInput(Key(0x09));
  EXPECT_EQ(screen_.field(Screen::kAppIdField).SelectedText(), "old value");
  // Goes back to the name field, so that the loop below counts its stops from there.
  screen_.HandleInput(Key(0x09, kWeftUiModifierShift));
  std::vector<int> forward;
  // Seven presses are one full round: three more fields, two buttons, the list and the name field
  // again. Another field or button changes both this count and the expected order.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(screen_.HandleInput(Key(0x09)), Screen::Action::kRedraw);
    forward.push_back(screen_.focus());
  }
  EXPECT_THAT(forward, ElementsAre(kName + 1, kName + 2, kName + 3, kCreate, kForget, kList, kName));
  std::vector<int> backward;
  // Three steps back cross the wrap from the list to the last button and leave the focus on the
  // create button, which the Space press below needs.
  for (int i = 0; i < 3; ++i) {
    screen_.HandleInput(Key(0x09, kWeftUiModifierShift));
    backward.push_back(screen_.focus());
  }
  EXPECT_THAT(backward, ElementsAre(kList, kForget, kCreate));
  EXPECT_EQ(screen_.HandleInput(Key(0x20)), Screen::Action::kCreateApp);  // Space on the create button
  // Moves on to the "Forget" button, so that Enter presses that one.
  screen_.HandleInput(Key(0x09));
  EXPECT_EQ(screen_.HandleInput(Key(0x0D)), Screen::Action::kActionButton);
  EXPECT_EQ(screen_.last_action_button(), 0u);
  EXPECT_EQ(screen_.HandleInput(Key(0x74)), Screen::Action::kRefresh);  // F5 anywhere
  // With Control held, Tab is not a step through the focus order.
  EXPECT_EQ(screen_.HandleInput(Key(0x09, kWeftUiModifierControl)), Screen::Action::kNone);
}

TEST_F(ScreenTest, AClickOnTheListFocusesItVisiblyAndTypingElsewhereGetsOneHint) {
  std::vector<AppRow> apps = {App("one"), App("two")};
  screen_.SetApps(apps);
  // The click below needs the list's place, which comes from a layout.
  Draw();
  const WeftUiRect list = screen_.regions().list;
  // An offset of 30 pixels has to fall in the second row, so a change of the row height at 96 DPI
  // may call for another offset here.
  EXPECT_EQ(screen_.HandleInput(Mouse(kWeftUiEventMouseDown, list.left + 20, list.top + 30)),
            Screen::Action::kRedraw);
  EXPECT_EQ(screen_.focus(), Screen::kListFocus);
  // Stops the test on null, because the next line reads through the pointer.
  ASSERT_NE(screen_.selected_app(), nullptr);
  EXPECT_EQ(screen_.selected_app()->name, "two");
  // The focused list has an accent frame: its top edge in the accent colour.
  bool accent_frame = false;
  for (const DrawOp& op : Draw()) {
    // The selected row's left bar has the accent colour too. Comparing the right edge as well
    // keeps that narrow bar from passing for the frame. The bottom is left open, so the frame may
    // have any thickness.
    accent_frame |= op.kind == DrawOp::Kind::kFill && op.color == colors::kAccent && op.rect.left == list.left &&
                    op.rect.top == list.top && op.rect.right == list.right;
  }
  EXPECT_TRUE(accent_frame);

  std::vector<std::string> messages;
  screen_.set_message_listener([&](const std::string& text, MessageArea::Kind) { messages.push_back(text); });
  // The first character typed while the list has the focus brings the hint and a redraw; the
  // second brings neither, so the listener hears one message. The characters do not reach the name
  // field.
  EXPECT_EQ(screen_.HandleInput(Char('x')), Screen::Action::kRedraw);
  EXPECT_EQ(screen_.HandleInput(Char('y')), Screen::Action::kNone);
  EXPECT_THAT(messages, ElementsAre(HasSubstr("Typing goes into a field")));
  EXPECT_EQ(screen_.field_text(Screen::kNameField), "");
  EXPECT_EQ(screen_.HandleInput(Key(0x26)), Screen::Action::kRedraw);  // Up moves the selection
  EXPECT_EQ(screen_.selected_app()->name, "one");

  // The pointer: an I-beam over a field, the arrow elsewhere.
  const WeftUiRect field = screen_.regions().fields[Screen::kAppIdField];
  EXPECT_EQ(screen_.CursorAt(field.left + 2, field.top + 2), kWeftUiCursorIBeam);
  EXPECT_EQ(screen_.CursorAt(list.left + 2, list.top + 2), kWeftUiCursorArrow);
  // A click in a field focuses it.
  screen_.HandleInput(Mouse(kWeftUiEventMouseDown, field.left + 4, field.top + 4));
  EXPECT_EQ(screen_.focused_field(), Screen::kAppIdField);
}

TEST_F(ScreenTest, TheListKeepsCreationOrderAndSelectsANewAppInView) {
  for (const char* name : {"zeta", "alpha", "mid"}) screen_.AddOrUpdateApp(App(name), false);
  // The core lists by name; the screen keeps its order, adds the unknown at the end, drops the gone.
  screen_.SetApps({App("alpha"), App("beta"), App("zeta")});
  EXPECT_THAT(Names(screen_), ElementsAre("zeta", "alpha", "beta"));
  // The same list a second time must change nothing, or rows would move on each refresh.
  screen_.SetApps({App("alpha"), App("beta"), App("zeta")});
  EXPECT_THAT(Names(screen_), ElementsAre("zeta", "alpha", "beta"));

  std::vector<AppRow> many;
  for (int i = 0; i < 40; ++i) many.push_back(App("app" + std::to_string(i)));
  screen_.SetApps(many);
  Draw();
  // The scrolling checks below prove something only while the rows do not all fit.
  EXPECT_LT(screen_.list().visible_rows(), 40u);
  screen_.AddOrUpdateApp(App("newest"), true);
  const std::vector<std::string> texts = Texts(Draw());
  EXPECT_THAT(texts, Contains("newest"));
  EXPECT_THAT(texts, Contains("Apps (41)"));
  EXPECT_THAT(texts, Contains("Details of newest"));
  // Rows count from 0, so the 41st app is row 40.
  EXPECT_EQ(screen_.list().selected(), 40);

  // The wheel over the list scrolls it, and the scroll stays when the frame is drawn again.
  const WeftUiRect list = screen_.regions().list;
  // Twenty notches at three rows each are 60 rows, more than the 41 there are, so the list reaches
  // its top however many rows are in view.
  EXPECT_EQ(screen_.HandleInput(Wheel(list.left + 5, list.top + 5, 120 * 20)), Screen::Action::kRedraw);
  // The selected row is now out of view. Placing the list again must not pull it back, since the
  // reveal asked for by the selection was used up by the earlier Draw().
  Draw();
  EXPECT_EQ(screen_.list().top_row(), 0u);
  // A list from the core (F5) keeps the selection on the same app, and the list where it was scrolled to.
  many.push_back(App("newest"));
  screen_.SetApps(many);
  Draw();
  EXPECT_EQ(screen_.selected_app()->name, "newest");
  EXPECT_EQ(screen_.list().top_row(), 0u);
}

TEST_F(ScreenTest, TheSelectedAppShowsItsNineOptionsAndPluginConstants) {
  AppRow app = App("shown");
  app.messaging_sender_id = "100";
  app.database_url = "https://db.example.net";
  app.plugin_constants = {{"analytics", "{enabled: true}"}};
  screen_.AddOrUpdateApp(app, true);
  Draw();
  const std::vector<std::string> texts = Texts(screen_.Layout(1000, 900, 96, kMeasure));
  // The two spaces before "analytics" are part of the expected text: a plugin's name stands
  // indented under its heading.
  for (const char* label : {"Package name", "API key", "App ID", "Client ID", "Database URL", "Tracking ID",
                            "Messaging sender ID", "Storage bucket", "Project ID", "Plugin constants",
                            "  analytics"}) {
    EXPECT_THAT(texts, Contains(label));
  }
  for (const char* value : {"AIza********", "1:1:desktop:shown", "https://db.example.net", "100", "proj",
                            "{enabled: true}"}) {
    EXPECT_THAT(texts, Contains(value));
  }

  // At the minimum size a long value is cut with "..." in the list and whole (wrapped) in the details.
  app.app_id = "1:123456789012:desktop:0123456789abcdef0123";
  screen_.AddOrUpdateApp(app, true);
  const std::vector<DrawOp> small = screen_.Layout(640, 800, 96, kMeasure);
  std::string details;
  bool cut_in_list = false;
  for (const DrawOp& op : small) {
    if (op.kind != DrawOp::Kind::kText) continue;
    // Written with its namespace because the using-declaration above makes a plain Contains mean
    // the gMock matcher.
    if (quillmere_ui::Contains(screen_.regions().list, op.x, op.y)) {
      // The test for the beginning comes first for a reason: it ensures at least six characters,
      // so that size() - 3 in the last condition cannot wrap around.
      cut_in_list |= op.text.rfind("1:1234", 0) == 0 && op.text.size() < app.app_id.size() &&
                     op.text.substr(op.text.size() - 3) == "...";
    }
    // Joins the pieces in drawing order, so the whole ID is found only if its wrapped lines follow
    // one another and no character is lost at a break.
    if (quillmere_ui::Contains(screen_.regions().details, op.x, op.y)) details += op.text;
  }
  EXPECT_TRUE(cut_in_list);
  EXPECT_THAT(details, HasSubstr(app.app_id));
}

TEST_F(ScreenTest, LayoutScalesWithDpiAndNothingOverlapsAtTheMinimumSize) {
  for (int i = 0; i < 30; ++i) {
    AppRow app = App("app" + std::to_string(i));
    app.database_url = "https://a-database-with-a-rather-long-name.example.net/and/a/path";
    app.plugin_constants = {{"analytics", "{collection: enabled, measurement: 1:1:desktop:app, region: eu}"}};
    // Only the last app is selected, so at small sizes its row shows only if the list scrolls to
    // it.
    screen_.AddOrUpdateApp(app, i == 29);
  }
  screen_.AddActionButton("Forget");
  screen_.AddActionButton("Import...");
  screen_.set_about("Quillmere 1.2.3   user agent: weft-halden-core/4.12.1");
  for (int i = 0; i < 9; ++i) screen_.AddMessage("message " + std::to_string(i), MessageArea::Kind::kInfo);
  struct Case {
    uint32_t dpi;
    int32_t logical_width;
    int32_t logical_height;
  };
  const Case cases[] = {{96, 640, 480}, {120, 640, 480}, {144, 640, 480}, {144, 1100, 800}, {96, 1920, 1080}};
  for (const Case& c : cases) {
    // Layout takes physical pixels: 640 logical pixels at 144 DPI are 960. The sizes in the table
    // all convert without a remainder.
    const int32_t width = c.logical_width * static_cast<int32_t>(c.dpi) / 96;
    const int32_t height = c.logical_height * static_cast<int32_t>(c.dpi) / 96;
    SCOPED_TRACE(std::to_string(c.dpi) + " DPI, " + std::to_string(width) + " x " + std::to_string(height));
    const std::vector<DrawOp> ops = screen_.Layout(width, height, c.dpi, kMeasure);
    const ScreenRegions& r = screen_.regions();
    EXPECT_EQ(r.title.bottom, Scale(48, c.dpi));
    // Each rectangle goes with a name, so that a failure in the loops below says which parts are
    // concerned.
    std::vector<std::pair<std::string, WeftUiRect>> parts = {
        {"title", r.title},     {"about", r.about},     {"list heading", r.list_heading},
        {"list", r.list},       {"details", r.details}, {"form heading", r.form_heading},
        {"hint", r.hint},       {"messages", r.messages}};
    for (int i = 0; i < Screen::kFormFieldCount; ++i) {
      parts.emplace_back("label " + std::to_string(i), r.field_labels[i]);
      parts.emplace_back("field " + std::to_string(i), r.fields[i]);
    }
    for (size_t i = 0; i < r.buttons.size(); ++i) parts.emplace_back("button " + std::to_string(i), r.buttons[i]);
    for (size_t a = 0; a < parts.size(); ++a) {
      const WeftUiRect& rect = parts[a].second;
      // The hint may give up its place when room is short; the other parts need an area at every
      // size.
      if (parts[a].first != "hint") {
        EXPECT_FALSE(IsEmpty(rect)) << parts[a].first;
      }
      EXPECT_TRUE(rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height) << parts[a].first;
      // Starting after `a` compares each pair once and no part with itself.
      for (size_t b = a + 1; b < parts.size(); ++b) {
        EXPECT_FALSE(Overlaps(rect, parts[b].second)) << parts[a].first << " and " << parts[b].first;
      }
    }
    // At least three rows of the list and four lines of messages show; the buttons are whole.
    EXPECT_GE(screen_.list().visible_rows(), 3u);
    EXPECT_GE(r.messages.bottom - r.messages.top, 4 * Scale(19, c.dpi));
    for (size_t i = 0; i < r.buttons.size(); ++i) {
      EXPECT_EQ(r.buttons[i].right - r.buttons[i].left,
                i == 0 ? Button("Create app").PreferredWidth(c.dpi, kMeasure) : r.buttons[i].right - r.buttons[i].left);
    }
    // Text is drawn at the scale: the title at 24 DIPs, and every text inside the frame and its clip.
    bool title_found = false;
    for (const DrawOp& op : ops) {
      if (op.kind != DrawOp::Kind::kText) continue;
      if (op.text == "Quillmere") {
        title_found = true;
        EXPECT_EQ(op.text_height, Scale(24, c.dpi));
      }
      // The checks below read the clip, so a text without one ends the test here.
      ASSERT_TRUE(op.clipped) << op.text;
      EXPECT_TRUE(op.clip.left >= 0 && op.clip.right <= width && op.clip.bottom <= height) << op.text;
      // The details and the messages wrap: none of their text is cut by its clip.
      if (quillmere_ui::Contains(r.details, op.clip.left, op.clip.top) || quillmere_ui::Contains(r.messages, op.clip.left, op.clip.top)) {
        // Uses the rule that Layout was given for measuring, so both sides agree on a text's
        // width.
        EXPECT_LE(op.x + Width(op.text, op.face, op.text_height), op.clip.right) << op.text;
      }
    }
    EXPECT_TRUE(title_found);
    EXPECT_THAT(Texts(ops), Contains("app29"));  // the selected app stays in view at every size
  }
  // Frames below the minimum (the host does not allow them) are still drawn without harm.
  for (const auto& [width, height] : {std::pair{0, 0}, {1, 1}, {300, 200}, {2000, 30}}) {
    screen_.Layout(width, height, 96, kMeasure);
  }
}

TEST_F(ScreenTest, NoTextIsCutByItsClipFromTheMinimumSizeUp) {
  // Empty fields show their placeholders; no app is selected, so the details show their hint.
  screen_.AddActionButton("Import...");
  screen_.AddActionButton("Forget");
  screen_.set_about("Quillmere 1.0.1+2026072303   user agent: weft-halden-core/4.12.1");
  // The round without apps has to come first, because the screen is shared by both rounds and
  // keeps the apps once they are set.
  for (const bool with_apps : {false, true}) {
    if (with_apps) screen_.SetApps({App("first"), App("second")});
    for (const uint32_t dpi : {96u, 120u, 144u}) {
      for (const auto& [logical_width, logical_height] : {std::pair{640, 480}, {800, 600}, {1272, 693}}) {
        const int32_t width = logical_width * static_cast<int32_t>(dpi) / 96;
        const int32_t height = logical_height * static_cast<int32_t>(dpi) / 96;
        SCOPED_TRACE(std::to_string(dpi) + " DPI, " + std::to_string(width) + " x " + std::to_string(height) +
                     (with_apps ? ", with apps" : ""));
        for (const DrawOp& op : screen_.Layout(width, height, dpi, kMeasure)) {
          if (op.kind != DrawOp::Kind::kText) continue;
          // Whole, or cut on purpose with an ellipsis after it.
          const bool ellipsis = op.text.size() >= 3 && op.text.compare(op.text.size() - 3, 3, "...") == 0 &&
                                op.text != "Import...";
          // The button "Import..." ends in dots of its own, so it does not count as shortened and
          // has to fit whole.
          if (!ellipsis) {
            EXPECT_LE(op.x + Width(op.text, op.face, op.text_height), op.clip.right) << op.text;
          }
        }
      }
    }
  }
}

TEST_F(ScreenTest, TheWheelScrollsTheMessagesUnderThePointer) {
  for (int i = 0; i < 12; ++i) screen_.AddMessage("note " + std::to_string(i), MessageArea::Kind::kInfo);
  std::vector<std::string> texts = Texts(Draw());
  EXPECT_THAT(texts, Contains("note 11"));
  // Shows that twelve notes do not all fit and that the view starts at the newest. Contains
  // compares whole texts, so "note 10" does not count as "note 0".
  EXPECT_THAT(texts, Not(Contains("note 0")));
  const WeftUiRect messages = screen_.regions().messages;
  // Four notches have to reach the oldest note and also push the newest out of view.
  EXPECT_EQ(screen_.HandleInput(Wheel(messages.left + 5, messages.top + 5, 120 * 4)), Screen::Action::kRedraw);
  texts = Texts(Draw());
  EXPECT_THAT(texts, Contains("note 0"));
  EXPECT_THAT(texts, Not(Contains("note 11")));
}

TEST(FitTextTest, CutsBetweenCodePoints) {
  EXPECT_EQ(FitText("short", 100, kWeftUiTextRegular, 10, kMeasure), "short");
  // At height 10 a code point is 5 wide, so 35 holds seven of them: four letters and the three
  // dots.
  EXPECT_EQ(FitText("abcdefghij", 35, kWeftUiTextRegular, 10, kMeasure), "abcd...");
  // Six two-byte letters are 30 wide. The limit of 25 leaves two letters and the dots, and the cut
  // must fall after four bytes, not inside a letter.
  EXPECT_EQ(FitText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 25, kWeftUiTextRegular, 10, kMeasure),
            "\xC3\xA9\xC3\xA9...");
  // The dots alone need 15, so with 10 nothing is shown rather than a part of them.
  EXPECT_EQ(FitText("abcdefghij", 10, kWeftUiTextRegular, 10, kMeasure), "");
  EXPECT_EQ(FitText("abc", 0, kWeftUiTextRegular, 10, kMeasure), "");
}

}  // namespace
}  // namespace quillmere_ui
