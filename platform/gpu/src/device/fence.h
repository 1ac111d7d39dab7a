#pragma once
// Fences: a 64-bit value that queues and the CPU signal, with events set and
// waiters woken when it reaches their value.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "device/device_child.h"
#include "win32/handle.h"

namespace gpu {

// The value behind a fence, shared by the fence objects that devices open
// from one shared handle.
struct FenceValue {
  explicit FenceValue(UINT64 initial) : value(initial) {}
  std::mutex mutex;
  std::condition_variable_any reached;
  UINT64 value;
  struct Waiter {
    UINT64 value;
    std::shared_ptr<win32::EventObject> event;
  };
  std::vector<Waiter> waiters;
};

class Fence final : public DeviceChild<ID3D12Fence> {
 public:
  Fence(Device& owner, UINT64 initialValue, D3D12_FENCE_FLAGS flags);
  // `owner`'s own fence over the value of a fence another device shared: it
  // answers for `owner` and its removal, and sees every signal of the value.
  Fence(Device& owner, const Fence& shared);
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
  const std::shared_ptr<FenceValue> value_;
};

}  // namespace gpu
