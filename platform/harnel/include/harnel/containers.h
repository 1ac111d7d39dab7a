#pragma once
// The library's containers. `Stack` is the contiguous list with 32-bit count
// and capacity; a full stack grows to one and a half times its capacity, or
// to the needed size when that is larger. The rest are the standard types.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Harnel {

template <typename T>
using SharedPtr = std::shared_ptr<T>;

template <typename T, typename... Args>
SharedPtr<T> makeSharedPtr(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

template <typename T>
using Optional = std::optional<T>;

// Texts of the library are UTF-16.
using String = std::u16string;

namespace Detail {

// While set on a thread, growing a stack there leaves the new records
// unbuilt, for the caller to build (see Stack::growUnbuilt).
inline thread_local bool skipDefaultConstruction = false;
// While set on a thread, emptying a stack there leaves its records as they
// are, the caller having destroyed them (see Stack::clearDestroyed).
inline thread_local bool skipDestruction = false;

// The standard allocator, except that default construction and destruction
// can be left out.
template <typename T>
struct StackAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = StackAllocator<U>;
  };
  StackAllocator() = default;
  template <typename U>
  StackAllocator(const StackAllocator<U>&) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      if (skipDefaultConstruction) return;
    }
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  void destroy(U* p) {
    if (!skipDestruction) p->~U();
  }
};

}  // namespace Detail

template <typename T>
class Stack {
 public:
  int32_t size() const { return static_cast<int32_t>(items_.size()); }
  int32_t capacity() const { return static_cast<int32_t>(items_.capacity()); }
  bool empty() const { return items_.empty(); }

  void reserve(int32_t needed) {
    if (needed < 0) throw std::length_error("Harnel::Stack: negative size");
    if (needed <= capacity()) return;
    const int64_t grown = static_cast<int64_t>(capacity()) + capacity() / 2;
    items_.reserve(static_cast<size_t>(std::max<int64_t>(grown, needed)));
  }
  void push(const T& value) {
    reserve(size() + 1);
    items_.push_back(value);
  }
  template <typename... Args>
  T& emplace(Args&&... args) {
    reserve(size() + 1);
    return items_.emplace_back(std::forward<Args>(args)...);
  }
  void resize(int32_t count) {
    reserve(count);
    items_.resize(static_cast<size_t>(count));
  }
  // Grows to `count` records and has `build(begin, end)` construct the new
  // ones in place (placement new over data() + [begin, end)), so that long
  // stacks can be built by several threads; `build` must construct every
  // new record and must not throw.
  template <typename Build>
  void growUnbuilt(int32_t count, Build&& build) {
    static_assert(std::is_nothrow_default_constructible_v<T>);
    const int32_t first = size();
    if (count <= first) return;
    reserve(count);
    Detail::skipDefaultConstruction = true;
    items_.resize(static_cast<size_t>(count));
    Detail::skipDefaultConstruction = false;
    build(first, count);
  }
  // Empties the stack after `destroy(begin, end)` has destroyed every
  // record in place (std::destroy over data() + [begin, end)), so that long
  // stacks can be emptied by several threads; `destroy` must not throw.
  template <typename Destroy>
  void clearDestroyed(Destroy&& destroy) {
    if (empty()) return;
    destroy(0, size());
    Detail::skipDestruction = true;
    items_.clear();
    Detail::skipDestruction = false;
  }
  void pop() { items_.pop_back(); }
  void clear() { items_.clear(); }

  T& operator[](int32_t i) { return items_[static_cast<size_t>(i)]; }
  const T& operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<T, Detail::StackAllocator<T>> items_;
};

// The library's second growable array follows the same rule.
template <typename T>
using Array = Stack<T>;

// Aligned storage of the library; `alignment` is a power of two.
void* harnelMalloc(size_t size, size_t alignment);
namespace Detail {
void harnelFreeNonNull(void* memory);
}  // namespace Detail

}  // namespace Harnel
