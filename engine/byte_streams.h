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
  ByteStreamReader(const uint8_t* data, size_t size) : data_(data), size_(size), reservable_(size) {}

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

  // The next byte without consuming it; -1 at the end.
  int Peek() const { return position_ < size_ ? data_[position_] : -1; }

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
  bool EnterNested() {
    if (depth_ >= kMaxNestingDepth) {
      FailTooDeep();
      return false;
    }
    ++depth_;
    return true;
  }
  void LeaveNested() { --depth_; }

  // How many of `count` announced elements a decoder may reserve room for up front. Every value in a message
  // takes at least one byte, so the reservations of one message share a budget of one element per byte: an
  // honest message never runs out, and nested announcements cannot together reserve more than the message
  // holds. Elements past the grant are still read; their container grows as they arrive.
  size_t GrantReservation(size_t count) {
    const size_t granted = count < reservable_ ? count : reservable_;
    reservable_ -= granted;
    return granted;
  }

 private:
  void FailTruncated();
  void FailTooDeep();

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  size_t reservable_;
  int depth_ = 0;
  bool failed_ = false;
  std::string error_;
};

// Appends to a byte vector; alignment counts from the start of that vector. The vector is grown ahead in
// large steps and cut back to the bytes written when the writer is destroyed, so only then does it hold
// exactly the message.
class ByteStreamWriter {
 public:
  explicit ByteStreamWriter(std::vector<uint8_t>* buffer) : buffer_(buffer), size_(buffer->size()) {}
  ~ByteStreamWriter() { buffer_->resize(size_); }

  ByteStreamWriter(const ByteStreamWriter&) = delete;
  ByteStreamWriter& operator=(const ByteStreamWriter&) = delete;

  void WriteByte(uint8_t byte) {
    Reserve(1);
    (*buffer_)[size_++] = byte;
  }

  void WriteBytes(const void* data, size_t count) {
    if (count == 0) return;
    Reserve(count);
    std::memcpy(buffer_->data() + size_, data, count);
    size_ += count;
  }

  template <typename T>
  void Write(T value) {
    WriteBytes(&value, sizeof(T));
  }

  void WriteAlignment(size_t alignment) {
    const size_t pad = (alignment - (size_ & (alignment - 1))) & (alignment - 1);
    Reserve(pad);
    std::memset(buffer_->data() + size_, 0, pad);
    size_ += pad;
  }

  // Room for at least `count` bytes at the returned position; Commit says how many were written there.
  uint8_t* Claim(size_t count) {
    Reserve(count);
    return buffer_->data() + size_;
  }
  void Commit(size_t count) { size_ += count; }

  // Bytes written so far, counted from the start of the vector.
  size_t size() const { return size_; }

 private:
  void Reserve(size_t count) {
    if (buffer_->size() - size_ >= count) return;
    size_t grown = buffer_->size() * 2;
    if (grown < size_ + count) grown = size_ + count;
    if (grown < 1024) grown = 1024;
    buffer_->resize(grown);
  }

  std::vector<uint8_t>* buffer_;
  size_t size_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_BYTE_STREAMS_H_
