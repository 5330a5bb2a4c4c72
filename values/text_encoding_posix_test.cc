// A case where our conversion keeps data that Wine's loses: Wine turns everything after a lead byte into one
// U+FFFD when fewer bytes remain than the lead announces, dropping valid characters ("\xE1" "A" gives only
// U+FFFD there). Here the cut-short sequence alone is replaced.
#include "gtest/gtest.h"
#include "values/text_encoding.h"

namespace halden {
namespace {

TEST(TextEncodingPosixTest, CutShortSequenceNearTheEndKeepsWhatFollows) {
  EXPECT_EQ(Utf8ToNative("\xE1" "A"), u"\uFFFDA");
  EXPECT_EQ(Utf8ToNative("\xF1\x80" "A"), u"\uFFFDA");
  EXPECT_EQ(Utf8ToNative("\xF4\x90" "A"), u"\uFFFDA");
}

}  // namespace
}  // namespace halden
