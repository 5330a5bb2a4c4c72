/*
 * Checks ZLib's gzip members against zlib's own reader and writer, then its status codes and log
 * messages, then the tokens of EncodePayload. The helpers cross the two implementations: a member
 * from Compress is read by zlib, and a member from zlib is read by Uncompress, so a mistake made
 * alike on both of our sides still shows. Bad inputs are made from a good member by flipping a
 * bit, cutting the end or appending a byte, which ties each expected status to one kind of damage.
 */
#include "heartbeat/zlib_codec.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "heartbeat/base64.h"
#include "heartbeat/payload_encoding.h"
#include "base/test_log_capture.h"

namespace halden {
namespace heartbeat {
namespace {

using Bytes = std::vector<uint8_t>;

// The text is 86 bytes long, so its length field is 56 00 00 00 in hex. The damaged-member test
// relies on the zero in the second byte.
const char kText[] =
    "{\"heartbeats\":[{\"agent\":\"hld-cpp/1.0 weft/3.2\",\"dates\":[\"2024-03-07\"]}],\"version\":\"2\"}";

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Uses a new object for each call, so the result can serve as the reference for an object that is
// reused. A failed compression gives an empty vector.
Bytes GzipOurs(const std::string& text, int* status = nullptr) {
  ZLib zlib;
  zlib.EnableGzipFraming();
  // Room for the 18 bytes of framing and for deflate's small growth on data it cannot shrink: 126
  // bytes for the 86 of kText, 40 for empty text.
  Bytes out(text.size() + text.size() / 1000 + 40);
  uint32_t len = static_cast<uint32_t>(out.size());
  const int result = zlib.Compress(out.data(), &len, reinterpret_cast<const uint8_t*>(text.data()),
                                   static_cast<uint32_t>(text.size()));
  if (status != nullptr) *status = result;
  out.resize(result == 0 ? len : 0);
  return out;
}

// zlib's own gzip reader (window bits 31), independent of ours.
std::string GunzipWithZlib(const Bytes& member) {
  z_stream stream{};
  // 31 is 15 for the 32 KB window plus 16, which makes zlib require a gzip header and check the
  // trailer.
  EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
  // Everything is inflated in one call, so the text must fit in these 64 KB; a longer one would
  // not reach Z_STREAM_END.
  std::string out(1 << 16, '\0');
  stream.next_in = const_cast<Bytef*>(member.data());
  stream.avail_in = static_cast<uInt>(member.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  // No input left over means the member ends exactly where the vector does.
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

// zlib's own gzip writer, with every optional header field.
Bytes GzipWithZlibHeaderFields(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // One extra subfield: the two-byte id, the data length 3 in little-endian order, then the three
  // data bytes.
  static Bytef extra[] = {'A', 'B', 3, 0, 'x', 'y', 'z'};
  static Bytef name[] = "heartbeats.json";
  static Bytef comment[] = "written by zlib";
  gz_header header{};
  header.text = 1;
  header.time = 0x12345678;
  header.os = 3;
  header.extra = extra;
  header.extra_len = sizeof(extra);
  header.name = name;
  header.comment = comment;
  header.hcrc = 1;
  // Has to come after deflateInit2 and before the first deflate call. zlib keeps the pointer, so
  // `header` must live until the header has been written.
  EXPECT_EQ(deflateSetHeader(&stream, &header), Z_OK);
  // The optional fields take 43 bytes: 9 for the extra field with its length, 16 each for name and
  // comment with their final zeros, 2 for the header CRC. The 64 spare bytes cover them.
  Bytes out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Our Uncompress in gzip mode into a buffer of `capacity` bytes; the text, or the status as "status N".
std::string Gunzip(const Bytes& member, uint32_t capacity = 1 << 16) {
  ZLib zlib;
  zlib.EnableGzipFraming();
  Bytes out(capacity);
  uint32_t len = capacity;
  const int status = zlib.Uncompress(out.data(), &len, member.data(), static_cast<uint32_t>(member.size()));
  // Turning a failure into text lets one string comparison check either outcome in the table of
  // cases.
  if (status != 0) return "status " + std::to_string(status);
  return std::string(out.begin(), out.begin() + len);
}

// The upper bytes are widened to unsigned 32 bits before the shift, because a byte of 0x80 or more
// shifted by 24 would not fit a signed int. The caller makes sure that four bytes are there.
uint32_t LittleEndianAt(const Bytes& bytes, size_t at) {
  return bytes[at] | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
         (uint32_t{bytes[at + 3]} << 24);
}

TEST(ZLibTest, WritesOurHeaderAndTrailerAroundRawDeflate) {
  const std::string text = kText;
  const Bytes member = GzipOurs(text);
  // 18 is the header plus the trailer, so this leaves something for the deflate data and keeps the
  // offsets below in range.
  ASSERT_GT(member.size(), 18u);
  EXPECT_EQ(Bytes(member.begin(), member.begin() + 10),
            (Bytes{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF}));
  EXPECT_EQ(LittleEndianAt(member, member.size() - 8),
            crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  EXPECT_EQ(LittleEndianAt(member, member.size() - 4), text.size());
  EXPECT_EQ(GunzipWithZlib(member), text);
  EXPECT_EQ(Gunzip(member), text);

  // Nothing: header, the empty final block, CRC 0 and length 0.
  EXPECT_EQ(GzipOurs(""), (Bytes{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF, 0x03, 0x00,
                                 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GunzipWithZlib(GzipOurs("")), "");
}

TEST(ZLibTest, CompressReusesItsStreamAndRefusesTooLittleSpace) {
  ZLib zlib;
  zlib.EnableGzipFraming();
  const std::string text = kText;
  const uint8_t* source = reinterpret_cast<const uint8_t*>(text.data());
  for (uint32_t capacity : {0u, 10u, 20u}) {  // below the header and a byte, then short of the deflate data
    // The extra byte gives `out` real storage even for capacity 0; only `capacity` is announced to
    // Compress.
    Bytes out(capacity + 1);
    uint32_t len = capacity;
    EXPECT_EQ(zlib.Compress(out.data(), &len, source, static_cast<uint32_t>(text.size())), Z_BUF_ERROR)
        << capacity;
  }
  const Bytes expected = GzipOurs(text);
  // Room for everything but part of the trailer.
  Bytes out(expected.size() - 3);
  uint32_t len = static_cast<uint32_t>(out.size());
  EXPECT_EQ(zlib.Compress(out.data(), &len, source, static_cast<uint32_t>(text.size())), Z_BUF_ERROR);
  // The same object has now failed four times, and the second round follows a success. Both rounds
  // must equal the output of a new object, so nothing of an earlier call may remain in the kept
  // stream.
  for (int round = 0; round < 2; ++round) {
    out.assign(expected.size(), 0);
    // `len` is overwritten by each call and has to be set to the capacity again.
    len = static_cast<uint32_t>(out.size());
    ASSERT_EQ(zlib.Compress(out.data(), &len, source, static_cast<uint32_t>(text.size())), Z_OK);
    EXPECT_EQ(out, expected);
  }
}

TEST(ZLibTest, ReadsGzipFromOtherWritersWithEveryHeaderField) {
  // 200 copies make 17,200 bytes, which fit the 64 KB of Gunzip and the 1 MB maximum below.
  std::string text;
  for (int i = 0; i < 200; ++i) text += kText;
  const Bytes member = GzipWithZlibHeaderFields(text);
  ASSERT_EQ(member[3], 2 | 4 | 8 | 16 | 1);  // FHCRC, FEXTRA, FNAME, FCOMMENT and FTEXT
  EXPECT_EQ(Gunzip(member), text);

  ZLib zlib;
  zlib.EnableGzipFraming();
  std::unique_ptr<uint8_t[]> out;
  uint32_t size = 1 << 20;
  ASSERT_EQ(zlib.UncompressGzipToNewBuffer(&out, &size, member.data(), static_cast<uint32_t>(member.size())),
            Z_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), size), text);
}

TEST(ZLibTest, DamagedMembersGiveTheirStatusAndMessage) {
  const Bytes member = GzipOurs(kText);
  // Offset of the first CRC byte; the length field starts four bytes later.
  const size_t deflate_end = member.size() - 8;
  // Flipping the lowest bit is sure to change the byte and leaves the member's size alone.
  auto changed = [&](size_t at) {
    Bytes copy = member;
    copy[at] ^= 0x01;
    return copy;
  };
  auto cut = [&](size_t length) { return Bytes(member.begin(), member.begin() + length); };
  Bytes extra = member;
  extra.push_back('!');

  // Deflate data that stops early gives -5, but once it is complete, a missing, short or wrong
  // trailer gives -3. Flipping the flag byte turns 0 into 1, which is FTEXT alone and changes
  // nothing in the layout. The changed length reads 87 instead of 86. The last two rows set the
  // capacity to 85 and 86, on either side of the exact fit.
  const struct {
    const char* what;
    Bytes input;
    uint32_t capacity;
    std::string result;
  } cases[] = {
      {"empty", {}, 1024, "status -3"},
      {"cut in the header", cut(9), 1024, "status -3"},
      {"wrong ID1", changed(0), 1024, "status -3"},
      {"wrong method", changed(2), 1024, "status -3"},
      {"FTEXT is ignored", changed(3), 1024, kText},
      {"cut in the deflate data", cut(20), 1024, "status -5"},
      {"cut before the trailer", cut(deflate_end), 1024, "status -3"},
      {"cut in the trailer", cut(member.size() - 1), 1024, "status -3"},
      {"changed CRC", changed(deflate_end), 1024, "status -3"},
      {"changed length", changed(member.size() - 4), 1024, "status -3"},
      {"one byte too many", extra, 1024, "status -3"},
      {"output one byte short", member, static_cast<uint32_t>(std::strlen(kText) - 1), "status -5"},
      {"output exactly full", member, static_cast<uint32_t>(std::strlen(kText)), kText},
  };
  for (const auto& c : cases) EXPECT_EQ(Gunzip(c.input, c.capacity), c.result) << c.what;

  // Capturing starts after the table, so the failures above do not count towards the single
  // message expected here.
  TestLogCapture log;
  EXPECT_EQ(Gunzip(extra), "status -3");
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0].first, kLogLevelDebug);
  // The bytes follow as text, up to the first zero byte of the length field.
  const std::string shown(member.end() - 8, member.end() - 2);
  // The 9 bytes are the 8 of the trailer and the added exclamation mark: what follows the deflate
  // data is counted as a whole.
  EXPECT_EQ(log.messages()[0].second,
            "UncompressChunkOrAll: Received some extra data, bytes total: 9 bytes: " + std::string(shown.c_str()));
  log.clear();
  Bytes corrupt = member;
  // Offset 10 is the first deflate byte, right after the header. In 0xFF the low bit marks the
  // final block and the next two bits, 11, are the type that deflate does not define.
  corrupt[10] = 0xFF;  // a reserved block type
  EXPECT_EQ(Gunzip(corrupt), "status -3");
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0].first, kLogLevelDebug);
  EXPECT_THAT(log.messages()[0].second, ::testing::StartsWith("UncompressChunkOrAll: Error: -3 avail_out: "));
}

TEST(ZLibTest, NewBufferChecksTheAnnouncedSize) {
  const std::string text = kText;
  const Bytes member = GzipOurs(text);
  const uint32_t length = static_cast<uint32_t>(text.size());
  TestLogCapture log;
  ZLib zlib;
  zlib.EnableGzipFraming();
  std::unique_ptr<uint8_t[]> out(new uint8_t[1]);

  // The maximum equals the announced length, which is still accepted.
  uint32_t size = length;
  ASSERT_EQ(zlib.UncompressGzipToNewBuffer(&out, &size, member.data(), static_cast<uint32_t>(member.size())),
            Z_OK);
  EXPECT_EQ(size, length);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), size), text);

  // One below the announced length: 85 against 86. `out` still holds the buffer of the call above,
  // so the null check shows that a refusal clears it.
  size = length - 1;
  EXPECT_EQ(zlib.UncompressGzipToNewBuffer(&out, &size, member.data(), static_cast<uint32_t>(member.size())),
            Z_MEM_ERROR);
  EXPECT_EQ(out, nullptr);

  Bytes not_gzip = ToBytes("plain text, not gzip at all");
  // Read as a length, these bytes announce 2,147,483,647, far over the 1 MB maximum. The expected
  // -3 instead of -4 shows that the header is checked before the size.
  not_gzip.insert(not_gzip.end(), {0xFF, 0xFF, 0xFF, 0x7F});
  size = 1 << 20;
  EXPECT_EQ(zlib.UncompressGzipToNewBuffer(&out, &size, not_gzip.data(), static_cast<uint32_t>(not_gzip.size())),
            Z_DATA_ERROR);

  Bytes damaged = member;
  // Header and announced length stay valid, so the failure comes only after the data has been
  // decompressed, when a buffer already exists.
  damaged[member.size() - 8] ^= 1;  // the CRC
  size = 1 << 20;
  // Filled again, so that the null check below cannot pass on what an earlier call left behind.
  out.reset(new uint8_t[1]);
  EXPECT_EQ(zlib.UncompressGzipToNewBuffer(&out, &size, damaged.data(), static_cast<uint32_t>(damaged.size())),
            Z_DATA_ERROR);
  EXPECT_EQ(out, nullptr);

  // The list is exact: the successful call and the CRC mismatch add no message of their own.
  const std::vector<std::pair<LogLevel, std::string>> expected = {
      {kLogLevelDebug, "Uncompressed size " + std::to_string(length) + " exceeds maximum expected size " +
                           std::to_string(length - 1)},
      {kLogLevelDebug, "Attempted to un-gzip data that is not gzipped."},
  };
  EXPECT_EQ(log.messages(), expected);

  ZLib plain;  // without gzip mode
  size = 1 << 20;
  out.reset(new uint8_t[1]);
  // Z_VERSION_ERROR is zlib's -6. The member is valid and the maximum large enough, so only the
  // mode is left as the reason.
  EXPECT_EQ(plain.UncompressGzipToNewBuffer(&out, &size, member.data(), static_cast<uint32_t>(member.size())),
            Z_VERSION_ERROR);
  EXPECT_EQ(out, nullptr);
}

TEST(EncodePayloadTest, TokenIsUrlSafeGzipWithinTheLimit) {
  // The 3,000 equal letters are longer than any accepted token and pass only because they are
  // compressed first.
  for (const std::string& text : {std::string(), std::string(kText), std::string(3000, 'a')}) {
    const std::string token = EncodePayload(text);
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(token.find_first_of("+/="), std::string::npos) << token;
    std::string compressed;
    ASSERT_TRUE(Base64Decode(token, &compressed));
    EXPECT_EQ(GunzipWithZlib(ToBytes(compressed)), text);
  }
  // The 20-byte member of empty text gives 27 characters; padding would have made it 28. The
  // underscore stands where ordinary base64 has a slash.
  EXPECT_EQ(EncodePayload(""), "H4sIAAAAAAAC_wMAAAAAAAAAAAA");

  // Text that deflate cannot shrink: the token grows by 4 characters per 3 bytes, from 1024 it is refused.
  std::string noise;
  // The fixed seed gives the same noise in each run, so the limit is reached at the same length.
  // The top byte is taken because the low bits of such a generator repeat after short periods.
  uint32_t state = 12345;
  auto token_for = [&](size_t length) {
    // The noise only grows and is kept between calls, so a longer text always begins with the
    // shorter one.
    while (noise.size() < length) {
      state = state * 1103515245u + 12345u;
      noise.push_back(static_cast<char>(state >> 24));
    }
    return EncodePayload(noise.substr(0, length));
  };
  size_t longest = 0;
  // 1,023 characters carry 767 bytes, 18 of them framing, so the first refusal falls between 700
  // and 799.
  for (size_t length = 700; length < 800; ++length) {
    const std::string token = token_for(length);
    if (token.empty()) break;
    EXPECT_LE(token.size(), kMaxPayloadLength);
    longest = token.size();
  }
  // One more byte in the member adds one or two characters, so the last accepted token may stop
  // just short of the limit.
  EXPECT_GE(longest, kMaxPayloadLength - 3);  // the last accepted token is right at the limit
  EXPECT_EQ(token_for(800), "");
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
