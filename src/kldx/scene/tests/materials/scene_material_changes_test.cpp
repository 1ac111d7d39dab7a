// A material edited after the load: the frame update hands the changed
// material to the top level the load made, whose instances take its new
// opacity and mask into the instance descriptors on the device, and the
// image restarts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/materials/material_manager.h"
#include "kldx/material_records/material_records.h"
#include "kldx/options/renderer_options.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/accel/structure_preparation_adapter.h"
#include "kutils/errors/error_code.h"
#include "props/kldx_property_desc.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

// A 20 x 20 floor in the plane z = 0 with one material.
const char* kFloor = R"(
  {"type": "BRDFDiffuse", "name": "blue_brdf", "params": {"color": {"color": [0, 0, 1]}}},
  {"type": "MtlSingleBRDF", "name": "blue", "params": {"brdf": {"plugin": "blue_brdf"}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-10,-10,0], [10,-10,0], [-10,10,0], [10,10,0]]}, "faces": {"ints": [0, 2, 1, 1, 2, 3]}}},
  {"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "blue"}}})";

class SceneMaterialChangesTest : public SceneFileTest {
 protected:
  // A scene without a top level: the load makes its own and hands it the
  // hub's material manager.
  void remakeScene() override {
    hub.structures = &preparation;
    makeScene();
    // The render core registers the scene's options, under which the
    // manager collects the scene's changed materials.
    kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(descriptions);
    options.emplace(descriptions);
    options->resetToDefaults();
    materials->manager().setOverrideObject(scene->sceneIndex, options->properties().owner());
  }
  void releaseAll() override {
    if (materials) materials->manager().setOverrideObject(scene ? scene->sceneIndex : 0, nullptr);
    SceneFileTest::releaseAll();
  }

  kldx::TLASWrapper& top() { return *scene->loadStructures; }

  // Opens `path` as the application does: the load with its structures,
  // then the batch's top level and material upload.
  KUtils::ErrorCode load(const std::string& path) {
    KUtils::ErrorCode error;
    kldx::Scene::LoadResult result;
    scene->fileLoading.load(error, path.c_str(), kldx::Scene::LoadContext::kOpen, nullptr, nullptr, {}, nullptr, result);
    if (!error) scene->batches.finalizeBatchLoading(error, true, {});
    return error;
  }

  // The frame update with the work it recorded run.
  bool frame() {
    uint8_t changed = 0, refitOnly = 0;
    const bool restart = scene->frameUpdate.updateFrame(changed, refitOnly, true);
    for (auto& d : devices) {
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
    return restart;
  }

  // The device's descriptor of instance `index`.
  D3D12_RAYTRACING_INSTANCE_DESC descriptorOf(int32_t index) {
    const kldx::GpuBufferRef& buffer = top().deviceBuffers(0).kinds[0].descriptorsGpu;
    D3D12_RAYTRACING_INSTANCE_DESC found{};
    if (!buffer) {
      ADD_FAILURE() << "no descriptors";
      return found;
    }
    const auto count = static_cast<size_t>(top().descriptorCount(0));
    const std::vector<uint8_t> bytes = readBack(device(0), buffer->resource.get(), count * sizeof found);
    for (size_t i = 0; i < count; ++i) {
      D3D12_RAYTRACING_INSTANCE_DESC d;
      std::memcpy(&d, bytes.data() + i * sizeof d, sizeof d);
      if (static_cast<int32_t>(d.InstanceID) == index) return d;
    }
    ADD_FAILURE() << "no descriptor of instance " << index;
    return found;
  }

  bool floorHit(UINT mask) {
    const kldx::GpuBufferRef& structure = top().deviceBuffers(0).kinds[0].structure;
    return structure && gpu::testing::traceRay(d3dDevice.get(), structure->resource->GetGPUVirtualAddress(),
                                               {0, 0, 5}, {0, 0, -1}, mask)
                            .hit;
  }

  kldx::StructurePreparationAdapter preparation;
  kldx::PropertyDescriptionsManager descriptions;
  std::optional<kldx::RendererOptions> options;
};

TEST_F(SceneMaterialChangesTest, AMaterialMadeCutOutAndHiddenFromSomeRaysChangesItsInstancesOnTheDevice) {
  ASSERT_FALSE(load(writeScene("floor.klscene", kFloor)));
  ASSERT_NE(scene->loadStructures, nullptr);
  const int32_t floor = scene->tree.getInstanceId(scene->tree.findByFullName("floor"));
  const kldx::TLASInstance* instance = top().getInstance(floor);
  ASSERT_NE(instance, nullptr);
  const int32_t key = kldx::materialKey(instance->flags);
  kldx::MaterialManager& manager = materials->manager();
  ASSERT_NE(manager.getMaterial(key), nullptr);
  const int32_t uses = manager.getMaterial(key)->useCount;
  frame();
  EXPECT_EQ(descriptorOf(floor).Flags & kldx::kHitForceOpaque, kldx::kHitForceOpaque);
  ASSERT_TRUE(floorHit(0x01));
  EXPECT_FALSE(frame()) << "nothing changed";

  // The material is converted again with an opacity texture, and hidden
  // from the rays of mask bit 0, as a live edit leaves its record.
  kldx::MaterialManager::MaterialEx& record = *manager.getMaterial(key);
  record.state.flags |= kldx::kStateOpacityTexture;
  record.state.rayMask = 0x3e;
  record.dirty = true;
  manager.gpuDirty = true;
  EXPECT_TRUE(frame());
  EXPECT_EQ(instance->hitFlags & ~kldx::kHitCullDisable, kldx::kHitForceNonOpaque);
  const D3D12_RAYTRACING_INSTANCE_DESC changed = descriptorOf(floor);
  EXPECT_EQ(changed.Flags & (kldx::kHitForceOpaque | kldx::kHitForceNonOpaque), kldx::kHitForceNonOpaque);
  // A material that is not opaque is also hidden from the rays of bit 5.
  EXPECT_EQ(changed.InstanceMask & 0x3fu, 0x1eu);
  EXPECT_FALSE(floorHit(0x01));
  EXPECT_TRUE(floorHit(0x02));
  EXPECT_FALSE(frame()) << "the change was handed over once";

  // The instance counted as a use of its material in the hub's manager.
  top().removeInstance(floor);
  EXPECT_EQ(record.useCount, uses - 1);
}

}  // namespace
}  // namespace kldx_test
