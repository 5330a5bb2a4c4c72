// Byte streams that the standard message codec reads from and writes to.
//
// ByteStreamReader never reads past its end. A read that would is a decoding failure: the reader records the
// first failure (a text and the offset where it was found), jumps to the end, and from then on every read
// returns zeros. Decoders therefore check failed() once after a run of reads instead of after each one.
// Multi-byte numbers are little-endian; alignment counts from the start of the message.
#ifndef QUILLMERE_ENGINE_BYTE_STREAMS_H_
#define QUILLMERE_ENGINE_BYTE_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace weft {

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The codec copies numbers as they lie in memory; it needs a little-endian target."
#endif

class ByteStreamReader {
 public:
  // Deepest nesting of lists, maps and custom values that a message may have. Bounds the decoder's recursion
  // (and so its stack use) for any input.
  static constexpr int kMaxNestingDepth = 128;

  // `data` must stay valid while the reader is used.
  ByteStreamReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t position() const { return position_; }
  size_t remaining() const { return size_ - position_; }
  bool failed() const { return failed_; }
  // "Invalid message: <what> at byte <offset>" for the first failure; empty while none.
  const std::string& error() const { return error_; }

  // Records a failure found at `offset` (the first one wins) and moves to the end.
  void Fail(const std::string& what, size_t offset);
  void Fail(const std::string& what) { Fail(what, position_); }

  uint8_t ReadByte() {
    if (position_ >= size_) {
      FailTruncated();
      return 0;
    }
    return data_[position_++];
  }

  // Copies `count` bytes, or fails and zero-fills `dest`.
  void ReadBytes(void* dest, size_t count) {
    if (count > remaining()) {
      FailTruncated();
      std::memset(dest, 0, count);
      return;
    }
    if (count != 0) std::memcpy(dest, data_ + position_, count);
    position_ += count;
  }

  // A pointer to the next `count` bytes, which are consumed; null (and failed) if fewer remain.
  const uint8_t* Take(size_t count) {
    if (count > remaining()) {
      FailTruncated();
      return nullptr;
    }
    const uint8_t* p = data_ + position_;
    position_ += count;
    return p;
  }

  template <typename T>
  T Read() {
    T value;
    ReadBytes(&value, sizeof(T));
    return value;
  }

  // Skips padding up to the next multiple of `alignment` (a power of two). The padding is not checked.
  void ReadAlignment(size_t alignment) {
    const size_t pad = (alignment - (position_ & (alignment - 1))) & (alignment - 1);
    if (pad > remaining()) {
      FailTruncated();
      return;
    }
    position_ += pad;
  }

  // Returns false (and fails) when one more level would pass kMaxNestingDepth.
  bool EnterNested();
  void LeaveNested() { --depth_; }

 private:
  void FailTruncated();

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  std::string error_;
};

// Appends to a byte vector; alignment counts from the start of that vector.
class ByteStreamWriter {
 public:
  explicit ByteStreamWriter(std::vector<uint8_t>* buffer) : buffer_(buffer) {}

  void WriteByte(uint8_t byte) { buffer_->push_back(byte); }

  void WriteBytes(const void* data, size_t count) {
    if (count == 0) return;
    const size_t at = buffer_->size();
    buffer_->resize(at + count);
    std::memcpy(buffer_->data() + at, data, count);
  }

  template <typename T>
  void Write(T value) {
    WriteBytes(&value, sizeof(T));
  }

  void WriteAlignment(size_t alignment) {
    const size_t pad = (alignment - (buffer_->size() & (alignment - 1))) & (alignment - 1);
    buffer_->resize(buffer_->size() + pad, 0);
  }

  size_t size() const { return buffer_->size(); }

 private:
  std::vector<uint8_t>* buffer_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_BYTE_STREAMS_H_
