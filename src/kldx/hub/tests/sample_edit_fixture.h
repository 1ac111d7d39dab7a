#pragma once
// The program's render core on the bundled sample, prepared for edits: the
// frames after an edit are traced without the denoiser's temporal history,
// so that a step and its undo give the frames back as they were.
#include <cstdint>
#include <string>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "program_core_fixture.h"
#include "props/kldx_property.h"
#include "test_paths.h"

namespace kldx_test {

class SampleEditTest : public ProgramCoreTest {
 public:
  static constexpr int32_t kSampleWidth = 64, kSampleHeight = 48, kSampleFrames = 4;

 protected:
  void SetUp() override {
    ProgramCoreTest::SetUp();
    makeProgramCore(kSampleWidth, kSampleHeight);
    ASSERT_TRUE(core);
    core->postProcessOptions->properties().find("temporal_filter_on")->setValue(kldx::Variant(false));
    ASSERT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
    ASSERT_TRUE(core->editing());
  }

  // The final image after kSampleFrames more frames.
  std::vector<uint8_t> frames() {
    for (int i = 0; i < kSampleFrames; ++i) {
      EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    }
    std::vector<uint8_t> image(size_t{kSampleWidth} * kSampleHeight * 4);
    EXPECT_TRUE(core->readFinalImage(image, false, false));
    return image;
  }

  static uint32_t colourAt(const std::vector<uint8_t>& image, int32_t x, int32_t y) {
    const size_t p = (size_t(y) * kSampleWidth + size_t(x)) * 4;
    return uint32_t{image[p]} | uint32_t{image[p + 1]} << 8 | uint32_t{image[p + 2]} << 16;
  }

  kldx::SceneRenderingAdapter& sceneAdapter() { return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->scene); }
  kldx::Scene& scene() { return sceneAdapter().scene(); }

  // The object a pixel shows, -1 for none.
  int32_t objectAt(int32_t x, int32_t y) {
    kldx::PickResult pick;
    core->pickAt(x, y, pick, 0);
    return pick.noHit ? -1 : pick.objectId;
  }
  int32_t centreObject() { return objectAt(kSampleWidth / 2, kSampleHeight / 2); }

  const kldx::TLASInstance* instanceOf(int32_t object) {
    return scene().loadStructures->getInstance(scene().tree.getInstanceId(object));
  }
  // The selection highlight bit of the object's instance.
  bool highlighted(int32_t object) {
    const kldx::TLASInstance* record = instanceOf(object);
    return record && (record->mask & kldx::MovableObject::kHighlightMask) != 0;
  }

  // The last node of that name, -1 for none.
  int32_t nodeNamed(const char* name) {
    int32_t found = -1;
    for (int32_t id = 0; id < scene().tree.nodeCount(); ++id) {
      const KUtils::CharString own = scene().tree.getName(id);
      if (own.ptr() && std::string(own.ptr()) == name) found = id;
    }
    return found;
  }
};

}  // namespace kldx_test
