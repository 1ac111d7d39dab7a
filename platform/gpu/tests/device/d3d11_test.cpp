// The Direct3D 11 face: devices per adapter and textures opened over the
// memory of shared Direct3D 12 textures.
#include "gpu/d3d11.h"

#include "gpu/dxgi.h"
#include "gpu_fixture.h"
#include "win32/handle.h"

namespace {

// Describes two adapters, so a handle shared from the fixture's `device` can be offered to a
// Direct3D 11 device on its own adapter and to one on the other.
class Direct3D11Face : public gpu_test::GpuTest {
 protected:
  std::vector<gpu::AdapterConfig> adapters() const override {
    gpu::AdapterConfig second;
    second.description = L"Second GPU";
    return {gpu::AdapterConfig{}, second};
  }
  void releaseAll() override {
    // Each shared handle keeps the texture alive by itself, so dropping `shared` is not enough;
    // the handles have to be closed as well.
    shared.reset();
    for (HANDLE h : handles) CloseHandle(h);
  }

  ComPtr<ID3D11Device1> deviceOn(UINT adapterIndex) {
    ComPtr<IDXGIFactory4> factory;
    EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
    ComPtr<IDXGIAdapter> adapter;
    EXPECT_EQ(factory->EnumAdapters(adapterIndex, adapter.put()), S_OK);
    const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_1;
    D3D_FEATURE_LEVEL got{};
    ComPtr<ID3D11Device> device11;
    // An explicit adapter goes together with D3D_DRIVER_TYPE_UNKNOWN; another driver type is
    // refused. With 11_1 as the single level asked for, there is no lower level to fall back to.
    EXPECT_EQ(D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &wanted, 1, D3D11_SDK_VERSION,
                                device11.put(), &got, nullptr),
              S_OK);
    EXPECT_EQ(got, D3D_FEATURE_LEVEL_11_1);
    // OpenSharedResource1 belongs to ID3D11Device1, hence the change of interface.
    return device11 ? device11.as<ID3D11Device1>() : nullptr;
  }
  // A shareable 4-wide RGBA8 texture in `shared`, and its handle.
  HANDLE makeShared(UINT height, D3D12_RESOURCE_STATES state) {
    const auto props = gpu_test::heapOf(D3D12_HEAP_TYPE_DEFAULT);
    const D3D12_RESOURCE_DESC desc = gpu_test::textureDesc(4, height, DXGI_FORMAT_R8G8B8A8_UNORM);
    // CreateSharedHandle in `share` needs a resource made with the shared heap flag.
    EXPECT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_SHARED, &desc, state, nullptr,
                                              IID_PPV_ARGS(shared.put())),
              S_OK);
    return share(shared.get());
  }
  HANDLE share(ID3D12DeviceChild* object) {
    HANDLE h = nullptr;
    EXPECT_EQ(device->CreateSharedHandle(object, nullptr, GENERIC_ALL, nullptr, &h), S_OK);
    handles.push_back(h);
    return h;
  }

  ComPtr<ID3D12Resource> shared;
  std::vector<HANDLE> handles;
};

TEST_F(Direct3D11Face, ASharedTextureOpensOverTheSameTexels) {
  const HANDLE handle = makeShared(2, D3D12_RESOURCE_STATE_COPY_DEST);
  ComPtr<ID3D11Texture2D> texture;
  ASSERT_EQ(deviceOn(0)->OpenSharedResource1(handle, IID_PPV_ARGS(texture.put())), S_OK);
  D3D11_TEXTURE2D_DESC opened{};
  texture->GetDesc(&opened);
  EXPECT_EQ(opened.Width, 4u);
  EXPECT_EQ(opened.Height, 2u);
  EXPECT_EQ(opened.Format, DXGI_FORMAT_R8G8B8A8_UNORM);

  // Rows 256 bytes apart go in; the texels come out packed.
  std::vector<BYTE> rows(256 * 2);
  std::vector<BYTE> packed;
  for (size_t row = 0; row < 2; ++row) {
    for (size_t i = 0; i < 16; ++i) {
      // Row 0 holds 0, 3 ... 45 and row 1 holds 100, 103 ... 145, so swapped rows or padding bytes
      // read as texels change the result.
      rows[row * 256 + i] = static_cast<BYTE>(row * 100 + i * 3);
      packed.push_back(rows[row * 256 + i]);
    }
  }
  uploadTexture(shared.get(), rows, D3D12_RESOURCE_STATE_COMMON);
  // Written after opening, read through the opened texture.
  EXPECT_EQ(gpu::readTexels(texture.get()), packed);
}

TEST_F(Direct3D11Face, OnlyTexturesOfTheSameAdapterOpen) {
  const HANDLE handle = makeShared(4, D3D12_RESOURCE_STATE_COMMON);
  ComPtr<ID3D11Texture2D> texture;
  // The handle comes from a texture on adapter 0, so index 1 is the foreign device and must refuse
  // it.
  EXPECT_EQ(deviceOn(1)->OpenSharedResource1(handle, IID_PPV_ARGS(texture.put())), E_INVALIDARG);
  EXPECT_EQ(deviceOn(0)->OpenSharedResource1(nullptr, IID_PPV_ARGS(texture.put())), E_INVALIDARG);
  // Neither refused call may have left a pointer behind.
  EXPECT_EQ(texture, nullptr);
  // A foreign texture has no texels to read.
  EXPECT_TRUE(gpu::readTexels(nullptr).empty());
}

}  // namespace
