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
// Arrays of a frame's size start on a huge page and fill whole ones, which
// the kernel is asked to back as such: a filter reading taps rows apart in
// several of them at once then misses the address translation caches
// less often, and first touches fault 512 times less often.
#include <sys/mman.h>

#include <cstddef>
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
      const std::size_t bytes = count * sizeof(T);
      // No block that near the end of the address space can be had, and
      // rounding it up to whole huge pages would wrap.
      if (bytes > SIZE_MAX - (kHugePage - 1)) throw std::bad_alloc();
      const bool huge = bytes >= kHugeFrom;
      const std::size_t held = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
      T* fresh = static_cast<T*>(::operator new[](held, huge ? kHugeAlignment : kAlignment));
      // Only advice: without huge pages the array is as good, if slower.
      // The C library may serve the block from its heap, not a mapping of
      // its own, and the advice then stays on those pages once the block is
      // freed. That is accepted: they are whole huge pages that the array
      // filled (so resident as such already), which the next array of its
      // use usually takes again; at worst a few of them stay resident under
      // small allocations.
      if (huge) madvise(fresh, held, MADV_HUGEPAGE);
      std::uninitialized_default_construct_n(fresh, count);
      data_ = {fresh, Free{count, huge}};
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
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::align_val_t kHugeAlignment{kHugePage};
  // Arrays of at least this many bytes take huge pages (more than one, so
  // that rounding up wastes at most a third).
  static constexpr std::size_t kHugeFrom = 2 * kHugePage;
  // Destroys the `count` elements and frees their storage.
  struct Free {
    std::uint64_t count = 0;
    bool huge = false;
    void operator()(T* p) const {
      std::destroy_n(p, count);
      ::operator delete[](p, huge ? kHugeAlignment : kAlignment);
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
