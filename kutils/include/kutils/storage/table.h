#pragma once
// Growable array of the whole suite. Storage comes from the default heap and
// holds `capacity` constructed elements; the count only says how many are in
// use, so shrinking keeps the storage and the elements beyond the count.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace KUtils {

// step > 0: capacity grows to the next multiple of step above the needed
// count; step <= 0: capacity doubles.
template <class T, int Step = -1>
class Table {
 public:
  Table() = default;
  Table(const Table& other) { copyFrom(other); }
  Table(Table&& other) noexcept { swap(other); }
  Table& operator=(const Table& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }
  Table& operator=(Table&& other) noexcept {
    Table(std::move(other)).swap(*this);
    return *this;
  }
  ~Table() = default;

  // Grows the storage when n exceeds the capacity, then sets the count to n.
  // New elements of class type are default-constructed, plain ones are left
  // undefined. A negative n counts as 0.
  void setCount(int32_t n, bool exact = false) { resize(n, exact, nullptr); }

  // Destroys every allocated element and frees the storage.
  void freeMem() {
    elements_.reset();
    count_ = 0;
    capacity_ = 0;
  }

  // Copies the other table's elements, reusing this capacity when it suffices.
  void copyFrom(const Table& other) {
    setCount(0);
    setCount(other.count_);
    std::copy_n(other.elements_.get(), other.count_, elements_.get());
  }

  // Taken by value: the argument may be an element of this table.
  void append(T value) {
    setCount(count_ + 1);
    elements_[count_ - 1] = std::move(value);
  }

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  T* data() { return elements_.get(); }
  const T* data() const { return elements_.get(); }
  T& operator[](int32_t i) { return elements_[i]; }
  const T& operator[](int32_t i) const { return elements_[i]; }
  T* begin() { return data(); }
  T* end() { return data() + count_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + count_; }

  void swap(Table& other) noexcept {
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
    elements_.swap(other.elements_);
  }

 protected:
  // setCount with an optional value that every element of newly allocated
  // storage starts with.
  void resize(int32_t n, bool exact, const T* fill) {
    n = std::max(n, 0);
    if (n > capacity_) {
      grow(nextCapacity(n, exact), fill);
    }
    count_ = n;
  }

 private:
  int64_t nextCapacity(int32_t n, bool exact) const {
    if (exact) return n;
    if (step_ > 0) return int64_t{n} + step_ - n % step_;
    if (capacity_ > 0) {
      int64_t capacity = capacity_;
      while (capacity < n) capacity *= 2;
      return capacity;
    }
    return n;
  }

  void grow(int64_t capacity, const T* fill) {
    if (capacity > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
    auto storage = std::make_unique_for_overwrite<T[]>(static_cast<size_t>(capacity));
    if (fill) std::fill_n(storage.get(), capacity, *fill);
    // Copy-assigned, not moved: shared values (strings, handles) gain their
    // references before the old elements release theirs.
    std::copy_n(elements_.get(), count_, storage.get());
    elements_ = std::move(storage);
    capacity_ = static_cast<int32_t>(capacity);
  }

  int32_t count_ = 0;
  int32_t step_ = Step;
  int32_t capacity_ = 0;
  std::unique_ptr<T[]> elements_;
};

// Int table used as an index map: newly allocated storage reads -1 in every
// element, so indices not yet written are recognisable.
class IntTable : public Table<int32_t> {
 public:
  static constexpr int32_t kUnset = -1;

  void setCount(int32_t n, bool exact = false) { resize(n, exact, &kUnset); }
  void append(int32_t value) {
    setCount(count() + 1);
    (*this)[count() - 1] = value;
  }
};

}  // namespace KUtils
