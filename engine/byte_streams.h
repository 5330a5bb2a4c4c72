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

  // The unread bytes (remaining() of them), for a decoder that scans a run of small values with a pointer of
  // its own; Skip then consumes what it took, at most remaining().
  const uint8_t* next() const { return data_ + position_; }
  void Skip(size_t count) { position_ += count; }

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

  // When the next byte is a size below 254 and that many bytes follow it, consumes both and returns the
  // bytes, storing their count in `*count`. Otherwise consumes nothing and returns null: the caller reads the
  // size the long way, which also reports what is wrong.
  const uint8_t* TakeShortSized(size_t* count) {
    if (position_ < size_) {
      const size_t n = data_[position_];
      if (n < 254 && n < size_ - position_) {
        const uint8_t* p = data_ + position_ + 1;
        position_ += n + 1;
        *count = n;
        return p;
      }
    }
    return nullptr;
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
// exactly the message. The writer keeps its own pointers into the vector, so that a write is one comparison and
// a store: nothing else may change the vector while the writer lives.
class ByteStreamWriter {
 public:
  explicit ByteStreamWriter(std::vector<uint8_t>* buffer) : ByteStreamWriter(buffer, buffer->size(), true) {}
  ~ByteStreamWriter() {
    if (trim_) buffer_->resize(size());
  }

  ByteStreamWriter(const ByteStreamWriter&) = delete;
  ByteStreamWriter& operator=(const ByteStreamWriter&) = delete;

  void WriteByte(uint8_t byte) {
    if (next_ == end_) Grow(1);
    *next_++ = byte;
  }

  void WriteBytes(const void* data, size_t count) {
    if (count == 0) return;
    uint8_t* out = Claim(count);
    std::memcpy(out, data, count);
    next_ = out + count;
  }

  template <typename T>
  void Write(T value) {
    WriteBytes(&value, sizeof(T));
  }

  void WriteAlignment(size_t alignment) {
    const size_t pad = (alignment - (size() & (alignment - 1))) & (alignment - 1);
    uint8_t* out = Claim(pad);
    std::memset(out, 0, pad);
    next_ = out + pad;
  }

  // Room for at least `count` bytes at the returned position; Commit says how many were written there.
  uint8_t* Claim(size_t count) {
    if (static_cast<size_t>(end_ - next_) < count) Grow(count);
    return next_;
  }
  void Commit(size_t count) { next_ += count; }

  // Bytes written so far, counted from the start of the vector.
  size_t size() const { return static_cast<size_t>(next_ - begin_); }

 private:
  friend class StandardMessageCodec;

  // Writes from `offset` on. With `trim` false the vector keeps its size when the writer goes, bytes past the
  // written ones included: the codec's reused scratch vector stays grown, and is not filled with zeros again.
  ByteStreamWriter(std::vector<uint8_t>* buffer, size_t offset, bool trim) : buffer_(buffer), trim_(trim) {
    Point(offset);
  }

  void Point(size_t offset) {
    begin_ = buffer_->data();
    next_ = begin_ + offset;
    end_ = begin_ + buffer_->size();
  }

  // Out of line: the slow path stays out of every write.
  void Grow(size_t count);

  std::vector<uint8_t>* buffer_;
  uint8_t* begin_;
  uint8_t* next_;
  uint8_t* end_;
  bool trim_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_BYTE_STREAMS_H_
