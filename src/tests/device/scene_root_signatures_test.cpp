/*
 * Pins the register and offset layout of the scene, mesh light and geometry root signatures. Each
 * test creates a signature through its kldx function and reads the layout back from the finished
 * object, so the values checked are those Direct3D received. The creating functions also publish
 * descriptor counts in globals, which are compared with the same layout. The final test removes
 * the device first and checks that creation then returns nothing and logs an error.
 */
#include "kldx/d3d/scene_root_signatures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "kldx/d3d/geometry_descriptor_table.h"
#include "render_log_capture.h"
#include "software_device_test.h"

namespace {

using SceneRootSignaturesTest = kldx_test::SoftwareDeviceTest;

TEST_F(SceneRootSignaturesTest, SceneGRSLayout) {
  // Cleared so that the 355 below can only come from this creation and not from an earlier one.
  kldx::SceneFixedDescriptorCount = 0;
  const auto signature = kldx::createSceneGlobalRootSignature(device);
  ASSERT_TRUE(signature);
  EXPECT_EQ(kldx::SceneFixedDescriptorCount, 355);
  const gpu::RootSignatureLayout layout = gpu::testing::rootSignatureLayout(signature.get());
  ASSERT_EQ(layout.parameters.size(), 2u);
  const auto& scene = layout.parameters[0].ranges;
  const auto& samplers = layout.parameters[1].ranges;
  // Seven of these are samplers, as checked further down, which leaves 154 ranges in the scene
  // table.
  EXPECT_EQ(scene.size() + samplers.size(), 161u);
  EXPECT_EQ(scene.back().RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
  EXPECT_EQ(scene.back().BaseShaderRegister, 170u);
  EXPECT_EQ(scene.back().NumDescriptors, ~0u);
  // The unbounded range begins right behind the fixed descriptors, so its offset equals
  // SceneFixedDescriptorCount.
  EXPECT_EQ(scene.back().OffsetInDescriptorsFromTableStart, 355u);
  // Offsets run on without gaps, and no space-0 register serves two kinds.
  UINT offset = 0;
  std::map<UINT, D3D12_DESCRIPTOR_RANGE_TYPE> kindOf;
  for (const auto& r : scene) {
    EXPECT_EQ(r.OffsetInDescriptorsFromTableStart, offset);
    offset += r.NumDescriptors;
    // Other spaces may reuse the numbers, and walking an unbounded range register by register
    // would not be practical.
    if (r.RegisterSpace != 0 || r.NumDescriptors == ~0u) continue;
    for (UINT reg = r.BaseShaderRegister; reg < r.BaseShaderRegister + r.NumDescriptors; ++reg) {
      // emplace refuses a number that is already present, so a register used twice fails even if
      // both ranges are of the same kind.
      EXPECT_TRUE(kindOf.emplace(reg, r.RangeType).second) << "register " << reg;
    }
  }
  std::set<UINT> space3;
  for (const auto& r : scene) {
    if (r.RegisterSpace == 3) space3.insert(r.BaseShaderRegister);
  }
  // The bases are 32 registers apart. A set ignores order and repeats, so this checks which bases
  // occur, not how often.
  EXPECT_EQ(space3, (std::set<UINT>{0, 32, 64, 96, 128, 160}));
  ASSERT_EQ(samplers.size(), 7u);
  // Registers 5 and 4 are swapped against the table order. Offsets follow the position in the
  // table, so s5 sits at offset 4.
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
  // The scene and sampler tables keep indices 0 and 1, and the three added tables follow from
  // index 2.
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

// The 21 ranges cover only 20 descriptors. Range 0 and ranges 1 to 11 fill offsets 0 to 11. Range
// 12 views offsets 12 to 19 as one block at registers 20 to 27, and ranges 13 to 20 view the same
// eight offsets singly at registers 12 to 19. The count is therefore 12 + 8, without adding the
// shared eight again.
TEST_F(SceneRootSignaturesTest, GeometryLRSSharesEightDescriptors) {
  kldx::GeometryLocalDescriptorCount = 0;
  const auto signature = kldx::createSceneGeometryLocalRootSignature(device);
  ASSERT_TRUE(signature);
  EXPECT_EQ(kldx::GeometryLocalDescriptorCount, 20);
  const gpu::RootSignatureLayout layout = gpu::testing::rootSignatureLayout(signature.get());
  EXPECT_EQ(layout.flags, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
  ASSERT_EQ(layout.parameters.size(), 1u);
  const auto& ranges = layout.parameters[0].ranges;
  ASSERT_EQ(ranges.size(), 21u);
  EXPECT_EQ(ranges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_CBV);
  for (const auto& r : ranges) EXPECT_EQ(r.RegisterSpace, 1u);
  for (UINT i = 1; i <= 11; ++i) {
    EXPECT_EQ(ranges[i].BaseShaderRegister, i);
    EXPECT_EQ(ranges[i].OffsetInDescriptorsFromTableStart, i);
  }
  EXPECT_EQ(ranges[12].BaseShaderRegister, 20u);
  EXPECT_EQ(ranges[12].NumDescriptors, 8u);
  EXPECT_EQ(ranges[12].OffsetInDescriptorsFromTableStart, 12u);
  for (UINT i = 0; i < 8; ++i) {
    EXPECT_EQ(ranges[13 + i].BaseShaderRegister, 12 + i);
    EXPECT_EQ(ranges[13 + i].OffsetInDescriptorsFromTableStart, 12 + i);
  }
}

// Direct3D refusing the creation leaves the wrapper without an error record.
TEST_F(SceneRootSignaturesTest, RefusedCreationLogsEmptyError) {
  // One capture spans the three refusals. Its lines accumulate, so a text may be checked after
  // later calls.
  kldx_test::LogCapture log;
  gpu::testing::removeDevice(device.get(), DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_FALSE(kldx::createSceneGlobalRootSignature(device));
  EXPECT_FALSE(kldx::createSceneMeshLightGlobalRootSignature(device));
  EXPECT_TRUE(log.contains("Scene GRS error 0: <empty>\n"));
  EXPECT_FALSE(kldx::createSceneGeometryLocalRootSignature(device));
  EXPECT_TRUE(log.contains("Mesh light scene GRS error 0: <empty>\n"));
  EXPECT_TRUE(log.contains("Geometry LRS error 0: <empty>\n"));
}

}  // namespace
