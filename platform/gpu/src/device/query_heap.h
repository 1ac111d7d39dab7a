/*
 * Holds one 64-bit value per query, zero until written, behind a mutex so that a queue's thread
 * can write while another thread reads.
 */
#pragma once
// Query heaps: timestamps written by queues as they run EndQuery.

#include <mutex>
#include <vector>

#include "device/device_child.h"

namespace gpu {

class QueryHeap final : public DeviceChild<ID3D12QueryHeap> {
 public:
  QueryHeap(Device& owner, const D3D12_QUERY_HEAP_DESC& desc)
      : DeviceChild(owner, testing::ObjectKind::QueryHeap, UINT64{desc.Count} * 8), desc_(desc), values_(desc.Count) {}

  const D3D12_QUERY_HEAP_DESC& desc() const { return desc_; }
  // `index` must be below desc().Count, here as in read(): the vector does no range check.
  void write(UINT index, UINT64 value) {
    std::lock_guard lock(mutex_);
    values_[index] = value;
  }
  UINT64 read(UINT index) const {
    std::lock_guard lock(mutex_);
    return values_[index];
  }

 private:
  const D3D12_QUERY_HEAP_DESC desc_;
  mutable std::mutex mutex_;
  std::vector<UINT64> values_;
};

}  // namespace gpu
