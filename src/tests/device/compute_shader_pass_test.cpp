/*
 * Runs a registered compute kernel through kldx::ComputeShaderPass on a test device and checks
 * what arrives in the output buffer. SetUp builds a root signature of two descriptor tables,
 * gridToken supplies the bytes that init takes as its shader, and dispatch gets one heap for each
 * table. The tests cover a full dispatch with read-back, an init that fails and is then repeated
 * with a working kernel, and dispatches that must raise a pointer error. The kernel's bindings,
 * the signature's tables and the heap types have to agree, so a change to one means changing the
 * others.
 */
#include "kldx/d3d/compute_shader_pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/kernels.h"
#include "kldx/d3d/command_wrapper.h"
#include "render_device_fixture.h"

namespace {

constexpr auto kUav = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
constexpr auto kSampler = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
// The two extents differ, so a program or dispatch that swapped x and y would not produce the
// expected values.
constexpr UINT kGroupsX = 3;
constexpr UINT kGroupsY = 2;

// Writes 100 × y + x + 1 at index y × groups across + x of u0 for each group
// (x, y) of a 3 × 2 grid.
const std::string& gridToken() {
  // The lambda runs on the first call only, so tests sharing a process reuse one token and the
  // kernel's name is registered once.
  static const std::string token = [] {
    gpu::registerComputeKernel({"Pass Grid", {1, 1, 1}, {{kUav, 0}, {kSampler, 0}}, [](const gpu::ComputeGroup& g) {
                                  const UINT x = g.groupId[0];
                                  const UINT y = g.groupId[1];
                                  // Group (2, 1) writes 100 × 1 + 2 + 1 = 103 at index 1 × 3 + 2 =
                                  // 5. The added 1 keeps group (0, 0) from writing a plain 0.
                                  g.bindings.store<uint32_t>(0, y * kGroupsX + x, 100 * y + x + 1);
                                }});
    return gpu::kernelToken("Pass Grid");
  }();
  return token;
}

class ComputeShaderPassTest : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // Table 0: u0; table 1: s0.
    const D3D12_DESCRIPTOR_RANGE uavRange{kUav, 1, 0, 0, 0};
    const D3D12_DESCRIPTOR_RANGE samplerRange{kSampler, 1, 0, 0, 0};
    D3D12_ROOT_PARAMETER parameters[2]{};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[0].DescriptorTable = {1, &uavRange};
    parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[1].DescriptorTable = {1, &samplerRange};
    // The description only points at the ranges and parameters in this stack frame. Serialising
    // copies them into the blob, so they need not outlive the function.
    const D3D12_ROOT_SIGNATURE_DESC desc{2, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
    ComPtr<ID3DBlob> blob;
    ComPtr<ID3DBlob> error;
    ASSERT_EQ(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.put(), error.put()), S_OK);
    ASSERT_EQ(d3dDevice->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                             IID_PPV_ARGS(signature.put())),
              S_OK);
  }
  // A device object added to the fixture as a member needs a line here too, otherwise it lives on
  // until the fixture itself is destroyed.
  void releaseAll() override {
    pass = kldx::ComputeShaderPass{};
    signature.reset();
    viewHeap.reset();
    samplerHeap.reset();
    output.reset();
  }

  // One descriptor is enough because each table has a single range of one. The heap has to be
  // shader visible to be bound to a command list. A failure is recorded with EXPECT, since ASSERT
  // cannot be used in a function that returns a value.
  ComPtr<ID3D12DescriptorHeap> heap(D3D12_DESCRIPTOR_HEAP_TYPE type) {
    const D3D12_DESCRIPTOR_HEAP_DESC desc{type, 1, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ComPtr<ID3D12DescriptorHeap> h;
    EXPECT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(h.put())), S_OK);
    return h;
  }

  kldx::ComputeShaderPass pass;
  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12DescriptorHeap> viewHeap;
  ComPtr<ID3D12DescriptorHeap> samplerHeap;
  ComPtr<ID3D12Resource> output;
};

TEST_F(ComputeShaderPassTest, DispatchRunsTheGridThroughBothHeapsAndSubmits) {
  const std::string& token = gridToken();
  // The size of token.size() + 1 includes the terminating null that c_str() guarantees.
  pass.init(device().directWrapper.get(), signature, token.c_str(), token.size() + 1, "Path Space Advance");
  ASSERT_TRUE(pass.pipelineState());
  EXPECT_EQ(pass.rootSignature().get(), signature.get());
  EXPECT_STREQ(pass.name().ptr(), "Path Space Advance");

  // A default-heap buffer starts in COMMON and is promoted by each use.
  kldx::createBufferResource(output, device(), kGroupsX * kGroupsY * 4, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                             D3D12_RESOURCE_STATE_COMMON, kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT));
  ASSERT_TRUE(output);
  viewHeap = heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  samplerHeap = heap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  D3D12_UNORDERED_ACCESS_VIEW_DESC view{};
  view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  view.Buffer.NumElements = kGroupsX * kGroupsY;
  view.Buffer.StructureByteStride = 4;
  d3dDevice->CreateUnorderedAccessView(output.get(), nullptr, &view, viewHeap->GetCPUDescriptorHandleForHeapStart());
  D3D12_SAMPLER_DESC sampler{};
  // Zero is not a valid address mode in D3D12, so all three are set although the kernel never
  // samples.
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.MaxAnisotropy = 1;
  d3dDevice->CreateSampler(&sampler, samplerHeap->GetCPUDescriptorHandleForHeapStart());

  // Read after the resources are set up, so the single step counted below belongs to dispatch,
  // which has to submit its work without a separate execute.
  const uint64_t before = device().directWrapper->lastFenceValue();
  pass.dispatch(viewHeap.get(), samplerHeap.get(), kGroupsX, kGroupsY);
  EXPECT_EQ(device().directWrapper->lastFenceValue(), before + 1);

  const std::vector<uint8_t> bytes = readBack(device(), output.get(), kGroupsX * kGroupsY * 4);
  std::vector<uint32_t> values(kGroupsX * kGroupsY);
  std::memcpy(values.data(), bytes.data(), bytes.size());
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 3, 101, 102, 103}));
}

TEST_F(ComputeShaderPassTest, AFailedCreationIsReportedAndLeavesNoPipeline) {
  kldx_test::LogCapture log;
  const std::string token = gpu::kernelToken("No Such Kernel");
  pass.init(device().directWrapper.get(), signature, token.c_str(), token.size() + 1, "Sky Bake");
  EXPECT_FALSE(pass.pipelineState());
  EXPECT_STREQ(pass.name().ptr(), "Sky Bake");
  // back() on an empty list is undefined, so the test stops here if nothing was logged.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().back().text.find("kldx::ComputeShaderPass::init"), std::string::npos);
  gpu::testing::takeMessages(d3dDevice.get());

  // A second init replaces the earlier state with a working one.
  const std::string& grid = gridToken();
  pass.init(device().directWrapper.get(), signature, grid.c_str(), grid.size() + 1, "Sky Bake");
  EXPECT_TRUE(pass.pipelineState());
}

TEST_F(ComputeShaderPassTest, EmptyWrapperOrHeapRaisesPointerError) {
  // True only for a ComError carrying E_POINTER. A call that returns normally or carries another
  // code gives false, and an exception of another type escapes and fails the test.
  const auto pointerError = [](auto&& call) {
    try {
      call();
    } catch (const ComError& e) {
      return e.Error() == E_POINTER;
    }
    return false;
  };
  // No init has run yet, so the pass has not been given a wrapper.
  EXPECT_TRUE(pointerError([&] { pass.dispatch(nullptr, nullptr, 1, 1); }));
  const std::string& grid = gridToken();
  pass.init(device().directWrapper.get(), signature, grid.c_str(), grid.size() + 1, "Clear Counters");
  viewHeap = heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  // The wrapper and the view heap are present this time, which leaves the missing sampler heap as
  // the cause.
  EXPECT_TRUE(pointerError([&] { pass.dispatch(viewHeap.get(), nullptr, 1, 1); }));
}

}  // namespace
