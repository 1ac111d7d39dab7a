/*
 * Tells whether two interface pointers belong to one object by comparing the IUnknown each
 * returns; null matches only null.
 */
#include "gpu/com.h"

bool isSameComIdentity(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  const auto identity = [](IUnknown* p) -> IUnknown* {
    if (!p) return nullptr;
    IUnknown* unknown = nullptr;
    const HRESULT hr = p->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr)) throw ComError(hr);
    // Only the address is compared, so the reference just gained is dropped at once.
    unknown->Release();
    return unknown;
  };
  return identity(a) == identity(b);
}
