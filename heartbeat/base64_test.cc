/*
 * Checks the encoders and the decoder against fixed tables, against each other, and with the
 * output aliasing the input. The encode table stores just the padded texts; Unpadded derives the
 * other expectations, so one row drives four encoders. A round trip then covers lengths and byte
 * values the table lacks, and a decode table covers accepted and refused texts, checking what is
 * left in the output as well as the returned flag. The tests share only constant data, so they can
 * run in any order.
 */
#include "heartbeat/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace halden {
namespace heartbeat {
namespace {

using Encoder = bool (*)(const std::string&, std::string*);

struct EncodeCase {
  // A std::string rather than a C string, because one row starts with a zero byte, which would
  // otherwise end the input at length 0.
  std::string input;
  const char* standard_padded;  // what Base64EncodeWithPadding gives; the other three follow from it
  const char* url_safe_padded;
};

// RFC 4648, section 10, and two inputs whose characters differ between the alphabets.
const EncodeCase kEncodeCases[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg=="},
    {"fo", "Zm8=", "Zm8="},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg=="},
    {"fooba", "Zm9vYmE=", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xFB\xFF", "+/8=", "-_8="},
    {std::string("\x00\xFB\xEF\xBE\xFF\xFF\x3E", 7), "APvvvv//Pg==", "APvvvv__Pg=="},
};

// Works on its own copy, so the table text stays intact: "Zg==" becomes "Zg". The empty check must
// come first, since back() on an empty string is undefined.
std::string Unpadded(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

TEST(Base64Test, EncodesTheTestVectorsInAllFourVariants) {
  for (const EncodeCase& c : kEncodeCases) {
    const struct {
      Encoder encode;
      std::string expected;
    } variants[] = {
        {Base64Encode, Unpadded(c.standard_padded)},
        {Base64EncodeWithPadding, c.standard_padded},
        {Base64EncodeUrlSafe, Unpadded(c.url_safe_padded)},
        {Base64EncodeUrlSafeWithPadding, c.url_safe_padded},
    };
    for (const auto& variant : variants) {
      // Non-empty at the start, so the row with empty input also proves that old content is
      // replaced.
      std::string output = "stale";
      ASSERT_TRUE(variant.encode(c.input, &output));
      EXPECT_EQ(output, variant.expected) << c.standard_padded;
      std::string in_place = c.input;
      ASSERT_TRUE(variant.encode(in_place, &in_place));
      EXPECT_EQ(in_place, variant.expected) << c.standard_padded;
      EXPECT_FALSE(variant.encode(c.input, nullptr));
    }
  }
}

TEST(Base64Test, EveryLengthAndByteRoundTripsThroughEachVariant) {
  std::string data;
  // 151 is odd, so the first 256 steps give each byte value exactly once (7, 158, 53, ...); 300
  // bytes therefore include them all.
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
  for (size_t length = 0; length <= data.size(); ++length) {
    const std::string input = data.substr(0, length);
    for (Encoder encode : {Base64Encode, Base64EncodeWithPadding, Base64EncodeUrlSafe,
                           Base64EncodeUrlSafeWithPadding}) {
      std::string text;
      ASSERT_TRUE(encode(input, &text));
      std::string decoded;
      ASSERT_TRUE(Base64Decode(text, &decoded)) << text;
      ASSERT_EQ(decoded, input) << text;
    }
  }
}

struct DecodeCase {
  const char* input;
  bool accepted;
  std::string output;
};

TEST(Base64Test, DecoderAcceptsBothAlphabetsAndOptionalPaddingAndRefusesTheRest) {
  const DecodeCase cases[] = {
      {"", true, ""},
      {"Zg", true, "f"},
      {"Zg==", true, "f"},
      {"Zg=", true, "f"},  // a missing fourth character counts as "="
      {"Zm8", true, "fo"},
      {"Zm8=", true, "fo"},
      {"Zm9vYmFy", true, "foobar"},
      {"+/8=", true, "\xFB\xFF"},
      {"-_8", true, "\xFB\xFF"},
      {"+_-/", true, "\xFB\xFF\xBF"},  // alphabets mixed within one group
      {"Zm9v-/8", true, "foo\xFB\xFF"},
      {"Z", false, ""},          // length 4k + 1
      {"Zm9vY", false, ""},
      {"Zm9v====", false, ""},   // "=" first in a group
      {"Z===", false, ""},       // "=" second
      {"Zg=A", false, ""},       // "=" third with a fourth character
      {"Zg==Zm9v", false, ""},   // padding inside the data
      {"Zm8=Zm9v", false, ""},
      {"Zm9v Zm9v", false, ""},  // a byte outside both alphabets
      {"Zm9\x80", false, ""},
      {"Zm9v\xC3\xA9", false, ""},
      {"Zm9*", false, ""},
      {"Zh", false, ""},         // leftover bits: the low 4 bits of "h" are not zero
      {"Zh==", false, ""},
      {"Zm9", false, ""},        // the low 2 bits of "9" are not zero
      {"Zm9=", false, ""},
  };
  for (const DecodeCase& c : cases) {
    std::string output = "stale";
    EXPECT_EQ(Base64Decode(c.input, &output), c.accepted) << c.input;
    // Refused rows expect "", so "stale" must have been cleared.
    EXPECT_EQ(output, c.output) << c.input;
    std::string in_place = c.input;
    EXPECT_EQ(Base64Decode(in_place, &in_place), c.accepted) << c.input;
    // Refusal differs in place: "Zh" must still read "Zh" here, although the separate output above
    // became empty.
    EXPECT_EQ(in_place, c.accepted ? c.output : std::string(c.input)) << c.input;
  }
  EXPECT_FALSE(Base64Decode("Zm9v", nullptr));
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
