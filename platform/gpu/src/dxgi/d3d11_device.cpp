// The Direct3D 11 face: a device per call on an adapter state, and textures
// that hold the shared Direct3D 12 resource they were opened from.
#include <algorithm>
#include <cstring>

#include "gpu/d3d11.h"

#include "com_object.h"
#include "device/device.h"
#include "dxgi/dxgi_objects.h"
#include "device/resource.h"
#include "device/shared_object.h"

namespace gpu {
namespace {

// Has no pixels of its own. impl_ refers to the implementation behind resource_, so it stays valid
// only because resource_ holds a reference.
class D3D11Texture final : public ComObject<ID3D11Texture2D> {
 public:
  D3D11Texture(ID3D11Device* device, ComPtr<ID3D12Resource> resource, Resource& impl)
      : device_(device), resource_(std::move(resource)), impl_(impl) {}

  void GetDevice(ID3D11Device** device) override {
    if (!device) return;
    *device = device_.get();
    // The pointer handed out carries its own reference, which the caller releases.
    device_->AddRef();
  }
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override {
    if (!desc) return;
    // Direct3D 12 widths are 64-bit and are narrowed here. Usage, bind, CPU access and misc flags
    // are reported as zero.
    const D3D12_RESOURCE_DESC& d = impl_.desc();
    *desc = D3D11_TEXTURE2D_DESC{static_cast<UINT>(d.Width), d.Height, d.MipLevels, d.DepthOrArraySize, d.Format,
                                 d.SampleDesc, 0, 0, 0, 0};
  }

  const Resource& resource() const { return impl_; }

 private:
  const ComPtr<ID3D11Device> device_;
  const ComPtr<ID3D12Resource> resource_;
  Resource& impl_;
};

class D3D11Device final : public ComObject<ID3D11Device1> {
 public:
  D3D11Device(std::shared_ptr<AdapterState> adapter, D3D_FEATURE_LEVEL level)
      : adapter_(std::move(adapter)), level_(level) {}

  D3D_FEATURE_LEVEL GetFeatureLevel() override { return level_; }

  // Opens a shared handle as a texture over the same resource, without copying. Each unsuitable
  // handle ends in E_INVALIDARG with *object null.
  HRESULT OpenSharedResource1(HANDLE handle, REFIID riid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    const auto shared = win32::handleObjectAs<SharedObject>(handle);
    if (!shared) return E_INVALIDARG;
    ComPtr<ID3D12Resource> resource;
    // A shared object that is not a resource, such as a fence, fails this query.
    if (FAILED(shared->object->QueryInterface(IID_PPV_ARGS(resource.put())))) return E_INVALIDARG;
    auto* impl = implOf<Resource>(resource.get());
    ComPtr<ID3D12Device> owner;
    // Buffers are refused because the result is a 2D texture.
    if (!impl || impl->isBuffer() || FAILED(resource->GetDevice(IID_PPV_ARGS(owner.put())))) return E_INVALIDARG;
    // Adapters are compared by state object, not by LUID, so a state rebuilt after
    // overrideAdapters() does not match an older one with equal settings.
    if (auto* device = implOf<Device>(owner.get()); !device || &device->adapter() != adapter_.get()) return E_INVALIDARG;
    return handOut(new D3D11Texture(this, resource, *impl), riid, object);
  }

 private:
  const std::shared_ptr<AdapterState> adapter_;
  const D3D_FEATURE_LEVEL level_;
};

}  // namespace

// Copies subresource 0 into tightly packed rows. With a rowSize of 400 and a RowPitch of 512, row
// 1 is read at byte 512 past the offset and written at byte 400.
std::vector<BYTE> readTexels(ID3D11Texture2D* texture) {
  // A null texture or one of another class gives an empty result.
  const auto* ours = dynamic_cast<D3D11Texture*>(texture);
  if (!ours) return {};
  const Resource& r = ours->resource();
  const SubresourceLayout& layout = r.layout(0);
  const UINT64 rowBytes = layout.rowSize;
  std::vector<BYTE> texels(static_cast<size_t>(rowBytes * layout.numRows));
  const BYTE* source = r.bytes() + layout.placed.Offset;
  for (UINT row = 0; row < layout.numRows; ++row)
    std::memcpy(texels.data() + row * rowBytes, source + static_cast<UINT64>(row) * layout.placed.Footprint.RowPitch,
                rowBytes);
  return texels;
}

}  // namespace gpu

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void*, UINT,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context) {
  if (device) *device = nullptr;
  if (context) *context = nullptr;
  std::shared_ptr<gpu::AdapterState> state;
  if (adapter) {
    auto* ours = dynamic_cast<gpu::Adapter*>(adapter);
    // As in Direct3D 11, an explicit adapter goes only with driver type UNKNOWN.
    if (!ours || driverType != D3D_DRIVER_TYPE_UNKNOWN) return E_INVALIDARG;
    state = ours->state();
  } else {
    const auto adapters = gpu::systemAdapters();
    // Without an adapter the first one in enumeration order is used, and only for driver type
    // HARDWARE.
    if (adapters.empty() || driverType != D3D_DRIVER_TYPE_HARDWARE) return E_INVALIDARG;
    state = adapters.front();
  }
  constexpr D3D_FEATURE_LEVEL kOffered[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  D3D_FEATURE_LEVEL chosen = D3D_FEATURE_LEVEL_11_1;
  if (featureLevels && featureLevelCount > 0) {
    const D3D_FEATURE_LEVEL* end = featureLevels + featureLevelCount;
    // The caller's order decides, not the highest level: {10_0, 11_0, 11_1} selects 11_0. Without
    // a list the level is 11_1.
    const D3D_FEATURE_LEVEL* found = std::find_first_of(featureLevels, end, std::begin(kOffered), std::end(kOffered));
    if (found == end) return E_INVALIDARG;
    chosen = *found;
  }
  if (featureLevel) *featureLevel = chosen;
  // With no device pointer the call is a probe: the level has been written already and S_FALSE is
  // returned.
  if (!device) return S_FALSE;
  *device = new gpu::D3D11Device(std::move(state), chosen);
  return S_OK;
}
