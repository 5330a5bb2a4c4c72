/*
 * Compresses and expands whole buffers through zlib, one call per buffer, and reports zlib status
 * codes. With gzip framing on, zlib sees only raw deflate data; the header and trailer are written
 * and checked here. One deflate and one inflate stream stay open between calls and are reset for
 * reuse, while a call whose stream stops early closes it, so that the next call starts afresh.
 * Calls on one object share these streams and must not overlap.
 */
#include "heartbeat/zlib_codec.h"

#include <zlib.h>

#include <cstring>
#include <initializer_list>
#include <new>

#include "base/log.h"

namespace halden {
namespace heartbeat {

namespace {

// ID1, ID2, CM = 8 (deflate), FLG = 0, MTIME = 0, XFL = 2, OS = 255 (unknown). XFL stays 2 whatever the level.
constexpr uint8_t kGzipHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF};
constexpr uint32_t kGzipHeaderSize = 10;
constexpr uint32_t kGzipTrailerSize = 8;

constexpr uint8_t kFlagHeaderCrc = 2;
constexpr uint8_t kFlagExtra = 4;
constexpr uint8_t kFlagName = 8;
constexpr uint8_t kFlagComment = 16;

// Incomplete means the bytes so far could still begin a gzip header; both callers treat it as a
// failure, like invalid.
enum HeaderResult { kHeaderComplete, kHeaderIncomplete, kHeaderInvalid };

// Reads a gzip member header from the start of `source`. On kHeaderComplete `*end` is the offset of the first
// byte after it. FTEXT and the reserved flag bits are ignored; MTIME, XFL and OS are skipped.
HeaderResult ParseGzipHeader(const uint8_t* source, uint32_t size, uint32_t* end) {
  uint32_t pos = 0;
  // Each byte is judged as soon as it is there: a lone 0x00 is invalid, a lone 0x1F merely
  // incomplete.
  if (size < 1) return kHeaderIncomplete;
  if (source[0] != 0x1F) return kHeaderInvalid;
  if (size < 2) return kHeaderIncomplete;
  if (source[1] != 0x8B) return kHeaderInvalid;
  if (size < 3) return kHeaderIncomplete;
  if (source[2] != 8) return kHeaderInvalid;
  if (size < kGzipHeaderSize) return kHeaderIncomplete;
  const uint8_t flags = source[3];
  pos = kGzipHeaderSize;
  // The gzip format fixes the order of the optional fields: extra, name, comment, header CRC. pos
  // never passes size, so size - pos cannot wrap. With a 3-byte extra field and the name "a", pos
  // goes 10, 12, 15, 17.
  if (flags & kFlagExtra) {
    if (size - pos < 2) return kHeaderIncomplete;
    const uint32_t extra = source[pos] | (uint32_t{source[pos + 1]} << 8);
    pos += 2;
    if (size - pos < extra) return kHeaderIncomplete;
    pos += extra;
  }
  for (uint8_t flag : {kFlagName, kFlagComment}) {
    if (!(flags & flag)) continue;
    const void* zero = std::memchr(source + pos, 0, size - pos);
    if (zero == nullptr) return kHeaderIncomplete;
    pos = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - source) + 1;
  }
  if (flags & kFlagHeaderCrc) {
    if (size - pos < 2) return kHeaderIncomplete;
    pos += 2;
  }
  *end = pos;
  return kHeaderComplete;
}

void PutLittleEndian32(uint32_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetLittleEndian32(const uint8_t* in) {
  // Widened before the shift, because a promoted byte of 0x80 or more shifted by 24 would not fit
  // a signed int.
  return in[0] | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
}

}  // namespace

// The ready flags say which streams hold zlib memory and so need their End call. Zeroed z_streams
// select zlib's default allocator.
struct ZLib::Streams {
  z_stream deflate_stream{};
  z_stream inflate_stream{};
  bool deflate_ready = false;
  bool inflate_ready = false;
  int deflate_window_bits = 0;  // the settings the open deflate stream was made with
  int deflate_level = 0;
};

ZLib::ZLib()
    : level_(Z_DEFAULT_COMPRESSION),
      window_bits_(MAX_WBITS),
      memory_level_(8),
      no_header_(false),
      gzip_(false),
      streams_(new Streams) {}

ZLib::~ZLib() { EndStreams(); }

void ZLib::EnableGzipFraming() {
  // Streams opened with a zlib header cannot serve raw data, and InitInflate reuses an open stream
  // without comparing window bits, so they are closed here. Streams that are already raw stay
  // open.
  if (!no_header_) EndStreams();
  no_header_ = true;
  gzip_ = true;
}

void ZLib::EndStreams() {
  if (streams_->deflate_ready) deflateEnd(&streams_->deflate_stream);
  if (streams_->inflate_ready) inflateEnd(&streams_->inflate_stream);
  streams_->deflate_ready = false;
  streams_->inflate_ready = false;
}

// zlib takes negative window bits as raw deflate without header or checksum: 15 becomes -15.
int ZLib::WindowBits() const { return no_header_ ? -window_bits_ : window_bits_; }

int ZLib::InitDeflate() {
  Streams& s = *streams_;
  // A reset keeps zlib's allocations but also the old settings, so it serves only while window
  // bits and level are unchanged.
  if (s.deflate_ready && s.deflate_window_bits == WindowBits() && s.deflate_level == level_) {
    return deflateReset(&s.deflate_stream);
  }
  if (s.deflate_ready) deflateEnd(&s.deflate_stream);
  // Cleared before the new init, so that if it fails EndStreams does not end this stream a second
  // time.
  s.deflate_ready = false;
  s.deflate_stream = z_stream{};
  const int status =
      deflateInit2(&s.deflate_stream, level_, Z_DEFLATED, WindowBits(), memory_level_, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) return status;
  s.deflate_ready = true;
  s.deflate_window_bits = WindowBits();
  s.deflate_level = level_;
  return Z_OK;
}

int ZLib::InitInflate(uint32_t source_len) {
  Streams& s = *streams_;
  int status;
  if (s.inflate_ready) {
    status = inflateReset(&s.inflate_stream);
  } else {
    s.inflate_stream = z_stream{};
    status = inflateInit2(&s.inflate_stream, WindowBits());
    s.inflate_ready = status == Z_OK;
  }
  if (status != Z_OK) LogWarning("ZLib: UncompressInit: Error: %d SourceLen: %u", status, source_len);
  return status;
}

// On entry *dest_len is the room in dest, on success the bytes written. A failure leaves it
// unchanged, though dest may be partly overwritten.
int ZLib::Compress(uint8_t* dest, uint32_t* dest_len, const uint8_t* source, uint32_t source_len) {
  Streams& s = *streams_;
  const uint32_t capacity = *dest_len;
  int status = InitDeflate();
  if (status != Z_OK) return status;

  uint32_t written = 0;
  if (gzip_) {
    // At least one byte must remain for deflate output after the header.
    if (capacity < kGzipHeaderSize + 1) return Z_BUF_ERROR;
    std::memcpy(dest, kGzipHeader, kGzipHeaderSize);
    written = kGzipHeaderSize;
  }
  z_stream& stream = s.deflate_stream;
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = source_len;
  stream.next_out = dest + written;
  stream.avail_out = capacity - written;
  status = deflate(&stream, Z_FINISH);
  const uint32_t consumed = source_len - stream.avail_in;
  written = capacity - stream.avail_out;
  if (status != Z_STREAM_END) {
    // Z_OK or Z_BUF_ERROR: input left over, or the output is full.
    deflateEnd(&stream);
    s.deflate_ready = false;
    // Z_OK here still means unfinished output, so it is turned into Z_BUF_ERROR and cannot pass
    // for success.
    return status == Z_OK || status == Z_BUF_ERROR ? Z_BUF_ERROR : status;
  }
  if (gzip_) {
    // The length field is the uncompressed size modulo 2^32, which a 32-bit count gives as it is.
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), source, consumed));
    // deflate was offered all the room, so it can finish and still leave too little for the
    // trailer. Empty input needs 10 + 2 + 8 = 20 bytes; a capacity of 19 fails here.
    if (capacity - written < kGzipTrailerSize) return Z_BUF_ERROR;
    PutLittleEndian32(crc, dest + written);
    PutLittleEndian32(consumed, dest + written + 4);
    written += kGzipTrailerSize;
  }
  *dest_len = written;
  return Z_OK;
}

int ZLib::Uncompress(uint8_t* dest, uint32_t* dest_len, const uint8_t* source, uint32_t source_len) {
  Streams& s = *streams_;
  uint32_t header_end = 0;
  if (gzip_ && ParseGzipHeader(source, source_len, &header_end) != kHeaderComplete) return Z_DATA_ERROR;
  int status = InitInflate(source_len);
  if (status != Z_OK) return status;

  const uint32_t capacity = *dest_len;
  z_stream& stream = s.inflate_stream;
  stream.next_in = const_cast<Bytef*>(source + header_end);
  stream.avail_in = source_len - header_end;
  stream.next_out = dest;
  stream.avail_out = capacity;
  status = inflate(&stream, Z_FINISH);
  if (status != Z_STREAM_END) {
    if (status != Z_OK && status != Z_BUF_ERROR) {
      LogDebug("UncompressChunkOrAll: Error: %d avail_out: %u", status, stream.avail_out);
    } else {
      status = Z_BUF_ERROR;  // the output is full, or the deflate data stops before its end
    }
    inflateEnd(&stream);
    s.inflate_ready = false;
    return status;
  }

  const uint32_t produced = capacity - stream.avail_out;
  const uint32_t remaining = stream.avail_in;
  // Raw inflate stops right after the last deflate block, which leaves the trailer unread in
  // avail_in. Gzip data must leave exactly 8 bytes, so a second member after the first is refused;
  // other data must leave none.
  const uint32_t allowed = gzip_ ? kGzipTrailerSize : 0;
  if (remaining > allowed) {
    LogDebug("UncompressChunkOrAll: Received some extra data, bytes total: %u bytes: %.*s", remaining,
             static_cast<int>(remaining), reinterpret_cast<const char*>(stream.next_in));
    return Z_DATA_ERROR;
  }
  if (gzip_) {
    if (remaining != kGzipTrailerSize) return Z_DATA_ERROR;
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), dest, produced));
    if (GetLittleEndian32(stream.next_in) != crc || GetLittleEndian32(stream.next_in + 4) != produced) {
      return Z_DATA_ERROR;
    }
  }
  *dest_len = produced;
  return Z_OK;
}

// On entry *size is the largest result accepted; it becomes the announced size before the data is
// expanded, even if that then fails. *out is set only on success and is null otherwise.
int ZLib::UncompressGzipToNewBuffer(std::unique_ptr<uint8_t[]>* out, uint32_t* size, const uint8_t* source,
                                    uint32_t source_len) {
  out->reset();
  if (!gzip_) return Z_VERSION_ERROR;
  // The last four bytes of a gzip member hold its uncompressed length: 00 01 00 00 gives 256.
  // Shorter sources count as 0 and are then refused by the header check in Uncompress.
  const uint32_t expected = source_len > 4 ? GetLittleEndian32(source + source_len - 4) : 0;
  if (expected > *size) {
    uint32_t header_end = 0;
    // Bytes that are not gzip can announce a huge length by chance, so the header decides which
    // error is reported.
    if (ParseGzipHeader(source, source_len, &header_end) != kHeaderComplete) {
      LogDebug("Attempted to un-gzip data that is not gzipped.");
      return Z_DATA_ERROR;
    }
    LogDebug("Uncompressed size %u exceeds maximum expected size %u", expected, *size);
    return Z_MEM_ERROR;
  }
  *size = expected;
  // A zero-length array still gives a distinct non-null buffer.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[expected]);
  if (buffer == nullptr) return Z_MEM_ERROR;
  uint32_t produced = expected;
  // The buffer has exactly the announced size: data that expands further ends in Z_BUF_ERROR, and
  // shorter data fails the trailer's length check. On success *size is therefore the true length.
  const int status = Uncompress(buffer.get(), &produced, source, source_len);
  if (status != Z_OK) return status;
  *out = std::move(buffer);
  return Z_OK;
}

}  // namespace heartbeat
}  // namespace halden
