#pragma once
// A bare device of the software GPU for tests of device-layer descriptions
// (no render device records); error boxes stay off.
#include <gtest/gtest.h>

#include "gpu/dxgi.h"
#include "gpu/testing.h"
#include "kldx/d3d/com/d3d_report.h"

namespace kldx_test {

class SoftwareDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kldx::suppressErrorBoxes = true;
    gpu::testing::setAdapters({adapterConfig()});
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
  }
  void TearDown() override {
    device.reset();
    gpu::testing::resetAdapters();
    kldx::suppressErrorBoxes = false;
  }
  virtual gpu::AdapterConfig adapterConfig() const { return {}; }

  ComPtr<ID3D12Device> device;
};

}  // namespace kldx_test
