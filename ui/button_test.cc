#include "ui/button.h"

#include "gtest/gtest.h"

namespace quillmere_ui {
namespace {

int32_t Width(const std::string& text, WeftUiTextFace, int32_t height) {
  return static_cast<int32_t>(text.size()) * height / 2;
}

TEST(ButtonTest, SizeScalesWithDpiAndFocusShowsAsARing) {
  Button button("Create app");
  EXPECT_EQ(button.PreferredWidth(96, Width), 10 * 8 + 32);
  EXPECT_EQ(button.PreferredWidth(144, Width), 10 * 12 + 48);
  EXPECT_EQ(Button::PreferredHeight(144), 48);

  button.Place({10, 10, 110, 42});
  EXPECT_TRUE(button.HitTest(10, 10));
  EXPECT_FALSE(button.HitTest(110, 20));
  EXPECT_TRUE(Button::IsPressKey(0x0D));
  EXPECT_TRUE(Button::IsPressKey(0x20));
  EXPECT_FALSE(Button::IsPressKey(0x09));

  const std::vector<DrawOp> plain = button.Draw(false, 96);
  const std::vector<DrawOp> focused = button.Draw(true, 96);
  EXPECT_GT(focused.size(), plain.size());  // the ring's four sides
  EXPECT_NE(focused.front().color, plain.front().color);
  for (const DrawOp& op : focused) {
    if (op.kind == DrawOp::Kind::kText) {
      EXPECT_EQ(op.text, "Create app");
      EXPECT_TRUE(op.clipped);
      EXPECT_LE(op.clip.right, 110);
    }
  }
}

}  // namespace
}  // namespace quillmere_ui
