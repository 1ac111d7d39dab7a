#pragma once
// Reference counting and QueryInterface for the classes that implement our
// COM interfaces. A class derives from ComObject<I1, I2, ...>; each Ik and
// every interface it inherits from answer QueryInterface, and IUnknown always
// gives the same pointer (the first interface's), so identity holds.

#include <atomic>
#include <type_traits>

#include "gpu/com.h"

namespace gpu {

template <class I>
bool interfaceChainHas(REFIID riid) {
  if (riid == I::iid) return true;
  if constexpr (std::is_same_v<I, IUnknown>) {
    return false;
  } else {
    return interfaceChainHas<typename I::Base>(riid);
  }
}

template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IUnknown::iid) {
      *object = identity();
    } else if (!(find<First>(riid, object) || ... || find<Rest>(riid, object))) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) finalRelease();
    return left;
  }

  IUnknown* identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }
  ULONG referenceCount() const { return refs_.load(); }

 protected:
  virtual ~ComObject() = default;
  // Runs when the last reference goes; objects that the GPU may still use
  // defer their end.
  virtual void finalRelease() { delete this; }

 private:
  template <class I>
  bool find(REFIID riid, void** object) {
    if (!interfaceChainHas<I>(riid)) return false;
    *object = static_cast<I*>(this);
    return true;
  }

  std::atomic<ULONG> refs_{1};
};

// Hands a new object's one reference out through (riid, out), as creation
// functions do; on a failed query the object goes.
template <class T>
HRESULT handOut(T* created, REFIID riid, void** out) {
  if (!out) {
    created->Release();
    return S_FALSE;
  }
  const HRESULT hr = created->QueryInterface(riid, out);
  created->Release();
  return hr;
}

}  // namespace gpu
