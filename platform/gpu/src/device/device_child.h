#pragma once
// The common part of every device child: naming, GetDevice, the device's
// object counts and the deferred end of objects the GPU still uses.

#include <type_traits>
#include <typeinfo>

#include "com_object.h"
#include "device/device.h"
#include "device/tracked_object.h"

namespace gpu {

template <class... Interfaces>
class DeviceChild : public ComObject<Interfaces...>, public TrackedObject {
 public:
  HRESULT SetName(LPCWSTR name) override {
    setName(name);
    return S_OK;
  }
  HRESULT GetDevice(REFIID riid, void** device) override { return owner().QueryInterface(riid, device); }

 protected:
  DeviceChild(Device& owner, testing::ObjectKind kind, UINT64 hostBytes = 0) : TrackedObject(owner, kind, hostBytes) {}
  void finalRelease() override { lastReferenceGone(); }
  void destroy() override { delete this; }
};

// The implementation behind one of our interface pointers, or null for a
// null pointer or a foreign object.
template <class Impl, class Interface>
Impl* implOf(Interface* p) {
  if (!p) return nullptr;
  if constexpr (std::is_final_v<Impl>) {
    // An object of a final class has that class as its dynamic type: one
    // comparison, where a cast searches the bases (copies and views name
    // their resources by the ten thousand).
    return typeid(*p) == typeid(Impl) ? static_cast<Impl*>(p) : nullptr;
  } else {
    return dynamic_cast<Impl*>(p);
  }
}

}  // namespace gpu
