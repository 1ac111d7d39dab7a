/*
 * Creates the plain and the mesh-light scene root signatures on the fixture's device and compares
 * the layouts read back from them with fixed numbers. Parameter 0 is the scene table and parameter
 * 1 the sampler table, with the mesh-light tables following from parameter 2. The last test
 * removes the device first and looks for the log lines of the two failed creations.
 */
#include "kldx/scene/scene_root_signatures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "software_device_test.h"
#include "render_log_capture.h"

namespace {

using SceneRootSignaturesTest = kldx_test::SoftwareDeviceTest;

TEST_F(SceneRootSignaturesTest, SceneGRSLayout) {
  // Cleared first, so the 353 expected below can only come from this call and not from an earlier
  // creation.
  kldx::SceneFixedDescriptorCount = 0;
  const auto signature = kldx::createSceneGlobalRootSignature(device);
  ASSERT_TRUE(signature);
  EXPECT_EQ(kldx::SceneFixedDescriptorCount, 353);
  const gpu::RootSignatureLayout layout = gpu::testing::rootSignatureLayout(signature.get());
  ASSERT_EQ(layout.parameters.size(), 2u);
  const auto& scene = layout.parameters[0].ranges;
  const auto& samplers = layout.parameters[1].ranges;
  EXPECT_EQ(scene.size() + samplers.size(), 159u);
  EXPECT_EQ(scene.back().RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
  EXPECT_EQ(scene.back().BaseShaderRegister, 170u);
  EXPECT_EQ(scene.back().NumDescriptors, ~0u);
  EXPECT_EQ(scene.back().OffsetInDescriptorsFromTableStart, 353u);
  // Offsets run on without gaps, and no space-0 register serves two kinds.
  UINT offset = 0;
  std::map<UINT, D3D12_DESCRIPTOR_RANGE_TYPE> kindOf;
  for (const auto& r : scene) {
    EXPECT_EQ(r.OffsetInDescriptorsFromTableStart, offset);
    // The unbounded last range adds ~0u, which wraps 353 to 352, but no range follows to be
    // compared with it.
    offset += r.NumDescriptors;
    if (r.RegisterSpace != 0 || r.NumDescriptors == ~0u) continue;
    for (UINT reg = r.BaseShaderRegister; reg < r.BaseShaderRegister + r.NumDescriptors; ++reg) {
      // A failed emplace means the register is taken already, so two overlapping ranges of the
      // same kind fail here too.
      EXPECT_TRUE(kindOf.emplace(reg, r.RangeType).second) << "register " << reg;
    }
  }
  std::set<UINT> space3;
  for (const auto& r : scene) {
    if (r.RegisterSpace == 3) space3.insert(r.BaseShaderRegister);
  }
  EXPECT_EQ(space3, (std::set<UINT>{0, 32, 64, 96, 128, 160}));
  ASSERT_EQ(samplers.size(), 7u);
  // Ranges 4 and 5 hold registers 5 and 4, so a sampler's place in the table can't be read from
  // its register: register 5 sits at offset 4.
  EXPECT_EQ(samplers[4].BaseShaderRegister, 5u);
  EXPECT_EQ(samplers[5].BaseShaderRegister, 4u);
  EXPECT_EQ(samplers[4].OffsetInDescriptorsFromTableStart, 4u);
  EXPECT_EQ(samplers[4].RegisterSpace, 2u);
}

TEST_F(SceneRootSignaturesTest, MeshLightVariantAddsThreeUnboundedTables) {
  const auto signature = kldx::createSceneMeshLightGlobalRootSignature(device);
  ASSERT_TRUE(signature);
  EXPECT_EQ(kldx::MeshLightDescriptorsPerGeometry, 3);
  const gpu::RootSignatureLayout layout = gpu::testing::rootSignatureLayout(signature.get());
  ASSERT_EQ(layout.parameters.size(), 5u);
  const struct {
    D3D12_DESCRIPTOR_RANGE_TYPE kind;
    UINT space;
  } expected[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 20}, {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 21},
                  {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 22}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& ranges = layout.parameters[2 + i].ranges;
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].RangeType, expected[i].kind);
    EXPECT_EQ(ranges[0].RegisterSpace, expected[i].space);
    EXPECT_EQ(ranges[0].BaseShaderRegister, 0u);
    EXPECT_EQ(ranges[0].NumDescriptors, ~0u);
  }
}

}  // namespace

namespace {

// Direct3D refusing the creation leaves the wrapper without an error record.
TEST_F(SceneRootSignaturesTest, RefusedCreationLogsEmptyError) {
  // Has to be in place before the two calls, as it keeps only lines delivered during its lifetime.
  kldx_test::LogCapture log;
  gpu::testing::removeDevice(device.get(), DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_FALSE(kldx::createSceneGlobalRootSignature(device));
  EXPECT_FALSE(kldx::createSceneMeshLightGlobalRootSignature(device));
  EXPECT_TRUE(log.contains("Scene GRS error 0: <empty>\n"));
  EXPECT_TRUE(log.contains("Mesh light scene GRS error 0: <empty>\n"));
}

}  // namespace
