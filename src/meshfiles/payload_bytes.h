#pragma once
// Little-endian, unaligned values in channel payloads: appending them to a
// byte buffer, and reading them back without passing the payload's end.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace KUtils {

template <class T>
void appendValue(std::vector<uint8_t>& bytes, T value) {
  const size_t at = bytes.size();
  bytes.resize(at + sizeof value);
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A 32-bit length, then the bytes without terminator.
inline void appendString(std::vector<uint8_t>& bytes, const std::string& text, size_t maxLength = SIZE_MAX) {
  const size_t length = std::min(text.size(), maxLength);
  appendValue(bytes, static_cast<int32_t>(length));
  bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

class PayloadReader {
 public:
  PayloadReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  template <class T>
  bool read(T& value) {
    if (size_ - at_ < sizeof value) return false;
    std::memcpy(&value, data_ + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  // A string as appendString writes it, of at most `maxLength` bytes.
  bool readString(std::string& text, int32_t maxLength) {
    int32_t length = 0;
    if (!read(length) || length < 0 || length > maxLength || size_ - at_ < static_cast<uint64_t>(length)) return false;
    text.assign(reinterpret_cast<const char*>(data_ + at_), static_cast<size_t>(length));
    at_ += static_cast<uint64_t>(length);
    return true;
  }
  bool skip(uint64_t count) {
    if (size_ - at_ < count) return false;
    at_ += count;
    return true;
  }
  // Whether `count` items of at least `bytes` each can still follow.
  bool canHold(int64_t count, uint64_t bytes) const {
    return count >= 0 && static_cast<uint64_t>(count) * bytes <= size_ - at_;
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t at_ = 0;
};

}  // namespace KUtils
