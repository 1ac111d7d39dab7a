// The render core's renderer options and a scene's clay mode: the options
// handed to the scene choose the clay of its materials, and the scene
// going takes them back.
#include <gtest/gtest.h>

#include <memory>

#include "kldx/materials/material_manager.h"
#include "kldx/options/option_values.h"
#include "kldx/options/renderer_options.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/kldx_property_desc.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

class SceneClayOptions : public SceneFileTest {
 protected:
  void remakeScene() override {
    useDeviceGraphs();
    SceneFileTest::remakeScene();
  }
};

TEST_F(SceneClayOptions, TheScenesRendererOptionsChooseTheClayOfItsMaterials) {
  kldx::PropertyDescriptionsManager descriptions;
  kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(descriptions);
  kldx::RendererOptions options{descriptions};
  options.resetToDefaults();
  options.properties().find("enable_material_override")->setValue(kldx::boolValue(true));
  kldx::MaterialManager& manager = materials->manager();
  ASSERT_FALSE(manager.overridesActive());

  std::unique_ptr<kldx::SceneRenderingAdapter> rendering = kldx::SceneRenderingAdapter::make(hub);
  rendering->setRendererOptions(&options.properties());
  EXPECT_TRUE(manager.overridesActive());
  rendering->setRendererOptions(nullptr);
  EXPECT_FALSE(manager.overridesActive());
  rendering->setRendererOptions(&options.properties());
  rendering.reset();
  EXPECT_FALSE(manager.overridesActive());
}

// Clay with edges turned on before a batch's finish: the edges graph goes
// up with the batch's graph upload, so the first frame draws the edges.
TEST_F(SceneClayOptions, TheClaysEdgesGraphGoesUpWithTheBatchsGraphs) {
  kldx::PropertyDescriptionsManager descriptions;
  kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(descriptions);
  kldx::RendererOptions options{descriptions};
  options.resetToDefaults();
  options.properties().find("enable_material_override")->setValue(kldx::boolValue(true));
  options.properties().find("mtl_override_enable_edges")->setValue(kldx::boolValue(true));
  std::unique_ptr<kldx::SceneRenderingAdapter> rendering = kldx::SceneRenderingAdapter::make(hub);
  rendering->setRendererOptions(&options.properties());
  kldx::MaterialManager& manager = materials->manager();
  manager.addImportedMaterial("wall", scene->sceneIndex, 0, nullptr);

  KUtils::ErrorCode error;
  scene->batches.finalizeBatchLoading(error, true);
  ASSERT_FALSE(error) << error.toString().ptr();
  EXPECT_TRUE(manager.hasOverrideEdges());
  EXPECT_FALSE(hub.shadingGraphManager->changed()) << "the edges graph waits for the next upload";
  rendering->setRendererOptions(nullptr);
}

}  // namespace
}  // namespace kldx_test
