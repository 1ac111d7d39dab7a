// The material step of a scene load over a scene file's plug-ins.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "kldx/materials/scene_material_step.h"

namespace {

using kldx::MaterialManager;

// Records what the step hands to the scene; material files give a fixed id.
class RecordingScene final : public kldx::SceneMaterialLoading {
 public:
  void clearLoadedMaterials() override {
    ++clears;
    loaded.clear();
  }
  int32_t loadKLMatMaterial(KUtils::KeloPlugin& plugin) override {
    files.emplace_back(plugin.getPluginName());
    return fileMaterial;
  }
  void addLoadedMaterial(MaterialManager::MaterialEx& record) override { loaded.push_back(record.id); }

  int clears = 0;
  int32_t fileMaterial = MaterialManager::NoneId;
  std::vector<std::string> files;
  std::vector<int32_t> loaded;
};

class SceneMaterialStepTest : public kldx_test::ConversionTest {
 protected:
  SceneMaterialStepTest() { context.owner = 3; }

  RecordingScene scene;
};

TEST_F(SceneMaterialStepTest, EveryMaterialPlugInIsConvertedOnceInSceneOrder) {
  read(R"({"type": "BRDFDiffuse", "name": "diffuse"},
          {"type": "MtlWrapper", "name": "wrapper", "params": {"base_material": {"plugin": "diffuse"}}},
          {"type": "MtlKLmat", "name": "fromFile", "params": {"filename": "a.klmat"}},
          {"type": "MtlMaterialID", "name": "numbered", "params": {"base_mtl": {"plugin": "wrapper"},
           "material_id_number": 2}},
          {"type": "MtlWrapper", "name": "empty"},
          {"type": "MtlSingleBRDF", "name": "single", "params": {"brdf": {"plugin": "diffuse"}}})");
  scene.loaded = {99};
  kldx::loadMaterialPlugins(map, manager, context, scene);
  EXPECT_EQ(scene.clears, 1);
  EXPECT_EQ(scene.files, std::vector<std::string>{"fromFile"});
  // The diffuse alone is no material plug-in; it is reached through the
  // wrapper, and the material-ID number makes a slot of its own. The empty
  // wrapper makes nothing.
  const int32_t diffuse = manager.addMaterialFromPlugin(named("BRDFDiffuse", "diffuse"), context);
  const int32_t numbered = manager.addMaterialFromPlugin(named("MtlMaterialID", "numbered"), context);
  EXPECT_EQ(scene.loaded, (std::vector<int32_t>{diffuse, numbered, diffuse}));
  EXPECT_EQ(manager.liveBRDFSlots(), 1);
  EXPECT_EQ(manager.liveMaterialSlots(), 1);
  EXPECT_EQ(manager.getMaterial(numbered)->owner, 3);

  // A material file's material is recorded like the others.
  const int32_t second = manager.addMaterialFromPlugin(named("MtlMaterialID", "numbered"), context);
  scene.fileMaterial = second;
  kldx::loadMaterialPlugins(map, manager, context, scene);
  EXPECT_EQ(scene.loaded, (std::vector<int32_t>{diffuse, second, numbered, diffuse}));
}

}  // namespace
