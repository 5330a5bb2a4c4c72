// Base64 text for the payload token and its inverse (RFC 4648).
//
// Four encoders share one routine: the standard alphabet (ending "+/") or the URL-safe one (ending "-_"), with
// the trailing "=" padding kept or removed. The decoder accepts both alphabets, even mixed within one input,
// with or without padding, and refuses everything else (see Base64Decode).
//
// `output` may be the same string as `input`: the result then replaces it. No shared state: any thread.
#ifndef QUILLMERE_HEARTBEAT_BASE64_H_
#define QUILLMERE_HEARTBEAT_BASE64_H_

#include <string>

namespace halden {
namespace heartbeat {

// Each writes 4 characters per 3 input bytes (a final group of 1 or 2 bytes gives 2 or 3 characters, then the
// padding: "==" or "=", unless removed). Empty input gives empty output. False only when `output` is null.
bool Base64Encode(const std::string& input, std::string* output);
bool Base64EncodeWithPadding(const std::string& input, std::string* output);
bool Base64EncodeUrlSafe(const std::string& input, std::string* output);
bool Base64EncodeUrlSafeWithPadding(const std::string& input, std::string* output);

// Decodes either alphabet ("+" and "-" both mean 62, "/" and "_" both 63); the padding of the last group is
// optional. False, if `output` is null or the input is refused: a length of 4k + 1, a byte outside both
// alphabets and "=", an "=" anywhere but at the end of the last group ("xx==" or "xxx="), or a short last
// group whose unused low bits are not zero. On failure `output` is left empty, unless it is `input`, which
// then stays unchanged.
bool Base64Decode(const std::string& input, std::string* output);

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_BASE64_H_
