/*
 * Keeps a fence's value under one mutex and wakes two kinds of waiter: threads blocked on the
 * condition variable and events listed in waiters_.
 */
#include "fence.h"

namespace gpu {

Fence::Fence(Device& owner, UINT64 initialValue, D3D12_FENCE_FLAGS flags)
    : DeviceChild(owner, testing::ObjectKind::Fence), flags_(flags), value_(initialValue) {
  owner.registerFence(this);
}

Fence::~Fence() { owner().unregisterFence(this); }

UINT64 Fence::GetCompletedValue() {
  std::lock_guard lock(mutex_);
  return value_;
}

// With no event the calling thread itself blocks until the value is reached.
HRESULT Fence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  if (!event) {
    std::unique_lock lock(mutex_);
    reached_.wait(lock, [&] { return value_ >= value; });
    return S_OK;
  }
  auto object = win32::handleObjectAs<win32::EventObject>(event);
  if (!object) return E_INVALIDARG;
  {
    std::lock_guard lock(mutex_);
    // Compared and listed under one lock, so a signal cannot slip in between and be missed.
    if (value_ < value) {
      waiters_.push_back({value, std::move(object)});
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

// Sets any value, even a lower one. Signalling 5 releases events waiting for 3 and 5 and keeps one
// for 7; they are set after the lock is dropped.
void Fence::signal(UINT64 value) {
  std::vector<Waiter> due;
  {
    std::lock_guard lock(mutex_);
    value_ = value;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
      if (it->value <= value) {
        due.push_back(std::move(*it));
        it = waiters_.erase(it);
      } else {
        ++it;
      }
    }
    reached_.notify_all();
  }
  for (const Waiter& w : due) w.event->event.set();
}

bool Fence::waitFor(UINT64 value, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Returns the condition's result, so a value already reached gives true even if a stop was
  // requested.
  return reached_.wait(lock, stop, [&] { return value_ >= value; });
}

}  // namespace gpu
