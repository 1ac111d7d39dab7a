#pragma once
// Plain byte buffer on the default heap.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KUtils {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // `size` uninitialised bytes.
  explicit ByteBuffer(size_t size) : data_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}
  ByteBuffer(ByteBuffer&& other) noexcept : data_(std::move(other.data_)), size_(other.size_) { other.size_ = 0; }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.size_ = 0;
    return *this;
  }

  // Frees the data; the buffer is then null with size 0.
  void release() {
    data_.reset();
    size_ = 0;
  }

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

}  // namespace KUtils
