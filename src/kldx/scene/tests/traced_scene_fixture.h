#pragma once
// A scene-file test that traces its own frames: a small image's RGB,
// normal-and-depth and albedo outputs of the render core, one sample of the
// path-tracing stage into them, and their pixels read back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kldx/textures/texture_manager.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/records/scene_descriptor_heaps.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "scene_file_fixture.h"

namespace kldx_test {

class TracedSceneTest : public SceneFileTest {
 protected:
  using TracedPixel = std::array<uint16_t, 4>;
  // Output kinds of the RGB, normal-and-depth and albedo views.
  static constexpr size_t kTracedRgb = 3, kTracedNormalDepth = 4, kTracedAlbedo = 1;

  TracedSceneTest(int32_t width, int32_t height) : width_(width), height_(height) {}

  size_t tracedPixels() const { return size_t(width_) * size_t(height_); }
  size_t tracedPixel(int32_t x, int32_t y) const { return size_t(y) * size_t(width_) + size_t(x); }

  // A fresh scene seen from `camera` with the outputs it traces into and
  // its own main top level.
  void makeTracedScene(const KUtils::Transform& camera) {
    makeScene();
    scene->renderCam->renderWidth = width_;
    scene->renderCam->renderHeight = height_;
    scene->outputWidth = static_cast<uint32_t>(width_);
    scene->outputHeight = static_cast<uint32_t>(height_);
    scene->renderCam->setTransform(camera, false);
    outputs.resize(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
      for (size_t kind : {kTracedRgb, kTracedNormalDepth, kTracedAlbedo}) {
        ComPtr<ID3D12Resource> target;
        kldx::createBufferResource(target, device(i), tracedPixels() * 8, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                   D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                   heapOf(D3D12_HEAP_TYPE_DEFAULT, device(i).nodeMask));
        ASSERT_TRUE(target);
        outputs[i].frames[0][kind] = target;
      }
    }
    ASSERT_TRUE(createResources());
    scene->descriptors.updateShaderBindingTables();
    scene->createMainTopLevel();
  }

  // The render constants as a test wants them after the sky's, before
  // they are uploaded.
  using RenderConstantsEdit = std::function<void(std::array<uint32_t, 184>&)>;

  // `samples` samples of the frame on the first device (the outputs keep
  // their mean), after the material tables, the light list, the new
  // structures' geometry tables and their hit records are brought up to
  // date.
  void traceFrame(int32_t samples = 1, const RenderConstantsEdit& edit = {}) {
    // As a batch ends: the graphs' node stream first, which the material
    // records name.
    if (hub.materialManager) hub.materialManager->prepareGraphs();
    if (hub.shadingGraphManager) {
      ASSERT_TRUE(hub.shadingGraphManager->updateGPUData());
    }
    ASSERT_TRUE(materials->updateGPUBuffers());
    if (scene->lights) scene->lights->updateGPULights(false);
    ASSERT_TRUE(scene->descriptors.createAndFillDescriptorHeap());
    scene->descriptors.updateShaderBindingTables();
    writeSkyFrameConstants(edit);
    for (int32_t sample = 0; sample < samples; ++sample) {
      kldx::DispatchDesc desc;
      desc.width = 1;
      desc.height = 1;
      desc.devices = {0};
      scene->rayDispatch.dispatchRays(desc, kldx::kRayGenClearCounters, false, {});
      desc.width = width_;
      desc.height = height_;
      desc.sampleIndex = sample;
      scene->rayDispatch.dispatchFrame(desc, {}, kldx::kRayGenPathTracing);
      // The next sample's constants go where this one's are read.
      device(0).directWrapper->waitIdle();
    }
  }

  std::vector<TracedPixel> readTraced(size_t kind) {
    return readOutputPixels(0, outputs[0].frames[0][kind].get(), tracedPixels());
  }

  // Materials whose bitmaps load into the scene's texture manager on the
  // fixture's devices: the manager made on the first call, and the hub's
  // for the scene made next.
  void useSceneTextures() {
    if (!sceneTextures) {
      sceneTextures = std::make_unique<kldx::SceneTexturesAdapter>(devicePointers, &pool);
      useDeviceGraphs();
      materials = std::make_unique<kldx::SceneMaterialsAdapter>(devicePointers, strings, &sceneTextures->manager(),
                                                                deviceGraphs.get());
      hub.materialManager = materials.get();
    }
    hub.textureManager = sceneTextures.get();
  }
  // The bitmaps the load queued, on the devices.
  void loadSceneTextures() {
    kldx::TextureManager& textures = sceneTextures->manager();
    textures.loadPendingTextures(false, nullptr, nullptr);
    kldx::TextureResidencyResult resident;
    textures.updateResidency(resident, true, {});
    ASSERT_TRUE(textures.updateTextureInfoBuffer());
  }
  void releaseAll() override {
    SceneFileTest::releaseAll();
    sceneTextures.reset();
  }

  std::unique_ptr<kldx::SceneTexturesAdapter> sceneTextures;

 private:
  int32_t width_;
  int32_t height_;
};

}  // namespace kldx_test
