// The frame exports' kernels on the software GPU, run through the device's
// ray-tracing pipeline and shader binding table against the scene layout,
// over real bottom- and top-level structures of one grey quad.
#include "gpu/path/scene_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acceleration_structure_builder.h"
#include "gpu/lights/environment_lookup.h"
#include "gpu/kernels.h"
#include "gpu/lights/light_sampling.h"
#include "gpu/presentation.h"
#include "gpu/path/shadow_kernels.h"
#include "gpu/sky/sky_bake_kernel.h"
#include "kldx/accel/blas_geometry.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/scene/frame/dispatch_split.h"
#include "kldx/scene/records/per_frame_data.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "kldx/d3d/shader_binding_table.h"
#include "node_types_fake.h"
#include "render_device_fixture.h"
#include "test_paths.h"

namespace {

using kldx_test::heapOf;

constexpr UINT kWidth = 64, kHeight = 48;
constexpr UINT kPixels = kWidth * kHeight;
constexpr UINT kFixedDescriptors = 355;
constexpr float kTanHalfFov = 0.57735027f;  // 60 degrees across
constexpr int32_t kOverlayIndex = 0, kPathTracingIndex = 1, kClearCountersIndex = 6;
// A scene texture slot past the geometry table's descriptors.
constexpr int32_t kEnvironmentSlot = 10;

// Heap offsets of the scene table the kernels read.
constexpr UINT kOutputSlot = 0, kOverlaySlot = 1, kNormalDepthSlot = 2, kAlbedoSlot = 7, kTopLevelSlot = 44;
constexpr UINT kOptionsSlot = 49, kPerFrameSlot = 50, kControlSlot = 51, kScratchSlot = 98, kCountersSlot = 103;

class QuadStructure final : public kldx::HitRecordOwner, public kldx::HitRecordSource {
 public:
  explicit QuadStructure(D3D12_GPU_DESCRIPTOR_HANDLE table) : table_(table) {}
  int32_t firstHitRecord() const override { return 0; }
  int32_t geometryCount() const override { return 1; }
  void writeHitGroupRecords(kldx::ShaderBindingTable& sbt, int32_t deviceIndex, uint64_t stride) const override {
    sbt.writeHitGroupRecords(deviceIndex, 0, 1, kldx::HitGroupSlot::Triangles, table_, stride);
  }
  std::vector<const kldx::HitRecordOwner*> bottomLevelStructures() const override { return {this}; }

 private:
  D3D12_GPU_DESCRIPTOR_HANDLE table_;
};

using Halves = std::array<uint16_t, 4>;

class SceneKernelsTest : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    buildPipeline();
    makeHeap();
    buildQuad();
    const QuadStructure quad(geometryTable());
    table.resize(1);
    table.devices[0].device = &device();
    pipelines->entries[0].desc->getShaderIdentifiers(properties, table.devices[0].identifiers);
    ASSERT_TRUE(table.map({&quad}, pipelines->callableCount));
    run();
  }
  void releaseAll() override {
    table.devices.freeMem();
    pipelines.reset();
    properties.reset();
    global.reset();
    heap.reset();
    kept.clear();
  }

  void buildPipeline() {
    const kldx_test::FakeNodeTypes types(0);
    pipelines = std::make_unique<kldx::RayTracingPipelineTable>(1);
    global = kldx::createSceneGlobalRootSignature(d3dDevice);
    pipelines->createDevicePipeline(0, d3dDevice, global, kldx::createSceneGeometryLocalRootSignature(d3dDevice),
                                    types);
    ASSERT_TRUE(pipelines->entries[0].stateObject);
    properties = kldx::getStateObjectProperties(pipelines->entries[0].stateObject);
  }

  ID3D12Resource* buffer(uint64_t size, D3D12_HEAP_TYPE type, D3D12_RESOURCE_FLAGS flags,
                         D3D12_RESOURCE_STATES state) {
    ComPtr<ID3D12Resource> resource;
    kldx::createBufferResource(resource, device(), size, flags, state, heapOf(type));
    EXPECT_TRUE(resource);
    kept.push_back(resource);
    return resource.get();
  }
  ID3D12Resource* workBuffer(uint64_t size) {
    return buffer(size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                  D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  template <class T>
  ID3D12Resource* upload(const T* values, size_t count) {
    ID3D12Resource* resource = buffer(std::max<size_t>(256, (count * sizeof(T) + 255) / 256 * 256),
                                      D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE,
                                      D3D12_RESOURCE_STATE_GENERIC_READ);
    kldx::fillBuffer(resource, values, count * sizeof(T));
    return resource;
  }
  template <class T>
  ID3D12Resource* upload(const std::vector<T>& values) {
    return upload(values.data(), values.size());
  }

  D3D12_CPU_DESCRIPTOR_HANDLE slot(UINT index) {
    D3D12_CPU_DESCRIPTOR_HANDLE h = heap->GetCPUDescriptorHandleForHeapStart();
    h.ptr += uint64_t{index} * increment;
    return h;
  }
  D3D12_GPU_DESCRIPTOR_HANDLE geometryTable() {
    D3D12_GPU_DESCRIPTOR_HANDLE h = heap->GetGPUDescriptorHandleForHeapStart();
    h.ptr += uint64_t{kFixedDescriptors} * increment;
    return h;
  }
  void structuredUav(UINT at, ID3D12Resource* resource, uint32_t count, uint32_t stride) {
    D3D12_CPU_DESCRIPTOR_HANDLE h = slot(at);
    kldx::createStructuredBufferUAV(d3dDevice, &h, increment, resource, count, stride, 0);
  }

  // The scene table's descriptors the kernels read, and one geometry table.
  void makeHeap() {
    increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kFixedDescriptors + 20,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 1};
    ASSERT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
    output = workBuffer(kPixels * 8);
    normalDepth = workBuffer(kPixels * 8);
    albedo = workBuffer(kPixels * 8);
    counters = workBuffer(20);
    structuredUav(kOutputSlot, output, kPixels, 8);
    structuredUav(kNormalDepthSlot, normalDepth, kPixels, 8);
    structuredUav(kAlbedoSlot, albedo, kPixels, 8);
    structuredUav(kScratchSlot, workBuffer(uint64_t{kMaxThreads} * gpu::shaders::kScratchWordsPerThread * 4),
                  kMaxThreads * gpu::shaders::kScratchWordsPerThread, 4);
    structuredUav(kCountersSlot, counters, 1, 20);
    ComPtr<ID3D12Resource> texture;
    kldx::createTexture2DResource(texture, device(), kWidth, kHeight, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                  D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                  heapOf(D3D12_HEAP_TYPE_DEFAULT), 1);
    overlay = texture.get();
    kept.push_back(texture);
    D3D12_CPU_DESCRIPTOR_HANDLE h = slot(kOverlaySlot);
    kldx::createTexture2DUAV(d3dDevice, &h, increment, texture, 0);
    perFrame = buffer(768, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ);
    renderOptions = buffer(768, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ);
    h = slot(kOptionsSlot);
    kldx::createConstantBufferView(d3dDevice, &h, increment, renderOptions->GetGPUVirtualAddress(), 768);
    writeEnvironment(-1, {gpu::shaders::kPreviewSky, gpu::shaders::kPreviewSky, gpu::shaders::kPreviewSky});
    control = buffer(256, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ);
    h = slot(kPerFrameSlot);
    kldx::createConstantBufferView(d3dDevice, &h, increment, perFrame->GetGPUVirtualAddress(), 768);
    h = slot(kControlSlot);
    kldx::createConstantBufferView(d3dDevice, &h, increment, control->GetGPUVirtualAddress(), 256);
  }

  D3D12_GPU_VIRTUAL_ADDRESS build(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    return kldx_test::buildStructure(device(), inputs, [this](uint64_t size, D3D12_RESOURCE_STATES state) {
      return buffer(size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, state);
    });
  }

  // A light list of one light of radiance (3, 2, 1) at the quad, `flags` its
  // record's, its z axis `zAxis` along world z, with the quad's instance
  // flags `instanceFlags` (a light body's).
  void bindQuadLight(uint32_t flags, float zAxis, uint32_t instanceFlags, int32_t texture = -1) {
    gpu::shaders::LightRecord light{};
    light.flags = flags;
    light.texture = texture;
    light.emission[0] = 3;
    light.emission[1] = 2;
    light.emission[2] = 1;
    light.lightToWorld[8] = zAxis;
    light.position[2] = -1;
    D3D12_CPU_DESCRIPTOR_HANDLE h = slot(60);
    kldx::createStructuredBufferSRV(d3dDevice, &h, increment, upload(&light, 1), 1, sizeof light, 0);
    const gpu::shaders::LightTreeRecord leaf{0, -1, {0.25f, 0, -1}, 8};
    h = slot(61);
    kldx::createStructuredBufferSRV(d3dDevice, &h, increment, upload(&leaf, 1), 1, sizeof leaf, 0);
    std::vector<uint8_t> instance(gpu::shaders::kInstanceRecordSize);
    std::memcpy(instance.data() + gpu::shaders::kInstanceFlagsOffset, &instanceFlags, 4);
    h = slot(65);
    kldx::createStructuredBufferSRV(d3dDevice, &h, increment, upload(instance), 1,
                                    gpu::shaders::kInstanceRecordSize, 0);
  }

  // A 2 x 2 quad in the plane z = 0 whose vertices carry a normal after the
  // position (six floats each) and, when given, the default UV `uv` after
  // that, in an instance moved by (0.25, 0, -1) and, when `mirrored`,
  // turned inside out by x -> -x.
  void buildQuad(bool mirrored = false, std::optional<std::array<float, 2>> uv = std::nullopt) {
    std::vector<float> vertices;
    for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
      vertices.insert(vertices.end(), {x, y, 0, 0, 0, 1});
      if (uv) vertices.insert(vertices.end(), uv->begin(), uv->end());
    }
    const UINT floatsPerVertex = uv ? 8 : 6;
    const std::vector<uint32_t> indices{0, 1, 2, 0, 2, 3};
    ID3D12Resource* vertexBuffer = upload(vertices);
    ID3D12Resource* indexBuffer = upload(indices);
    const float moved[12] = {mirrored ? -1.0f : 1.0f, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 1, -1};
    const D3D12_RAYTRACING_INSTANCE_DESC instance = kldx_test::instanceOf(
        build(kldx_test::bottomLevel({kldx_test::opaqueTriangles(vertexBuffer->GetGPUVirtualAddress(), floatsPerVertex * 4, 4,
                                                                 indexBuffer->GetGPUVirtualAddress(), 6)})),
        moved);
    const D3D12_GPU_VIRTUAL_ADDRESS top = build(kldx_test::topLevel(
        upload(std::vector<D3D12_RAYTRACING_INSTANCE_DESC>{instance})->GetGPUVirtualAddress(), 1));
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.RaytracingAccelerationStructure.Location = top;
    d3dDevice->CreateShaderResourceView(nullptr, &view, slot(kTopLevelSlot));

    kldx::GeometryConstants constants{};
    constants.floatsPerVertex = static_cast<int32_t>(floatsPerVertex);
    constants.hasNormal = 1;
    constants.uvComponents = uv ? 2 : 0;
    D3D12_CPU_DESCRIPTOR_HANDLE h = slot(kFixedDescriptors);
    kldx::createConstantBufferView(d3dDevice, &h, increment, upload(&constants, 1)->GetGPUVirtualAddress(), 256);
    h = slot(kFixedDescriptors + 2);
    kldx::createStructuredBufferSRV(d3dDevice, &h, increment, vertexBuffer, floatsPerVertex * 4, 4, 0);
    kldx::createStructuredBufferSRV(d3dDevice, &h, increment, indexBuffer, 6, 4, 0);
  }

  void run() {
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
  }

  // The camera at (0, 0, 4) looking down -z with a horizontal field of view
  // of 60 degrees, over a light list of `gpuLights` records.
  void writeFrame(int32_t gpuLights = 0) {
    kldx::PerFrameData frame{};
    frame.gpuLights = gpuLights;
    kldx::CameraRecord& c = frame.camera;
    const float right[4] = {1, 0, 0, 1}, up[4] = {0, 1, 0, 1}, dir[4] = {0, 0, -1, 1}, position[4] = {0, 0, 4, 1};
    std::copy(right, right + 4, c.right);
    std::copy(up, up + 4, c.up);
    std::copy(dir, dir + 4, c.dir);
    std::copy(position, position + 4, c.position);
    c.fov = 1.0471976f;
    c.renderWidth = kWidth;
    c.renderHeight = kHeight;
    kldx::fillBuffer(perFrame, &frame, sizeof frame);
  }
  // The render constants' environment: its texture index and radiance, and
  // how the texture is read.
  void writeEnvironment(int32_t texture, const std::array<float, 3>& radiance, float scale = 1, float rotation = 0,
                        uint32_t mapping = 0) {
    std::array<uint32_t, 192> words{};
    words[gpu::shaders::kEnvironmentTextureWord] = static_cast<uint32_t>(texture);
    for (size_t c = 0; c < 3; ++c) {
      words[gpu::shaders::kEnvironmentRadianceWord + c] = std::bit_cast<uint32_t>(radiance[c]);
    }
    words[gpu::shaders::kEnvironmentTextureScaleWord] = std::bit_cast<uint32_t>(scale);
    words[gpu::shaders::kEnvironmentRotationWord] = std::bit_cast<uint32_t>(rotation);
    words[gpu::shaders::kEnvironmentMappingWord] = mapping;
    kldx::fillBuffer(renderOptions, words.data(), sizeof words);
  }
  // A w x h four-float texture at scene texture slot `textureSlot` (past the
  // geometry table's descriptors), texel (x, y) of colour texel(x, y).
  void sceneTexture(UINT textureSlot, UINT w, UINT h, const std::function<std::array<float, 3>(UINT, UINT)>& texel) {
    ComPtr<ID3D12Resource> texture;
    kldx::createTexture2DResource(texture, device(), w, h, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_NONE,
                                  D3D12_RESOURCE_STATE_COPY_DEST, heapOf(D3D12_HEAP_TYPE_DEFAULT), 1);
    ASSERT_TRUE(texture);
    kept.push_back(texture);
    const UINT pitch = (w * 16 + 255) / 256 * 256;
    std::vector<float> texels(size_t{pitch} / 4 * h);
    for (UINT y = 0; y < h; ++y) {
      for (UINT x = 0; x < w; ++x) {
        const std::array<float, 3> c = texel(x, y);
        std::copy(c.begin(), c.end(), texels.begin() + y * (pitch / 4) + x * 4);
        texels[y * (pitch / 4) + x * 4 + 3] = 1;
      }
    }
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = upload(texels);
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint.Footprint = {DXGI_FORMAT_R32G32B32A32_FLOAT, w, h, 1, pitch};
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = texture.get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    kldx::CommandWrapper& wrapper = *device().directWrapper;
    wrapper.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    wrapper.transition(texture.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
    run();
    D3D12_CPU_DESCRIPTOR_HANDLE at = slot(kFixedDescriptors + textureSlot);
    kldx::createTexture2DSRV(d3dDevice, &at, increment, texture);
  }
  // Dispatch-constant words by byte offset; the main content flag says the
  // top level holds its quad unless the words say otherwise.
  void writeControl(const std::vector<std::pair<UINT, uint32_t>>& words) {
    std::array<uint32_t, 56> block{};
    block[gpu::shaders::kMainContentFlag / 4] = 1;
    for (const auto& [offset, value] : words) block[offset / 4] = value;
    kldx::fillBuffer(control, block.data(), sizeof block);
  }

  void dispatch(int32_t index, UINT width, UINT height) {
    kldx::CommandWrapper& w = *device().directWrapper;
    ID3D12DescriptorHeap* heaps[] = {heap.get()};
    w.list()->SetDescriptorHeaps(1, heaps);
    w.list()->SetComputeRootSignature(global.get());
    w.list()->SetComputeRootDescriptorTable(0, heap->GetGPUDescriptorHandleForHeapStart());
    const auto list4 = kldx::getCommandList4(w);
    list4->SetPipelineState1(pipelines->entries[0].stateObject.get());
    const D3D12_DISPATCH_RAYS_DESC desc = table.dispatchDesc(0, index, width, height);
    list4->DispatchRays(&desc);
    w.uavBarrier(nullptr);
  }

  // One frame pass as the scene records it: counters cleared, then the
  // persistent threads of the path tracer, once per partial dispatch.
  void renderFrame(UINT threads, const std::vector<std::pair<UINT, uint32_t>>& control_,
                   const std::vector<uint32_t>& splitEnds = {}) {
    dispatch(kClearCountersIndex, 1, 1);
    if (splitEnds.empty()) {
      writeControl(control_);
      dispatch(kPathTracingIndex, threads, 1);
      run();
    }
    for (uint32_t end : splitEnds) {
      std::vector<std::pair<UINT, uint32_t>> words = control_;
      words.emplace_back(40, end);
      writeControl(words);
      dispatch(kPathTracingIndex, threads, 1);
      run();
    }
  }

  // The bytes of a work buffer (kept in UNORDERED_ACCESS).
  std::vector<uint8_t> readWork(ID3D12Resource* resource, size_t length) {
    kldx::CommandWrapper& w = *device().directWrapper;
    w.transition(resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    std::vector<uint8_t> bytes = readBack(device(), resource, length);
    w.transition(resource, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    run();
    return bytes;
  }
  template <class T>
  void writeWork(ID3D12Resource* resource, const std::vector<T>& values) {
    kldx::CommandWrapper& w = *device().directWrapper;
    ID3D12Resource* source = upload(values);
    w.transition(resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
    w.list()->CopyBufferRegion(resource, 0, source, 0, values.size() * sizeof(T));
    w.transition(resource, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    run();
  }

  std::vector<Halves> readHalves(ID3D12Resource* resource) {
    const std::vector<uint8_t> bytes = readWork(resource, kPixels * 8);
    std::vector<Halves> values(kPixels);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }
  static std::array<float, 4> floats(const Halves& h) {
    return {gpu::fromHalf(h[0]), gpu::fromHalf(h[1]), gpu::fromHalf(h[2]), gpu::fromHalf(h[3])};
  }
  void clearOutputs() {
    for (ID3D12Resource* r : {output, normalDepth, albedo}) writeWork(r, std::vector<uint8_t>(kPixels * 8));
  }

  // Wider than one 8 x 8 tile of launches, so threads run at once.
  static constexpr UINT kMaxThreads = 64;
  kldx::ShaderBindingTable table;
  std::unique_ptr<kldx::RayTracingPipelineTable> pipelines;
  ComPtr<ID3D12RootSignature> global;
  ComPtr<ID3D12StateObjectProperties> properties;
  ComPtr<ID3D12DescriptorHeap> heap;
  UINT increment = 0;
  std::vector<ComPtr<ID3D12Resource>> kept;
  ID3D12Resource* output = nullptr;
  ID3D12Resource* normalDepth = nullptr;
  ID3D12Resource* albedo = nullptr;
  ID3D12Resource* overlay = nullptr;
  ID3D12Resource* counters = nullptr;
  ID3D12Resource* perFrame = nullptr;
  ID3D12Resource* renderOptions = nullptr;
  ID3D12Resource* control = nullptr;
};

TEST_F(SceneKernelsTest, PreviewShowsTheGreyQuadUnderTheSky) {
  writeFrame();
  renderFrame(4, {{32, kHeight}});
  const std::vector<Halves> rgb = readHalves(output), nd = readHalves(normalDepth), alb = readHalves(albedo);

  // The quad spans x in [-0.75, 1.25] and y in [-1, 1] at z = -1, 5 units
  // away: with a 60-degree view 64 pixels wide, 11.1 pixels a unit, columns
  // 24 to 45 and rows 13 to 34 see it.
  gpu::PresentedImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  for (UINT y = 0; y < kHeight; ++y) {
    for (UINT x = 0; x < kWidth; ++x) {
      const UINT p = y * kWidth + x;
      const auto colour = floats(rgb[p]);
      for (int i = 0; i < 3; ++i) image.rgba.push_back(static_cast<uint8_t>(std::clamp(colour[i], 0.0f, 1.0f) * 255));
      image.rgba.push_back(255);
      const bool inside = x >= 26 && x <= 43 && y >= 15 && y <= 32;
      const bool outside = x < 22 || x > 47 || y < 11 || y > 37;
      if (!inside && !outside) continue;
      const auto normalDepth = floats(nd[p]), surface = floats(alb[p]);
      if (inside) {
        // Grey under a white sky that nothing else hides: exactly the albedo.
        EXPECT_EQ(colour[0], gpu::shaders::kPreviewAlbedo) << x << "," << y;
        EXPECT_EQ(normalDepth[2], 1.0f) << x << "," << y;
        // Depth is the distance along the ray through the pixel's centre.
        const float px = (2 * (x + 0.5f) / kWidth - 1) * kTanHalfFov;
        const float py = (1 - 2 * (y + 0.5f) / kHeight) * kTanHalfFov * kHeight / kWidth;
        EXPECT_NEAR(normalDepth[3], 5 * std::sqrt(1 + px * px + py * py), 0.01f) << x << "," << y;
        EXPECT_EQ(surface[1], gpu::shaders::kPreviewAlbedo) << x << "," << y;
      } else {
        EXPECT_EQ(colour[1], gpu::shaders::kPreviewSky) << x << "," << y;
        EXPECT_EQ(normalDepth, (std::array<float, 4>{})) << x << "," << y;
        EXPECT_EQ(surface[3], 0.0f) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(gpu::savePng(image, std::string(PELLORN_SCENE_TEST_OUTPUT_DIR) + "/preview_quad.png"), "");
  // Straight through the quad's centre the hit is 5 units away.
  EXPECT_NEAR(floats(nd[24 * kWidth + 34])[3], 5.0f, 0.02f);
}

// A top level the dispatch constants call empty is not traced: its quad
// stays unseen, every pixel shows the sky and has no surface.
TEST_F(SceneKernelsTest, AnEmptyTopLevelsRaysMissWithoutTracing) {
  writeFrame();
  renderFrame(4, {{32, kHeight}, {gpu::shaders::kMainContentFlag, 0}});
  const std::vector<Halves> rgb = readHalves(output), nd = readHalves(normalDepth);
  int notSky = 0, withSurface = 0;
  for (UINT p = 0; p < kWidth * kHeight; ++p) {
    notSky += floats(rgb[p])[1] != gpu::shaders::kPreviewSky ? 1 : 0;
    withSurface += floats(nd[p]) != std::array<float, 4>{} ? 1 : 0;
  }
  EXPECT_EQ(notSky, 0);
  EXPECT_EQ(withSurface, 0);
}

// The threads are the software GPU's oneTBB tiles. ThreadSanitizer cannot
// follow oneTBB's and Embree's hand-offs (they are not instrumented), so this
// suite stays out of its build.

// Rays that leave the scene bring the environment's radiance, without a
// texture or with a slot whose view holds none (slot 3 is the geometry
// table's triangle buffer).
TEST_F(SceneKernelsTest, RaysLeavingTheSceneBringTheEnvironmentsRadiance) {
  writeFrame();
  struct EnvironmentCase {
    int32_t texture;
    std::array<float, 3> seen;
  };
  const std::array<float, 3> radiance{0.25f, 0.5f, 2.0f};
  for (const EnvironmentCase& c : {EnvironmentCase{-1, radiance}, EnvironmentCase{3, radiance},
                                   EnvironmentCase{kEnvironmentSlot + 1, radiance}}) {
    SCOPED_TRACE(c.texture);
    writeEnvironment(c.texture, radiance);
    clearOutputs();
    renderFrame(4, {{32, kHeight}});
    const std::vector<Halves> rgb = readHalves(output);
    const auto corner = floats(rgb[0]), quad = floats(rgb[24 * kWidth + 34]);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(corner[i], c.seen[i]) << i;
      // The grey quad sees nothing but the environment.
      EXPECT_EQ(quad[i], gpu::shaders::kPreviewAlbedo * c.seen[i]) << i;
    }
  }
}
// A latitude-longitude environment of eight column blocks of four texels
// (32 x 16), stored bottom row first as file textures are: a nadir band
// (rows 0-3), a horizon band of the blocks' colours (rows 4-11) and a
// zenith band (rows 12-15). The camera looks along -z with
// 60 degrees across: in a y-up scene the left edge looks 30 degrees left of
// -z (u 1/6 unrotated: block 1), the right edge 30 degrees right (u 1/3:
// block 2), both within 21 degrees of the horizon; in a z-up scene -z is
// the nadir.
constexpr std::array<std::array<float, 3>, 8> kEnvironmentBlocks{{{1, 0, 0},
                                                                  {0, 1, 0},
                                                                  {0, 0, 1},
                                                                  {1, 1, 0},
                                                                  {0, 1, 1},
                                                                  {1, 0, 1},
                                                                  {0.5f, 0.25f, 0},
                                                                  {0, 0.25f, 0.5f}}};
constexpr std::array<float, 3> kEnvironmentZenith{0.75f, 0.75f, 0.75f}, kEnvironmentNadir{0.25f, 0.125f, 0};

TEST_F(SceneKernelsTest, LatitudeLongitudeEnvironmentIsSeenInTheDirectionsItsMappingGives) {
  writeFrame();
  sceneTexture(kEnvironmentSlot, 32, 16, [](UINT x, UINT y) {
    if (y < 4) return kEnvironmentNadir;
    return y < 12 ? kEnvironmentBlocks[x / 4] : kEnvironmentZenith;
  });
  using gpu::shaders::kEnvironmentFlip, gpu::shaders::kEnvironmentYUp;
  struct LatLongCase {
    const char* what;
    uint32_t mapping;
    float rotation;
    float scale;
    std::array<float, 3> left, right;
  };
  const LatLongCase cases[] = {
      {"y up", kEnvironmentYUp, 0, 1, kEnvironmentBlocks[1], kEnvironmentBlocks[2]},
      {"a quarter turn", kEnvironmentYUp, 0.25f, 1, kEnvironmentBlocks[3], kEnvironmentBlocks[4]},
      {"flipped", kEnvironmentYUp | kEnvironmentFlip, 0, 1, kEnvironmentBlocks[6], kEnvironmentBlocks[5]},
      {"half a turn back wraps", kEnvironmentYUp, -0.5f, 1, kEnvironmentBlocks[5], kEnvironmentBlocks[6]},
      {"z up looks at the nadir", 0, 0, 1, kEnvironmentNadir, kEnvironmentNadir},
      {"the multiplier", kEnvironmentYUp, 0, 4, {0, 4, 0}, {0, 0, 4}},
  };
  constexpr UINT kRow = 24;
  for (const LatLongCase& c : cases) {
    SCOPED_TRACE(c.what);
    writeEnvironment(kEnvironmentSlot, {9, 9, 9}, c.scale, c.rotation, c.mapping);
    clearOutputs();
    renderFrame(4, {{32, kHeight}});
    const std::vector<Halves> rgb = readHalves(output);
    const auto left = floats(rgb[kRow * kWidth]), right = floats(rgb[kRow * kWidth + kWidth - 1]);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(left[i], c.left[i], 1e-3f) << i;
      EXPECT_NEAR(right[i], c.right[i], 1e-3f) << i;
    }
  }

  // Columns wrap: turned so that the left edge looks at u = 0, its colour is
  // half the last block's and half the first's (clamping would give the
  // first alone).
  const float px = (2 * 0.5f / kWidth - 1) * kTanHalfFov;
  const float u0 = 0.5f - std::atan2(1.0f, px) / (2 * 3.14159265f);
  writeEnvironment(kEnvironmentSlot, {9, 9, 9}, 1, -u0, kEnvironmentYUp);
  clearOutputs();
  renderFrame(4, {{32, kHeight}});
  const auto seam = floats(readHalves(output)[kRow * kWidth]);
  EXPECT_NEAR(seam[0], 0.5f, 0.1f);
  EXPECT_NEAR(seam[1], 0.125f, 0.03f);
  EXPECT_NEAR(seam[2], 0.25f, 0.05f);
}

// "Clamp to 1": a bright texture's colour is cut at 1 before its
// multiplier; without the switch it is seen whole.
TEST_F(SceneKernelsTest, AClampedEnvironmentTextureIsCutAtOneBeforeItsMultiplier) {
  writeFrame();
  sceneTexture(kEnvironmentSlot, 8, 4, [](UINT, UINT) { return std::array<float, 3>{3, 0.5f, 2}; });
  using gpu::shaders::kEnvironmentClampToOne, gpu::shaders::kEnvironmentYUp;
  struct ClampCase {
    uint32_t mapping;
    std::array<float, 3> seen;
  };
  const ClampCase cases[] = {{kEnvironmentYUp, {6, 1, 4}}, {kEnvironmentYUp | kEnvironmentClampToOne, {2, 1, 2}}};
  for (const ClampCase& c : cases) {
    writeEnvironment(kEnvironmentSlot, {9, 9, 9}, 2, 0, c.mapping);
    clearOutputs();
    renderFrame(4, {{32, kHeight}});
    const auto seen = floats(readHalves(output)[24 * kWidth]);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], c.seen[i], 1e-2f) << c.mapping << " " << i;
  }
}

// The baked sky: an octahedral map in world directions whose upper
// hemisphere is white and whose lower hemisphere has a colour per quadrant
// of (x, y). The camera looking along -z sees the lower hemisphere, each
// image corner in its own quadrant; rotation and flip leave the sky alone.
TEST_F(SceneKernelsTest, BakedSkyIsSeenInItsOctahedralDirections) {
  writeFrame();
  constexpr UINT kSkySide = 16;
  const auto quadrant = [](float x, float y) -> std::array<float, 3> {
    if (x < 0) return y > 0 ? std::array<float, 3>{1, 0, 0} : std::array<float, 3>{0, 1, 0};
    return y > 0 ? std::array<float, 3>{0, 0, 1} : std::array<float, 3>{1, 1, 0};
  };
  sceneTexture(kEnvironmentSlot, kSkySide, kSkySide, [&](UINT x, UINT y) {
    const gpu::shaders::float3 d = gpu::shaders::skyDirectionOf(x, y, kSkySide);
    return d.z > 0 ? std::array<float, 3>{1, 1, 1} : quadrant(d.x, d.y);
  });
  using gpu::shaders::kEnvironmentSkyMap;
  for (const uint32_t mapping : {kEnvironmentSkyMap, kEnvironmentSkyMap | gpu::shaders::kEnvironmentFlip |
                                                        gpu::shaders::kEnvironmentYUp}) {
    SCOPED_TRACE(mapping);
    writeEnvironment(kEnvironmentSlot, {9, 9, 9}, 2, 0.3f, mapping);
    clearOutputs();
    renderFrame(4, {{32, kHeight}});
    const std::vector<Halves> rgb = readHalves(output);
    // Image x grows with world x, image y against world y.
    const struct {
      UINT x, y;
      std::array<float, 3> seen;
    } corners[] = {{0, 0, quadrant(-1, 1)},
                   {kWidth - 1, 0, quadrant(1, 1)},
                   {0, kHeight - 1, quadrant(-1, -1)},
                   {kWidth - 1, kHeight - 1, quadrant(1, -1)}};
    for (const auto& corner : corners) {
      const auto seen = floats(rgb[corner.y * kWidth + corner.x]);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], 2 * corner.seen[i], 1e-3f) << corner.x << "," << corner.y;
    }
  }
}

// The quad as the body of a rectangle light of the light list: the camera
// sees the light's radiance where it shines towards the camera, black from
// behind unless the light is double-sided, and black for a body whose
// flags name no light.
TEST_F(SceneKernelsTest, ALightsBodyShowsItsRadianceOnTheSideItShinesTo) {
  constexpr uint32_t kRectangleKind = 7, kDoubleSided = 1u << 11, kLightBody = 0x08000000, kNoIndex = 0x01000000;
  struct LightBodyCase {
    const char* name;
    float zAxis;  // the light's z axis along world z
    uint32_t recordFlags;
    uint32_t instanceFlags;
    std::array<float, 3> seen;
  };
  const LightBodyCase cases[] = {
      {"shining to the camera", -1, kRectangleKind, kLightBody, {3, 2, 1}},
      {"shining away", 1, kRectangleKind, kLightBody, {0, 0, 0}},
      {"double-sided", 1, kRectangleKind | kDoubleSided, kLightBody, {3, 2, 1}},
      {"no light index", -1, kRectangleKind, kLightBody | kNoIndex, {0, 0, 0}},
  };
  writeFrame(1);
  for (const LightBodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    bindQuadLight(c.recordFlags, c.zAxis, c.instanceFlags);
    clearOutputs();
    renderFrame(4, {{32, kHeight}});
    const std::vector<Halves> rgb = readHalves(output);
    const auto centre = floats(rgb[24 * kWidth + 34]);
    EXPECT_EQ((std::array<float, 3>{centre[0], centre[1], centre[2]}), c.seen);
    // The sky around the body stays as it was.
    EXPECT_EQ(floats(rgb[2 * kWidth + 2])[1], gpu::shaders::kPreviewSky);
  }
}

// A mesh light's body shines on the side its world triangles face, the side
// the light list's triangles light, also when its instance mirrors it (the
// shading normal then turns the other way).
TEST_F(SceneKernelsTest, AMeshLightsBodyShinesOnTheSideItsWorldTrianglesFace) {
  constexpr uint32_t kMeshKind = 11, kLightBody = 0x08000000;
  const struct {
    const char* name;
    bool mirrored;
    std::array<float, 3> seen;
  } cases[] = {{"as placed", false, {3, 2, 1}}, {"mirrored", true, {0, 0, 0}}};
  writeFrame(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    buildQuad(c.mirrored);
    bindQuadLight(kMeshKind, 0, kLightBody);
    clearOutputs();
    renderFrame(4, {{32, kHeight}});
    const auto centre = floats(readHalves(output)[24 * kWidth + 34]);
    EXPECT_EQ((std::array<float, 3>{centre[0], centre[1], centre[2]}), c.seen);
  }
}

// A textured mesh light's body shows its texture at the hit's default UV,
// which follows the vertex's normal: here the right half of a texture red
// on its left half and blue on its right.
TEST_F(SceneKernelsTest, ATexturedMeshLightsBodyShowsItsTextureAtTheHitsUV) {
  constexpr uint32_t kTexturedMesh = 11 | (1u << 20), kLightBody = 0x08000000;
  writeFrame(1);
  sceneTexture(kEnvironmentSlot, 2, 1, [](UINT x, UINT) {
    return x == 0 ? std::array<float, 3>{1, 0, 0} : std::array<float, 3>{0, 0, 1};
  });
  buildQuad(false, std::array<float, 2>{0.75f, 0.5f});
  bindQuadLight(kTexturedMesh, 0, kLightBody, kEnvironmentSlot);
  clearOutputs();
  renderFrame(4, {{32, kHeight}});
  const auto centre = floats(readHalves(output)[24 * kWidth + 34]);
  EXPECT_EQ((std::array<float, 3>{centre[0], centre[1], centre[2]}), (std::array<float, 3>{0, 0, 1}));
}

TEST_F(SceneKernelsTest, SameBytesForAnyThreadCountAndSplit) {
  writeFrame();
  const struct {
    UINT threads;
    std::vector<uint32_t> splitEnds;
  } cases[] = {{1, {}}, {4, {}}, {kMaxThreads, {}}, {3, {1000, 2000, kPixels}}, {kMaxThreads, {kPixels / 2, kPixels}}};
  std::vector<std::vector<Halves>> first;
  for (const auto& c : cases) {
    clearOutputs();
    // Two samples, so the running mean is part of what must agree.
    renderFrame(c.threads, {{32, kHeight}}, c.splitEnds);
    renderFrame(c.threads, {{0, 1}, {32, kHeight}}, c.splitEnds);
    const std::vector<std::vector<Halves>> outputs{readHalves(output), readHalves(normalDepth), readHalves(albedo)};
    if (first.empty()) {
      first = outputs;
      continue;
    }
    for (size_t o = 0; o < outputs.size(); ++o) EXPECT_TRUE(outputs[o] == first[o]) << c.threads << " output " << o;
  }
  // Every pixel was written: the sky is never black.
  for (const Halves& h : first[0]) ASSERT_GT(floats(h)[0], 0.0f);
}

// Two devices with weights 16 and 8 over 48 rows: the second renders rows
// 16-23 and 40-47 of the image and nothing else.
TEST_F(SceneKernelsTest, DeviceRendersOnlyItsInterleavedBands) {
  writeFrame();
  clearOutputs();
  const std::vector<int32_t> rows = kldx::distributeRows({16, 8}, kHeight);
  ASSERT_EQ(rows, (std::vector<int32_t>{32, 16}));
  renderFrame(2, {{20, 24}, {24, 16}, {28, 8}, {32, static_cast<uint32_t>(rows[1])}});
  const std::vector<Halves> rgb = readHalves(output);
  for (UINT y = 0; y < kHeight; ++y) {
    const bool mine = (y >= 16 && y < 24) || y >= 40;
    for (UINT x = 0; x < kWidth; ++x) {
      // Written pixels are never black (the sky lights everything); alpha
      // is the coverage, 0 under the sky.
      ASSERT_EQ(floats(rgb[y * kWidth + x])[0] > 0.0f, mine) << x << "," << y;
    }
  }
}

TEST_F(SceneKernelsTest, CounterResetOverlayUpdateAndDebugViews) {
  writeFrame();
  writeWork(counters, std::vector<uint32_t>(5, 7));
  dispatch(kClearCountersIndex, 1, 1);
  run();
  EXPECT_EQ(readWork(counters, 20), std::vector<uint8_t>(20, 0));

  // The overlay update clears every texel, whatever its thread count.
  renderFrame(2, {{32, kHeight}});
  dispatch(15, kWidth, kHeight);  // RGB copied into the overlay
  run();
  const auto overlayTexel = [&](UINT x, UINT y) {
    kldx::GPUResourceRef readback;
    device().readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, 1024 * kHeight, nullptr,
                                              D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "Overlay",
                                              nullptr);
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = readback.getResource().get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint.Footprint = {DXGI_FORMAT_R32G32B32A32_FLOAT, kWidth, kHeight, 1, 1024};
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = overlay;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    kldx::CommandWrapper& w = *device().directWrapper;
    w.transition(overlay, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    w.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    w.transition(overlay, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    run();
    std::vector<float> texels(1024 / 4 * kHeight);
    kldx::readBuffer(texels.data(), readback.getResource(), texels.size() * 4);
    const float* t = &texels[y * 256 + x * 4];
    return std::array<float, 4>{t[0], t[1], t[2], t[3]};
  };
  EXPECT_EQ(overlayTexel(0, 0), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(overlayTexel(34, 24), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));

  dispatch(kClearCountersIndex, 1, 1);
  dispatch(kOverlayIndex, 3, 1);
  run();
  EXPECT_EQ(overlayTexel(0, 0), (std::array<float, 4>{}));
  EXPECT_EQ(overlayTexel(kWidth - 1, kHeight - 1), (std::array<float, 4>{}));

  // Views 14 and 16 clear the RGB output over their launch.
  for (int32_t view : {14, 16}) {
    renderFrame(2, {{32, kHeight}});
    dispatch(view, kWidth, kHeight);
    run();
    const std::vector<Halves> rgb = readHalves(output);
    EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](const Halves& h) { return h == Halves{}; })) << view;
  }
}

}  // namespace
