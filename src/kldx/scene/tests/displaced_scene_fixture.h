#pragma once
// A traced scene whose shading graphs reach the devices and whose frame
// updates rebuild and displace structures: the displacement passes read the
// materials' graphs from the node stream the scene uploads.
#include "kldx/accel/structure_preparation_adapter.h"
#include "traced_scene_fixture.h"

namespace kldx_test {

class DisplacedSceneTest : public TracedSceneTest {
 protected:
  using TracedSceneTest::TracedSceneTest;

  // A fresh scene seen from `camera`, its graphs kept by a manager of the
  // devices.
  void makeDisplacedScene(const KUtils::Transform& camera) {
    useDeviceGraphs();
    // The frame update copies rebuilt geometry to the devices through it.
    hub.structures = &preparation;
    makeTracedScene(camera);
  }

  // The update between two frames, with the work it recorded done.
  void frame() {
    uint8_t changed = 0, refitOnly = 0;
    scene->frameUpdate.updateFrame(changed, refitOnly, true);
    for (size_t i = 0; i < devices.size(); ++i) {
      device(i).directWrapper->execute();
      device(i).directWrapper->waitIdle();
    }
  }

  void TearDown() override {
    SceneFileTest::TearDown();
    hub.structures = nullptr;
  }

  kldx::StructurePreparationAdapter preparation;
};

}  // namespace kldx_test
