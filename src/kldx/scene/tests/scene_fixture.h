#pragma once
// A scene on software GPU devices with fakes for every service it borrows:
// texture, material and shading-graph managers, the main top-level structure
// and the lights. Each device gets its scene root signatures, its mip pass
// and the ray-tracing pipeline, and the scene the pipeline's shader
// identifiers, as the render hub and core give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/sky/sky_bake_kernel.h"
#include "gpu/testing.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/light_properties.h"
#include "kldx/material_records/material_records.h"
#include "kldx/tables/digit_permutations.h"
#include "kldx/d3d/generate_mips_pass.h"
#include "kldx/tables/noise_table.h"
#include "kldx/d3d/pass_root_signatures.h"
#include "kldx/objects/object_properties.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/render_device.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "kldx/scene/tests/loaded_structure_build.h"
#include "kutils/threads/thread_manager.h"
#include "node_types_fake.h"
#include "props/kldx_property_desc.h"
#include "render_device_fixture.h"
#include "scene_service_fakes.h"

namespace kldx_test {

// Devices of one adapter (its nodes) with their constant tables, the hub
// record over the fakes, and the scene made from it by makeScene().
class SceneTest : public RenderDeviceTest {
 protected:
  virtual int nodeCount() const { return 1; }
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    c.nodes.resize(static_cast<size_t>(nodeCount()));
    return c;
  }

  void SetUp() override {
    RenderDeviceTest::SetUp();
    kldx::createCameraPropertyDescs(registry);
    // As the hub declares them: scenes load their lights.
    kldx::createLightPropertyDescs(registry);
    pipelines = std::make_unique<kldx::RayTracingPipelineTable>(static_cast<int32_t>(devices.size()));
    KUtils::Table<uint32_t> noise, bases, packed, inverses;
    kldx::buildGradientNoiseTable(noise);
    kldx::DigitPermutations(kldx::firstPrimes(500)).pack(bases, packed, inverses);
    for (size_t i = 0; i < devices.size(); ++i) {
      kldx::RenderDevice& d = device(i);
      d.createNoiseTextures(noise, bases, packed, inverses);
      d.persistentThreadCount = 64;
      d.rootSignatures[0] = kldx::createSceneGlobalRootSignature(d.device);
      d.rootSignatures[1] = kldx::createSceneGeometryLocalRootSignature(d.device);
      d.rootSignatures[2] = kldx::createSceneMeshLightGlobalRootSignature(d.device);
      d.passes.mips.init(&d);
      pipelines->createDevicePipeline(static_cast<int32_t>(i), d.device, d.rootSignatures[0], d.rootSignatures[1],
                                      nodeTypes);
      textures.info.push_back(makeTable(d, 0, 20, "TextureManager::HLSLTextureInfo::GPU"));
      const D3D12_RESOURCE_STATES read = D3D12_RESOURCE_STATE_GENERIC_READ;
      materials.data.push_back(makeTable(d, 2, 60, "MaterialManager::HLSLMaterialData::GPU", read));
      materials.extra.push_back(makeTable(d, 3, 4, "MaterialManager::materials_extra_data::GPU", read));
      materials.brdfs.push_back(makeTable(d, 1, sizeof(kldx::HLSLBRDFData), "MaterialManager::HLSLBRDFData::GPU", read));
      graphs.nodes.push_back(makeTable(d, 16, 4, "ShadingGraphManager::NodesData::GPU", read));
      graphs.slots.push_back(makeTable(d, 8, 4, "ShadingGraph local slots"));
    }
    hub.propertyRegistry = &registry;
    hub.threadManager = &pool;
    hub.devices = devicePointers;
    hub.pipelineTable = pipelines.get();
    hub.textureManager = &textures;
    textures.devices = devicePointers;
    hub.shadingGraphManager = &graphs;
    hub.materialManager = &materials;
  }

  // Builds every loaded structure of `geometries` and then `structures`'s
  // top level on every device; false when a build could not be scheduled.
  bool buildLoadedStructures(const std::vector<kldx::BLASWrapper*>& geometries, kldx::TLASWrapper& structures) {
    return kldx_test::buildLoadedStructures(devicePointers, geometries, structures);
  }

  void releaseAll() override {
    for (auto& d : devices) d->directWrapper->waitIdle();
    scene.reset();
    outputs.clear();
    mattes.clear();
    textures.slots.clear();
    textures.info.clear();
    materials.data.clear();
    materials.extra.clear();
    materials.brdfs.clear();
    graphs.nodes.clear();
    graphs.slots.clear();
    pipelines.reset();
  }

  // Waits for the background deletions; every one counts itself out after
  // its last log line.
  void waitForDeletions() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hub.pendingDeletions.load() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(hub.pendingDeletions.load(), 0);
  }

  // Every device's GPU constants are its frame's upload copy again, once
  // what its list holds has run.
  void expectFrameConstantsBack() {
    for (size_t i = 0; i < devices.size(); ++i) {
      device(i).directWrapper->execute();
      device(i).directWrapper->waitIdle();
      const kldx::SceneDeviceResources& r = scene->deviceResources[i];
      const std::vector<uint8_t> gpuCopy = readBack(device(i), r.controlDataGpu.get(), kldx::DispatchConstants::kSize);
      std::vector<uint8_t> frameCopy(kldx::DispatchConstants::kSize);
      kldx::readBuffer(frameCopy.data(), r.controlDataCpu, frameCopy.size());
      EXPECT_EQ(gpuCopy, frameCopy) << i;
    }
  }

  // The first `pixels` pixels of device `d`'s output buffer `output` (four
  // halves each), which stays in UNORDERED_ACCESS.
  std::vector<std::array<uint16_t, 4>> readOutputPixels(size_t d, ID3D12Resource* output, size_t pixels) {
    kldx::CommandWrapper& w = *device(d).directWrapper;
    w.transition(output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const std::vector<uint8_t> bytes = readBack(device(d), output, pixels * 8);
    w.transition(output, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    w.execute();
    w.waitIdle();
    std::vector<std::array<uint16_t, 4>> values(pixels);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }
  static std::array<float, 4> outputPixelFloats(const std::array<uint16_t, 4>& h) {
    return {gpu::fromHalf(h[0]), gpu::fromHalf(h[1]), gpu::fromHalf(h[2]), gpu::fromHalf(h[3])};
  }

  // The per-frame record and the core's render constants without an
  // environment texture, so that rays leaving the scene see the preview sky.
  // `edit` changes them last.
  void writeSkyFrameConstants(const std::function<void(std::array<uint32_t, 184>&)>& edit = {}) {
    scene->constants.writePerFrameData(0.0f, false);
    std::array<uint32_t, 184> render{};
    render[gpu::shaders::kEnvironmentTextureWord] = static_cast<uint32_t>(-1);
    scene->environment.addEnvironmentConstants(render);
    if (edit) edit(render);
    scene->constants.writeRenderConstants(render);
  }

  // The scene with the pipeline's identifiers, as the render core makes it.
  kldx::Scene& makeScene() {
    scene = std::make_unique<kldx::Scene>(hub);
    kldx::takeShaderIdentifiers(*scene);
    return *scene;
  }

  // Per-device buffers and heaps for the render camera's resolution, with
  // the render core's outputs and multimatte elements of the test.
  bool createResources(const kldx::SceneResourceOptions& options = {}) {
    outputs.resize(devices.size());
    kldx::SceneResourceRequest request;
    request.options = options;
    request.outputs = outputs;
    request.multimatteElements = mattes;
    return scene->descriptors.createSceneResourcesAndDescriptorHeap(request);
  }

  // A scene rendering `width` x `height` (output twice that) whose heaps and
  // binding tables are made.
  kldx::Scene& makeReadyScene(int32_t width, int32_t height, const kldx::SceneResourceOptions& options = {}) {
    makeScene();
    scene->renderCam->renderWidth = width;
    scene->renderCam->renderHeight = height;
    scene->outputWidth = static_cast<uint32_t>(2 * width);
    scene->outputHeight = static_cast<uint32_t>(2 * height);
    EXPECT_TRUE(createResources(options));
    scene->descriptors.updateShaderBindingTables();
    return *scene;
  }

  FakeNodeTypes nodeTypes{2};
  kldx::PropertyDescriptionsManager registry;
  KUtils::WinThreadManager pool{nullptr};
  std::unique_ptr<kldx::RayTracingPipelineTable> pipelines;
  FakeTextures textures;
  FakeMaterials materials;
  FakeShadingGraphs graphs;
  kldx::SceneHubData hub;
  std::unique_ptr<kldx::Scene> scene;
  std::vector<kldx::OutputReferences> outputs;
  std::vector<ComPtr<ID3D12Resource>> mattes;
};

}  // namespace kldx_test
