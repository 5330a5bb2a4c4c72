#include "ui/message_area.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "ui/widget_kit.h"

namespace quillmere_ui {
namespace {

using testing::ElementsAre;

// Every code point is half as wide as the text is high.
int32_t Width(const std::string& text, WeftUiTextFace, int32_t height) {
  int32_t code_points = 0;
  for (char c : text) code_points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return code_points * height / 2;
}

std::vector<std::string> Wrap(const std::string& text, int32_t columns) {
  return WrapText(text, columns * 5, kWeftUiTextMonospace, 10, Width);  // 5 px a code point
}

TEST(WrapTextTest, BreaksAtSpacesAndInsideOnlyTooLongWords) {
  struct Case {
    const char* text;
    int32_t columns;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 10, {""}},
      {"fits", 10, {"fits"}},
      {"exactly ten", 11, {"exactly ten"}},
      {"two words", 5, {"two", "words"}},
      {"a bb ccc dddd", 6, {"a bb", "ccc", "dddd"}},
      {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"see: abcdefghijkl end", 5, {"see:", "abcde", "fghij", "kl", "end"}},
      // Two-byte code points are never split.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2, {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"line\nbreak\ttab", 20, {"line break tab"}},
      {"x", 0, {"x"}},  // narrower than one code point: still one per line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Wrap(c.text, c.columns), c.lines);
  }
}

TEST(WrapTextTest, TheMissingOptionsErrorIsKeptWholeAtAnyWidth) {
  const std::string error =
      "initializeApp bare: error app-not-created: Cannot create app \"bare\": required options missing after "
      "completion from the configuration file: app ID, API key, project ID";
  auto without_spaces = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
  };
  // From 16 columns on no word is wider than a line: the lines joined with spaces are the message.
  for (int32_t columns : {7, 12, 16, 30, 61, 200}) {
    SCOPED_TRACE(columns);
    const std::vector<std::string> lines = Wrap(error, columns);
    std::string joined;
    std::string concatenated;
    for (const std::string& line : lines) {
      EXPECT_LE(Width(line, kWeftUiTextMonospace, 10), columns * 5) << line;
      joined += (joined.empty() ? "" : " ") + line;
      concatenated += line;
    }
    EXPECT_EQ(without_spaces(concatenated), without_spaces(error));
    if (columns >= 16) {
      EXPECT_EQ(joined, error);
    }
  }
}

std::vector<std::string> Texts(const std::vector<DrawOp>& ops) {
  std::vector<std::string> texts;
  for (const DrawOp& op : ops) {
    if (op.kind == DrawOp::Kind::kText) texts.push_back(op.text);
  }
  return texts;
}

// At 96 DPI a line is 19 px and text 14 px (7 px a code point); 6 px padding: 107 px shows five lines.
constexpr WeftUiRect kArea = {0, 0, 400, 107};

TEST(MessageAreaTest, ShowsTheNewestLinesAndScrollsBackToEarlierMessages) {
  MessageArea area;
  for (int i = 0; i < 8; ++i) area.Add("message " + std::to_string(i), MessageArea::Kind::kInfo);
  EXPECT_THAT(Texts(area.Draw(kArea, 96, Width)),
              ElementsAre("message 7", "message 6", "message 5", "message 4", "message 3"));
  EXPECT_TRUE(area.HandleWheel(120));  // three lines back
  EXPECT_EQ(area.lines_back(), 3u);
  EXPECT_THAT(Texts(area.Draw(kArea, 96, Width)),
              ElementsAre("message 4", "message 3", "message 2", "message 1", "message 0"));
  EXPECT_FALSE(area.HandleWheel(120));  // nothing earlier

  // A new message does not move a view that is scrolled back.
  area.Add("a new one that is long enough to take two lines in the area, easily", MessageArea::Kind::kInfo);
  EXPECT_THAT(Texts(area.Draw(kArea, 96, Width)),
              ElementsAre("message 4", "message 3", "message 2", "message 1", "message 0"));
  for (int i = 0; i < 4; ++i) area.HandleWheel(-120);
  EXPECT_EQ(area.lines_back(), 0u);
  const std::vector<std::string> newest = Texts(area.Draw(kArea, 96, Width));
  ASSERT_EQ(newest.size(), 5u);
  EXPECT_EQ(newest[0], "the area, easily");
  EXPECT_EQ(newest[2], "message 7");

  // The scroll bar's track pages back by a view.
  WeftUiRect track = {0, 0, 0, 0};
  for (const DrawOp& op : area.Draw(kArea, 96, Width)) {
    if (op.kind == DrawOp::Kind::kFill && op.rect.left > 350 && op.rect.top == 6) track = op.rect;
  }
  ASSERT_GT(track.bottom, track.top);
  EXPECT_TRUE(area.HandleMouseDown(track.left + 1, track.top + 1));
  EXPECT_EQ(area.lines_back(), 5u);
}

TEST(MessageAreaTest, ErrorsAndWarningsAreMarkedOnEveryLineAndKeptToTheLastMessages) {
  MessageArea area;
  area.Add("fine", MessageArea::Kind::kInfo);
  area.Add("this error wraps onto a second line here", MessageArea::Kind::kError);
  const std::vector<DrawOp> ops = area.Draw({0, 0, 240, 107}, 96, Width);
  int marks = 0;
  WeftUiColor error_text = 0;
  WeftUiColor info_text = 0;
  for (const DrawOp& op : ops) {
    if (op.kind == DrawOp::Kind::kFill && op.color == colors::kErrorMark) ++marks;
    if (op.kind == DrawOp::Kind::kText && op.text == "fine") info_text = op.color;
    if (op.kind == DrawOp::Kind::kText && op.text.rfind("this", 0) == 0) error_text = op.color;
  }
  EXPECT_EQ(marks, 2);
  EXPECT_NE(error_text, info_text);

  for (size_t i = 0; i < MessageArea::kMaxMessages + 5; ++i) area.Add(std::to_string(i), MessageArea::Kind::kInfo);
  EXPECT_EQ(area.messages().size(), MessageArea::kMaxMessages);
  EXPECT_EQ(area.messages().front().text, "5");
}

}  // namespace
}  // namespace quillmere_ui
