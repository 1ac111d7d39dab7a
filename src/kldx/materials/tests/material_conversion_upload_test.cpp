// Converted materials on the software GPU: the words the shaders read after
// a scene's material plug-ins were converted and uploaded.

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "kldx/convert/tests/stub_scene_fixture.h"
#include "kldx/materials/material_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/shading_graph_manager.h"
#include "render_device_fixture.h"

namespace {

using kldx::HLSLBRDFData;
using kldx::HLSLMaterialData;
using kldx::MaterialManager;

class MaterialUploadTest : public kldx_test::RenderDeviceTest, public kldx_test::StubScene {
 protected:
  void SetUp() override {
    // The base has to set up first, because the manager is built with the device pointers that it
    // provides. The scene has no textures, so the texture manager is null.
    RenderDeviceTest::SetUp();
    manager = std::make_unique<MaterialManager>(devicePointers, strings, nullptr, &graphs);
  }
  void releaseAll() override { manager.reset(); }

  // The pool and the graphs are declared before the manager that is built on them, so they are
  // destroyed after it.
  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  std::unique_ptr<MaterialManager> manager;
  kldx::PluginConversionContext context;
};

TEST_F(MaterialUploadTest, ConvertedRecordsReachTheDevice) {
  read(R"({"type": "BRDFDiffuse", "name": "red", "params": {"color": {"color": [0.8, 0.1, 0.05]}}},
          {"type": "BRDFGlass", "name": "glass", "params": {"ior": 1.45}},
          {"type": "MtlMulti", "name": "multi", "params": {"ids_list": {"ints": [2, 0]},
           "mtls_list": {"plugins": ["red", "glass"]}}},
          {"type": "MtlRenderStats", "name": "hidden", "params": {"base_mtl": {"plugin": "multi"},
           "camera_visibility": false, "reflections_visibility": true, "refractions_visibility": true,
           "shadows_visibility": true, "shadows_receive": true, "visibility": 1.0}})");
  // Converting the outermost material brings in the multi-material and both BRDFs through its
  // references.
  const int32_t hidden = manager->addMaterialFromPlugin(named("MtlRenderStats", "hidden"), context);
  ASSERT_GE(hidden, 0);
  ASSERT_TRUE(manager->updateGPUBuffers(false));
  const MaterialManager::DeviceBuffers& buffers = manager->deviceBuffers(0);
  const std::vector<HLSLMaterialData> materials = readTable<HLSLMaterialData>(device(), buffers.materialGpu);
  const std::vector<HLSLBRDFData> brdfs = readTable<HLSLBRDFData>(device(), buffers.brdfGpu);
  // The wrapper and the multi-material fill one table, the two BRDFs the other.
  ASSERT_EQ(materials.size(), 2u);
  ASSERT_EQ(brdfs.size(), 2u);

  const HLSLMaterialData& stats = materials[static_cast<size_t>(hidden)];
  // Only the low 16 bits are the conversion's own; the merged state bits above them are cut off.
  EXPECT_EQ(stats.flags & 0xffff, 0x13u);
  EXPECT_EQ(stats.subIds[0], 0x1e);
  const HLSLMaterialData& multi = materials[static_cast<size_t>(stats.baseId)];
  EXPECT_EQ(kldx::materialKindOf(multi), kldx::MaterialKind::Multi);
  // The words are indexed by material ID, and the list gives ID 2 to red and 0 to glass. Glass,
  // having the lowest ID, is also the base.
  const int32_t red = multi.subIds[2];
  const int32_t glass = multi.subIds[0];
  ASSERT_LT(red, 0);
  ASSERT_LT(glass, 0);
  EXPECT_EQ(multi.baseId, glass);
  EXPECT_EQ(multi.count, 2);

  // A negative id is the complement of its table index, so ~ turns -1 into 0 and -2 into 1.
  const HLSLBRDFData& diffuse = brdfs[static_cast<size_t>(~red)];
  EXPECT_NEAR(diffuse.valueSlots[0].value[0], 0.8f, 1e-6f);
  EXPECT_NEAR(diffuse.valueSlots[0].value[2], 0.05f, 1e-6f);
  EXPECT_EQ(diffuse.flags & 0xfff, 0x300u);
  const HLSLBRDFData& refractive = brdfs[static_cast<size_t>(~glass)];
  // The index of refraction from the scene arrives in value slot 15.
  EXPECT_NEAR(refractive.valueSlots[15].value[0], 1.45f, 1e-6f);
  EXPECT_EQ(refractive.flags & 0x4, 0x4u);
  EXPECT_NE(diffuse.idHash, refractive.idHash);
}

}  // namespace
