#pragma once
// The COM helpers the GPU interfaces are built with: IID_PPV_ARGS, the COM
// error exception and a smart pointer that raises it when used empty, over
// the COM base of `win32/unknown.h`.

#include <type_traits>
#include <utility>

#include "win32/unknown.h"

namespace com_detail {
template <class T>
void** ppvArgs(T** pointer) {
  static_assert(std::is_base_of_v<IUnknown, T>, "IID_PPV_ARGS needs a COM interface");
  return reinterpret_cast<void**>(pointer);
}
}  // namespace com_detail

// The (IID, void**) pair for an interface pointer's address, as Windows code
// passes to creation functions.
#define IID_PPV_ARGS(pp) ::uuidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), ::com_detail::ppvArgs(pp)

// The exception raised for a failed COM operation.
class ComError {
 public:
  explicit ComError(HRESULT hr) : hr_(hr) {}
  HRESULT Error() const { return hr_; }

 private:
  HRESULT hr_;
};

// Holds one reference on a COM interface. Reaching through an empty pointer
// raises ComError(E_POINTER) instead of crashing.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference on `p`.
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get())) {}
  ~ComPtr() { reset(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Wraps `p` without adding a reference (the caller gives its own).
  static ComPtr attach(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Gives the reference up to the caller.
  T* detach() { return std::exchange(p_, nullptr); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* operator->() const {
    if (!p_) throw ComError(E_POINTER);
    return p_;
  }
  T& operator*() const { return *operator->(); }
  // For out-parameters: releases what is held and exposes the slot.
  T** put() {
    reset();
    return &p_;
  }

  // QueryInterface into another smart pointer type.
  template <class Q>
  ComPtr<Q> as() const {
    ComPtr<Q> result;
    if (!p_) throw ComError(E_POINTER);
    const HRESULT hr = p_->QueryInterface(Q::iid, reinterpret_cast<void**>(result.put()));
    if (FAILED(hr) && hr != E_NOINTERFACE) throw ComError(hr);
    return result;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// Bit operators for a flag enumeration.
#define DEFINE_ENUM_FLAG_OPERATORS(T)                                                                          \
  constexpr T operator|(T a, T b) { return static_cast<T>(static_cast<int>(a) | static_cast<int>(b)); }        \
  constexpr T operator&(T a, T b) { return static_cast<T>(static_cast<int>(a) & static_cast<int>(b)); }        \
  constexpr T operator~(T a) { return static_cast<T>(~static_cast<int>(a)); }                                  \
  constexpr T& operator|=(T& a, T b) { return a = a | b; }                                                       \
  constexpr T& operator&=(T& a, T b) { return a = a & b; }

// True when the two pointers are the same COM object, by the identity of
// their IUnknown.
bool isSameComIdentity(IUnknown* a, IUnknown* b);
