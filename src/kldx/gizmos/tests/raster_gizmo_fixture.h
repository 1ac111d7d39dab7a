#pragma once
// The raster gizmo layer's tests share one fixture: a renderer on the
// software GPU at 256 x 192 with the scene's raster gizmo manager, a camera
// at the origin looking down -Z, and the read-back of its textures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "gpu/presentation.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/gizmos/raster_gizmo_renderer.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/lights/gpu_light.h"
#include "pass_test_support.h"
#include "render_device_fixture.h"
#include "test_paths.h"

namespace gizmo_layer_test {

constexpr int32_t kLayerWidth = 256, kLayerHeight = 192;
constexpr int32_t kLayerCentreX = kLayerWidth / 2, kLayerCentreY = kLayerHeight / 2;
constexpr int32_t kLayerLightId = 7;

class RasterGizmoRendererTest : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    wrapper = std::make_unique<kldx::D3D12GraphicsWrapper>(device());
    renderer = std::make_unique<kldx::RasterGizmoRenderer>();
    renderer->init(*device().directWrapper, *wrapper, kLayerWidth, kLayerHeight, rtvCounter);
    gizmos = std::make_unique<kldx::SceneRasterGizmosManager>(devicePointers);
    gizmos->setLightMeshTable(renderer->lightTable());
    // A camera at the origin looking down -Z, 90 degrees across: one pixel
    // is 1/128 of the depth.
    camera = {};
    const float right[4] = {1, 0, 0, 1}, up[4] = {0, 1, 0, 1}, dir[4] = {0, 0, -1, 1}, position[4] = {0, 0, 0, 1};
    std::memcpy(camera.right, right, sizeof right);
    std::memcpy(camera.up, up, sizeof up);
    std::memcpy(camera.dir, dir, sizeof dir);
    std::memcpy(camera.position, position, sizeof position);
    camera.fov = std::numbers::pi_v<float> / 2;
    camera.renderWidth = kLayerWidth;
    camera.renderHeight = kLayerHeight;
  }
  void releaseAll() override {
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    gizmos.reset();
    renderer.reset();
    wrapper.reset();
  }

  // A sphere light (kind 8, circles of 20 gizmo units) ahead of the camera.
  void addLight(const KUtils::Vector& at) {
    kldx::GPULight light;
    light.flags = 8;
    light.setTransform({KUtils::Matrix::identity(), at});
    light.objectId = kLayerLightId;
    const std::vector<kldx::GPULight> active{light};
    gizmos->updateLightGizmos(active, {}, 0);
  }
  void drawFrame(bool lights, bool manipulator) {
    kldx::GizmoFrameInput frame;
    frame.lights = &gizmos->lightBuffer();
    frame.lightItems = &gizmos->lightGizmos();
    frame.showLights = lights;
    frame.showManipulator = manipulator;
    drawFrame(frame);
  }
  void drawFrame(const kldx::GizmoFrameInput& frame) {
    wrapper->resetDescriptorOffset();
    renderer->render(camera, frame);
  }
  std::vector<int32_t> readIds() {
    const std::vector<uint8_t> bytes = kldx_test::readTexture(*wrapper, renderer->idTexture(), 4);
    return rows<int32_t>(bytes, 4);
  }
  std::vector<uint32_t> readColours() {
    return rows<uint32_t>(kldx_test::readTexture(*wrapper, renderer->colourTexture(), 4), 4);
  }
  // Texels without the rows' padding.
  template <class T>
  static std::vector<T> rows(const std::vector<uint8_t>& bytes, uint32_t texelBytes) {
    const uint32_t pitch = (kLayerWidth * texelBytes + 255u) & ~255u;
    std::vector<T> out(kLayerWidth * kLayerHeight);
    for (int32_t y = 0; y < kLayerHeight; ++y) std::memcpy(&out[y * kLayerWidth], &bytes[y * pitch], kLayerWidth * 4);
    return out;
  }
  static int32_t at(const std::vector<int32_t>& image, int32_t x, int32_t y) { return image[y * kLayerWidth + x]; }
  // The colour texture as a PNG under the build tree, for a person to look at.
  static void saveFrame(const std::vector<uint32_t>& colours, const char* file) {
    gpu::PresentedImage image;
    image.width = kLayerWidth;
    image.height = kLayerHeight;
    image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    image.rgba.resize(colours.size() * 4);
    std::memcpy(image.rgba.data(), colours.data(), image.rgba.size());
    EXPECT_EQ(gpu::savePng(image, std::string(PELLORN_GIZMO_TEST_OUTPUT_DIR) + "/" + file), "");
  }

  std::unique_ptr<kldx::D3D12GraphicsWrapper> wrapper;
  std::unique_ptr<kldx::RasterGizmoRenderer> renderer;
  std::unique_ptr<kldx::SceneRasterGizmosManager> gizmos;
  kldx::CameraRecord camera{};
  int32_t rtvCounter = 0;
};

}  // namespace gizmo_layer_test
