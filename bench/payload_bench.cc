// The payload token's two halves against peers, in one run.
// - Base64 encode and decode of 64 B, 1 KiB and 64 KiB: ours (standard alphabet with padding, the form the
//   peers write, into a reused string), OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock and libb64 (whose encoder
//   also breaks lines every 72 characters), into preallocated buffers; memcpy of the input size is the floor.
// - EncodePayload of the heartbeat JSON for 1, 10 and 100 agents of 30 dates, against zlib's own gzip writer
//   (deflateInit2 with window bits 31, same level, memory level and output bound) followed by the same Base64.
//   The 10 and 100 agent tokens are over the length limit, so both sides end in "" after doing all the work.
// Compare the medians of one argument across the rows. Both payload paths set up a fresh deflate stream of
// about 256 KiB per call. Left to itself, glibc hands such memory back to the system on some frees and faults
// it in again on the next call, which swamps the difference between the two; so the benchmark keeps freed
// memory in the heap for both. Run with --benchmark_enable_random_interleaving=true and several repetitions.
#include <malloc.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "heartbeat/base64.h"
#include "heartbeat/heartbeat_payload.h"
#include "heartbeat/payload_encoding.h"
#include "openssl/evp.h"

// libb64's C headers declare no C linkage of their own.
extern "C" {
#include "b64/cdecode.h"
#include "b64/cencode.h"
}

namespace {

// See the top of the file: no trimming of the heap, no separate mappings for the deflate state.
const bool kHeapKept = mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1;

using halden::heartbeat::Base64Decode;
using halden::heartbeat::Base64EncodeUrlSafe;
using halden::heartbeat::Base64EncodeWithPadding;

std::string Bytes(size_t size) {
  std::string data(size, '\0');
  uint32_t state = 2463534242u;
  for (char& c : data) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return data;
}

std::string Encoded(size_t size) {
  std::string text;
  Base64EncodeWithPadding(Bytes(size), &text);
  return text;
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(1024)->Arg(65536); }

void BM_Memcpy(benchmark::State& state) {
  const std::string input = Bytes(static_cast<size_t>(state.range(0)));
  std::vector<char> out(input.size());
  for (auto _ : state) {
    std::memcpy(out.data(), input.data(), input.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Memcpy)->Apply(Sizes);

void BM_EncodeOurs(benchmark::State& state) {
  const std::string input = Bytes(static_cast<size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    Base64EncodeWithPadding(input, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_EncodeOurs)->Apply(Sizes);

void BM_EncodeOpenSsl(benchmark::State& state) {
  const std::string input = Bytes(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> out(input.size() / 3 * 4 + 8);
  std::string check;
  Base64EncodeWithPadding(input, &check);
  const int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(input.data()),
                                     static_cast<int>(input.size()));
  if (std::string(out.begin(), out.begin() + length) != check) state.SkipWithError("OpenSSL text differs");
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(input.data()),
                                             static_cast<int>(input.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_EncodeOpenSsl)->Apply(Sizes);

void BM_EncodeLibb64(benchmark::State& state) {
  const std::string input = Bytes(static_cast<size_t>(state.range(0)));
  std::vector<char> out(input.size() * 2 + 8);
  for (auto _ : state) {
    base64_encodestate encoder;
    base64_init_encodestate(&encoder);
    int length = base64_encode_block(input.data(), static_cast<int>(input.size()), out.data(), &encoder);
    length += base64_encode_blockend(out.data() + length, &encoder);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_EncodeLibb64)->Apply(Sizes);

// Decoding: bytes processed are those of the decoded data, as for encoding.
void BM_DecodeOurs(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string text = Encoded(size);
  std::string out;
  if (!Base64Decode(text, &out) || out != Bytes(size)) state.SkipWithError("decoding failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(Base64Decode(text, &out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DecodeOurs)->Apply(Sizes);

void BM_DecodeOpenSsl(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string text = Encoded(size);
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  // EVP_DecodeBlock keeps the bytes that the padding stands for.
  if (length < static_cast<int>(size) || std::memcmp(out.data(), Bytes(size).data(), size) != 0) {
    state.SkipWithError("OpenSSL decoding differs");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DecodeOpenSsl)->Apply(Sizes);

void BM_DecodeLibb64(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string text = Encoded(size);
  std::vector<char> out(text.size());
  base64_decodestate decoder;
  base64_init_decodestate(&decoder);
  const int length = base64_decode_block(text.data(), static_cast<int>(text.size()), out.data(), &decoder);
  if (std::string(out.data(), length) != Bytes(size)) state.SkipWithError("libb64 decoding differs");
  for (auto _ : state) {
    base64_init_decodestate(&decoder);
    benchmark::DoNotOptimize(base64_decode_block(text.data(), static_cast<int>(text.size()), out.data(), &decoder));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DecodeLibb64)->Apply(Sizes);

std::string HeartbeatJson(int agents) {
  halden::heartbeat::StoredHeartbeats record;
  for (int i = 0; i < agents; ++i) {
    std::vector<std::string>& dates =
        record.dates_by_agent["quillmere/1.0." + std::to_string(i) +
                              " weft-halden-core/2.1.0 hld-cpp-arch/x86_64 hld-cpp-os/windows"];
    for (int d = 0; d < 30; ++d) {
      char date[16];
      const int day = d + i;
      std::snprintf(date, sizeof(date), "2026-%02d-%02d", 1 + (day / 28) % 12, 1 + day % 28);
      dates.push_back(date);
    }
  }
  return halden::heartbeat::BuildHeartbeatJson(record);
}

void BM_EncodePayload(benchmark::State& state) {
  const std::string json = HeartbeatJson(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(halden::heartbeat::EncodePayload(json));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_EncodePayload)->Arg(1)->Arg(10)->Arg(100);

// zlib's own gzip path, shaped like EncodePayload: a fresh stream per call, the same output bound, Base64.
std::string ZlibGzipPayload(const std::string& text) {
  const uLong n = static_cast<uLong>(text.size());
  std::string compressed(n + n / 1000 + 40, '\0');
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(n);
  stream.next_out = reinterpret_cast<Bytef*>(&compressed[0]);
  stream.avail_out = static_cast<uInt>(compressed.size());
  const int status = deflate(&stream, Z_FINISH);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return "";
  std::string token;
  Base64EncodeUrlSafe(compressed, &token);
  return token.size() <= halden::heartbeat::kMaxPayloadLength ? token : std::string();
}

void BM_ZlibGzipPayload(benchmark::State& state) {
  const std::string json = HeartbeatJson(static_cast<int>(state.range(0)));
  // zlib writes OS = 3 where we write 255; otherwise the members are the same bytes.
  std::string ours = halden::heartbeat::EncodePayload(json);
  std::string theirs = ZlibGzipPayload(json);
  if (ours.size() != theirs.size()) state.SkipWithError("the two tokens differ in length");
  for (auto _ : state) benchmark::DoNotOptimize(ZlibGzipPayload(json));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_ZlibGzipPayload)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
