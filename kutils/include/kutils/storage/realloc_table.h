#pragma once
// Array of plain elements that grows in place. Its storage starts with a
// header holding the reallocation and release functions it was made with, so
// whichever deliverable grows or frees the array uses the heap that owns it.

#include "kutils/storage/memory.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace KUtils {

// growth > 0: capacity grows to the next multiple of growth above the needed
// count; 0 or -1: by half; -2: by three quarters; -3: doubles; below -3: by a
// quarter plus 2.
template <class T, int Growth = 0>
class ReallocTable {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved by reallocation");
  static_assert(alignof(T) <= 2 * sizeof(void*), "elements follow a two-pointer header");

 public:
  ReallocTable() = default;
  ReallocTable(const ReallocTable&) = delete;
  ReallocTable& operator=(const ReallocTable&) = delete;
  ReallocTable(ReallocTable&& other) noexcept { swap(other); }
  ReallocTable& operator=(ReallocTable&& other) noexcept {
    ReallocTable(std::move(other)).swap(*this);
    return *this;
  }
  ~ReallocTable() { freeBuffer(); }

  // The capacity to reallocate to for n elements: n itself when the storage
  // already holds n, otherwise the growth rule, never below n.
  int32_t nextCapacity(int32_t n) const {
    if (n <= capacity_) return n;
    const int64_t c = capacity_;
    int64_t next;
    if (growth_ > 0) {
      next = int64_t{n} + growth_ - n % growth_;
    } else if (growth_ >= -1) {
      next = c + c / 2;
    } else if (growth_ == -2) {
      next = c + c / 2 + c / 4;
    } else if (growth_ == -3) {
      next = 2 * c;
    } else {
      next = c + c / 4 + 2;
    }
    next = std::max<int64_t>(next, n);
    return static_cast<int32_t>(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
  }

  // Resizes the storage to `capacity` elements. On failure returns false and
  // leaves the table as it was. A count above the new capacity is cut to it.
  bool reallocate(int32_t capacity) {
    if (capacity < 0) return false;
    const int64_t bytes = int64_t{sizeof(Header)} + int64_t{capacity} * int64_t{sizeof(T)};
    Header* header = elements_ ? headerOf(elements_) : nullptr;
    const Memory::ReallocateFn realloc = header ? header->reallocate : Memory::reallocate;
    const Memory::ReleaseFn release = header ? header->release : Memory::release;
    void* block = realloc(header, bytes);
    if (!block) return false;
    header = static_cast<Header*>(block);
    header->reallocate = realloc;
    header->release = release;
    elements_ = reinterpret_cast<T*>(header + 1);
    capacity_ = capacity;
    count_ = std::min(count_, capacity_);
    return true;
  }

  // Frees the storage through the header's release function.
  void freeBuffer() {
    if (elements_) {
      Header* header = headerOf(elements_);
      header->release(header);
    }
    elements_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

  // Sets the count, growing the storage when needed. Returns false (count
  // unchanged) when the storage could not grow.
  bool setCount(int32_t n) {
    if (n <= 0) {
      count_ = 0;
      return true;
    }
    if (n > capacity_ && !reallocate(nextCapacity(n))) return false;
    count_ = n;
    return true;
  }

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  T* data() { return elements_; }
  const T* data() const { return elements_; }
  T& operator[](int32_t i) { return elements_[i]; }
  const T& operator[](int32_t i) const { return elements_[i]; }
  T* begin() { return elements_; }
  T* end() { return elements_ + count_; }
  const T* begin() const { return elements_; }
  const T* end() const { return elements_ + count_; }

  void swap(ReallocTable& other) noexcept {
    std::swap(elements_, other.elements_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  struct Header {
    Memory::ReallocateFn reallocate;
    Memory::ReleaseFn release;
  };

  static Header* headerOf(T* elements) { return reinterpret_cast<Header*>(elements) - 1; }

  T* elements_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t growth_ = Growth;
};

}  // namespace KUtils
