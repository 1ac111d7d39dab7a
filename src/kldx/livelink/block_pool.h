#pragma once
// Objects handed out from blocks of a fixed number of entries and taken back
// onto a free list, so that registering many objects allocates once per
// block rather than once per object.

#include <cstddef>
#include <memory>
#include <vector>

namespace kldx {

template <class T, size_t BlockSize = 10000>
class BlockPool {
 public:
  // A default-constructed entry.
  T* take() {
    if (free_.empty()) {
      blocks_.push_back(std::make_unique<T[]>(BlockSize));
      T* block = blocks_.back().get();
      for (size_t i = BlockSize; i > 0; --i) free_.push_back(block + i - 1);
    }
    T* entry = free_.back();
    free_.pop_back();
    *entry = T{};
    return entry;
  }
  void give(T* entry) { free_.push_back(entry); }
  void clear() {
    free_.clear();
    blocks_.clear();
  }
  size_t blockCount() const { return blocks_.size(); }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::vector<T*> free_;
};

}  // namespace kldx
