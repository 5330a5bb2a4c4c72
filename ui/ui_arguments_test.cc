#include "ui/ui_arguments.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quillmere_ui {
namespace {

using testing::ElementsAreArray;

// One argument list and all that parsing it must give. `options` names only the fields that are
// set, which keeps the table short.
struct Case {
  const char* what;
  std::vector<const char*> argv;
  std::optional<std::string> app_name;
  std::vector<std::pair<size_t, std::string>> options;  // field index, value; every other field absent
  bool close_after_first_frame;
  std::vector<std::string> notices;
};

TEST(UiArgumentsTest, ParsesFlagsValuesAndReportsEveryProblem) {
  const Case cases[] = {
      {"nothing", {}, std::nullopt, {}, false, {}},
      {"the script form",
       {"--app", "scripted", "--app-id", "1:2:desktop:3", "--api-key", "KEY", "--project-id", "proj",
        "--close-after-first-frame"},
       "scripted",
       {{1, "1:2:desktop:3"}, {0, "KEY"}, {3, "proj"}},
       true,
       {}},
      {"every other field, with = too",
       {"--app=eq", "--messaging-sender-id", "100", "--database-url=https://db.example.net", "--storage-bucket",
        "b", "--tracking-id=UA-1", "--extra-text-4", "four", "--extra-text-14=x=y"},
       "eq",
       {{2, "100"}, {5, "https://db.example.net"}, {6, "b"}, {8, "UA-1"}, {4, "four"}, {14, "x=y"}},
       false,
       {}},
      {"unknown arguments are reported and skipped, an unknown flag's value unseen",
       {"blue", "--colour", "blue", "--app-id", "A", "-x", "--close-after-first-frame=1", "--apikey=AIzaSecret",
        "--apikey", "AIzaSecret", "--apikey"},
       std::nullopt,
       {{1, "A"}},
       false,
       {"argument ignored: blue (unknown)", "argument ignored: --colour (unknown; its value is not shown)",
        "argument ignored: -x (unknown)",
        "argument ignored: --close-after-first-frame (unknown; its value is not shown)",
        "argument ignored: --apikey (unknown; its value is not shown)",
        "argument ignored: --apikey (unknown; its value is not shown)", "argument ignored: --apikey (unknown)"}},
      {"control characters in a notice become spaces",
       {"a\nb\r\x7f", "--app\t", "--app=x\ny", "--app", "z"},
       "z",
       {},
       false,
       {"argument ignored: a b   (unknown)", "argument ignored: --app  (unknown)",
        "argument --app given again: the last value counts"}},
      {"a flag without its value does not take the next flag",
       {"--app-id", "--close-after-first-frame", "--api-key"},
       std::nullopt,
       {},
       true,
       {"argument ignored: --app-id (missing value)", "argument ignored: --api-key (missing value)"}},
      {"a value that starts with -- needs =", {"--api-key=--KEY", "--app", ""}, std::nullopt, {{0, "--KEY"}}, false,
       {"argument ignored: --app (empty name)"}},
      {"the last of a repeated flag counts",
       {"--app", "a", "--app", "b", "--project-id", "p1", "--project-id=p2", "--project-id", ""},
       "b",
       {{3, ""}},
       false,
       {"argument --app given again: the last value counts", "argument --project-id given again: the last value counts",
        "argument --project-id given again: the last value counts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UiArguments parsed =
        ParseUiArguments(static_cast<int>(c.argv.size()), c.argv.empty() ? nullptr : c.argv.data());
    EXPECT_EQ(parsed.app_name, c.app_name);
    OptionValues expected;
    for (const auto& [index, value] : c.options) expected[index] = value;
    EXPECT_EQ(parsed.options, expected);
    EXPECT_EQ(parsed.close_after_first_frame, c.close_after_first_frame);
    EXPECT_THAT(parsed.notices, ElementsAreArray(c.notices));
  }
}

TEST(UiArgumentsTest, NoRememberTurnsRememberingOffAndTakesNoValue) {
  EXPECT_TRUE(ParseUiArguments(0, nullptr).remember);
  const char* off[] = {"--app", "x", "--no-remember"};
  EXPECT_FALSE(ParseUiArguments(3, off).remember);
  const char* with_value[] = {"--no-remember=1"};
  const UiArguments parsed = ParseUiArguments(1, with_value);
  EXPECT_TRUE(parsed.remember);
  EXPECT_THAT(parsed.notices, ElementsAreArray({"argument ignored: --no-remember (unknown; its value is not shown)"}));
}

TEST(UiArgumentsTest, FlagsFollowTheFieldNamesAndTheRecordKeepsAbsentFieldsAbsent) {
  // Field 0 is the API key and field 1 the app ID; the numbers in the table above rely on this
  // order.
  EXPECT_EQ(OptionFlag(0), "--api-key");
  EXPECT_EQ(OptionFlag(1), "--app-id");
  EXPECT_EQ(OptionFlag(5), "--database-url");

  // One required field (1) and two optional ones (6 and 8), the last of them given as an empty
  // text.
  OptionValues values;
  values[1] = "app";
  values[6] = "bucket";
  values[8] = "";
  const halden_core_windows::CoreHaldenOptions record = ToOptionsRecord(values);
  EXPECT_EQ(record.app_id(), "app");
  // A required field that was not given reads as empty, while an optional one is a null pointer,
  // as the last check shows.
  EXPECT_EQ(record.api_key(), "");
  // Stops the test on null, as the next line dereferences the pointer.
  ASSERT_NE(record.storage_bucket(), nullptr);
  EXPECT_EQ(*record.storage_bucket(), "bucket");
  ASSERT_NE(record.tracking_id(), nullptr);  // given empty: present and empty
  EXPECT_EQ(*record.tracking_id(), "");
  EXPECT_EQ(record.database_url(), nullptr);
}

}  // namespace
}  // namespace quillmere_ui
