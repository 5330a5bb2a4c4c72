// Base64Decode on arbitrary text. Beyond memory safety:
// - in place and apart give the same verdict and bytes, and a refused input stays as it was in place;
// - what is accepted encodes back, in the alphabet and padding form of the input, to the input itself: the
//   decoder accepts exactly one text per byte string and form (no leftover bits, no stray padding);
// - the input's own bytes always round-trip through all four encoders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "heartbeat/base64.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace halden::heartbeat;
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string decoded = "stale";
  const bool accepted = Base64Decode(input, &decoded);
  std::string in_place = input;
  Check(Base64Decode(in_place, &in_place) == accepted);
  Check(accepted ? in_place == decoded : in_place == input);
  if (!accepted) Check(decoded.empty());

  if (accepted) {
    const bool url_safe = input.find_first_of("-_") != std::string::npos;
    const bool standard = input.find_first_of("+/") != std::string::npos;
    const bool padded = !input.empty() && input.back() == '=';
    if (!(url_safe && standard)) {
      std::string again;
      if (url_safe) {
        Check(padded ? Base64EncodeUrlSafeWithPadding(decoded, &again) : Base64EncodeUrlSafe(decoded, &again));
      } else {
        Check(padded ? Base64EncodeWithPadding(decoded, &again) : Base64Encode(decoded, &again));
      }
      // "xx=" is accepted as "xx==": compare without the padding when the input's was incomplete.
      if (padded && input.size() % 4 != 0) {
        while (!again.empty() && again.back() == '=') again.pop_back();
        std::string bare = input;
        while (!bare.empty() && bare.back() == '=') bare.pop_back();
        Check(again == bare);
      } else {
        Check(again == input);
      }
    }
  }

  for (bool (*encode)(const std::string&, std::string*) :
       {Base64Encode, Base64EncodeWithPadding, Base64EncodeUrlSafe, Base64EncodeUrlSafeWithPadding}) {
    std::string text;
    Check(encode(input, &text));
    std::string back;
    Check(Base64Decode(text, &back));
    Check(back == input);
  }
  return 0;
}
