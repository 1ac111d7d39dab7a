#pragma once
// The Direct3D 11 face of the software GPU: a device on one adapter, which
// opens committed Direct3D 12 textures shared by handle as its own textures
// over the same memory. No immediate context is made; a texture is only
// described and read.

#include <vector>

#include "gpu/d3d12.h"
#include "gpu/dxgi.h"

enum D3D_DRIVER_TYPE : int {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
};

inline constexpr UINT D3D11_SDK_VERSION = 7;

struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

class ID3D11Device;

class ID3D11DeviceChild : public IUnknown {
 public:
  static constexpr IID iid = pellornIid(0x300);
  using Base = IUnknown;
  virtual void GetDevice(ID3D11Device** device) = 0;
};

class ID3D11Resource : public ID3D11DeviceChild {
 public:
  static constexpr IID iid = pellornIid(0x301);
  using Base = ID3D11DeviceChild;
};

class ID3D11Texture2D : public ID3D11Resource {
 public:
  static constexpr IID iid = pellornIid(0x302);
  using Base = ID3D11Resource;
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class ID3D11DeviceContext : public ID3D11DeviceChild {
 public:
  static constexpr IID iid = pellornIid(0x303);
  using Base = ID3D11DeviceChild;
};

class ID3D11Device : public IUnknown {
 public:
  static constexpr IID iid = pellornIid(0x304);
  using Base = IUnknown;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
};

class ID3D11Device1 : public ID3D11Device {
 public:
  static constexpr IID iid = pellornIid(0x305);
  using Base = ID3D11Device;
  // Opens a committed Direct3D 12 texture of the same adapter by its shared
  // handle; E_INVALIDARG for another adapter's, a buffer or another object.
  virtual HRESULT OpenSharedResource1(HANDLE resource, REFIID riid, void** object) = 0;
};

// A device on `adapter` (null: the first adapter; then the driver type must
// be hardware, else unknown). Only feature levels 11.0 and 11.1 are offered;
// `context` is always set to null.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);

namespace gpu {

// The texels of a texture opened on the Direct3D 11 face as tightly packed
// rows, top to bottom, as they are now; empty for a foreign object.
std::vector<BYTE> readTexels(ID3D11Texture2D* texture);

}  // namespace gpu
