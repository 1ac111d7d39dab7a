#pragma once
// Text assembled piece by piece in a buffer grown in whole blocks.

#include <cstdarg>
#include <cstdint>

namespace KUtils {

// A growable, NUL-terminated text buffer. Its capacity is always a multiple of
// the block size; with a growth factor above 1, growing also takes at least
// that multiple of the old capacity. It may start over a caller's buffer
// (attach) and moves to a buffer of its own only when that overflows. Owned
// buffers come from the default heap; allocation failures throw
// std::bad_alloc. A builder belongs to one thread.
class StringBuilder {
 public:
  // Builder flags.
  static constexpr uint32_t kCallerBuffer = 1;  // the buffer is the caller's, never freed
  static constexpr uint32_t kKeepText = 2;      // attach: keep the text already there

  // appendBytes flags.
  static constexpr uint32_t kHexUpperCase = 1;
  static constexpr uint32_t kHexReversed = 2;  // bytes from the last to the first
  static constexpr uint32_t kBase64 = 4;

  static constexpr int64_t kMinBlockSize = 16;
  static constexpr int64_t kMaxBlockSize = 0x40000000;
  static constexpr float kMaxGrowthFactor = 1024.0f;

  // No buffer is taken before the first append. A growth factor of 1 or less
  // means none.
  explicit StringBuilder(int64_t blockSize = 1024, float growthFactor = 0.0f);
  // The copy owns a buffer of the source's capacity (rounded up to the block
  // size) holding the source's text.
  StringBuilder(const StringBuilder& other);
  StringBuilder& operator=(const StringBuilder& other);
  ~StringBuilder();

  static int64_t clampBlockSize(int64_t blockSize);

  // Starts over `buffer` of `capacity` bytes (at least 1), which stays the
  // caller's; with kKeepText the NUL-terminated text in it is kept, otherwise
  // it is emptied. Block size becomes 1024, growth factor none.
  void attach(char* buffer, int64_t capacity, uint32_t flags);

  // Null or empty appends nothing.
  StringBuilder& append(const char* text);
  // At most n characters, stopping early at a NUL.
  StringBuilder& appendN(const char* text, int64_t n);
  // `c` n times; a NUL character appends nothing.
  StringBuilder& appendChar(char c, int64_t n);
  // `value` in radix 2 to 16 (lower-case digits); the minus sign is written
  // only in radix 10, other radixes show the magnitude. Another radix
  // appends nothing.
  StringBuilder& appendInt(int32_t value, int radix);
  // printf-style; a null or empty format or a formatting error appends nothing.
  // The arguments must not point into the builder's own text.
  StringBuilder& appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  StringBuilder& appendFormatV(const char* format, va_list args)
      __attribute__((format(printf, 2, 0)));
  // As "%f" formats it.
  StringBuilder& appendFloat(double value);
  // Two hexadecimal digits per byte (kHexUpperCase, kHexReversed), or with
  // kBase64 the base64 text of the bytes (at most 2147483647 of them).
  StringBuilder& appendBytes(const void* data, int64_t count, uint32_t flags);

  // A negative n removes |n| characters from the end (all when |n| is not
  // below the length); an n below the length cuts the text to n; a larger n
  // makes room for n bytes.
  void setLength(int64_t n);
  // Moves the text to a new buffer of at least `size` bytes.
  void grow(int64_t size);

  // The text; null until the builder has a buffer.
  const char* ptr() const noexcept { return m_buffer; }
  int64_t length() const noexcept { return m_length; }
  int64_t capacity() const noexcept { return m_capacity; }

 private:
  // Frees an owned buffer and leaves the builder without one.
  void reset() noexcept;
  void copyFrom(const StringBuilder& other);
  // Makes room for `added` more characters and the terminator. Returns
  // `source`, moved along when it points into the text and the text moved.
  const void* reserveMore(int64_t added, const void* source);
  void appendRaw(const char* text, int64_t n);

  int64_t m_blockSize;
  float m_growthFactor;
  uint32_t m_flags = 0;
  int64_t m_capacity = 0;
  int64_t m_length = 0;
  char* m_buffer = nullptr;
};

}  // namespace KUtils
