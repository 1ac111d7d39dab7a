// A frame of the whole scene: a grey quad in a real top level, the scene's
// own heaps, binding tables, per-frame record and dispatch running the
// preview path tracer on one and on two devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "acceleration_structure_builder.h"
#include "gpu/presentation.h"
#include "gpu/path/scene_kernels.h"
#include "kldx/scene/records/scene_descriptor_heaps.h"
#include "scene_quad_fixture.h"
#include "test_paths.h"

namespace {

using kldx_test::heapOf;
using Halves = std::array<uint16_t, 4>;

constexpr int32_t kPreviewWidth = 48, kPreviewHeight = 32;
constexpr size_t kPreviewPixels = size_t{kPreviewWidth} * kPreviewHeight;
// Output kinds of the RGB, normal-and-depth and albedo views.
constexpr size_t kRgbOutput = 3, kNormalDepthOutput = 4, kAlbedoOutput = 1;

class ScenePreview : public kldx_test::QuadSceneTest {
 protected:
  // The render core's outputs the preview writes, on every device.
  void makeOutputs() {
    outputs.resize(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
      for (size_t kind : {kRgbOutput, kNormalDepthOutput, kAlbedoOutput}) {
        outputs[i].frames[0][kind] =
            buffer(i, kPreviewPixels * 8, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
      }
    }
  }

  // The scene ready to render kPreviewWidth x kPreviewHeight with the quad in its top level.
  void prepare() {
    makeScene();
    scene->renderCam->renderWidth = kPreviewWidth;
    scene->renderCam->renderHeight = kPreviewHeight;
    scene->outputWidth = kPreviewWidth;
    scene->outputHeight = kPreviewHeight;
    placeQuad();
    makeOutputs();
    ASSERT_TRUE(createResources());
    scene->descriptors.updateShaderBindingTables();
    writeSkyFrameConstants();
  }

  // One frame of the preview over `on` with row weights by device index,
  // after the pass that resets the work counters the threads pull from.
  void render(std::vector<int32_t> on, const std::vector<uint32_t>& weights) {
    kldx::DispatchDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.devices = std::move(on);
    scene->rayDispatch.dispatchRays(desc, kldx::kRayGenClearCounters, false, {});
    desc.width = kPreviewWidth;
    desc.height = kPreviewHeight;
    scene->rayDispatch.dispatchFrame(desc, weights, kldx::kRayGenPathTracing);
    for (auto& d : devices) d->directWrapper->waitIdle();
  }

  std::vector<Halves> read(size_t device, size_t kind) {
    return readOutputPixels(device, outputs[device].frames[0][kind].get(), kPreviewPixels);
  }
  static std::array<float, 4> floats(const Halves& h) { return outputPixelFloats(h); }

  // The quad fills the centre and leaves the corners to the sky; the image
  // goes under the build tree.
  void expectQuadUnderTheSky(const std::vector<Halves>& rgb, const std::vector<Halves>& normalDepth,
                             const std::string& file) {
    gpu::PresentedImage image;
    image.width = kPreviewWidth;
    image.height = kPreviewHeight;
    image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    for (const Halves& h : rgb) {
      const auto c = floats(h);
      for (int i = 0; i < 3; ++i) image.rgba.push_back(static_cast<uint8_t>(std::clamp(c[i], 0.0f, 1.0f) * 255));
      image.rgba.push_back(255);
    }
    EXPECT_EQ(gpu::savePng(image, std::string(PELLORN_SCENE_TEST_OUTPUT_DIR) + "/" + file), "");
    const size_t centre = size_t{kPreviewHeight / 2} * kPreviewWidth + kPreviewWidth / 2;
    EXPECT_EQ(floats(rgb[centre])[0], gpu::shaders::kPreviewAlbedo);
    EXPECT_NEAR(floats(normalDepth[centre])[3], 5.0f, 0.05f);
    for (size_t corner : {size_t{0}, size_t{kPreviewWidth - 1}, kPreviewPixels - kPreviewWidth, kPreviewPixels - 1}) {
      EXPECT_EQ(floats(rgb[corner])[1], gpu::shaders::kPreviewSky) << corner;
      EXPECT_EQ(floats(normalDepth[corner])[3], 0.0f) << corner;
    }
  }

};

TEST_F(ScenePreview, OneDeviceShowsTheQuad) {
  prepare();
  render({0}, {});
  expectQuadUnderTheSky(read(0, kRgbOutput), read(0, kNormalDepthOutput), "scene_preview_one_device.png");
  const std::vector<Halves> albedo = read(0, kAlbedoOutput);
  EXPECT_EQ(floats(albedo[size_t{kPreviewHeight / 2} * kPreviewWidth + kPreviewWidth / 2])[1],
            gpu::shaders::kPreviewAlbedo);
}

class ScenePreviewTwoDevices : public ScenePreview {
 protected:
  int nodeCount() const override { return 2; }
};

// Each device renders its interleaved bands; together they give the image
// the first device renders alone, pixel for pixel.
TEST_F(ScenePreviewTwoDevices, DevicesShareTheImageByTheirWeights) {
  prepare();
  render({0}, {});
  const std::vector<Halves> alone = read(0, kRgbOutput);
  for (size_t d = 0; d < 2; ++d) {
    for (size_t kind : {kRgbOutput, kNormalDepthOutput}) {
      kldx::CommandWrapper& w = *device(d).directWrapper;
      ID3D12Resource* source = upload(d, std::vector<uint8_t>(kPreviewPixels * 8));
      ID3D12Resource* target = outputs[d].frames[0][kind].get();
      w.transition(target, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
      w.list()->CopyBufferRegion(target, 0, source, 0, kPreviewPixels * 8);
      w.transition(target, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
      w.execute();
      w.waitIdle();
    }
  }

  render({0, 1}, {16, 8});
  const std::array<std::vector<Halves>, 2> rgb{read(0, kRgbOutput), read(1, kRgbOutput)};
  const std::array<std::vector<Halves>, 2> depth{read(0, kNormalDepthOutput), read(1, kNormalDepthOutput)};
  std::vector<Halves> joined(kPreviewPixels), joinedDepth(kPreviewPixels);
  std::array<size_t, 2> rows{};
  for (size_t p = 0; p < kPreviewPixels; ++p) {
    // A device's own pixels are the ones it wrote, none of them black.
    const bool first = floats(rgb[0][p])[0] > 0.0f, second = floats(rgb[1][p])[0] > 0.0f;
    ASSERT_NE(first, second) << p;
    const size_t d = first ? 0 : 1;
    if (p % kPreviewWidth == 0) ++rows[d];
    joined[p] = rgb[d][p];
    joinedDepth[p] = depth[d][p];
  }
  const std::vector<int32_t> shares = kldx::distributeRows({16, 8}, kPreviewHeight);
  EXPECT_EQ(rows, (std::array<size_t, 2>{static_cast<size_t>(shares[0]), static_cast<size_t>(shares[1])}));
  EXPECT_TRUE(joined == alone);
  expectQuadUnderTheSky(joined, joinedDepth, "scene_preview_two_devices.png");
}

}  // namespace
