#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace KUtils {

// Leaves the elements a resize adds uninitialised (default-initialised),
// for a list that is then written whole on the thread pool: zeroing it
// first would be a second pass, and a serial round of page faults, over
// the same bytes.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace KUtils
