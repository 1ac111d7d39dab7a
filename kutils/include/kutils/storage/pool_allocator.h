#pragma once
// Block pool for small records: slots are handed out one at a time from
// blocks of a fixed number of slots and are never returned one by one; the
// whole pool is freed at once. Slots are raw storage: the caller constructs
// its record in place and is responsible for destroying it before freeAll.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace KUtils {

template <class T>
class PoolAllocator {
 public:
  explicit PoolAllocator(uint32_t blockSlots) : blockSlots_(std::max<uint32_t>(blockSlots, 1)) {}
  PoolAllocator(const PoolAllocator&) = delete;
  PoolAllocator& operator=(const PoolAllocator&) = delete;
  ~PoolAllocator() { freeAll(); }

  // Storage for one T, from the head (last) block or a new block linked
  // after it.
  T* allocate() {
    if (!head_ || head_->used == head_->capacity) {
      Block* block = newBlock();
      (head_ ? head_->next : first_) = block;
      head_ = block;
    }
    ++slotCount_;
    return head_->storage + head_->used++;
  }

  // Frees every block with its slot storage.
  void freeAll() {
    for (Block* block = first_; block;) {
      Block* next = block->next;
      bytesAllocated_ -= blockBytes(block->capacity);
      std::allocator<T>().deallocate(block->storage, block->capacity);
      delete block;
      block = next;
    }
    first_ = nullptr;
    head_ = nullptr;
    slotCount_ = 0;
  }

  // Slots handed out since the pool was empty.
  uint64_t slotCount() const { return slotCount_; }
  // Slot storage plus block records currently held.
  uint64_t bytesAllocated() const { return bytesAllocated_; }
  uint32_t blockSlots() const { return blockSlots_; }

 private:
  struct Block {
    Block* next;
    uint32_t used;
    uint32_t capacity;  // no name here may be `slots`: Qt defines that as an empty macro
    T* storage;
  };

  static uint64_t blockBytes(uint32_t count) { return uint64_t{count} * sizeof(T) + sizeof(Block); }

  Block* newBlock() {
    auto block = std::make_unique<Block>(Block{nullptr, 0, blockSlots_, nullptr});
    block->storage = std::allocator<T>().allocate(blockSlots_);
    bytesAllocated_ += blockBytes(blockSlots_);
    return block.release();
  }

  Block* first_ = nullptr;
  Block* head_ = nullptr;
  uint64_t slotCount_ = 0;
  uint32_t blockSlots_;
  uint64_t bytesAllocated_ = 0;
};

}  // namespace KUtils
