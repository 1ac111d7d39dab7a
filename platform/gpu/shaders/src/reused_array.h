#pragma once
// An uninitialised array whose storage passes, when it goes, to the next
// array of its type made on the same thread, if large enough. A frame's
// filter steps each need arrays of the frame's size: fresh ones cost a page
// fault per page on first touch, most of a step's time on many threads (the
// C library gives large blocks back to the system when freed).
#include <cstdint>
#include <memory>
#include <utility>

namespace gpu::shaders {

template <class T>
class ReusedArray {
 public:
  explicit ReusedArray(std::uint64_t count) {
    Spare& spare = threadSpare();
    if (spare.data && spare.capacity >= count) {
      data_ = std::move(spare.data);
      capacity_ = std::exchange(spare.capacity, 0);
    } else {
      data_ = std::make_unique_for_overwrite<T[]>(count);
      capacity_ = count;
    }
  }
  ~ReusedArray() {
    Spare& spare = threadSpare();
    if (data_ && capacity_ >= spare.capacity) spare = {std::move(data_), capacity_};
  }
  ReusedArray(const ReusedArray&) = delete;
  ReusedArray& operator=(const ReusedArray&) = delete;

  T* get() const { return data_.get(); }

 private:
  struct Spare {
    std::unique_ptr<T[]> data;
    std::uint64_t capacity = 0;
  };
  static Spare& threadSpare() {
    thread_local Spare spare;
    return spare;
  }

  std::unique_ptr<T[]> data_;
  std::uint64_t capacity_ = 0;
};

}  // namespace gpu::shaders
