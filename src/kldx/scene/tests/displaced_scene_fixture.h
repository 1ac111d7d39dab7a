#pragma once
// A traced scene whose shading graphs reach the devices and whose frame
// updates rebuild and displace structures: the displacement passes read the
// materials' graphs from the node stream the scene uploads.
#include <memory>

#include "kldx/scene/scene_materials_adapter.h"
#include "kldx/scene/structure_preparation_adapter.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_graph_manager.h"
#include "traced_scene_fixture.h"

namespace kldx_test {

class DisplacedSceneTest : public TracedSceneTest {
 protected:
  using TracedSceneTest::TracedSceneTest;

  // A fresh scene seen from `camera`, its graphs kept by a manager of the
  // devices.
  void makeDisplacedScene(const KUtils::Transform& camera) {
    if (!deviceGraphs) {
      // Node inputs read their plug-ins' parameters by the loaded types.
      graphTypes = std::make_unique<kldx::PluginManagerTypeParams>(plugins.get());
      deviceGraphs = std::make_unique<kldx::ShadingGraphManager>(devicePointers, graphTypes.get());
      materials = std::make_unique<kldx::SceneMaterialsAdapter>(devicePointers, strings, nullptr, deviceGraphs.get());
      hub.materialManager = materials.get();
      hub.shadingGraphManager = deviceGraphs->sceneRole();
    }
    // The frame update copies rebuilt geometry to the devices through it.
    hub.structures = &preparation;
    makeTracedScene(camera);
  }

  // The update between two frames, with the work it recorded done.
  void frame() {
    uint8_t changed = 0, refitOnly = 0;
    scene->updateFrame(changed, refitOnly, true);
    for (size_t i = 0; i < devices.size(); ++i) {
      device(i).directWrapper->execute();
      device(i).directWrapper->waitIdle();
    }
  }

  void TearDown() override {
    // The graphs' buffers go before the devices, after what uses them.
    if (scene) scene->loadStructures = nullptr;
    releaseAll();
    materials.reset();
    deviceGraphs.reset();
    SceneFileTest::TearDown();
    hub.structures = nullptr;
  }

  std::unique_ptr<kldx::PluginManagerTypeParams> graphTypes;
  std::unique_ptr<kldx::ShadingGraphManager> deviceGraphs;
  kldx::StructurePreparationAdapter preparation;
};

}  // namespace kldx_test
