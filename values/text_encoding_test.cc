/*
 * Checks Utf8ToNative and NativeToUtf8 against tables of exact input and output pairs, then covers
 * empty input, explicit and negative lengths, and a long round trip. Each table row runs with the
 * error string preset to a marker, so a conversion that wrote to it would show up. Malformed text
 * does not count as a failure: the result carries U+FFFD and the marker must survive.
 */
#include "values/text_encoding.h"

#include <string>

#include "gtest/gtest.h"

namespace halden {
namespace {

const char kUntouched[] = "untouched";

// The texts are string objects rather than pointers, so a row can hold a zero byte in the middle;
// the label names the row when a check fails.
struct Utf8Case {
  const char* label;
  std::string utf8;
  std::u16string utf16;
};

// Malformed UTF-8 is replaced the way the Windows conversion does it (observed there): one U+FFFD per bad
// lead byte, per cut-short sequence, and per lead byte together with a second byte that rules the form out.
TEST(TextEncodingTest, Utf8ToNativeConvertsAndReplacesBadSequences) {
  // In "cut short by a lead byte", E0 A0 is a good start but C2 is no continuation byte. The two
  // bytes read so far become one U+FFFD, and C2 A9 is then read anew as U+00A9.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
      {"four-byte becomes a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"invalid byte", "a\xFF" "b", u"a\uFFFD" "b"},
      {"lone continuation", "\x80x", u"\uFFFDx"},
      {"truncated at the end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ascii", "\xF0\x9F\x98x", u"\uFFFDx"},
      {"cut short by a lead byte", "\xE0\xA0\xC2\xA9", u"\uFFFD\u00A9"},
      {"truncated pair start", "\xF0\x9F\x98", u"\uFFFD"},
      {"overlong two-byte", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\x80", u"\uFFFD\uFFFD"},
      {"overlong four-byte", "\xF0\x80\x80\x80" "a", u"\uFFFD\uFFFD\uFFFDa"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond four-byte leads", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"last valid three-byte", "\xED\x9F\xBF\xEF\xBF\xBE", u"\uD7FF\uFFFE"},
  };
  for (const Utf8Case& c : cases) {
    std::string error = kUntouched;
    EXPECT_EQ(Utf8ToNative(c.utf8, &error), c.utf16) << c.label;
    EXPECT_EQ(error, kUntouched) << c.label;
  }
}

struct Utf16Case {
  const char* label;
  std::u16string utf16;
  std::string utf8;
};

TEST(TextEncodingTest, NativeToUtf8ConvertsAndReplacesUnpairedSurrogates) {
  // EF BF BD is U+FFFD in UTF-8. A reversed pair gives it twice, because neither half finds its
  // partner in the right order.
  const Utf16Case cases[] = {
      {"ascii", u"abc", "abc"},
      {"two-byte", u"caf\u00E9", "caf\xC3\xA9"},
      {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"embedded zero", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"lone high at the end", u"a\xD800", "a\xEF\xBF\xBD"},
      {"lone low", u"\xDC00z", "\xEF\xBF\xBDz"},
      {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Utf16Case& c : cases) {
    std::string error = kUntouched;
    EXPECT_EQ(NativeToUtf8(c.utf16, &error), c.utf8) << c.label;
    // The pointer-and-length overload must agree with the string overload, also for the row with
    // an embedded zero.
    EXPECT_EQ(NativeToUtf8(c.utf16.data(), static_cast<int32_t>(c.utf16.size()), &error), c.utf8) << c.label;
    EXPECT_EQ(error, kUntouched) << c.label;
  }
}

TEST(TextEncodingTest, EmptyInputGivesEmptyResultWithoutError) {
  std::string error = kUntouched;
  EXPECT_EQ(Utf8ToNative("", &error), u"");
  EXPECT_EQ(NativeToUtf8(u"", &error), "");
  // A null pointer is accepted when the length is 0.
  EXPECT_EQ(NativeToUtf8(nullptr, 0, &error), "");
  EXPECT_EQ(error, kUntouched);
}

TEST(TextEncodingTest, LengthCountsUnitsNotTerminators) {
  const char16_t text[] = u"abcdef";
  EXPECT_EQ(NativeToUtf8(text, 3), "abc");
}

TEST(TextEncodingTest, NegativeLengthIsAnInvalidParameter) {
  std::string error;
  EXPECT_EQ(NativeToUtf8(u"abc", -1, &error), "");
  EXPECT_EQ(error, "NativeToUtf8 failed with code 87");
  EXPECT_EQ(NativeToUtf8(u"abc", -1, nullptr), "");  // a null error pointer is fine
}

TEST(TextEncodingTest, LongTextRoundTrips) {
  std::string utf8;
  for (int i = 0; i < 5000; ++i) utf8 += "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string utf16 = Utf8ToNative(utf8);
  // Each round adds 10 bytes, which become 1 + 1 + 1 + 2 = 5 units because the last character
  // needs a surrogate pair.
  EXPECT_EQ(utf16.size(), 5000u * 5);
  EXPECT_EQ(NativeToUtf8(utf16), utf8);
}

}  // namespace
}  // namespace halden
