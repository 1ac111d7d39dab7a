#pragma once
// Records of the top-level instances and lights an object has put into the
// scene, handed out from blocks and recycled through a free list. Blocks are
// freed only with the pool.

#include <cstdint>

#include "kutils/storage/pool_allocator.h"

namespace kldx {

struct InstanceRecord {
  int32_t instanceId = -1;  // top-level instance, -1 none
  int32_t lightIndex = -1;  // light of the scene's light table, -1 none
  int32_t nodeId = -1;      // set only in the scene's own records of mesh nodes
  InstanceRecord* next = nullptr;
  int32_t kindIndex = -1;  // for the kinds that index their own tables by instance
  InstanceRecord* nextFree = nullptr;
};

class InstanceRecordPool {
 public:
  static constexpr uint32_t kDefaultBlockSize = 50000;

  explicit InstanceRecordPool(uint32_t blockSize = kDefaultBlockSize) : blocks_(blockSize) {}
  InstanceRecordPool(const InstanceRecordPool&) = delete;
  InstanceRecordPool& operator=(const InstanceRecordPool&) = delete;

  InstanceRecord* alloc() {
    ++inUse_;
    InstanceRecord* record = freeList_;
    if (record) {
      freeList_ = record->nextFree;
    } else {
      record = new (blocks_.allocate()) InstanceRecord();
    }
    record->nextFree = nullptr;
    return record;
  }

  void free(InstanceRecord* record) {
    --inUse_;
    record->nextFree = freeList_;
    freeList_ = record;
  }

  int32_t inUse() const { return inUse_; }
  uint64_t bytesAllocated() const { return blocks_.bytesAllocated(); }

 private:
  KUtils::PoolAllocator<InstanceRecord> blocks_;
  InstanceRecord* freeList_ = nullptr;
  int32_t inUse_ = 0;
};

}  // namespace kldx
