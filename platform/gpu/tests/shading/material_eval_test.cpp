// Material evaluation in a dispatch over material tables and a texture the
// test writes: constants, a texture slot's chain, and the composites' walks
// by key, face side, ray type and layer weights.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/graph/material_eval.h"
#include "gpu/graph/shading_graph_eval.h"
#include "gpu_fixture.h"
#include "root_description.h"

namespace {

using gpu::shaders::MaterialHit;
using gpu::shaders::MaterialPreview;
using gpu::shaders::MaterialTableSizes;
using gpu_test::bufferDesc;
namespace Layout = gpu::shaders::MaterialLayout;

using gpu_test::kSrv;
using gpu_test::kUav;
using gpu_test::kCbv;
constexpr UINT kHitsRegister = 30;
constexpr int32_t kNone = 0x7fffffff;

constexpr char kEvaluate[] = "test.evaluate-materials";
constexpr char kEvaluateWithMemo[] = "test.evaluate-materials-with-memo";
constexpr char kEvaluateKeysWithMemo[] = "test.evaluate-material-keys-with-memo";

// The hit's keys alone, and its coordinates added to keys.
MaterialHit keysOf(const MaterialHit& hit) {
  MaterialHit keys;
  keys.materialCode = hit.materialCode;
  keys.frontFace = hit.frontFace;
  keys.rayType = hit.rayType;
  keys.subMaterialKey = hit.subMaterialKey;
  keys.time = hit.time;
  return keys;
}
void addCoordinatesOf(const MaterialHit& hit, MaterialHit& keys) {
  keys.defaultChannel = hit.defaultChannel;
  keys.uvSets = hit.uvSets;
  std::memcpy(keys.uv, hit.uv, sizeof keys.uv);
  keys.footprint = hit.footprint;
  std::memcpy(keys.uvDensity, hit.uvDensity, sizeof keys.uvDensity);
}

// u0[i] = the preview of hit t30[i]; b0 holds the table sizes. With a
// memo, group i evaluates hits 0 to i in turn under one memo and keeps the
// last: hit i sees what the earlier hits left in it; the keys kernel hands
// each hit's keys alone, completed with its coordinates when asked.
const bool materialKernelRegistered = [] {
  const auto evaluateHits = [](const char* name) {
    return [name](const gpu::ComputeGroup& g) {
      const MaterialTableSizes sizes{g.bindings.constant<uint32_t>(0, 0), g.bindings.constant<uint32_t>(0, 4),
                                     g.bindings.constant<uint32_t>(0, 8)};
      const UINT i = g.groupId[0];
      const auto preview = [&](UINT j) {
        const auto hit = g.bindings.load<MaterialHit>(kSrv, kHitsRegister, j);
        if (name != kEvaluateKeysWithMemo) return gpu::shaders::evaluateMaterial(g.bindings, sizes, hit);
        return gpu::shaders::evaluateMaterialAt(g.bindings, sizes, keysOf(hit),
                                                [&](MaterialHit& keys) { addCoordinatesOf(hit, keys); });
      };
      if (name == kEvaluate) return g.bindings.store(0, i, preview(i));
      const gpu::shaders::PreviewMemo kept;
      for (UINT j = 0; j < i; ++j) preview(j);
      g.bindings.store(0, i, preview(i));
    };
  };
  for (const char* name : {kEvaluate, kEvaluateWithMemo, kEvaluateKeysWithMemo}) {
    gpu::registerComputeKernel({name,
                                {1, 1, 1},
                                {{kCbv, 0},
                                 {kSrv, gpu::shaders::kMaterialRecordsRegister},
                                 {kSrv, gpu::shaders::kMaterialExtraDataRegister},
                                 {kSrv, gpu::shaders::kBRDFRecordsRegister},
                                 {kSrv, gpu::shaders::kShadingNodesRegister},
                                 {kSrv, kHitsRegister},
                                 {kSrv, gpu::shaders::kSceneTexturesRegister, 0, gpu::kUnboundedRegisters},
                                 {kUav, 0},
                                 {kSrv, gpu::shaders::kNoiseTableRegister}},
                                evaluateHits(name)});
  }
  return true;
}();

// Whether every hit's preview under a memo is the one it has alone.
void expectSamePreviews(const std::vector<MaterialPreview>& kept, const std::vector<MaterialPreview>& alone,
                        const char* kernel) {
  ASSERT_EQ(kept.size(), alone.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_TRUE(kept[i] == alone[i]) << kernel << ", hit " << i;
  }
}

// Material and BRDF records as words, at the kernel's offsets.
class MaterialTables {
 public:
  // A BRDF with neutral texture slots and diffuse `r`, the id of it.
  int32_t brdf(float r) {
    const uint32_t slot = static_cast<uint32_t>(brdfs.size() / (Layout::kBRDFSize / 4));
    brdfs.resize(brdfs.size() + Layout::kBRDFSize / 4, 0);
    for (UINT k = 0; k < 22; ++k) {
      const UINT base = Layout::kTexSlots + Layout::kTexSlotSize * k;
      const bool white = k == 1 || k == 3 || k == 5 || k == 21;
      for (UINT c = 0; c < 3; ++c) setFloat(slot, base + Layout::kSlotColor + 4 * c, white ? 1.0f : 0.0f);
      setWord(slot, base + Layout::kSlotTexture, ~0u);
      setFloat(slot, base + Layout::kSlotMultiplier, 1.0f);
      setFloat(slot, base + Layout::kSlotContrast, 1.0f);
      setFloat(slot, base + Layout::kSlotGamma, 1.0f);
      setFloat(slot, base + Layout::kSlotScale, 1.0f);
      setFloat(slot, base + Layout::kSlotScale + 4, 1.0f);
      setWord(slot, base + Layout::kSlotUVChannel, ~0u);
    }
    // No graph, and no value or opacity read from one.
    setWord(~static_cast<int32_t>(slot), Layout::kGraphId, ~0u);
    setWord(~static_cast<int32_t>(slot), Layout::kOpacityNode, ~0u);
    for (UINT k = 0; k < 19; ++k) setWord(~static_cast<int32_t>(slot), Layout::kValueSlots + 16 * k + Layout::kValueNode, ~0u);
    setFloat(slot, Layout::kValueSlots, r);
    setFloat(slot, Layout::kValueSlots + 16 * 15, 1.5f);
    return ~static_cast<int32_t>(slot);
  }
  int32_t material(uint32_t kind, int32_t base, int32_t count, const std::vector<int32_t>& subIds,
                   int32_t extraOffset = -1) {
    const auto slot = static_cast<int32_t>(materials.size() / 15);
    materials.insert(materials.end(), {kind, static_cast<uint32_t>(base), static_cast<uint32_t>(extraOffset), ~0u,
                                       static_cast<uint32_t>(count)});
    size_t i = 0;
    for (const int32_t id : subIds) materials.push_back(static_cast<uint32_t>(id)), ++i;
    materials.resize(materials.size() + (10 - i), static_cast<uint32_t>(kNone));
    return slot;
  }
  void setWord(int32_t id, UINT offset, uint32_t value) {
    const auto slot = static_cast<uint32_t>(id < 0 ? ~id : id);
    brdfs[slot * (Layout::kBRDFSize / 4) + offset / 4] = value;
  }
  void setFloat(int32_t id, UINT offset, float value) { setWord(id, offset, std::bit_cast<uint32_t>(value)); }
  void setTexSlot(int32_t id, UINT k, UINT field, float value) {
    setFloat(id, Layout::kTexSlots + Layout::kTexSlotSize * k + field, value);
  }
  void setTexSlotWord(int32_t id, UINT k, UINT field, uint32_t value) {
    setWord(id, Layout::kTexSlots + Layout::kTexSlotSize * k + field, value);
  }

  std::vector<uint32_t> materials;
  std::vector<uint32_t> brdfs;
  std::vector<int32_t> extra;
  // The shading graphs' node data stream.
  std::vector<uint32_t> nodes{~0u};
  // The gradient-noise table bound at t40.
  std::vector<uint32_t> noise{0};
};

constexpr UINT kTexWidth = 4;
constexpr UINT kTexHeight = 2;
// RGBA of texel (x, y) of the fixture texture.
std::array<BYTE, 4> texel(UINT x, UINT y) {
  return {static_cast<BYTE>(30 + 50 * x), static_cast<BYTE>(200 - 60 * y), static_cast<BYTE>(10 + 20 * x + 90 * y),
          static_cast<BYTE>(255 - 40 * x)};
}

class MaterialEvalTest : public gpu_test::GpuTest {
 protected:
  void releaseAll() override {
    pipeline.reset();
    signature.reset();
    heap.reset();
    texture.reset();
  }

  template <class T>
  ComPtr<ID3D12Resource> upload(const std::vector<T>& values) {
    std::vector<BYTE> bytes(std::max<size_t>(values.size() * sizeof(T), 4));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), values.size() * sizeof(T));
    return uploadBuffer(bytes);
  }

  std::vector<MaterialPreview> evaluate(const MaterialTables& tables, const std::vector<MaterialHit>& hits,
                                        const char* kernel = kEvaluate) {
    gpu_test::Description d;
    d.constants(0, 0, 3)
        .view(D3D12_ROOT_PARAMETER_TYPE_SRV, gpu::shaders::kMaterialRecordsRegister)
        .view(D3D12_ROOT_PARAMETER_TYPE_SRV, gpu::shaders::kMaterialExtraDataRegister)
        .view(D3D12_ROOT_PARAMETER_TYPE_SRV, gpu::shaders::kBRDFRecordsRegister)
        .table({gpu_test::range(kSrv, 1, gpu::shaders::kShadingNodesRegister)})
        .view(D3D12_ROOT_PARAMETER_TYPE_SRV, kHitsRegister)
        .table({gpu_test::range(kSrv, gpu::kUnboundedRegisters, gpu::shaders::kSceneTexturesRegister)})
        .view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)
        .table({gpu_test::range(kSrv, 1, gpu::shaders::kNoiseTableRegister)});
    signature = gpu_test::makeRootSignature(device.get(), d);
    EXPECT_TRUE(signature);
    const std::string token = gpu::kernelToken(kernel);
    const D3D12_COMPUTE_PIPELINE_STATE_DESC desc{signature.get(), {token.c_str(), token.size() + 1}, 0, {}, {}};
    EXPECT_EQ(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(pipeline.put())), S_OK);

    texture = makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::textureDesc(kTexWidth, kTexHeight, DXGI_FORMAT_R8G8B8A8_UNORM),
                           D3D12_RESOURCE_STATE_COPY_DEST, L"Texture");
    std::vector<BYTE> rows(256 * kTexHeight);
    for (UINT y = 0; y < kTexHeight; ++y) {
      for (UINT x = 0; x < kTexWidth; ++x) std::memcpy(&rows[256 * y + 4 * x], texel(x, y).data(), 4);
    }
    uploadTexture(texture.get(), rows, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 3,
                                              D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    EXPECT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
    device->CreateShaderResourceView(texture.get(), nullptr, heap->GetCPUDescriptorHandleForHeapStart());
    // The node stream as the scene binds it: one word per element.
    auto nodes = upload(tables.nodes);
    D3D12_SHADER_RESOURCE_VIEW_DESC nodeView{};
    nodeView.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    nodeView.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    nodeView.Buffer = {0, static_cast<UINT>(tables.nodes.size()), 4, D3D12_BUFFER_SRV_FLAG_NONE};
    const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    D3D12_CPU_DESCRIPTOR_HANDLE nodeSlot = heap->GetCPUDescriptorHandleForHeapStart();
    nodeSlot.ptr += increment;
    device->CreateShaderResourceView(nodes.get(), &nodeView, nodeSlot);
    // The noise table as the scene binds it: a typed view of its words.
    auto noise = upload(tables.noise);
    D3D12_SHADER_RESOURCE_VIEW_DESC noiseView{};
    noiseView.Format = DXGI_FORMAT_R32_FLOAT;
    noiseView.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    noiseView.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    noiseView.Buffer = {0, static_cast<UINT>(tables.noise.size()), 0, D3D12_BUFFER_SRV_FLAG_NONE};
    D3D12_CPU_DESCRIPTOR_HANDLE noiseSlot = nodeSlot;
    noiseSlot.ptr += increment;
    device->CreateShaderResourceView(noise.get(), &noiseView, noiseSlot);

    auto materials = upload(tables.materials);
    auto extra = upload(tables.extra);
    auto brdfs = upload(tables.brdfs);
    auto hitBuffer = upload(hits);
    const UINT64 outBytes = hits.size() * sizeof(MaterialPreview);
    auto out = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(outBytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                            D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Previews");
    const uint32_t sizes[3] = {static_cast<uint32_t>(tables.materials.size() / 15),
                               static_cast<uint32_t>(tables.brdfs.size() / (Layout::kBRDFSize / 4)),
                               static_cast<uint32_t>(tables.extra.size())};
    auto rec = makeRecorder();
    ID3D12DescriptorHeap* heaps[] = {heap.get()};
    rec.list->SetDescriptorHeaps(1, heaps);
    rec.list->SetComputeRootSignature(signature.get());
    rec.list->SetPipelineState(pipeline.get());
    rec.list->SetComputeRoot32BitConstants(0, 3, sizes, 0);
    rec.list->SetComputeRootShaderResourceView(1, materials->GetGPUVirtualAddress());
    rec.list->SetComputeRootShaderResourceView(2, extra->GetGPUVirtualAddress());
    rec.list->SetComputeRootShaderResourceView(3, brdfs->GetGPUVirtualAddress());
    D3D12_GPU_DESCRIPTOR_HANDLE nodeTable = heap->GetGPUDescriptorHandleForHeapStart();
    nodeTable.ptr += increment;
    rec.list->SetComputeRootDescriptorTable(4, nodeTable);
    rec.list->SetComputeRootShaderResourceView(5, hitBuffer->GetGPUVirtualAddress());
    rec.list->SetComputeRootDescriptorTable(6, heap->GetGPUDescriptorHandleForHeapStart());
    rec.list->SetComputeRootUnorderedAccessView(7, out->GetGPUVirtualAddress());
    D3D12_GPU_DESCRIPTOR_HANDLE noiseTable = nodeTable;
    noiseTable.ptr += increment;
    rec.list->SetComputeRootDescriptorTable(8, noiseTable);
    rec.list->Dispatch(static_cast<UINT>(hits.size()), 1, 1);
    const auto toCopy = gpu_test::transition(out.get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                             D3D12_RESOURCE_STATE_COPY_SOURCE);
    rec.list->ResourceBarrier(1, &toCopy);
    auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(outBytes), D3D12_RESOURCE_STATE_COPY_DEST);
    rec.list->CopyBufferRegion(back.get(), 0, out.get(), 0, outBytes);
    submit(rec.list.get());
    std::vector<MaterialPreview> previews(hits.size());
    std::memcpy(previews.data(), readBack(back.get(), outBytes).data(), outBytes);
    return previews;
  }

  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipeline;
  ComPtr<ID3D12DescriptorHeap> heap;
  ComPtr<ID3D12Resource> texture;
};

MaterialHit hitOf(uint32_t code, int32_t key = 0, uint32_t rayType = 0, uint32_t front = 1) {
  MaterialHit hit;
  hit.materialCode = code;
  hit.subMaterialKey = key;
  hit.rayType = rayType;
  hit.frontFace = front;
  return hit;
}
uint32_t brdfCode(int32_t id) { return 0x02000000u | static_cast<uint32_t>(~id); }
uint32_t materialCode(int32_t slot) { return 0x04000000u | static_cast<uint32_t>(slot); }

// The type index of a node kernel in the stream's table, which the process
// publishes once: every test here publishes the same kernels. ~0u when the
// kernel is not in the table.
uint32_t nodeType(const char* callable) {
  gpu::shaders::publishNodeKernels({"call_kelo_TexFloatToColor", "call_kelo_TexSampler", "call_kelo_TexSpeckle"});
  const std::vector<gpu::shaders::NodeKernel>* kernels = gpu::shaders::publishedNodeKernels();
  const gpu::shaders::NodeKernel wanted = gpu::shaders::findNodeKernel(callable);
  for (size_t i = 0; kernels && wanted && i < kernels->size(); ++i) {
    if ((*kernels)[i] == wanted) return static_cast<uint32_t>(i);
  }
  return ~0u;
}

TEST_F(MaterialEvalTest, CompositesShadeWithTheBRDFTheHitPicks) {
  ASSERT_TRUE(materialKernelRegistered);
  MaterialTables t;
  // BRDF i has diffuse i / 10.
  std::vector<int32_t> b;
  for (int i = 0; i < 8; ++i) b.push_back(t.brdf(0.1f * static_cast<float>(i)));
  t.extra = {-2, 100, 200, b[5], b[6], 3, 20, b[7], kNone, b[3]};
  const int32_t multi = t.material(1, b[0], 200, {b[0], b[0], b[1], b[2], kNone}, 0);
  const int32_t denseMulti = t.material(1, b[0], 22, {}, 5);
  const int32_t twoSided = t.material(2, kNone, -1, {b[1], b[2]});
  const int32_t stats = t.material(3, twoSided, -1, {0b101});
  const int32_t override = t.material(5, kNone, -1, {b[1], b[2], kNone, b[4], b[5]});
  // Layer weights: slot 0 a quarter, slot 1 white at half opacity.
  const int32_t weights = t.brdf(0.0f);
  t.setTexSlot(weights, 0, Layout::kSlotColor, 0.25f);
  t.setTexSlot(weights, 0, Layout::kSlotColor + 4, 0.25f);
  t.setTexSlot(weights, 0, Layout::kSlotColor + 8, 0.25f);
  for (UINT c = 0; c < 3; ++c) t.setTexSlot(weights, 1, Layout::kSlotColor + 4 * c, 1.0f);
  t.setTexSlot(weights, 1, Layout::kSlotMultiplier, 0.5f);
  // Summed by their weights (the additive bit), and the first over the
  // second, which takes half of the three quarters the first leaves.
  const int32_t layered = t.material(6 | 0x10, ~weights, 2, {b[4], twoSided});
  const int32_t stacked = t.material(6, ~weights, 2, {b[4], twoSided});
  const int32_t noLayers = t.material(6, ~weights, 0, {b[4]});
  const int32_t wrapped = t.material(8, override, -1, {});
  const int32_t loop = t.material(7, 0, -1, {});
  t.materials[static_cast<size_t>(loop) * 15 + 1] = static_cast<uint32_t>(loop);
  const int32_t stale = t.material(4, 900, -1, {});

  const struct {
    MaterialHit hit;
    float diffuse;
    float opacity;
  } cases[] = {
      {hitOf(brdfCode(b[3])), 0.3f, 1.0f},
      {hitOf(materialCode(multi), 2), 0.1f, 1.0f},
      {hitOf(materialCode(multi), 3), 0.2f, 1.0f},
      {hitOf(materialCode(multi), 4), 0.0f, 0.0f},  // key 4 names no material
      {hitOf(materialCode(multi), 100), 0.5f, 1.0f},
      {hitOf(materialCode(multi), 200), 0.6f, 1.0f},
      {hitOf(materialCode(multi), 150), 0.0f, 1.0f},  // not listed: the base
      {hitOf(materialCode(denseMulti), 20), 0.7f, 1.0f},
      {hitOf(materialCode(denseMulti), 22), 0.3f, 1.0f},
      {hitOf(materialCode(denseMulti), 21), 0.0f, 0.0f},
      {hitOf(materialCode(denseMulti), 23), 0.0f, 1.0f},
      {hitOf(materialCode(twoSided), 0, 0, 1), 0.1f, 1.0f},
      {hitOf(materialCode(twoSided), 0, 0, 0), 0.2f, 1.0f},
      {hitOf(materialCode(stats), 0, 0, 0), 0.2f, 1.0f},
      {hitOf(materialCode(stats), 0, 1, 0), 0.0f, 0.0f},
      // The stats' mask has the camera and refraction bits: a refraction ray
      // sees the back, a reflection ray nothing.
      {hitOf(materialCode(stats), 0, 3, 1), 0.1f, 1.0f},
      {hitOf(materialCode(stats), 0, 2, 1), 0.0f, 0.0f},
      {hitOf(materialCode(override), 0, 1), 0.2f, 1.0f},
      {hitOf(materialCode(override), 0, 2), 0.1f, 1.0f},  // none: the base
      {hitOf(materialCode(override), 0, 4), 0.0f, 1.0f},  // a shadow ray's preview: the opacity alone
      {hitOf(materialCode(wrapped), 0, 3), 0.4f, 1.0f},
      {hitOf(materialCode(layered), 0, 0, 0), 0.25f * 0.4f + 0.5f * 0.2f, 0.25f + 0.5f},
      {hitOf(materialCode(stacked), 0, 0, 0), 0.25f * 0.4f + 0.75f * 0.5f * 0.2f, 0.25f + 0.75f * 0.5f},
      {hitOf(materialCode(noLayers)), 0.0f, 0.0f},
      {hitOf(materialCode(loop)), 0.0f, 0.0f},
      {hitOf(materialCode(stale)), 0.0f, 0.0f},
      {hitOf(materialCode(500)), 0.0f, 0.0f},
      {hitOf(brdfCode(~300)), 0.0f, 0.0f},
      {hitOf(0x05000000u), 0.0f, 0.0f},
  };
  std::vector<MaterialHit> hits;
  for (const auto& c : cases) hits.push_back(c.hit);
  const std::vector<MaterialPreview> previews = evaluate(t, hits);
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_NEAR(previews[i].diffuse[0], cases[i].diffuse, 1e-6f) << "case " << i;
    EXPECT_NEAR(previews[i].opacity, cases[i].opacity, 1e-6f) << "case " << i;
  }
  EXPECT_NEAR(previews[0].ior, 1.5f, 1e-6f);
  // Under a memo the walks give the same, hit after hit of one code with
  // other keys.
  expectSamePreviews(evaluate(t, hits, kEvaluateWithMemo), previews, kEvaluateWithMemo);
  expectSamePreviews(evaluate(t, hits, kEvaluateKeysWithMemo), previews, kEvaluateKeysWithMemo);
}

// A layered material names the hit by the material ID of its first layer
// that shows there, not of one of no weight; an outer material ID wins.
TEST_F(MaterialEvalTest, ALayeredMaterialTakesTheMaterialIdOfItsFirstLayerThatShows) {
  ASSERT_TRUE(materialKernelRegistered);
  MaterialTables t;
  const int32_t b = t.brdf(0.5f);
  const int32_t seven = t.material(7, b, 7, {}), nine = t.material(7, b, 9, {});
  // Layer weights: slot 0 black (the first layer hidden), slot 1 white.
  const int32_t hiding = t.brdf(0.0f);
  const int32_t showing = t.brdf(0.0f);
  for (UINT c = 0; c < 3; ++c) t.setTexSlot(showing, 0, Layout::kSlotColor + 4 * c, 0.5f);
  const int32_t hidden = t.material(6, ~hiding, 2, {seven, nine});
  const int32_t shown = t.material(6, ~showing, 2, {seven, nine});
  const int32_t outer = t.material(7, shown, 3, {});
  const int32_t plain = t.material(6, ~showing, 2, {b, b});
  const std::vector<MaterialPreview> previews = evaluate(
      t, {hitOf(materialCode(hidden)), hitOf(materialCode(shown)), hitOf(materialCode(outer)), hitOf(materialCode(plain))});
  EXPECT_EQ(previews[0].materialId, 9);
  EXPECT_EQ(previews[1].materialId, 7);
  EXPECT_EQ(previews[2].materialId, 3);
  EXPECT_EQ(previews[3].materialId, 0);
}

float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// A slot's record channel names a map channel: one the hit carries reads
// its own coordinates; the geometry's default set (map channel 1 of a mesh,
// held at index 0), one the mesh lacks and none at all read the default
// coordinates, never an empty (0, 0).
TEST_F(MaterialEvalTest, ATextureSlotReadsTheMapChannelItsGeneratorNames) {
  ASSERT_TRUE(materialKernelRegistered);
  struct Case {
    int32_t mapChannel;  // -1: the slot names no record channel
    UINT texelX;
  };
  // The default set at texel 1's centre, map channel 2 at texel 3's.
  const std::array<Case, 4> cases{{{1, 1}, {2, 3}, {5, 1}, {-1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapChannel);
    MaterialTables t;
    const int32_t b = t.brdf(0.0f);
    t.setWord(b, Layout::kUVChannelValues, static_cast<uint32_t>(c.mapChannel));
    t.setTexSlotWord(b, 0, Layout::kSlotTexture, 0);
    t.setTexSlotWord(b, 0, Layout::kSlotUVChannel, c.mapChannel < 0 ? ~0u : 0u);
    t.setTexSlot(b, 0, Layout::kSlotAmount, 1.0f);
    MaterialHit hit = hitOf(brdfCode(b));
    hit.uv[0][0] = 1.5f / 4.0f;
    hit.uv[0][1] = 0.25f;
    hit.uv[2][0] = 3.5f / 4.0f;
    hit.uv[2][1] = 0.25f;
    hit.uvSets = 1u | 1u << 2;
    const MaterialPreview p = evaluate(t, {hit})[0];
    EXPECT_NEAR(p.diffuse[0], static_cast<float>(texel(c.texelX, 0)[0]) / 255.0f, 1e-5f);
  }
}

TEST_F(MaterialEvalTest, ATextureSlotSamplesItsChannelThroughItsChain) {
  ASSERT_TRUE(materialKernelRegistered);
  MaterialTables t;
  const int32_t b = t.brdf(0.0f);
  // Diffuse: record channel 0 holds UV channel 3; UV (0.5, 0.75) x (2, 1) +
  // (0.375, 0) lands on the centre of texel (1, 1) after wrapping.
  t.setWord(b, Layout::kUVChannelValues, 3);
  t.setTexSlotWord(b, 0, Layout::kSlotFlags, 2 | 0x8 | 0x10);  // sRGB, invert, brightness and contrast
  t.setTexSlotWord(b, 0, Layout::kSlotTexture, 0);
  t.setTexSlotWord(b, 0, Layout::kSlotUVChannel, 0);
  t.setTexSlot(b, 0, Layout::kSlotScale, 2.0f);
  t.setTexSlot(b, 0, Layout::kSlotOffset, 0.375f);
  t.setTexSlot(b, 0, Layout::kSlotAmount, 0.75f);
  t.setTexSlot(b, 0, Layout::kSlotMultiplier, 2.0f);
  t.setTexSlot(b, 0, Layout::kSlotBrightness, 0.1f);
  t.setTexSlot(b, 0, Layout::kSlotContrast, 0.5f);
  for (UINT c = 0; c < 3; ++c) t.setTexSlot(b, 0, Layout::kSlotColor + 4 * c, 0.2f);
  // Emission: the default channel's texel (2, 0), power 2, its mean.
  t.setTexSlotWord(b, 2, Layout::kSlotFlags, 1 | 0x20);
  t.setTexSlotWord(b, 2, Layout::kSlotTexture, 0);
  t.setTexSlot(b, 2, Layout::kSlotGamma, 2.0f);
  t.setTexSlot(b, 2, Layout::kSlotAmount, 1.0f);
  // Opacity: the alpha of texel (2, 0).
  t.setTexSlotWord(b, 21, Layout::kSlotFlags, 0x40);
  t.setTexSlotWord(b, 21, Layout::kSlotTexture, 0);
  t.setTexSlot(b, 21, Layout::kSlotAmount, 1.0f);

  MaterialHit hit = hitOf(brdfCode(b));
  hit.defaultChannel = 1;
  hit.uv[1][0] = 2.5f / 4.0f;
  hit.uv[1][1] = 0.25f;
  hit.uv[3][0] = 0.5f;
  hit.uv[3][1] = 0.75f;
  hit.uvSets = 1u << 1 | 1u << 3;
  const MaterialPreview p = evaluate(t, {hit})[0];

  const auto t11 = texel(1, 1);
  for (int i = 0; i < 3; ++i) {
    const float c = 1.0f - srgbToLinear(static_cast<float>(t11[static_cast<size_t>(i)]) / 255.0f);
    const float expected = 0.2f * 0.25f + ((c - 0.5f) * 0.5f + 0.5f + 0.1f) * 2.0f * 0.75f;
    EXPECT_NEAR(p.diffuse[i], expected, 1e-5f) << i;
  }
  const auto t20 = texel(2, 0);
  float mean = 0.0f;
  for (int i = 0; i < 3; ++i) mean += std::pow(static_cast<float>(t20[static_cast<size_t>(i)]) / 255.0f, 2.0f) / 3.0f;
  EXPECT_NEAR(p.emission[1], mean, 1e-5f);
  EXPECT_NEAR(p.opacity, static_cast<float>(t20[3]) / 255.0f, 1e-5f);
}

// A slot that crops an axis (a decal) takes its texture only inside 0..1
// on that axis; elsewhere the slot's own colour shows.
TEST_F(MaterialEvalTest, ACroppedSlotTakesNoTextureOffItsSquare) {
  ASSERT_TRUE(materialKernelRegistered);
  struct Case {
    uint32_t flags;
    float u, v;
    bool textured;
  };
  const Case cases[] = {
      {0, 1.625f, 1.25f, true},       {0x80, 1.625f, 0.25f, false}, {0x80, 0.625f, 1.25f, true},
      {0x100, 0.625f, 1.25f, false},  {0x180, -0.375f, 0.25f, false}, {0x180, 0.625f, 0.25f, true},
  };
  MaterialTables t;
  std::vector<MaterialHit> hits;
  for (const Case& c : cases) {
    const int32_t b = t.brdf(0.0f);
    t.setTexSlotWord(b, 0, Layout::kSlotFlags, c.flags);
    t.setTexSlotWord(b, 0, Layout::kSlotTexture, 0);
    t.setTexSlot(b, 0, Layout::kSlotScale, 1.0f);
    t.setTexSlot(b, 0, Layout::kSlotAmount, 1.0f);
    t.setTexSlot(b, 0, Layout::kSlotMultiplier, 1.0f);
    for (UINT k = 0; k < 3; ++k) t.setTexSlot(b, 0, Layout::kSlotColor + 4 * k, 0.2f);
    MaterialHit hit = hitOf(brdfCode(b));
    hit.uv[0][0] = c.u;
    hit.uv[0][1] = c.v;
    hits.push_back(hit);
  }
  const std::vector<MaterialPreview> previews = evaluate(t, hits);
  // (0.625, 0.25) wrapped is the centre of texel (2, 0) of the 4 x 2 texture.
  const float texelRed = static_cast<float>(texel(2, 0)[0]) / 255.0f;
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_NEAR(previews[i].diffuse[0], cases[i].textured ? texelRed : 0.2f, 1e-5f) << "case " << i;
  }
}

// Without a bump graph, or with one that cannot be evaluated, a record's
// bump texture (slot 19) gives the heights: read at the hit and moved along
// u and v. The texture's red rises by 50 / 255 a texel along u (a quarter
// of it) and stays along v.
TEST_F(MaterialEvalTest, ABumpTextureSlotBendsTheNormalWithoutItsGraph) {
  ASSERT_TRUE(materialKernelRegistered);
  // The bump words: the amount, then the bump graph's first word.
  constexpr UINT kBumpAmount = 1692, kBumpGraph = 1696;
  MaterialTables t;
  const int32_t bumped = t.brdf(0.5f);
  t.setFloat(~bumped, kBumpAmount, 2.0f);
  t.setWord(bumped, kBumpGraph, ~0u);
  t.setTexSlotWord(bumped, 19, Layout::kSlotFlags, 0x4);  // scalar: the red
  t.setTexSlotWord(bumped, 19, Layout::kSlotTexture, 0);
  t.setTexSlot(bumped, 19, Layout::kSlotAmount, 1.0f);
  // A graph past the stream cannot be evaluated: the slot serves.
  const int32_t stale = t.brdf(0.5f);
  t.setFloat(~stale, kBumpAmount, 2.0f);
  t.setWord(stale, kBumpGraph, 900);
  for (UINT w = 0; w < 3; ++w) t.setWord(stale, kBumpGraph + 4 + 4 * w, 0);
  t.setTexSlotWord(stale, 19, Layout::kSlotFlags, 0x4);
  t.setTexSlotWord(stale, 19, Layout::kSlotTexture, 0);
  t.setTexSlot(stale, 19, Layout::kSlotAmount, 1.0f);
  const int32_t flat = t.brdf(0.5f);
  t.setWord(flat, kBumpGraph, ~0u);
  std::vector<MaterialHit> hits;
  for (const int32_t b : {bumped, stale, flat}) {
    MaterialHit hit = hitOf(brdfCode(b));
    hit.uv[0][0] = 0.5f;
    hit.uv[0][1] = 0.25f;
    hits.push_back(hit);
  }
  const std::vector<MaterialPreview> previews = evaluate(t, hits);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(previews[k].bumped);
    EXPECT_NEAR(previews[k].heightGradient[0], 2.0f * 4 * 50 / 255.0f, 0.05f);
    EXPECT_NEAR(previews[k].heightGradient[1], 0.0f, 1e-3f);
  }
  EXPECT_FALSE(previews[2].bumped) << "no graph and no texture";
}

}  // namespace

namespace {

// A record with volumetric or thin-walled translucency (flags bits 20 and
// 21) takes its diffuse towards the translucency colour (slot 17) by the
// translucency amount (slot 18, held to [0, 1]); without either bit the
// diffuse is the record's own whatever the slots hold.
TEST_F(MaterialEvalTest, TranslucencyTakesTheDiffuseTowardsItsColourByItsAmount) {
  ASSERT_TRUE(materialKernelRegistered);
  constexpr float kGrey = 0.5f;
  constexpr std::array kTint{0.9f, 0.05f, 0.05f};
  struct Case {
    uint32_t flags;
    float amount;
    float reached;  // how far the diffuse goes from the grey to the tint
  };
  constexpr std::array kCases{Case{0, 1.0f, 0.0f},        Case{1u << 20, 1.0f, 1.0f}, Case{1u << 21, 1.0f, 1.0f},
                              Case{1u << 20, 0.5f, 0.5f}, Case{1u << 20, 0.0f, 0.0f}, Case{1u << 21, 3.0f, 1.0f}};
  MaterialTables t;
  std::vector<MaterialHit> hits;
  for (const Case& c : kCases) {
    const int32_t b = t.brdf(kGrey);
    for (UINT i = 0; i < 3; ++i) {
      t.setFloat(b, Layout::kValueSlots + 4 * i, kGrey);
      t.setFloat(b, Layout::kValueSlots + 16 * 17 + 4 * i, kTint[i]);
      t.setFloat(b, Layout::kValueSlots + 16 * 18 + 4 * i, c.amount);
    }
    t.setWord(b, Layout::kBRDFFlags, c.flags);
    hits.push_back(hitOf(brdfCode(b)));
  }
  const std::vector<MaterialPreview> previews = evaluate(t, hits);
  for (size_t k = 0; k < kCases.size(); ++k) {
    SCOPED_TRACE(k);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(previews[k].diffuse[i], kGrey + (kTint[i] - kGrey) * kCases[k].reached, 1e-5f) << "channel " << i;
    }
  }
}

// A value slot that names a result of its BRDF's main graph reads it from
// the graph, evaluated at the hit; without a node the value slot holds.
TEST_F(MaterialEvalTest, AValueSlotNamingAGraphResultReadsTheGraph) {
  ASSERT_TRUE(materialKernelRegistered);
  const uint32_t type = nodeType("call_kelo_TexFloatToColor");
  ASSERT_NE(type, ~0u);
  MaterialTables t;
  // An unrelated graph first, so the BRDF's graph starts past word 0; its
  // node writes (1 - 0.25) in all three channels to result slot 4.
  t.nodes = {~0u, type, 6, 4, 0, std::bit_cast<uint32_t>(0.25f), 1, ~0u};
  const int32_t graphed = t.brdf(0.5f);
  t.setWord(graphed, Layout::kGraphId, 1);
  t.setWord(graphed, Layout::kValueSlots + Layout::kValueNode, 4);
  // The same graph, but the slot names no node.
  const int32_t plain = t.brdf(0.5f);
  t.setWord(plain, Layout::kGraphId, 1);
  // A graph start past the stream reads the value.
  const int32_t stale = t.brdf(0.5f);
  t.setWord(stale, Layout::kGraphId, 900);
  t.setWord(stale, Layout::kValueSlots + Layout::kValueNode, 4);
  // A shadow ray reads no graph: only the opacity, the same.
  const std::vector<MaterialPreview> previews =
      evaluate(t, {hitOf(brdfCode(graphed)), hitOf(brdfCode(plain)), hitOf(brdfCode(stale)),
                   hitOf(brdfCode(graphed), 0, gpu::shaders::kRayShadow)});
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(previews[0].diffuse[c], 0.75f);
  EXPECT_FLOAT_EQ(previews[1].diffuse[0], 0.5f);
  EXPECT_FLOAT_EQ(previews[2].diffuse[0], 0.5f);
  EXPECT_FLOAT_EQ(previews[3].opacity, previews[0].opacity);
}

// A record whose opacity node names a result of its main graph is as opaque
// as the graph says for camera and shadow rays alike; a graph that cannot
// be evaluated leaves texture slot 21's colour.
TEST_F(MaterialEvalTest, AnOpacityNodeReadsTheGraphForEveryRay) {
  ASSERT_TRUE(materialKernelRegistered);
  const uint32_t type = nodeType("call_kelo_TexFloatToColor");
  ASSERT_NE(type, ~0u);
  MaterialTables t;
  // The node writes 1 - 0.75 to result slot 4.
  t.nodes = {type, 6, 4, 0, std::bit_cast<uint32_t>(0.75f), 1, ~0u};
  const int32_t graphed = t.brdf(0.5f);
  t.setWord(graphed, Layout::kGraphId, 0);
  t.setWord(graphed, Layout::kOpacityNode, 4);
  const int32_t stale = t.brdf(0.5f);
  t.setWord(stale, Layout::kGraphId, 900);
  t.setWord(stale, Layout::kOpacityNode, 4);
  const std::vector<MaterialHit> hits{hitOf(brdfCode(graphed)), hitOf(brdfCode(graphed), 0, gpu::shaders::kRayShadow),
                                      hitOf(brdfCode(stale)), hitOf(brdfCode(stale), 0, gpu::shaders::kRayShadow)};
  for (const char* kernel : {kEvaluate, kEvaluateWithMemo}) {
    SCOPED_TRACE(kernel);
    const std::vector<MaterialPreview> previews = evaluate(t, hits, kernel);
    EXPECT_FLOAT_EQ(previews[0].opacity, 0.25f);
    EXPECT_FLOAT_EQ(previews[1].opacity, 0.25f);
    EXPECT_FLOAT_EQ(previews[2].opacity, 1.0f);
    EXPECT_FLOAT_EQ(previews[3].opacity, 1.0f);
    EXPECT_FLOAT_EQ(previews[0].diffuse[0], 0.5f) << "the graph gives the opacity alone";
  }
}

// A graph's evaluation reads the stream to the graph's own end, found by
// the lengths of its blocks: a block whose data holds the end mark's value
// does not cut the graph short, and what follows the graph is not read.
TEST_F(MaterialEvalTest, AGraphIsReadUpToItsOwnEnd) {
  ASSERT_TRUE(materialKernelRegistered);
  const uint32_t type = nodeType("call_kelo_TexFloatToColor");
  ASSERT_NE(type, ~0u);
  MaterialTables t;
  // Graph 0: a node with an all-ones word in its data, writing 1 - 0.25
  // to result slot 4; then the end mark, then a block claiming 50 words.
  t.nodes = {type, 7, 4, 0, std::bit_cast<uint32_t>(0.25f), 1, ~0u, ~0u, type, 50, 0};
  const int32_t graphed = t.brdf(0.5f);
  t.setWord(graphed, Layout::kGraphId, 0);
  t.setWord(graphed, Layout::kValueSlots + Layout::kValueNode, 4);
  const std::vector<MaterialPreview> previews = evaluate(t, {hitOf(brdfCode(graphed))});
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(previews[0].diffuse[c], 0.75f);
}

// A gradient-noise table: the identity permutation, then gradients
// (±1, ±1, 0) in turn.
std::vector<uint32_t> noiseTable() {
  std::vector<uint32_t> table(gpu::shaders::kNoiseTableWords);
  for (uint32_t i = 0; i < 256; ++i) {
    table[i] = i;
    table[256 + 3 * i] = std::bit_cast<uint32_t>(i & 1 ? -1.0f : 1.0f);
    table[256 + 3 * i + 1] = std::bit_cast<uint32_t>(i & 2 ? -1.0f : 1.0f);
  }
  return table;
}

// A graph's noises read the device's table at t40: a speckle of black and
// white over hits at scattered UVs shows both colours with the table
// bound, and black alone (noise 0) where the view there is shorter than a
// table.
TEST_F(MaterialEvalTest, AGraphsNoisesReadTheDevicesNoiseTable) {
  ASSERT_TRUE(materialKernelRegistered);
  const uint32_t type = nodeType("call_kelo_TexSpeckle");
  ASSERT_NE(type, ~0u);
  MaterialTables t;
  // The speckle of size 0.25 writes color1 (black) or color2 (white) to
  // result slot 4.
  t.nodes.assign(21, 0);
  t.nodes[0] = type;
  t.nodes[1] = 21;
  t.nodes[2] = 4;
  for (UINT c = 0; c < 3; ++c) t.nodes[16 + c] = std::bit_cast<uint32_t>(1.0f);
  t.nodes[20] = std::bit_cast<uint32_t>(0.25f);
  t.nodes.push_back(~0u);
  const int32_t graphed = t.brdf(0.5f);
  t.setWord(graphed, Layout::kGraphId, 0);
  t.setWord(graphed, Layout::kValueSlots + Layout::kValueNode, 4);
  std::vector<MaterialHit> hits;
  for (int i = 0; i < 32; ++i) {
    MaterialHit hit = hitOf(brdfCode(graphed));
    hit.uv[0][0] = 0.137f * static_cast<float>(i) + 0.05f;
    hit.uv[0][1] = 0.291f * static_cast<float>(i % 7) + 0.11f;
    hits.push_back(hit);
  }
  const auto whites = [&](const std::vector<MaterialPreview>& previews) {
    int n = 0;
    for (const MaterialPreview& p : previews) n += p.diffuse[0] == 1.0f;
    return n;
  };
  t.noise = noiseTable();
  const int withTable = whites(evaluate(t, hits));
  EXPECT_GT(withTable, 4);
  EXPECT_LT(withTable, 28);
  t.noise.resize(gpu::shaders::kNoiseTableWords - 1);
  EXPECT_EQ(whites(evaluate(t, hits)), 0);
}

// A graph of one 18-word block of the context node `type`, writing its
// output 25 (frame_time, one word) to result slot 4; the three floats a
// value slot naming node 4 reads start there.
std::vector<uint32_t> frameTimeGraph(uint32_t type) {
  std::vector<uint32_t> nodes(18, 0);
  nodes[0] = type;
  nodes[1] = 18;
  nodes[2] = 4;
  nodes[3] = 25;
  nodes[4] = 1;
  nodes.push_back(~0u);
  return nodes;
}

// A graph is evaluated at the hit's time: a context node's frame time read
// through the diffuse slot follows it.
TEST_F(MaterialEvalTest, AGraphReadsTheHitsTime) {
  ASSERT_TRUE(materialKernelRegistered);
  const uint32_t type = nodeType("call_kelo_TexSampler");
  ASSERT_NE(type, ~0u);
  MaterialTables t;
  t.nodes = frameTimeGraph(type);
  const int32_t graphed = t.brdf(0.5f);
  t.setWord(graphed, Layout::kGraphId, 0);
  t.setWord(graphed, Layout::kValueSlots + Layout::kValueNode, 4);
  std::vector<MaterialHit> hits{hitOf(brdfCode(graphed)), hitOf(brdfCode(graphed))};
  hits[1].time = 2.5f;
  const std::vector<MaterialPreview> previews = evaluate(t, hits);
  EXPECT_FLOAT_EQ(previews[0].diffuse[0], 0.0f);
  EXPECT_FLOAT_EQ(previews[1].diffuse[0], 2.5f);
}

// Under a memo, a BRDF (or a material, by its keys) whose preview reads
// nothing of the hit is evaluated once and given again; one read through a
// texture or a graph, or by a shadow ray, is evaluated hit by hit; records
// sharing a memo entry keep their own previews.
TEST_F(MaterialEvalTest, AMemoGivesEveryHitThePreviewItsOwnEvaluationGives) {
  ASSERT_TRUE(materialKernelRegistered);
  const uint32_t type = nodeType("call_kelo_TexSampler");
  ASSERT_NE(type, ~0u);
  MaterialTables t;
  // More constant records than the memo has entries, each its own diffuse.
  std::vector<int32_t> plain;
  for (int i = 0; i < 20; ++i) plain.push_back(t.brdf(0.01f * static_cast<float>(i + 1)));
  // Diffuse through the fixture texture at the hit's default UV.
  const int32_t textured = t.brdf(0.0f);
  t.setTexSlotWord(textured, 0, Layout::kSlotTexture, 0);
  t.setTexSlot(textured, 0, Layout::kSlotAmount, 1.0f);
  // The diffuse amount alone through the texture: no parameter names one.
  const int32_t texturedAmount = t.brdf(1.0f);
  t.setTexSlotWord(texturedAmount, 1, Layout::kSlotTexture, 0);
  t.setTexSlot(texturedAmount, 1, Layout::kSlotAmount, 1.0f);
  // Reflection glossiness from the graph's frame time at the hit.
  t.nodes = frameTimeGraph(type);
  const int32_t graphed = t.brdf(0.5f);
  t.setWord(graphed, Layout::kGraphId, 0);
  t.setWord(graphed, Layout::kValueSlots + 16 * 6 + Layout::kValueNode, 4);
  // Opacity through the texture's alpha, read by shadow rays too.
  const int32_t cutOut = t.brdf(0.5f);
  t.setTexSlotWord(cutOut, 21, Layout::kSlotFlags, 0x40);
  t.setTexSlotWord(cutOut, 21, Layout::kSlotTexture, 0);
  t.setTexSlot(cutOut, 21, Layout::kSlotAmount, 1.0f);

  const auto at = [](int32_t id, float u, float time = 0.0f, uint32_t rayType = 0) {
    MaterialHit hit = hitOf(brdfCode(id), 0, rayType);
    hit.uv[0][0] = u;
    hit.uv[0][1] = 0.25f;
    hit.time = time;
    return hit;
  };
  // A multi-material picking one of the constant records by key (0-9 by
  // its words, 10-19 by a dense key table): more keys than the memo has
  // entries, each its own preview.
  t.extra = {20, 0};
  t.extra.insert(t.extra.end(), plain.begin(), plain.end());
  const int32_t multi = t.material(1, kNone, -1, std::vector<int32_t>(plain.begin(), plain.begin() + 10), 0);
  // Each varying record's two hits follow one another, so that the first
  // is still in the memo when the second comes; the constant records come
  // twice, the second time in the other order.
  std::vector<MaterialHit> hits;
  for (const int32_t id : plain) hits.push_back(at(id, 0.125f));
  const size_t firstVarying = hits.size();
  for (const float u : {0.125f, 0.625f}) hits.push_back(at(textured, u));
  for (const float u : {0.125f, 0.625f}) hits.push_back(at(texturedAmount, u));
  for (const float u : {0.125f, 0.625f}) hits.push_back(at(cutOut, u));
  for (const float u : {0.125f, 0.625f}) hits.push_back(at(cutOut, u, 0.0f, gpu::shaders::kRayShadow));
  for (const float u : {0.125f, 0.625f}) hits.push_back(at(graphed, u, 4.0f * u));
  const size_t secondPlain = hits.size();
  for (auto id = plain.rbegin(); id != plain.rend(); ++id) hits.push_back(at(*id, 0.625f));
  const size_t firstKey = hits.size();
  for (int32_t key = 0; key < 20; ++key) hits.push_back(hitOf(materialCode(multi), key));

  const std::vector<MaterialPreview> alone = evaluate(t, hits);
  const std::vector<MaterialPreview> kept = evaluate(t, hits, kEvaluateWithMemo);
  expectSamePreviews(kept, alone, kEvaluateWithMemo);
  expectSamePreviews(evaluate(t, hits, kEvaluateKeysWithMemo), alone, kEvaluateKeysWithMemo);
  // The fixture tells the hits apart: each varying record's two previews
  // differ, the constant records keep their own diffuse.
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_FLOAT_EQ(kept[secondPlain + plain.size() - 1 - i].diffuse[0], 0.01f * static_cast<float>(i + 1))
        << "record " << i;
  }
  for (size_t key = 0; key < 20; ++key) {
    EXPECT_FLOAT_EQ(kept[firstKey + key].diffuse[0], 0.01f * static_cast<float>(key + 1)) << "key " << key;
  }
  const auto differ = [&](size_t at, auto field) { return field(kept[at]) != field(kept[at + 1]); };
  EXPECT_TRUE(differ(firstVarying, [](const MaterialPreview& p) { return p.diffuse[0]; }));
  EXPECT_TRUE(differ(firstVarying + 2, [](const MaterialPreview& p) { return p.diffuse[0]; }));
  EXPECT_TRUE(differ(firstVarying + 4, [](const MaterialPreview& p) { return p.opacity; }));
  EXPECT_TRUE(differ(firstVarying + 6, [](const MaterialPreview& p) { return p.opacity; }));
  EXPECT_TRUE(differ(firstVarying + 8, [](const MaterialPreview& p) { return p.reflectionGlossiness; }));
}

}  // namespace
