/*
 * Keeps a fence's 64-bit value and wakes whoever waits for it: blocked threads through a condition
 * variable, event objects through a list of waiters. Signals, reads and waits take the mutex of
 * the shared FenceValue, so fences that several devices open on it see one value and one waiter
 * list.
 */
#include "device/fence.h"

namespace gpu {

Fence::Fence(Device& owner, UINT64 initialValue, D3D12_FENCE_FLAGS flags)
    : DeviceChild(owner, testing::ObjectKind::Fence), flags_(flags), value_(std::make_shared<FenceValue>(initialValue)) {
  owner.registerFence(this);
}

Fence::Fence(Device& owner, const Fence& shared)
    : DeviceChild(owner, testing::ObjectKind::Fence), flags_(shared.flags_), value_(shared.value_) {
  owner.registerFence(this);
}

Fence::~Fence() { owner().unregisterFence(this); }

UINT64 Fence::GetCompletedValue() {
  std::lock_guard lock(value_->mutex);
  return value_->value;
}

HRESULT Fence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  FenceValue& v = *value_;
  if (!event) {
    std::unique_lock lock(v.mutex);
    v.reached.wait(lock, [&] { return v.value >= value; });
    return S_OK;
  }
  auto object = win32::handleObjectAs<win32::EventObject>(event);
  if (!object) return E_INVALIDARG;
  {
    // The compare and the push happen under one lock, which signal takes too, so no signal can
    // slip between them and leave the event unset.
    std::lock_guard lock(v.mutex);
    if (v.value < value) {
      v.waiters.push_back({value, std::move(object)});
      return S_OK;
    }
  }
  object->event.set();
  return S_OK;
}

HRESULT Fence::Signal(UINT64 value) {
  // A removed device's fences stay at their final value.
  if (owner().removed()) return DXGI_ERROR_DEVICE_REMOVED;
  signal(value);
  return S_OK;
}

void Fence::signal(UINT64 value) {
  FenceValue& v = *value_;
  std::vector<FenceValue::Waiter> due;
  {
    std::lock_guard lock(v.mutex);
    v.value = value;
    for (auto it = v.waiters.begin(); it != v.waiters.end();) {
      if (it->value <= value) {
        due.push_back(std::move(*it));
        it = v.waiters.erase(it);
      } else {
        ++it;
      }
    }
    v.reached.notify_all();
  }
  // Set after the lock is released; due owns references to the events, so they outlive their
  // removal from the list.
  for (const FenceValue::Waiter& w : due) w.event->event.set();
}

bool Fence::waitFor(UINT64 value, std::stop_token stop) {
  FenceValue& v = *value_;
  std::unique_lock lock(v.mutex);
  return v.reached.wait(lock, stop, [&] { return v.value >= value; });
}

}  // namespace gpu
