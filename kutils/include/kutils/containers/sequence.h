#pragma once
// A sequence of elements stored in a chain of blocks. Elements never move once
// placed, so their addresses stay valid until the sequence is cleared; blocks
// are allocated in units of the block size so that growth rarely allocates.
// No lock of its own: the owner guards it.

#include <cstdint>
#include <new>
#include <algorithm>

#include "kutils/errors/exception_msg.h"
#include "kutils/storage/memory.h"

namespace KUtils {

namespace SequenceDetail {

template <class T>
struct Block {
  Block* next;
  Block* prev;
  int32_t used;
  int32_t capacity;
  T* elements;
};

// Bytes a block accounts for beyond its element storage.
inline constexpr uint64_t kBlockOverhead = 32;

}  // namespace SequenceDetail

template <class T, int BlockSize>
class SequenceST {
  static_assert(BlockSize > 0);
  using Block = SequenceDetail::Block<T>;

 public:
  SequenceST() = default;
  SequenceST(const SequenceST&) = delete;
  SequenceST& operator=(const SequenceST&) = delete;
  ~SequenceST() { clear(); }

  // The address of n consecutive new, value-initialised elements. Throws
  // ExceptionMsg when a block cannot be allocated; the sequence then stays as
  // it was.
  T* allocate(int32_t n);
  // Destroys every element and frees every block.
  void clear();
  // Empties the sequence in one step without freeing anything: every block
  // goes to the free-block list, from which allocate takes blocks again
  // before it makes new ones. Elements are not destroyed; reused elements
  // keep the values they had.
  void recycleBlocks();

  uint32_t size() const { return count_; }
  uint64_t bytesHeld() const { return bytes_; }

  // Calls f on every element, in the order they were allocated.
  template <class F>
  void forEach(F&& f) {
    for (Block* b = first_; b; b = b->next) {
      for (int32_t i = 0; i < b->used; ++i) f(b->elements[i]);
    }
  }

 private:
  Block* newBlock(int32_t capacity);

  // Appends a block to the chain.
  void link(Block* block);

  Block* first_ = nullptr;
  Block* last_ = nullptr;
  Block* free_ = nullptr;  // linked by next
  uint32_t count_ = 0;
  uint64_t bytes_ = 0;
};

template <class T, int BlockSize>
typename SequenceST<T, BlockSize>::Block* SequenceST<T, BlockSize>::newBlock(int32_t capacity) {
  auto* block = static_cast<Block*>(Memory::allocate(sizeof(Block)));
  void* storage = block ? Memory::allocate(static_cast<size_t>(capacity) * sizeof(T)) : nullptr;
  if (!storage) {
    Memory::release(block);
    throw ExceptionMsg("[SequenceDetail::Block] Could not allocate memory");
  }
  auto* elements = static_cast<T*>(storage);
  for (int32_t i = 0; i < capacity; ++i) new (elements + i) T();
  *block = Block{nullptr, last_, 0, capacity, elements};
  return block;
}

template <class T, int BlockSize>
void SequenceST<T, BlockSize>::link(Block* block) {
  block->next = nullptr;
  block->prev = last_;
  (last_ ? last_->next : first_) = block;
  last_ = block;
}

template <class T, int BlockSize>
T* SequenceST<T, BlockSize>::allocate(int32_t n) {
  if (!last_ || last_->capacity - last_->used < n) {
    Block** slot = &free_;
    while (*slot && (*slot)->capacity < n) slot = &(*slot)->next;
    if (Block* reused = *slot) {
      *slot = reused->next;
      link(reused);
    } else {
      Block* block = newBlock(std::max(BlockSize, n));
      bytes_ += static_cast<uint64_t>(block->capacity) * sizeof(T) + SequenceDetail::kBlockOverhead;
      link(block);
    }
  }
  T* result = last_->elements + last_->used;
  last_->used += n;
  count_ += static_cast<uint32_t>(n);
  return result;
}

template <class T, int BlockSize>
void SequenceST<T, BlockSize>::clear() {
  for (Block* list : {first_, free_}) {
    while (list) {
      Block* block = list;
      list = block->next;
      for (int32_t i = 0; i < block->capacity; ++i) block->elements[i].~T();
      Memory::release(block->elements);
      Memory::release(block);
    }
  }
  first_ = nullptr;
  free_ = nullptr;
  last_ = nullptr;
  count_ = 0;
  bytes_ = 0;
}

template <class T, int BlockSize>
void SequenceST<T, BlockSize>::recycleBlocks() {
  if (last_) {
    for (Block* b = first_; b; b = b->next) b->used = 0;
    last_->next = free_;
    free_ = first_;
  }
  first_ = nullptr;
  last_ = nullptr;
  count_ = 0;
}

}  // namespace KUtils
