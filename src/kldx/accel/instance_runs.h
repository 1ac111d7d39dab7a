#pragma once
// A set of instance indices kept as runs of consecutive indices: copies
// placed together (a scatter's batch takes consecutive slots) cost one run,
// not an entry each. Iteration visits the indices in increasing order.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>

namespace kldx {

class InstanceRuns {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = int32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const int32_t*;
    using reference = int32_t;

    const_iterator() = default;
    int32_t operator*() const { return value_; }
    const_iterator& operator++() {
      if (value_ < run_->second) {
        ++value_;
      } else if (++run_ != end_) {
        value_ = run_->first;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const {
      return run_ == other.run_ && (run_ == end_ || value_ == other.value_);
    }

   private:
    friend class InstanceRuns;
    using Runs = std::map<int32_t, int32_t>::const_iterator;
    const_iterator(Runs run, Runs end) : run_(run), end_(end), value_(run == end ? 0 : run->first) {}
    Runs run_{}, end_{};
    int32_t value_ = 0;
  };

  const_iterator begin() const { return {runs_.begin(), runs_.end()}; }
  const_iterator end() const { return {runs_.end(), runs_.end()}; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The highest index; only when not empty.
  int32_t last() const { return runs_.rbegin()->second; }
  // The runs the indices make: a measure of how scattered they are.
  size_t runCount() const { return runs_.size(); }
  void clear() {
    runs_.clear();
    count_ = 0;
  }

  // Whether `index` was added (false when it was held already).
  bool insert(int32_t index);
  // Whether `index` was held.
  bool erase(int32_t index);
  // Takes out every index of `sorted` (increasing, each held once or not
  // at all); a whole run goes at once.
  void eraseSorted(std::span<const int32_t> sorted);

 private:
  std::map<int32_t, int32_t> runs_;  // first index -> last index
  size_t count_ = 0;
};

}  // namespace kldx
