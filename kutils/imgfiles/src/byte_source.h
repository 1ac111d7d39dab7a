/*
 * Gives the image readers one forward-moving cursor over two kinds of input. A source built on a
 * FILE* leaves the position to the C stream, while one built on memory tracks it in position_. The
 * caller owns the file or the block in both cases: nothing here closes, copies or frees it, so it
 * must outlive the source. The free functions at the end assemble integers from bytes in a stated
 * order, whatever the byte order of the host.
 */
#pragma once
// Exact reads from an open file or a block of memory: a read succeeds only
// when every byte asked for arrives.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pixel_store.h"

namespace KUtils::imgfiles {

class ByteSource {
 public:
  explicit ByteSource(FILE* file) : file_(file) {}
  ByteSource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  bool read(void* out, size_t n) {
    if (n == 0) return true;
    if (file_) return std::fread(out, 1, n, file_) == n;
    // position_ stays at or below size_, so the subtraction cannot wrap, whereas position_ + n
    // could. A refused memory read leaves both the position and out untouched.
    if (!data_ || n > size_ - position_) return false;
    std::memcpy(out, data_ + position_, n);
    position_ += n;
    return true;
  }
  bool skip(int64_t n) {
    if (n < 0) return false;
    if (file_) return std::fseek(file_, static_cast<long>(n), SEEK_CUR) == 0;
    if (static_cast<uint64_t>(n) > size_ - position_) return false;
    position_ += static_cast<size_t>(n);
    return true;
  }
  bool seek(int64_t offset) {
    if (offset < 0) return false;
    if (file_) return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
    if (static_cast<uint64_t>(offset) > size_) return false;
    position_ = static_cast<size_t>(offset);
    return true;
  }
  // Bytes from the current position to the end; -1 when unknown.
  int64_t remaining() {
    if (file_) return remainingFileBytes(file_);
    return data_ ? static_cast<int64_t>(size_ - position_) : -1;
  }

 private:
  FILE* file_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
};

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// Each byte is widened to unsigned before shifting, because p[3] << 24 as int could reach the sign
// bit. Bytes 78 56 34 12 give 0x12345678.
inline uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace KUtils::imgfiles
