// The gzip member we write, read back by the system's gzip tool.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "heartbeat/base64.h"
#include "heartbeat/payload_encoding.h"

namespace halden {
namespace heartbeat {
namespace {

namespace fs = std::filesystem;

// The round trip goes through the whole encoder: EncodePayload's token is decoded from base64 back
// to the raw member before the tool sees it.
TEST(ZLibPosixTest, GzipToolDecodesThePayload) {
  if (std::system("gzip --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no gzip tool";
  std::string text = "{\"heartbeats\":[";
  for (int i = 0; i < 40; ++i) {
    // The comma after the last entry leaves invalid JSON, which does no harm because the text is
    // only compared as bytes. About 1,900 repetitive bytes still shrink to an accepted token.
    text += "{\"agent\":\"hld-cpp/1." + std::to_string(i) + "\",\"dates\":[\"2024-03-07\"]},";
  }
  text += "],\"version\":\"2\"}";
  std::string member;
  ASSERT_TRUE(Base64Decode(EncodePayload(text), &member));

  const fs::path folder = fs::temp_directory_path() / ("quillmere_gzip_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path packed = folder / "payload.gz";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before gzip opens it.
  std::ofstream(packed, std::ios::binary).write(member.data(), static_cast<std::streamsize>(member.size()));
  const std::string command = "gzip -d -c '" + packed.string() + "' > '" + (folder / "payload").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(folder / "payload", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
