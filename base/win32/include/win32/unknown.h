#pragma once
// The COM base: GUIDs and IUnknown with reference counting and
// QueryInterface.
//
// Every interface names its own IID as the static member `iid` and, except
// IUnknown, its parent interface as `Base`, so g++ can find both without
// compiler extensions.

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
