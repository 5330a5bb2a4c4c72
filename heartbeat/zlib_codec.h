// ZLib: deflate and inflate over the zlib library, with a gzip framing of our own.
//
// In gzip mode (EnableGzipFraming) zlib runs raw streams and this class writes and checks the gzip member
// around them: the 10-byte header 1F 8B 08 00 00 00 00 00 02 FF, and the 8-byte trailer with the CRC-32 and the
// length modulo 2^32 of the uncompressed data, both little-endian. The output is one standard gzip member
// (RFC 1952), so any gzip reader decodes it; the reader here accepts the header fields FEXTRA, FNAME, FCOMMENT
// and FHCRC of other writers (FHCRC unchecked).
//
// Results are zlib's status codes: 0 (Z_OK) on success, -3 (Z_DATA_ERROR) for a bad or cut header, corrupt
// data, bytes after the member or a trailer mismatch, -4 (Z_MEM_ERROR) for a failed allocation or an announced
// size over the caller's maximum, -5 (Z_BUF_ERROR) when the output space is too small or the deflate data ends
// early, -6 for UncompressGzipToNewBuffer without gzip mode. Compression logs nothing; decompression logs its
// failures at the debug level (a failed inflate set-up at the warning level).
//
// One object serves one thread at a time. Its streams are created on first use, kept between calls, and ended
// by the destructor.
#ifndef QUILLMERE_HEARTBEAT_ZLIB_CODEC_H_
#define QUILLMERE_HEARTBEAT_ZLIB_CODEC_H_

#include <cstdint>
#include <memory>

namespace halden {
namespace heartbeat {

class ZLib {
 public:
  ZLib();
  ~ZLib();

  ZLib(const ZLib&) = delete;
  ZLib& operator=(const ZLib&) = delete;

  // Raw deflate and inflate (window bits -15) with the gzip header and trailer around them. Ends any open
  // stream, unless raw mode was already on.
  void EnableGzipFraming();
  bool gzip_framing() const { return gzip_; }

  // Compresses all of `source` into `dest` in one call. `dest_len`: in, the capacity of `dest`; out, the bytes
  // written (header, deflate data and trailer in gzip mode). -5 if the output does not fit.
  int Compress(uint8_t* dest, uint32_t* dest_len, const uint8_t* source, uint32_t source_len);

  // Decompresses one whole member from `source`. `dest_len`: in, the capacity of `dest`; out, the bytes
  // produced. In gzip mode the source must be exactly one member: header, deflate data and an 8-byte trailer
  // that matches the output.
  int Uncompress(uint8_t* dest, uint32_t* dest_len, const uint8_t* source, uint32_t source_len);

  // Gzip mode only: decompresses into a new buffer sized from the length in the source's last 4 bytes, if that
  // is at most `*size` (-4 otherwise, or -3 if the source does not start with a valid gzip header). On success
  // `out` holds the buffer and `*size` its length; on any failure `out` is null.
  int UncompressGzipToNewBuffer(std::unique_ptr<uint8_t[]>* out, uint32_t* size, const uint8_t* source,
                                uint32_t source_len);

 private:
  struct Streams;

  void EndStreams();
  int InitDeflate();
  int InitInflate(uint32_t source_len);
  int WindowBits() const;

  int level_;        // -1: zlib's default level
  int window_bits_;  // 15: the 32 KB window
  int memory_level_;
  bool no_header_;   // raw streams, with negated window bits
  bool gzip_;        // our gzip header and trailer around the raw stream
  std::unique_ptr<Streams> streams_;
};

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_ZLIB_CODEC_H_
