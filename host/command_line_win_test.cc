// The entry-point arguments: splitting, the program path left out, and the UTF-8 conversion with its limits.
#include "host/command_line.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/windows_headers.h"

#include <shellapi.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CommandLineTest, ArgumentsAfterTheProgramPathInOrder) {
  struct Case {
    const wchar_t* command_line;
    std::vector<std::string> expected;
  };
  // A backslash before a quote makes it literal, and two backslashes before a closing quote give
  // one. The expected bytes are split before the letter e, which would otherwise be read as
  // another hex digit.
  const Case cases[] = {
      {L"Quillmere.exe", {}},
      {L"\"C:\\Program Files\\Quillmere\\Quillmere.exe\"", {}},
      {L"Quillmere.exe --app \"my app\" --api-key=k", {"--app", "my app", "--api-key=k"}},
      {L"Quillmere.exe \"\" last", {"", "last"}},
      {L"Quillmere.exe a\\\"b \"c\\\\\" d", {"a\"b", "c\\", "d"}},
      {L"Quillmere.exe gr\u00fc\u00dfe \U0001F58B", {"gr\xc3\xbc\xc3\x9f" "e", "\xf0\x9f\x96\x8b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentsFromCommandLine(c.command_line), c.expected);
  }
}

TEST(CommandLineTest, UnpairedSurrogateBecomesAnEmptyArgumentInItsPlace) {
  // The space separates the two lone surrogates, so each spoils only its own argument.
  const std::wstring command_line = std::wstring(L"Quillmere.exe before ") + L"x" + wchar_t(0xD800) + L"y" +
                                    L" " + wchar_t(0xDC00) + L" after";
  EXPECT_THAT(ArgumentsFromCommandLine(command_line.c_str()), ElementsAre("before", "", "", "after"));
}

TEST(CommandLineTest, ProcessCommandLineLeavesOutTheProgramPath) {
  EXPECT_EQ(ReadCommandLineArguments(), ArgumentsFromCommandLine(GetCommandLineW()));
  // The real line depends on how the test was started, so it is split again here; `argc` counts
  // the program too, hence the one less.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  ASSERT_NE(argv, nullptr);
  LocalFree(argv);
  EXPECT_EQ(ReadCommandLineArguments().size(), static_cast<size_t>(argc - 1));
}

TEST(WideToUtf8Test, ConvertsValidTextAndEmptiesTheRest) {
  EXPECT_EQ(WideToUtf8(nullptr), "");
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(WideToUtf8(L"Quill \u00e9 \U0001F58B"), "Quill \xc3\xa9 \xf0\x9f\x96\x8b");
  // A high surrogate followed by a letter, a low one with nothing before it, and a high one at the
  // very end.
  const wchar_t lone_high[] = {L'a', 0xD83D, L'b', 0};
  const wchar_t lone_low[] = {0xDE00, 0};
  const wchar_t high_at_end[] = {L'a', 0xD83D, 0};
  EXPECT_EQ(WideToUtf8(lone_high), "");
  EXPECT_EQ(WideToUtf8(lone_low), "");
  EXPECT_EQ(WideToUtf8(high_at_end), "");
}

TEST(WideToUtf8Test, ConvertsAtMostTheFirst32767Units) {
  struct Case {
    size_t units;
    size_t expected_bytes;
  };
  // 'a' is one byte; U+00E9 two.
  for (const Case& c : {Case{32767, 32767}, Case{32768, 32767}, Case{100000, 32767}}) {
    EXPECT_EQ(WideToUtf8(std::wstring(c.units, L'a').c_str()).size(), c.expected_bytes) << c.units;
  }
  // The limit counts UTF-16 units and not bytes: 32,767 two-byte characters give 65,534 bytes.
  EXPECT_EQ(WideToUtf8(std::wstring(40000, L'\u00e9').c_str()), [] {
    std::string expected;
    for (int i = 0; i < 32767; ++i) expected += "\xc3\xa9";
    return expected;
  }());
  // A surrogate pair cut in half by the limit leaves an unpaired surrogate: the whole text is refused.
  std::wstring split_pair(32766, L'a');
  // The high half becomes unit 32,767, the last one read, and the low half falls just outside.
  split_pair += L"\U0001F58B";
  EXPECT_EQ(WideToUtf8(split_pair.c_str()), "");
}

}  // namespace
