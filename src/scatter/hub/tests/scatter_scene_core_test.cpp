// The program's render hub with the scatter library, loading a scene file
// that holds a scatter plug-in: the scatter kind's properties are declared
// at hub start and the scene's scatter object is filled from the plug-in.
#include <gtest/gtest.h>

#include <string>

#include "harnel/data_objects.h"
#include "harnel/shading.h"
#include "hub_fixture.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/movable_uid.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/kldx_property.h"
#include "scatter/config/user_config_data.h"
#include "scatter/hub/scatter_hub_services.h"
#include "scatter/object/scatter_object.h"
#include "test_paths.h"

namespace kldx_test {
namespace {

class ScatterSceneCoreTest : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    makeDevices({adapter(0x10DE, L"Software GPU")});
    makeHub(kldx::withScatter(kldx::defaultHubServices()));
    std::unique_ptr<kldx::CoreRendering> made = hub->createCore(32, 24, false);
    core.reset(dynamic_cast<kldx::TirselCore*>(made.release()));
    ASSERT_TRUE(core);
  }
  void TearDown() override {
    core.reset();
    HubTest::TearDown();
  }

  kldx::Scene& scene() { return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->scene).scene(); }
  kldx::MovableObject* scatterObject() {
    for (int32_t id = 0; id < scene().tree.nodeCount(); ++id) {
      kldx::MovableObject* object = scene().tree.getObject(id);
      if (object && object->kind() == kldx::ObjectKind::kScatter) return object;
    }
    return nullptr;
  }

  std::unique_ptr<kldx::TirselCore> core;
};

TEST_F(ScatterSceneCoreTest, TheScatterPluginOfASceneFileFillsItsScatterObject) {
  // Declared when the hub was made, before any scene.
  const KUtils::PooledStringRef group = registry.newGroup("Scatter");
  ASSERT_NE(registry.findDescription(group, "common.scatteringSelection"), nullptr);

  ASSERT_TRUE(core->loadScene(SCATTER_SCENE, -1, {}));
  kldx::MovableObject* object = scatterObject();
  ASSERT_NE(object, nullptr);
  kldx::PropertyList& properties = *object->properties();
  EXPECT_EQ(properties.find("common.scatteringSelection")->value().asInt(), 67);
  EXPECT_EQ(properties.find("common.seed")->value().asInt(), 42);
  // The file asks for more instances than the settings allow.
  EXPECT_EQ(properties.find("common.instanceCountLimit")->value().asInt(), 150000000);
  EXPECT_EQ(properties.find("surfaceScattering.mode")->value().asInt(), 27);
  EXPECT_EQ(properties.find("surfaceScattering.uvScattering.pattern")->value().asInt(), 7);
  EXPECT_EQ(properties.find("transforms.scale.from.y")->value().asFloat(), 2.0f);
  EXPECT_EQ(properties.find("transforms.scale.from.z")->value().asFloat(), 3.0f);
  EXPECT_EQ(properties.find("targets_tangent_mode")->value().asInt(), 1);
  // The loaded values ran the enable rules.
  EXPECT_TRUE(properties.find("transforms.scale.from.y")->flags() & kldx::Property::Active);
  EXPECT_FALSE(properties.find("surfaceScattering.randomScattering.instanceCount")->flags() & kldx::Property::Active);
  // Unset parameters keep the declared defaults.
  EXPECT_TRUE(properties.find("enabled")->value().asBool());
  EXPECT_EQ(properties.find("areaIncExc.projection")->value().asInt(), 2);

  // Its property slots are filled, and the scene's procedural update runs
  // its engine over the linked target: the file's volume mode with the
  // default count, one placed instance each.
  auto* scatter = dynamic_cast<kldx::ScatterObject*>(object);
  ASSERT_NE(scatter, nullptr);
  ASSERT_NE(scatter->slots().enabled, nullptr);
  EXPECT_TRUE(scatter->slots().enabled->value().asBool());
  EXPECT_TRUE(scene().frameUpdate.updateProceduralObjects(false));
  int placed = 0;
  for (const kldx::InstanceRecord* r = scatter->instances(); r; r = r->next) placed += r->instanceId >= 0;
  EXPECT_EQ(placed, 1000);

  // Loading the file again reuses the object at that node.
  ASSERT_TRUE(core->loadScene(SCATTER_SCENE, -1, {}));
  ASSERT_NE(scatterObject(), nullptr);
  EXPECT_EQ(scatterObject()->properties()->find("common.seed")->value().asInt(), 42);
}

// The program's hub starts the scatter library through the shading library
// and registers both libraries' types; the hub's end takes them away.
TEST_F(ScatterSceneCoreTest, TheHubRunsTheShadingLibraryAndTheScatterTypesWhileItLives) {
  const auto scatterTypes = [] {
    return Harnel::DataObjects::TypeDatabase::instance().lookupNativeObjectDefinition(
               typeid(Harnel::Scatter::UserConfigData)) != nullptr;
  };
  EXPECT_TRUE(Harnel::ShadingLib::isStarted());
  EXPECT_TRUE(Harnel::ShadingLib::areDataTypesRegistered());
  EXPECT_TRUE(scatterTypes());
  core.reset();
  hub.reset();
  EXPECT_FALSE(Harnel::ShadingLib::isStarted());
  EXPECT_FALSE(Harnel::ShadingLib::areDataTypesRegistered());
  EXPECT_FALSE(scatterTypes());
}

}  // namespace
}  // namespace kldx_test
