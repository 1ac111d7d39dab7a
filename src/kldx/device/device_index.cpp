// Maps a device record saved in the settings back to an adapter index.
#include <algorithm>
#include <string>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/device_text.h"

namespace {

// The CUDA calls and the saved record both use an all-zero UUID to mean that none is known.
bool isZero(const CudaUuid& uuid) {
  return std::all_of(uuid.begin(), uuid.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

// Name, device id and subsystem id must all match. Node count and CUDA UUID then tell similar
// cards apart, but a value missing on either side rules nothing out. The first adapter that passes
// gives the index; -1 means none did.
int getDXDeviceIndex(const AppRenderer::DeviceInfo& info) {
  ComPtr<IDXGIFactory4> factory;
  if (const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(factory.put())); FAILED(hr)) {
    kldx::reportD3DError(hr, "getDXDeviceIndex", __LINE__);
    return -1;
  }
  const std::string wanted = kldx::textOf(info.name);
  for (int a = 0;; ++a) {
    ComPtr<IDXGIAdapter1> adapter;
    if (factory->EnumAdapters1(static_cast<UINT>(a), adapter.put()) == DXGI_ERROR_NOT_FOUND) return -1;
    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    if (kldx::textOf(kldx::narrowText(desc.Description, 128)) != wanted || desc.DeviceId != info.deviceId ||
        desc.SubSysId != info.subSysId)
      continue;
    ComPtr<ID3D12Device> device;
    if (SUCCEEDED(D3D12CreateDevice(adapter.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())))) {
      const UINT nodes = device->GetNodeCount();
      if (nodes != 0 && info.nodeCount != 0 && nodes != info.nodeCount) continue;
    }
    CudaUuid uuid;
    // Of two identical cards that both report a UUID, only the one whose UUID equals a known saved
    // one passes.
    if (!getCudaDeviceUuidByLuid(desc.AdapterLuid, uuid) || isZero(uuid) || isZero(info.cudaUuid) ||
        uuid == info.cudaUuid)
      return a;
  }
}
