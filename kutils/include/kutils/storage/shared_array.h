#pragma once
// Reference-counted array handle. The storage is either the holder's own
// (allocated and freed with this deliverable's allocation pair, recorded in the
// control block), lent by another component, which is told through a release
// callback when the last holder lets go, or merely borrowed: a view without a
// control block over storage that its owner keeps alive. Holders may be copied and released on
// different threads; a single holder object is used by one thread at a time.

#include "kutils/storage/memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace KUtils {

// Control block of lent storage, made and owned by the lending component.
struct SharedArrayLender {
  void (*destroy)(SharedArrayLender* self);
  std::atomic<int32_t> references;
  // Called once, by the last holder, before `destroy`; may be null.
  void (*releaseCallback)(void* elements, uint64_t bytes, void* userData);
  void* userData;
};

template <class T>
class SharedArray {
 public:
  // An empty holder and a borrowing view share mode 0: neither has a control
  // block, so neither frees anything.
  enum Mode : int32_t { kEmpty = 0, kBorrowed = 0, kOwnStorage = 1, kLentStorage = 2 };

  SharedArray() = default;

  // A view of `count` elements that the caller keeps alive and unchanged for
  // as long as the view (and its copies) are read.
  static SharedArray borrow(T* elements, int32_t count) noexcept {
    SharedArray view;
    if (elements && count > 0) {
      view.data_ = elements;
      view.count_ = count;
    }
    return view;
  }

  SharedArray(const SharedArray& other) noexcept { share(other); }
  SharedArray(SharedArray&& other) noexcept { take(other); }
  SharedArray& operator=(const SharedArray& other) noexcept {
    if (this != &other) {
      release();
      share(other);
    }
    return *this;
  }
  SharedArray& operator=(SharedArray&& other) noexcept {
    moveAssign(other);
    return *this;
  }
  ~SharedArray() { release(); }

  // Releases the held array and makes a new one of `count` elements with one
  // reference. A count below 1 leaves the holder empty; when the element
  // storage cannot be allocated the count is 0.
  void allocate(int32_t count) {
    release();
    if (count < 1) return;
    void* block = Memory::allocate(sizeof(OwnControl));
    if (!block) return;
    control_ = new (block) OwnControl{&Memory::allocate, Memory::release, {1}};
    mode_ = kOwnStorage;
    if (static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max() / sizeof(T)) return;
    T* elements = static_cast<T*>(Memory::allocate(static_cast<size_t>(count) * sizeof(T)));
    if (!elements) return;
    // Strings and pointers start zeroed (empty); other plain types are left as
    // the heap gives them.
    if constexpr (std::is_pointer_v<T>) {
      std::uninitialized_value_construct_n(elements, count);
    } else {
      std::uninitialized_default_construct_n(elements, count);
    }
    data_ = elements;
    count_ = count;
  }

  // Takes over lent storage together with one reference that the lender
  // counted for this holder.
  void adoptLent(T* elements, int32_t count, SharedArrayLender* lender) {
    release();
    data_ = elements;
    control_ = lender;
    count_ = count;
    mode_ = kLentStorage;
  }

  // Releases the held array and takes the other holder's, leaving it empty.
  void moveAssign(SharedArray& other) noexcept {
    if (this == &other) return;
    release();
    take(other);
  }

  // Drops this holder's reference; the last one frees or returns the storage.
  void release() noexcept {
    if (mode_ == kOwnStorage) {
      auto* control = static_cast<OwnControl*>(control_);
      if (control->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        for (int32_t i = count_; i-- > 0;) data_[i].~T();
        control->release(data_);
        const Memory::ReleaseFn releaseFn = control->release;
        control->~OwnControl();
        releaseFn(control);
      }
    } else if (mode_ == kLentStorage) {
      auto* lender = static_cast<SharedArrayLender*>(control_);
      if (lender->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (lender->releaseCallback) {
          lender->releaseCallback(data_, uint64_t{static_cast<uint32_t>(count_)} * sizeof(T),
                                  lender->userData);
        }
        lender->destroy(lender);
      }
    }
    clear();
  }

  T* data() const { return data_; }
  int32_t count() const { return count_; }
  Mode mode() const { return mode_; }
  T& operator[](int32_t i) const { return data_[i]; }
  T* begin() const { return data_; }
  T* end() const { return data_ + count_; }

 private:
  // The pair recorded here is the one of the deliverable that made the array;
  // the last holder frees through it, whichever deliverable it lives in.
  struct OwnControl {
    void* (*allocate)(size_t size);
    Memory::ReleaseFn release;
    std::atomic<int32_t> references;
  };

  void share(const SharedArray& other) noexcept {
    if (other.mode_ == kOwnStorage) {
      static_cast<OwnControl*>(other.control_)->references.fetch_add(1, std::memory_order_relaxed);
    } else if (other.mode_ == kLentStorage) {
      static_cast<SharedArrayLender*>(other.control_)->references.fetch_add(1, std::memory_order_relaxed);
    }
    data_ = other.data_;
    control_ = other.control_;
    count_ = other.count_;
    mode_ = other.mode_;
  }

  void take(SharedArray& other) noexcept {
    data_ = other.data_;
    control_ = other.control_;
    count_ = other.count_;
    mode_ = other.mode_;
    other.clear();
  }

  void clear() noexcept {
    data_ = nullptr;
    control_ = nullptr;
    count_ = 0;
    mode_ = kEmpty;
  }

  T* data_ = nullptr;
  void* control_ = nullptr;
  int32_t count_ = 0;
  Mode mode_ = kEmpty;
};

}  // namespace KUtils
