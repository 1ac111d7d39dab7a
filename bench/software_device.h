#pragma once
// The benchmarks' device: one software adapter of one node, and a device on
// it. The adapter stays set until the caller resets it
// (`gpu::testing::resetAdapters`), also when no device could be made.

#include "gpu/adapter_config.h"
#include "gpu/dxgi.h"
#include "gpu/testing.h"

// Null when the factory, the adapter or the device cannot be made.
inline ComPtr<ID3D12Device> makeSoftwareBenchDevice() {
  gpu::AdapterConfig adapter;
  adapter.vendorId = 0x10DE;
  adapter.description = L"Software GPU";
  adapter.nodes.resize(1);
  gpu::testing::setAdapters({adapter});
  ComPtr<IDXGIFactory4> factory;
  ComPtr<IDXGIAdapter1> found;
  ComPtr<ID3D12Device> device;
  if (CreateDXGIFactory1(IID_PPV_ARGS(factory.put())) != S_OK || factory->EnumAdapters1(0, found.put()) != S_OK ||
      D3D12CreateDevice(found.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())) != S_OK)
    return {};
  return device;
}
