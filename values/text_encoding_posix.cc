// Our own UTF-8 <-> UTF-16 conversion, with the replacement rule of the Windows code-page conversion with
// flags 0, so both targets give the same text:
// - a byte that cannot start a sequence (80..C1, F5..FF) becomes one U+FFFD;
// - a lead byte whose next byte is no continuation byte becomes one U+FFFD, and that next byte is read anew;
// - an overlong form, an encoded surrogate or a value above U+10FFFF is recognised at its second byte: the
//   lead and that byte become one U+FFFD, and the bytes after them are read anew (so ED A0 80 gives two);
// - a sequence cut short by a later non-continuation byte, or by the end of the input, becomes one U+FFFD
//   for the bytes read so far;
// - in UTF-16, every unpaired surrogate becomes U+FFFD.
#include <climits>
#include <cstdint>

#include "values/text_encoding_platform.h"

namespace halden {
namespace text_encoding_internal {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Collects output units; with a capacity of 0 it only counts. Reports overflow of the capacity or of int.
template <typename Unit>
class Sink {
 public:
  Sink(Unit* out, int capacity) : out_(out), capacity_(capacity) {}

  void Put(Unit unit) {
    if (capacity_ != 0) {
      if (count_ >= capacity_) {
        overflow_ = true;
        return;
      }
      out_[count_] = unit;
    } else if (count_ == INT_MAX) {
      overflow_ = true;
      return;
    }
    ++count_;
  }

  int Finish(uint32_t* error_code) const {
    if (overflow_) {
      *error_code = kErrorInsufficientBuffer;
      return 0;
    }
    return count_;
  }

 private:
  Unit* out_;
  int capacity_;
  int count_ = 0;
  bool overflow_ = false;
};

void PutUtf16(Sink<char16_t>& sink, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    sink.Put(static_cast<char16_t>(0xD800 + (c >> 10)));
    sink.Put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    sink.Put(static_cast<char16_t>(c));
  }
}

void PutUtf8(Sink<char>& sink, char32_t c) {
  if (c < 0x80) {
    sink.Put(static_cast<char>(c));
  } else if (c < 0x800) {
    sink.Put(static_cast<char>(0xC0 | (c >> 6)));
    sink.Put(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    sink.Put(static_cast<char>(0xE0 | (c >> 12)));
    sink.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    sink.Put(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    sink.Put(static_cast<char>(0xF0 | (c >> 18)));
    sink.Put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    sink.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    sink.Put(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

int Utf8ToUtf16(const char* text, int length, char16_t* out, int capacity, uint32_t* error_code) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  Sink<char16_t> sink(out, capacity);
  int i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      sink.Put(lead);
      ++i;
      continue;
    }
    // Number of continuation bytes, and the allowed range of the first one, which excludes overlong forms,
    // surrogates and values past U+10FFFF.
    int trail = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      sink.Put(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    char32_t c = lead & (0x3F >> trail);
    int used = 1;
    bool complete = true;
    for (int k = 0; k < trail; ++k) {
      if (i + used >= length) {
        complete = false;
        break;
      }
      const unsigned char next = bytes[i + used];
      if (next < 0x80 || next > 0xBF) {
        complete = false;
        break;
      }
      if (next < low || next > high) {
        ++used;
        complete = false;
        break;
      }
      low = 0x80;
      high = 0xBF;
      c = (c << 6) | (next & 0x3F);
      ++used;
    }
    PutUtf16(sink, complete ? c : kReplacement);
    i += used;
  }
  return sink.Finish(error_code);
}

int Utf16ToUtf8(const char16_t* text, int length, char* out, int capacity, uint32_t* error_code) {
  Sink<char> sink(out, capacity);
  for (int i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    PutUtf8(sink, c);
  }
  return sink.Finish(error_code);
}

}  // namespace text_encoding_internal
}  // namespace halden
