// Shadow rays (ray type 0) through a top level on the software GPU, run by
// the device's ray-tracing pipeline against the scene layout: opaque
// geometry stops them, an alpha-tested material lets them through where its
// opacity is 0.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "accel_tlas_fixture.h"
#include "gpu/graph/material_eval.h"
#include "gpu/shader_library.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/d3d12_texture.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "kldx/d3d/shader_binding_table.h"
#include "kldx/scene/records/scene_descriptor_heaps.h"
#include "node_types_fake.h"

namespace kldx_test {
namespace {

namespace Layout = gpu::shaders::MaterialLayout;

// Heap offsets of the scene table: instance records, material tables and
// the first scene texture; the geometry tables follow the texture.
constexpr UINT kInstancesSlot = 65, kMaterialsSlot = 69, kExtraDataSlot = 70, kBRDFsSlot = 71;
// Where the scene's heap puts its first texture view, which the shaders
// read: known once the scene's root signature is made.
UINT texturesSlot() { return static_cast<UINT>(kldx::sceneTextureViewOffset(0)); }
UINT geometrySlot() { return texturesSlot() + 1; }
constexpr int32_t kRayGenIndex = 2;  // "rayGenFindDist", replaced by the test's tracer
constexpr UINT kTextureWidth = 8;
constexpr uint32_t kUseAlpha = 0x40;
// A payload word neither the closest-hit nor the miss shader writes.
constexpr uint32_t kUntouched = 7;
// The requirement flag of a material with an opacity texture: rays must run
// its any-hit shaders.
constexpr uint32_t kCutOut = 0x10000;

// BRDF records in the material evaluation's layout with neutral texture
// slots; only the opacity chain (slot 21) is set.
class BRDFTable {
 public:
  // Opacity `value` everywhere; the BRDF's slot.
  uint32_t constantOpacity(float value) {
    const uint32_t slot = add();
    for (UINT c = 0; c < 3; ++c) set(slot, kOpacity + Layout::kSlotColor + 4 * c, value);
    return slot;
  }
  // Opacity = the alpha of scene texture `texture` at the hit's default UV.
  uint32_t alphaTested(uint32_t texture) {
    const uint32_t slot = add();
    words_[index(slot, kOpacity + Layout::kSlotFlags)] = kUseAlpha;
    words_[index(slot, kOpacity + Layout::kSlotTexture)] = texture;
    set(slot, kOpacity + Layout::kSlotAmount, 1.0f);
    return slot;
  }
  const std::vector<uint32_t>& words() const { return words_; }
  uint32_t count() const { return static_cast<uint32_t>(words_.size() / kWords); }

 private:
  static constexpr UINT kWords = Layout::kBRDFSize / 4;
  static constexpr UINT kOpacity = Layout::kTexSlots + Layout::kTexSlotSize * 21;

  uint32_t add() {
    const uint32_t slot = count();
    words_.resize(words_.size() + kWords, 0);
    for (UINT k = 0; k < 22; ++k) {
      const UINT base = Layout::kTexSlots + Layout::kTexSlotSize * k;
      words_[index(slot, base + Layout::kSlotTexture)] = ~0u;
      words_[index(slot, base + Layout::kSlotUVChannel)] = ~0u;
      for (UINT field : {Layout::kSlotMultiplier, Layout::kSlotContrast, Layout::kSlotGamma, Layout::kSlotScale,
                         Layout::kSlotScale + 4}) {
        set(slot, base + field, 1.0f);
      }
    }
    return slot;
  }
  static size_t index(uint32_t slot, UINT offset) { return size_t{slot} * kWords + offset / 4; }
  void set(uint32_t slot, UINT offset, float value) { words_[index(slot, offset)] = std::bit_cast<uint32_t>(value); }

  std::vector<uint32_t> words_;
};

// The square [-1, 1]^2 at z = 0 facing +z, with u = (x + 1) / 2 and
// v = (y + 1) / 2.
kldx::MeshGeometryDesc texturedSquare() {
  kldx::MeshGeometryDesc square =
      meshOf("Square", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 0, 2, 3});
  square.streams.push_back(uvStream(0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}));
  return square;
}

// The flags word of an added material on BRDF `slot`, and its material key.
uint32_t brdfFlags(uint32_t slot) { return kldx::packMaterialId(~static_cast<int32_t>(slot)); }
int32_t brdfKey(uint32_t slot) { return ~static_cast<int32_t>(slot); }

class ShadowRayTest : public TlasTest {
 protected:
  void releaseAll() override {
    table.devices.freeMem();
    pipelines.reset();
    properties.reset();
    global.reset();
    heap.reset();
    texture.resource.reset();
    kept.clear();
    TlasTest::releaseAll();
  }

  ID3D12Resource* upload(const void* data, size_t bytes) {
    ComPtr<ID3D12Resource> resource;
    kldx::createBufferResource(resource, device(), std::max<size_t>(256, (bytes + 255) / 256 * 256),
                               D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                               heapOf(D3D12_HEAP_TYPE_UPLOAD));
    EXPECT_TRUE(resource);
    kldx::fillBuffer(resource, data, bytes);
    kept.push_back(resource);
    return resource.get();
  }
  D3D12_CPU_DESCRIPTOR_HANDLE cpuSlot(UINT i) const {
    return {heap->GetCPUDescriptorHandleForHeapStart().ptr + uint64_t{i} * increment};
  }
  D3D12_GPU_DESCRIPTOR_HANDLE gpuSlot(UINT i) const {
    return {heap->GetGPUDescriptorHandleForHeapStart().ptr + uint64_t{i} * increment};
  }
  void structuredSrv(UINT at, ID3D12Resource* resource, uint32_t count, uint32_t stride) {
    D3D12_CPU_DESCRIPTOR_HANDLE h = cpuSlot(at);
    kldx::createStructuredBufferSRV(d3dDevice, &h, increment, resource, count, stride, 0);
  }

  // Texels of alpha 0 in the left half of an 8 x 1 texture, 255 in the right.
  void makeAlphaTexture() {
    texture.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    texture.kind = kldx::D3D12Texture::kTexture2D;
    texture.width = kTextureWidth;
    texture.height = 1;
    kldx::createTexture2DResource(texture.resource, device(), kTextureWidth, 1, texture.format,
                                  D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                                  heapOf(D3D12_HEAP_TYPE_DEFAULT), 1);
    std::vector<uint8_t> row(256, 0);
    for (UINT x = 0; x < kTextureWidth; ++x) row[4 * x + 3] = x < kTextureWidth / 2 ? 0 : 255;
    device().uploadTexture(texture, row.data(), row.size());
    device().directWrapper->waitIdle();
    D3D12_CPU_DESCRIPTOR_HANDLE h = cpuSlot(texturesSlot());
    kldx::createTexture2DSRV(d3dDevice, &h, increment, texture.resource);
  }

  // The scene table's descriptors the shadow hit group reads and the
  // geometries' tables.
  void prepare(const BRDFTable& brdfs) {
    // The scene's root signature sets where the heap's textures start.
    global = kldx::createSceneGlobalRootSignature(d3dDevice);
    increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, geometrySlot() + 64,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 1};
    ASSERT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
    const kldx::GpuBufferRef& instances = tlas->deviceBuffers(0).instanceData.buffer;
    ASSERT_TRUE(instances);
    structuredSrv(kInstancesSlot, instances->resource.get(), static_cast<uint32_t>(tlas->instanceDataCount()), 212);
    const std::vector<uint32_t> none(Layout::kMaterialSize / 4, 0);
    structuredSrv(kMaterialsSlot, upload(none.data(), none.size() * 4), 0, Layout::kMaterialSize);
    structuredSrv(kExtraDataSlot, upload(none.data(), 4), 0, 4);
    structuredSrv(kBRDFsSlot, upload(brdfs.words().data(), brdfs.words().size() * 4), brdfs.count(),
                  Layout::kBRDFSize);
    makeAlphaTexture();
    tlas->writeGeometryDescriptors(0, cpuSlot(geometrySlot()), gpuSlot(geometrySlot()));
  }

  struct Ray {
    std::array<float, 3> origin;
    std::array<float, 3> direction;
  };
  // Payload word 0 of one shadow ray per launch, traced as a path tracer's
  // light rays are (first hit ends the search, closest-hit shaders run).
  std::vector<uint32_t> traceShadowRays(const std::vector<Ray>& rays) {
    std::vector<uint32_t> blocked(rays.size(), kUntouched);
    const D3D12_GPU_VIRTUAL_ADDRESS top = tlas->deviceBuffers(0).kinds[0].structure->resource->GetGPUVirtualAddress();
    const gpu::shaders::ExportReplacement tracer(gpu::ShaderExport{
        "rayGenFindDist", gpu::ShaderStage::RayGeneration, 0, 0, {}, [&](const gpu::ShaderCall& call) {
          const Ray& r = rays[call.launchIndex[0]];
          std::array<uint32_t, 5> payload{kUntouched};
          call.traceRay(top, gpu::RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH, 0xFF, 0, kldx::kRayTypeCount, 0,
                        {r.origin, 0.0f, r.direction, 100.0f}, payload.data());
          blocked[call.launchIndex[0]] = payload[0];
        }});
    // The pipeline takes the tracer when it is made; the binding table
    // holds the top level's hit-group records.
    const kldx_test::FakeNodeTypes types(0);
    pipelines = std::make_unique<kldx::RayTracingPipelineTable>(1);
    pipelines->createDevicePipeline(0, d3dDevice, global, kldx::createSceneGeometryLocalRootSignature(d3dDevice),
                                    types);
    if (!pipelines->entries[0].stateObject) {
      ADD_FAILURE() << "no pipeline";
      return blocked;
    }
    properties = kldx::getStateObjectProperties(pipelines->entries[0].stateObject);
    table.resize(1);
    table.devices[0].device = &device();
    pipelines->entries[0].desc->getShaderIdentifiers(properties, table.devices[0].identifiers);
    EXPECT_TRUE(table.map({tlas.get()}, pipelines->callableCount));

    kldx::CommandWrapper& w = *device().directWrapper;
    ID3D12DescriptorHeap* heaps[] = {heap.get()};
    w.list()->SetDescriptorHeaps(1, heaps);
    w.list()->SetComputeRootSignature(global.get());
    w.list()->SetComputeRootDescriptorTable(0, heap->GetGPUDescriptorHandleForHeapStart());
    const auto list4 = kldx::getCommandList4(w);
    list4->SetPipelineState1(pipelines->entries[0].stateObject.get());
    const D3D12_DISPATCH_RAYS_DESC desc = table.dispatchDesc(0, kRayGenIndex, static_cast<UINT>(rays.size()), 1);
    list4->DispatchRays(&desc);
    run();
    for (const auto& message : gpu::testing::takeMessages(d3dDevice.get()))
      ADD_FAILURE() << "unexpected message: " << message.text;
    return blocked;
  }

  std::unique_ptr<kldx::RayTracingPipelineTable> pipelines;
  ComPtr<ID3D12RootSignature> global;
  ComPtr<ID3D12StateObjectProperties> properties;
  ComPtr<ID3D12DescriptorHeap> heap;
  UINT increment = 0;
  kldx::ShaderBindingTable table;
  kldx::D3D12Texture texture;
  std::vector<ComPtr<ID3D12Resource>> kept;
};

// An opaque square at the origin, an alpha-tested one at x = 3 (left half
// of its texture transparent) and, 2 below the upper part of the cut-out
// one, another opaque square.
TEST_F(ShadowRayTest, OpaqueGeometryStopsShadowRaysAndCutOutsLetThemThroughWhereTransparent) {
  BRDFTable brdfs;
  const uint32_t opaque = brdfs.constantOpacity(1.0f);
  const uint32_t cutOut = brdfs.alphaTested(0);
  materials.requirements[brdfKey(cutOut)] = CountingMaterials::block(kCutOut);
  kldx::BLASWrapper* square = builtBLAS(texturedSquare());
  const KUtils::Transform atOrigin = translation(0, 0, 0), cutOutPlace = translation(3, 0, 0),
                          behind = translation(3, 1.5f, -2);
  ASSERT_EQ(tlas->addInstance(square, &atOrigin, brdfFlags(opaque), nullptr, nullptr), 0);
  ASSERT_EQ(tlas->addInstance(square, &cutOutPlace, brdfFlags(cutOut), nullptr, nullptr), 1);
  ASSERT_EQ(tlas->addInstance(square, &behind, brdfFlags(opaque), nullptr, nullptr), 2);
  ASSERT_TRUE(rebuild());
  prepare(brdfs);

  // The cut-out square's u at x is (x - 2) / 2: x = 2.625 samples texel 2
  // (alpha 0), x = 3.625 texel 6 (alpha 1).
  const struct {
    Ray ray;
    uint32_t blocked;
  } cases[] = {
      {{{0, 0, 5}, {0, 0, -1}}, 1},          // the opaque square
      {{{2.625f, -0.5f, 5}, {0, 0, -1}}, 0},  // through the transparent half, nothing behind
      {{{3.625f, -0.5f, 5}, {0, 0, -1}}, 1},  // the opaque half
      {{{2.625f, 0.75f, 5}, {0, 0, -1}}, 1},  // through the transparent half onto the square behind
      {{{2.625f, -0.5f, -5}, {0, 0, 1}}, 0},  // the transparent half seen from its back
      {{{3.625f, -0.5f, -5}, {0, 0, 1}}, 1},  // the opaque half seen from its back
      {{{6, 0, 5}, {0, 0, -1}}, 0},           // beside everything
  };
  std::vector<Ray> rays;
  for (const auto& c : cases) rays.push_back(c.ray);
  const std::vector<uint32_t> blocked = traceShadowRays(rays);
  for (size_t i = 0; i < rays.size(); ++i) EXPECT_EQ(blocked[i], cases[i].blocked) << "ray " << i;
}

// Two non-opaque instances: a selected one without material, and one whose
// material has opacity 0 everywhere.
TEST_F(ShadowRayTest, NonOpaqueInstanceWithoutMaterialStillStopsShadowRays) {
  BRDFTable brdfs;
  const uint32_t invisible = brdfs.constantOpacity(0.0f);
  materials.requirements[brdfKey(invisible)] = CountingMaterials::block(kCutOut);
  kldx::BLASWrapper* square = builtBLAS(texturedSquare());
  const KUtils::Transform left = translation(0, 0, 0), right = translation(3, 0, 0);
  // Selected (bit 29) makes the instance without material non-opaque.
  ASSERT_EQ(tlas->addInstance(square, &left, kldx::packMaterialId(0x7fffffff) | 0x20000000u, nullptr, nullptr), 0);
  ASSERT_EQ(tlas->addInstance(square, &right, brdfFlags(invisible), nullptr, nullptr), 1);
  // Both are non-opaque (hit flag 8): their any-hit shaders run.
  ASSERT_EQ(tlas->getInstance(0)->hitFlags & 8u, 8u);
  ASSERT_EQ(tlas->getInstance(1)->hitFlags & 8u, 8u);
  ASSERT_TRUE(rebuild());
  prepare(brdfs);

  const std::vector<uint32_t> blocked = traceShadowRays({{{0, 0, 5}, {0, 0, -1}}, {{3, 0, 5}, {0, 0, -1}}});
  EXPECT_EQ(blocked, (std::vector<uint32_t>{1, 0}));
}

// The alpha-tested square's material is opaque at first: rays stop on its
// transparent half. Made a cut-out later, its instance turns non-opaque and
// the same ray passes.
TEST_F(ShadowRayTest, MaterialMadeCutOutAfterLoadLetsShadowRaysThrough) {
  BRDFTable brdfs;
  const uint32_t cutOut = brdfs.alphaTested(0);
  kldx::BLASWrapper* square = builtBLAS(texturedSquare());
  const KUtils::Transform place = translation(3, 0, 0);
  ASSERT_EQ(tlas->addInstance(square, &place, brdfFlags(cutOut), nullptr, nullptr), 0);
  ASSERT_TRUE(rebuild());
  prepare(brdfs);
  const Ray throughTransparentHalf{{2.625f, -0.5f, 5}, {0, 0, -1}};
  ASSERT_EQ(traceShadowRays({throughTransparentHalf}), std::vector<uint32_t>{1});

  materials.requirements[brdfKey(cutOut)] = CountingMaterials::block(kCutOut);
  tlas->onMaterialsChanged({brdfKey(cutOut)});
  EXPECT_EQ(tlas->getInstance(0)->hitFlags, kldx::kHitForceNonOpaque | kldx::kHitCullDisable);
  ASSERT_TRUE(update(false));
  prepare(brdfs);
  EXPECT_EQ(traceShadowRays({throughTransparentHalf}), std::vector<uint32_t>{0});
}

}  // namespace
}  // namespace kldx_test
