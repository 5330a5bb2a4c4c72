// The heartbeat payload token: text compressed into one gzip member, then written in URL-safe Base64 without
// padding, so it never holds "+", "/" or "=".
#ifndef QUILLMERE_HEARTBEAT_PAYLOAD_ENCODING_H_
#define QUILLMERE_HEARTBEAT_PAYLOAD_ENCODING_H_

#include <cstddef>
#include <string>

namespace halden {
namespace heartbeat {

// Tokens longer than this are refused.
constexpr size_t kMaxPayloadLength = 1024;

// The token of `text`, or "" if it would be longer than kMaxPayloadLength or the compression fails (its output
// space is n + n/1000 + 40 bytes for n bytes of text, and text that deflate expands beyond that fails). Logs
// nothing. Any thread.
std::string EncodePayload(const std::string& text);

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_PAYLOAD_ENCODING_H_
