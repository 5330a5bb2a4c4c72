#include "heartbeat/base64.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace halden {
namespace heartbeat {

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The two characters of every 12-bit value, so that one lookup writes half a group.
struct PairTable {
  char pairs[4096][2];
};

constexpr PairTable MakePairTable(const char* alphabet) {
  PairTable table{};
  for (int value = 0; value < 4096; ++value) {
    table.pairs[value][0] = alphabet[value >> 6];
    table.pairs[value][1] = alphabet[value & 63];
  }
  return table;
}

constexpr PairTable kStandardPairs = MakePairTable(kStandardAlphabet);
constexpr PairTable kUrlSafePairs = MakePairTable(kUrlSafeAlphabet);

// Writes the encoding of `size` bytes to `out`, which has room for 4 * ceil(size / 3) characters. Returns the
// number written: without padding the trailing "=" are not written.
size_t EncodeInto(const uint8_t* in, size_t size, const char* alphabet, const PairTable& table, bool padding,
                  char* out) {
  char* const start = out;
  const uint8_t* const full_end = in + (size / 3) * 3;
  // Two groups at a time where possible: fewer loop branches, same table lookups.
  while (full_end - in >= 6) {
    const uint32_t a = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    const uint32_t b = (uint32_t{in[3]} << 16) | (uint32_t{in[4]} << 8) | in[5];
    std::memcpy(out, table.pairs[a >> 12], 2);
    std::memcpy(out + 2, table.pairs[a & 0xFFF], 2);
    std::memcpy(out + 4, table.pairs[b >> 12], 2);
    std::memcpy(out + 6, table.pairs[b & 0xFFF], 2);
    in += 6;
    out += 8;
  }
  if (in != full_end) {
    const uint32_t a = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, table.pairs[a >> 12], 2);
    std::memcpy(out + 2, table.pairs[a & 0xFFF], 2);
    in += 3;
    out += 4;
  }
  switch (size % 3) {
    case 1: {
      const uint32_t a = uint32_t{in[0]} << 16;
      *out++ = alphabet[a >> 18];
      *out++ = alphabet[(a >> 12) & 63];
      if (padding) {
        *out++ = '=';
        *out++ = '=';
      }
      break;
    }
    case 2: {
      const uint32_t a = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8);
      *out++ = alphabet[a >> 18];
      *out++ = alphabet[(a >> 12) & 63];
      *out++ = alphabet[(a >> 6) & 63];
      if (padding) *out++ = '=';
      break;
    }
    default:
      break;
  }
  return static_cast<size_t>(out - start);
}

bool Encode(const std::string& input, std::string* output, const char* alphabet, const PairTable& table,
            bool padding) {
  if (output == nullptr) return false;
  const size_t size = input.size();
  const size_t tail = size % 3;
  // Sized once, to the exact length, so that a reused output string is never filled or moved.
  const size_t length = size / 3 * 4 + (tail == 0 ? 0 : (padding ? 4 : tail + 1));
  const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data());
  if (output == &input) {
    std::string encoded(length, '\0');
    if (length != 0) EncodeInto(in, size, alphabet, table, padding, &encoded[0]);
    *output = std::move(encoded);
    return true;
  }
  output->resize(length);
  if (length != 0) EncodeInto(in, size, alphabet, table, padding, &(*output)[0]);
  return true;
}

// Decoding: for each byte, its 6-bit value shifted to the place of the group's first, second, third and fourth
// character. Bytes outside both alphabets, "=" among them, carry kBad instead, which survives the OR of a
// group's four entries.
constexpr uint32_t kBad = 0x01000000;

struct DecodeTables {
  uint32_t shifted[4][256];
  int8_t value[256];  // the 6-bit value, kInvalid, or kPad for "="
};

constexpr int8_t kInvalid = -1;
constexpr int8_t kPad = -2;

constexpr DecodeTables MakeDecodeTables() {
  DecodeTables tables{};
  for (int c = 0; c < 256; ++c) {
    tables.value[c] = kInvalid;
    for (int place = 0; place < 4; ++place) tables.shifted[place][c] = kBad;
  }
  tables.value[static_cast<unsigned char>('=')] = kPad;
  for (int v = 0; v < 64; ++v) {
    for (const char* alphabet : {kStandardAlphabet, kUrlSafeAlphabet}) {
      const unsigned char c = static_cast<unsigned char>(alphabet[v]);
      tables.value[c] = static_cast<int8_t>(v);
      tables.shifted[0][c] = static_cast<uint32_t>(v) << 18;
      tables.shifted[1][c] = static_cast<uint32_t>(v) << 12;
      tables.shifted[2][c] = static_cast<uint32_t>(v) << 6;
      tables.shifted[3][c] = static_cast<uint32_t>(v);
    }
  }
  return tables;
}

constexpr DecodeTables kDecode = MakeDecodeTables();

// Decodes `size` characters (size % 4 != 1) into `out`, which has room for the decoded length that the input's
// last characters announce. Returns the number of bytes written, or -1 if the input is refused.
long long DecodeInto(const uint8_t* in, size_t size, uint8_t* out) {
  if (size == 0) return 0;
  uint8_t* const start = out;
  // Every group but the last holds four characters of the alphabets; "=" there is refused like any other byte.
  const size_t last_start = ((size - 1) / 4) * 4;
  const uint8_t* const body_end = in + last_start;
  uint32_t bad = 0;
  while (body_end - in >= 8) {
    const uint32_t a = kDecode.shifted[0][in[0]] | kDecode.shifted[1][in[1]] | kDecode.shifted[2][in[2]] |
                       kDecode.shifted[3][in[3]];
    const uint32_t b = kDecode.shifted[0][in[4]] | kDecode.shifted[1][in[5]] | kDecode.shifted[2][in[6]] |
                       kDecode.shifted[3][in[7]];
    bad |= a | b;
    out[0] = static_cast<uint8_t>(a >> 16);
    out[1] = static_cast<uint8_t>(a >> 8);
    out[2] = static_cast<uint8_t>(a);
    out[3] = static_cast<uint8_t>(b >> 16);
    out[4] = static_cast<uint8_t>(b >> 8);
    out[5] = static_cast<uint8_t>(b);
    in += 8;
    out += 6;
  }
  while (in != body_end) {
    const uint32_t v = kDecode.shifted[0][in[0]] | kDecode.shifted[1][in[1]] | kDecode.shifted[2][in[2]] |
                       kDecode.shifted[3][in[3]];
    bad |= v;
    out[0] = static_cast<uint8_t>(v >> 16);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v);
    in += 4;
    out += 3;
  }
  if (bad & kBad) return -1;

  // The last group: 2, 3 or 4 characters; a missing third or fourth counts as "=".
  const size_t left = size - last_start;
  const int8_t c0 = kDecode.value[in[0]];
  const int8_t c1 = kDecode.value[in[1]];
  const int8_t c2 = left > 2 ? kDecode.value[in[2]] : kPad;
  const int8_t c3 = left > 3 ? kDecode.value[in[3]] : kPad;
  if (c0 < 0 || c1 < 0 || c2 == kInvalid || c3 == kInvalid) return -1;
  if (c2 == kPad) {
    if (c3 != kPad) return -1;          // "xx=y"
    if ((c1 & 0x0F) != 0) return -1;    // bits that no byte holds
    *out++ = static_cast<uint8_t>((c0 << 2) | (c1 >> 4));
  } else if (c3 == kPad) {
    if ((c2 & 0x03) != 0) return -1;
    *out++ = static_cast<uint8_t>((c0 << 2) | (c1 >> 4));
    *out++ = static_cast<uint8_t>(((c1 & 0x0F) << 4) | (c2 >> 2));
  } else {
    *out++ = static_cast<uint8_t>((c0 << 2) | (c1 >> 4));
    *out++ = static_cast<uint8_t>(((c1 & 0x0F) << 4) | (c2 >> 2));
    *out++ = static_cast<uint8_t>(((c2 & 0x03) << 6) | c3);
  }
  return out - start;
}

}  // namespace

bool Base64Encode(const std::string& input, std::string* output) {
  return Encode(input, output, kStandardAlphabet, kStandardPairs, false);
}

bool Base64EncodeWithPadding(const std::string& input, std::string* output) {
  return Encode(input, output, kStandardAlphabet, kStandardPairs, true);
}

bool Base64EncodeUrlSafe(const std::string& input, std::string* output) {
  return Encode(input, output, kUrlSafeAlphabet, kUrlSafePairs, false);
}

bool Base64EncodeUrlSafeWithPadding(const std::string& input, std::string* output) {
  return Encode(input, output, kUrlSafeAlphabet, kUrlSafePairs, true);
}

bool Base64Decode(const std::string& input, std::string* output) {
  if (output == nullptr) return false;
  const size_t size = input.size();
  if (size % 4 == 1) {
    if (output != &input) output->clear();
    return false;
  }
  // The length if the input is valid, from its last characters alone. The decoder checks the rest, and it
  // writes the last group only once that group has passed, so it never writes past this length.
  size_t length = size / 4 * 3;
  if (size % 4 != 0) {
    length += (size % 4 == 3 && input[size - 1] != '=') ? 2 : 1;
  } else if (size != 0 && input[size - 1] == '=') {
    length -= input[size - 2] == '=' ? 2 : 1;
  }
  const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data());
  if (output == &input) {
    // Decoded apart, so that a refused input is left as it was.
    std::string decoded(length, '\0');
    if (length != 0 && DecodeInto(in, size, reinterpret_cast<uint8_t*>(&decoded[0])) < 0) return false;
    *output = std::move(decoded);
    return true;
  }
  output->resize(length);
  if (length != 0 && DecodeInto(in, size, reinterpret_cast<uint8_t*>(&(*output)[0])) < 0) {
    output->clear();
    return false;
  }
  return true;
}

}  // namespace heartbeat
}  // namespace halden
