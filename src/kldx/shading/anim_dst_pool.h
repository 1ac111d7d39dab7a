#pragma once
// Block pool of animation destinations. Destinations are small, numerous
// and come and go with their sequences: they are made in blocks, a released
// one waits on a free list for the next acquire, and only the pool's
// destruction frees memory. A destination type T keeps the free-list link
// `poolNext` and is default-constructible; its owner sets its fields after
// every acquire.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kldx {

template <class T>
class AnimDstPool {
 public:
  explicit AnimDstPool(size_t blockSize) : blockSize_(blockSize > 0 ? blockSize : 1) {}
  AnimDstPool(const AnimDstPool&) = delete;
  AnimDstPool& operator=(const AnimDstPool&) = delete;
  // Every element is destroyed: no sequence may still hold one.
  ~AnimDstPool() = default;

  // The most recently released destination, else the next unused one.
  T* acquire() {
    ++liveCount_;
    if (T* reused = freeHead_) {
      freeHead_ = reused->poolNext;
      reused->poolNext = nullptr;
      return reused;
    }
    if (blocks_.empty() || used_ == blockSize_) {
      blocks_.push_back(std::make_unique<T[]>(blockSize_));
      used_ = 0;
    }
    return &blocks_.back()[used_++];
  }

  // Back on the free list; the storage stays with the pool.
  void release(T* dst) {
    dst->poolNext = freeHead_;
    freeHead_ = dst;
    --liveCount_;
  }

  int32_t liveCount() const { return liveCount_; }
  size_t blockCount() const { return blocks_.size(); }
  uint64_t totalBytes() const { return uint64_t{blocks_.size()} * blockSize_ * sizeof(T); }

 private:
  size_t blockSize_;
  std::vector<std::unique_ptr<T[]>> blocks_;
  // Elements handed out of the last block.
  size_t used_ = 0;
  T* freeHead_ = nullptr;
  int32_t liveCount_ = 0;
};

}  // namespace kldx
