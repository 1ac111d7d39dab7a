#pragma once
// A block of bytes handed out through COM: serialised data and error texts.

#include "gpu/com.h"

class ID3DBlob : public IUnknown {
 public:
  static constexpr IID iid = pellornIid(1);
  using Base = IUnknown;

  virtual void* GetBufferPointer() = 0;
  virtual SIZE_T GetBufferSize() = 0;
};
using ID3D10Blob = ID3DBlob;

// A zero-filled blob of `size` bytes.
HRESULT D3DCreateBlob(SIZE_T size, ID3DBlob** blob);
