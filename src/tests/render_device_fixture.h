#pragma once
// Render devices set up as the render hub does: one record per node of each
// adapter, each with a DIRECT and a COPY wrapper of two allocators. Every
// test ends with no unexpected GPU message and no live GPU object.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/dxgi.h"
#include "gpu/testing.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "render_log_capture.h"

namespace kldx_test {

inline D3D12_HEAP_PROPERTIES heapOf(D3D12_HEAP_TYPE type, UINT nodeMask = 1) {
  return D3D12_HEAP_PROPERTIES{type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, nodeMask, nodeMask};
}

class RenderDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kldx::suppressErrorBoxes = true;
    std::vector<gpu::AdapterConfig> configs{adapterConfig()};
    for (const gpu::AdapterConfig& c : moreAdapters()) configs.push_back(c);
    gpu::testing::setAdapters(configs);
    ComPtr<IDXGIFactory4> factory;
    ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
    for (UINT a = 0; a < configs.size(); ++a) {
      ComPtr<IDXGIAdapter1> adapter1;
      ASSERT_EQ(factory->EnumAdapters1(a, adapter1.put()), S_OK);
      const ComPtr<IDXGIAdapter3> adapterN = adapter1.as<IDXGIAdapter3>();
      ComPtr<ID3D12Device> deviceN;
      ASSERT_EQ(D3D12CreateDevice(adapter1.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(deviceN.put())), S_OK);
      if (a == 0) {
        adapter = adapterN;
        d3dDevice = deviceN;
      } else {
        moreD3DDevices.push_back(deviceN);
      }
      for (UINT node = 0; node < deviceN->GetNodeCount(); ++node) {
        const uint32_t mask = 1u << node;
        auto* direct = new kldx::CommandWrapper(deviceN, mask, nullptr, 2, D3D12_COMMAND_LIST_TYPE_DIRECT);
        auto* copy = new kldx::CommandWrapper(deviceN, mask, nullptr, 2, D3D12_COMMAND_LIST_TYPE_COPY);
        devices.push_back(std::make_unique<kldx::RenderDevice>(deviceN, mask, adapterN, direct, copy, identity()));
      }
    }
    for (auto& d : devices) devicePointers.push_back(d.get());
  }

  void TearDown() override {
    releaseAll();
    // A queue ends its uses of objects just after running a step; letting
    // the queues run dry first makes the count of live objects below exact.
    for (auto& d : devices) {
      gpu::testing::waitForQueue(d->directWrapper->commandQueue());
      gpu::testing::waitForQueue(d->copyWrapper->commandQueue());
    }
    devicePointers.clear();
    devices.clear();
    for (const auto& m : gpu::testing::takeMessages(d3dDevice.get())) ADD_FAILURE() << "unexpected message: " << m.text;
    EXPECT_EQ(gpu::testing::liveObjects(d3dDevice.get()), 0u);
    for (const ComPtr<ID3D12Device>& other : moreD3DDevices) {
      for (const auto& m : gpu::testing::takeMessages(other.get())) ADD_FAILURE() << "unexpected message: " << m.text;
      EXPECT_EQ(gpu::testing::liveObjects(other.get()), 0u);
    }
    moreD3DDevices.clear();
    d3dDevice.reset();
    adapter.reset();
    gpu::testing::resetAdapters();
    kldx::suppressErrorBoxes = false;
  }

  virtual gpu::AdapterConfig adapterConfig() const { return gpu::AdapterConfig{}; }
  // Adapters after the first; their nodes' devices follow the first's.
  virtual std::vector<gpu::AdapterConfig> moreAdapters() const { return {}; }
  virtual kldx::DeviceIdentity identity() const {
    kldx::DeviceIdentity id;
    id.name = "Test GPU";
    id.unitCount = 40;
    id.vendorId = adapterConfig().vendorId;
    return id;
  }
  // Tests drop their own GPU objects here.
  virtual void releaseAll() {}

  kldx::RenderDevice& device(size_t i = 0) { return *devices[i]; }

  // The bytes of a buffer in GENERIC_READ, through a read-back copy.
  std::vector<uint8_t> readBack(kldx::RenderDevice& d, ID3D12Resource* buffer, size_t length) {
    kldx::GPUResourceRef readback;
    d.readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, length, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                       D3D12_RESOURCE_STATE_COPY_DEST, "Read back", nullptr);
    EXPECT_TRUE(readback);
    d.directWrapper->list()->CopyBufferRegion(readback.getResource().get(), 0, buffer, 0, length);
    d.directWrapper->execute();
    d.directWrapper->waitIdle();
    std::vector<uint8_t> bytes(length);
    kldx::readBuffer(bytes.data(), readback.getResource(), length);
    return bytes;
  }

  template <class T>
  std::vector<T> readTable(kldx::RenderDevice& d, const kldx::GpuTable& table) {
    const size_t bytes = static_cast<size_t>(table.count) * static_cast<size_t>(table.stride);
    const std::vector<uint8_t> raw = readBack(d, table.buffer.getResource().get(), bytes);
    std::vector<T> values(bytes / sizeof(T));
    std::memcpy(values.data(), raw.data(), values.size() * sizeof(T));
    return values;
  }

  ComPtr<IDXGIAdapter3> adapter;
  ComPtr<ID3D12Device> d3dDevice;
  // The Direct3D devices of moreAdapters(), in order.
  std::vector<ComPtr<ID3D12Device>> moreD3DDevices;
  std::vector<std::unique_ptr<kldx::RenderDevice>> devices;
  std::vector<kldx::RenderDevice*> devicePointers;
};

}  // namespace kldx_test
