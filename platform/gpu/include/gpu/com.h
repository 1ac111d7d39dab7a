#pragma once
// The COM base the GPU interfaces are built on: result codes, GUIDs,
// IUnknown with reference counting and QueryInterface, IID_PPV_ARGS, the COM
// error exception and a smart pointer that raises it when used empty.
//
// Every interface names its own IID as the static member `iid` and, except
// IUnknown, its parent interface as `Base`, so g++ can find both without
// compiler extensions.

#include <type_traits>
#include <utility>

#include "win32/result.h"

struct GUID {
  DWORD Data1;
  UINT16 Data2;
  UINT16 Data3;
  BYTE Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// The IIDs of our interfaces: one family, told apart by the first field.
constexpr GUID pellornIid(DWORD n) { return GUID{0x50470000u + n, 0x7A31, 0x4C0E, {0x9D, 0x55, 0x16, 0x2B, 0x70, 0x4E, 0x31, 0xA8}}; }

class IUnknown {
 public:
  static constexpr IID iid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  // Typed form of QueryInterface.
  template <class Q>
  HRESULT QueryInterface(Q** object) {
    return QueryInterface(Q::iid, reinterpret_cast<void**>(object));
  }

 protected:
  ~IUnknown() = default;
};

// The IID of interface T.
template <class T>
constexpr const IID& uuidOf() {
  return T::iid;
}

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
