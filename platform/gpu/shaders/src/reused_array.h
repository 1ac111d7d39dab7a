#pragma once
// An uninitialised (default-initialised) array on whole cache lines, so
// that vector loads and stores of whole groups split none, whose storage
// passes, when it goes, to the next array of the same use made on the same
// thread, if large enough and not more than twice as large. A frame's
// filter steps each need arrays of the frame's size: fresh ones cost a page
// fault per page on first touch, most of a step's time on many threads (the
// C library gives large blocks back to the system when freed). Each use
// (`Use`, a tag type) keeps a spare of its own, so uses of different sizes
// do not push each other's out; a spare too large for the next request of
// its use is freed then, so a smaller frame does not keep a larger one's
// memory, and dropSpare() frees it when a use stops making arrays.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace gpu::shaders {

template <class T, class Use>
class ReusedArray {
 public:
  explicit ReusedArray(std::uint64_t count) {
    Spare& spare = threadSpare();
    if (spare.capacity >= count && spare.capacity <= 2 * count) {
      data_ = std::move(spare.data);
      capacity_ = std::exchange(spare.capacity, 0);
    } else {
      // As new[] does, rather than letting the byte count wrap.
      if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
      if (spare.capacity > count) spare = {};
      T* fresh = static_cast<T*>(::operator new[](count * sizeof(T), kAlignment));
      std::uninitialized_default_construct_n(fresh, count);
      data_ = {fresh, Free{count}};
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

  // Frees this thread's spare of this use.
  static void dropSpare() { threadSpare() = {}; }

 private:
  static constexpr std::align_val_t kAlignment{64};
  // Destroys the `count` elements and frees their storage.
  struct Free {
    std::uint64_t count = 0;
    void operator()(T* p) const {
      std::destroy_n(p, count);
      ::operator delete[](p, kAlignment);
    }
  };
  struct Spare {
    std::unique_ptr<T[], Free> data;
    std::uint64_t capacity = 0;
  };
  static Spare& threadSpare() {
    thread_local Spare spare;
    return spare;
  }

  std::unique_ptr<T[], Free> data_;
  std::uint64_t capacity_ = 0;
};

}  // namespace gpu::shaders
