#pragma once
// The Alembic reader's counted handle: an object and a heap counter of the
// handles that share it. The count is atomic, since the scene's loading
// workers open one archive on several threads and share its record.
#include <atomic>
#include <cstdint>
#include <utility>

namespace KUtils {

template <class T>
class CountedHandle {
 public:
  CountedHandle() = default;
  // Takes ownership of `object` with a fresh count of 1 (none for null).
  explicit CountedHandle(T* object) : object_(object), counter_(object ? new std::atomic<int32_t>(1) : nullptr) {}
  CountedHandle(const CountedHandle& other) : object_(other.object_), counter_(other.counter_) {
    if (counter_) counter_->fetch_add(1, std::memory_order_relaxed);
  }
  CountedHandle(CountedHandle&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), counter_(std::exchange(other.counter_, nullptr)) {}
  CountedHandle& operator=(CountedHandle other) noexcept {
    std::swap(object_, other.object_);
    std::swap(counter_, other.counter_);
    return *this;
  }
  ~CountedHandle() { release(); }

  // Drops this handle's share; the last share destroys the object. Both
  // pointers are null afterwards.
  void release() {
    if (counter_ && counter_->fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete object_;
      delete counter_;
    }
    object_ = nullptr;
    counter_ = nullptr;
  }
  // Releases what the handle held and takes `object` with a fresh count.
  void reset(T* object) { *this = CountedHandle(object); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // The number of handles sharing the object; 0 for an empty handle.
  int32_t useCount() const { return counter_ ? counter_->load(std::memory_order_relaxed) : 0; }

 private:
  T* object_ = nullptr;
  std::atomic<int32_t>* counter_ = nullptr;
};

}  // namespace KUtils
