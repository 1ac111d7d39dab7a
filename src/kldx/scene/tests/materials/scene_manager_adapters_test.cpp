// The real texture, material and shading-graph managers as the GPU scene
// reads them: slots and records on every device, use counts that change
// which materials are in use, and generations that move with new buffers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/options/option_values.h"
#include "kldx/options/renderer_options.h"
#include "props/kldx_property_desc.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/containers/string_pool.h"
#include "kutils/threads/thread_manager.h"
#include "render_device_fixture.h"

namespace {

// Two nodes on one adapter, so the tests can loop over device indices 0 and 1 and compare what
// each received.
class TwoNodeTest : public kldx_test::RenderDeviceTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    c.nodes.resize(2);
    return c;
  }
  // Held in the base class, so it is destroyed after the members of the derived fixtures, among
  // them the textures adapter that was given its address.
  KUtils::WinThreadManager pool{nullptr};
};

class SceneTexturesAdapterTest : public TwoNodeTest {
 protected:
  // The mip passes are set up on each device before the adapter is made over the same devices; the
  // base runs first because devicePointers comes from it.
  void SetUp() override {
    TwoNodeTest::SetUp();
    for (kldx::RenderDevice* d : devicePointers) d->passes.mips.init(d);
    textures = std::make_unique<kldx::SceneTexturesAdapter>(devicePointers, &pool);
  }
  // Reverse of SetUp: the adapter goes first, then assigning a default pass drops what init put on
  // each device.
  void releaseAll() override {
    textures.reset();
    for (kldx::RenderDevice* d : devicePointers) d->passes.mips = kldx::GenerateMipsPass{};
  }
  std::unique_ptr<kldx::SceneTexturesAdapter> textures;
};

// An update with no textures still succeeds, but leaves a count of 0 and no buffer, so readers of
// the table must accept a null resource.
TEST_F(SceneTexturesAdapterTest, CreatedTexturesAreSlotsOnEveryDeviceAndInTheInfoRecords) {
  EXPECT_EQ(textures->highestSlot(), -1);
  ASSERT_TRUE(textures->updateTextureInfoBuffer());
  EXPECT_EQ(textures->textureCount(), 0);
  EXPECT_FALSE(textures->textureInfo(1).buffer.getResource());
  const int64_t before = textures->generation();

  std::vector<ComPtr<ID3D12Resource>> perDevice;
  // Four channels of 32 bits with the flag set give the R32G32B32A32_FLOAT format expected below;
  // perDevice receives one resource per device.
  const int slot = textures->createTexture(8, 4, 4, 32, true, perDevice);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(perDevice.size(), devices.size());
  EXPECT_EQ(textures->highestSlot(), slot);
  EXPECT_GT(textures->generation(), before);
  for (int d = 0; d < 2; ++d) {
    const kldx::TextureSlotOnDevice onDevice = textures->slotOnDevice(slot, d);
    EXPECT_TRUE(onDevice.uploaded);
    EXPECT_EQ(onDevice.resource, perDevice[static_cast<size_t>(d)].get());
    EXPECT_EQ(onDevice.format, DXGI_FORMAT_R32G32B32A32_FLOAT);
    EXPECT_EQ(onDevice.depth, 1u);
    EXPECT_EQ(textures->textureResource(slot, d).get(), perDevice[static_cast<size_t>(d)].get());
  }
  // Slots the manager never handed out are on no device.
  for (const int unknown : {-1, slot + 1, 1000}) {
    // The ids cover both ends: -1 lies below the range, slot + 1 is the first past the highest
    // slot, and 1000 is far beyond. Each gives an empty record instead of failing.
    const kldx::TextureSlotOnDevice none = textures->slotOnDevice(unknown, 0);
    EXPECT_FALSE(none.uploaded);
    EXPECT_FALSE(none.resource);
    EXPECT_FALSE(textures->textureResource(unknown, 0));
  }

  ASSERT_TRUE(textures->updateTextureInfoBuffer());
  EXPECT_EQ(textures->textureCount(), 1);
  for (int d = 0; d < 2; ++d) {
    const kldx::GpuTable& info = textures->textureInfo(d);
    EXPECT_TRUE(info.buffer.getResource());
    EXPECT_EQ(info.count, 1);
    EXPECT_EQ(info.stride, 20);
  }
  // The vector holds its own references, so it is emptied first; otherwise the textures would
  // outlive the release of their slot.
  perDevice.clear();
  textures->releaseTexture(slot);
}

// A refusal shows in three places: the result is -1, the output vector stays empty and the highest
// slot does not move. The first call has a width of zero.
TEST_F(SceneTexturesAdapterTest, RefusedTexturesAreNoSlot) {
  std::vector<ComPtr<ID3D12Resource>> perDevice;
  EXPECT_EQ(textures->createTexture(0, 4, 4, 8, false, perDevice), -1);
  EXPECT_EQ(textures->createTexture(4, 4, 4, 16, false, perDevice), -1);
  EXPECT_TRUE(perDevice.empty());
  EXPECT_EQ(textures->highestSlot(), -1);
}

// A scene's removal drops the mip feedback kept under its number, and only
// that scene's.
TEST_F(SceneTexturesAdapterTest, RemovingASceneForgetsItsMipFeedback) {
  kldx::TextureManager& manager = textures->manager();
  const std::vector<uint32_t> records{2, 0, 0, 60, 0};
  kldx::GPUResourceRef readBack;
  // The buffer sits in upload memory so the CPU can fill it directly. Its 20 bytes are the five
  // 4-byte values of records, and the same 5 is passed as the count below.
  devicePointers[0]->uploadMemory.newBufferResource(readBack, kldx::MemoryTier::Temp0, 20, nullptr,
                                                    D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                                                    KUtils::CharString{}, "feedback");
  kldx::fillBuffer(readBack.getResource(), records.data(), 20);
  // Both scenes get identical feedback, so after scene 3 is removed any loss in scene 4's table
  // can come from the removal alone.
  for (const uint32_t scene : {3u, 4u}) manager.updateMipFeedback(true, scene, readBack, 5);
  textures->removeScene(3);
  EXPECT_TRUE(manager.mipFeedbackTable(3).empty());
  const kldx::TextureManager::MipFeedbackTable kept = manager.mipFeedbackTable(4);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].minLevel, 2);
}

// The materials adapter takes a raw pointer to the graph manager, so the graphs are created before
// it and released after it.
class SceneMaterialsAdapterTest : public TwoNodeTest {
 protected:
  void SetUp() override {
    TwoNodeTest::SetUp();
    graphs = std::make_unique<kldx::ShadingGraphManager>(devicePointers);
    materials = std::make_unique<kldx::SceneMaterialsAdapter>(devicePointers, strings, nullptr, graphs.get());
  }
  void releaseAll() override {
    materials.reset();
    graphs.reset();
  }
  // The slot starts as NoneId and the allocation writes the new id into it; if it were left
  // unwritten, the caller would get NoneId back.
  int32_t newMaterial() {
    int32_t slot = kldx::MaterialManager::NoneId;
    materials->manager().allocateMaterialSlot(slot, 1, 0);
    return slot;
  }
  KUtils::StringPool strings;
  std::unique_ptr<kldx::ShadingGraphManager> graphs;
  std::unique_ptr<kldx::SceneMaterialsAdapter> materials;
};

// The flag follows crossings between 0 and 1, not every change of the count: 0 to 1 and 1 to 0 set
// it, while 1 to 2 and 2 to 1 leave it alone.
TEST_F(SceneMaterialsAdapterTest, UseCountsLeavingOrReachingZeroChangeTheMaterialsInUse) {
  const int32_t id = newMaterial();
  const struct {
    int delta;
    int32_t count;
    bool changed;
  } steps[] = {{+1, 1, true}, {+1, 2, false}, {-1, 1, false}, {-1, 0, true}, {+1, 1, true}};
  for (const auto& step : steps) {
    // Cleared before each step, since a flag left over from an earlier step would hide one that
    // should stay false.
    materials->manager().materialsChanged = false;
    materials->changeUseCount(id, step.delta);
    EXPECT_EQ(*materials->manager().userCount(id), step.count);
    EXPECT_EQ(materials->manager().materialsChanged, step.changed) << step.delta << " to " << step.count;
  }
  // Ids without a record count nothing.
  materials->manager().materialsChanged = false;
  // NoneId and an id past the single allocated material must both be ignored, without marking the
  // materials as changed.
  for (const int32_t unknown : {kldx::MaterialManager::NoneId, id + 5}) materials->changeUseCount(unknown, +1);
  EXPECT_FALSE(materials->manager().materialsChanged);
}

TEST_F(SceneMaterialsAdapterTest, UploadsFillEveryDevicesTablesAndMoveTheGeneration) {
  newMaterial();
  newMaterial();
  const int64_t before = materials->generation();
  ASSERT_TRUE(materials->updateGPUBuffers());
  EXPECT_GT(materials->generation(), before);
  for (int d = 0; d < 2; ++d) {
    EXPECT_TRUE(materials->materialData(d).buffer.getResource());
    EXPECT_EQ(materials->materialData(d).count, 2);
    EXPECT_EQ(materials->materialData(d).stride, 60);
    // With no BRDF data to upload the table has no resource at all, even though the material table
    // beside it is filled.
    EXPECT_FALSE(materials->brdfData(d).buffer.getResource());
  }
}

// Preparing the scene's upload brings the clay's edges graph up to date; a
// scene detaching its options gives the graph back and leaves clay mode.
TEST_F(SceneMaterialsAdapterTest, UploadsDrawTheClaysEdgesUntilTheSceneDetachesItsOptions) {
  kldx::PropertyDescriptionsManager descriptions;
  kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(descriptions);
  kldx::RendererOptions options{descriptions};
  // Defaults come first; resetting after the two values are set would undo them.
  options.resetToDefaults();
  options.properties().find("enable_material_override")->setValue(kldx::boolValue(true));
  options.properties().find("mtl_override_enable_edges")->setValue(kldx::boolValue(true));
  newMaterial();
  // The number 1 keys the override to its scene, and detachSceneOptions below must be given the
  // same one.
  materials->manager().setOverrideObject(1, options.properties().owner());
  materials->manager().gpuDirty = true;
  // Graphs are prepared before the buffers are uploaded, so the edges graph exists by the time the
  // material tables are written.
  materials->prepareGraphs();
  ASSERT_TRUE(materials->updateGPUBuffers());
  // The plain material adds no graph of its own, so the one counted here is the edges graph, and
  // the count falls back to 0 on detaching.
  EXPECT_EQ(graphs->graphCount(), 1u);
  EXPECT_TRUE(materials->manager().hasOverrideEdges());
  materials->detachSceneOptions(1);
  EXPECT_EQ(graphs->graphCount(), 0u);
  EXPECT_FALSE(materials->manager().overridesActive());
}

}  // namespace
