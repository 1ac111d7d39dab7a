#pragma once
// Fences: a 64-bit value that queues and the CPU signal, with events set and
// waiters woken when it reaches their value.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "device_child.h"
#include "win32/handle.h"

namespace gpu {

class Fence final : public DeviceChild<ID3D12Fence> {
 public:
  Fence(Device& owner, UINT64 initialValue, D3D12_FENCE_FLAGS flags);
  ~Fence() override;

  UINT64 GetCompletedValue() override;
  HRESULT SetEventOnCompletion(UINT64 value, HANDLE event) override;
  HRESULT Signal(UINT64 value) override;

  D3D12_FENCE_FLAGS flags() const { return flags_; }
  void signal(UINT64 value);
  // Waits until the value is reached; false when `stop` was asked first.
  bool waitFor(UINT64 value, std::stop_token stop);

 private:
  const D3D12_FENCE_FLAGS flags_;
  std::mutex mutex_;
  std::condition_variable_any reached_;
  UINT64 value_;
  struct Waiter {
    UINT64 value;
    std::shared_ptr<win32::EventObject> event;
  };
  std::vector<Waiter> waiters_;
};

}  // namespace gpu
