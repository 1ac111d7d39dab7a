// Light textures read from the scene textures in a compute kernel, as the
// light shaders read them: by slot, wrapping round or held inside the
// image's edges. Slot 0 holds two texels, red then blue; the register just
// below the scene textures holds a green texture that no slot names.
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "gpu/device_pass_kernels.h"
#include "gpu/kernels.h"
#include "gpu/lights/light_sampling.h"
#include "gpu/graph/material_eval.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "gpu_fixture.h"
#include "root_description.h"

namespace {

// The kernel's binding list and the root signature in SetUp both use this register, so the two
// stay in step through the constant.
constexpr UINT kReadRequestsRegister = 30;
// A slot of -1 added to the scene textures' base register would land here, so a read that let it
// through would return green instead of nothing.
constexpr UINT kBelowSceneTextures = gpu::shaders::kSceneTexturesRegister - 1;

// kTexel goes through texel(), the other two through edgeTexel(); they differ only in the flag
// that lets u wrap.
enum class Read : UINT { kTexel, kEdge, kEdgeWrappingU };

// Copied byte for byte into the upload buffer and loaded as the same type in the kernel, so it has
// to stay trivially copyable, with no pointers or owning members.
struct ReadRequest {
  INT slot = 0;
  float u = 0.5f;
  float v = 0.5f;
  Read read = Read::kTexel;
};

// A missing texture and a transparent black texel both give a zero value; present is what tells
// them apart.
struct ReadResult {
  gpu::float4 value{};
  UINT present = 0;
};

// u0[i] = what request t30[i] reads.
const bool lightTextureReadKernelRegistered = [] {
  // Runs during static initialisation, before any test body. The name given here is the one SetUp
  // turns into a token, so both strings must change together.
  gpu::registerComputeKernel(
      {"test.read-light-texture",
       {1, 1, 1},
       {{gpu_test::kSrv, gpu::shaders::kTextureInfoRegister},
        {gpu_test::kSrv, kBelowSceneTextures, 0, 2},
        {gpu_test::kSrv, kReadRequestsRegister},
        {gpu_test::kUav, 0}},
       [](const gpu::ComputeGroup& g) {
         const auto& b = g.bindings;
         // Groups hold a single thread, so the group id alone serves as the index of both the
         // request and its result.
         const auto r = b.load<ReadRequest>(gpu_test::kSrv, kReadRequestsRegister, g.groupId[0]);
         const gpu::shaders::BoundLightTextures textures(b);
         const std::optional<gpu::float4> t = r.read == Read::kTexel ? textures.texel(r.slot, r.u, r.v)
                                              : textures.edgeTexel(r.slot, r.u, r.v, r.read == Read::kEdgeWrappingU);
         b.store(0, g.groupId[0], ReadResult{t.value_or(gpu::float4{}), t ? 1u : 0u});
       }});
  return true;
}();

// SetUp builds the pipeline, the heap and the two textures once per test; run() then writes the
// views, dispatches the requests and copies the results back.
class LightTextureReads : public gpu_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_TRUE(lightTextureReadKernelRegistered);
    gpu_test::Description d;
    // The order of these calls fixes the root parameter indices that run() sets: 0 and 1 are the
    // tables, 2 the requests, 3 the results.
    d.table({gpu_test::range(gpu_test::kSrv, 1, gpu::shaders::kTextureInfoRegister)})
        .table({gpu_test::range(gpu_test::kSrv, 2, kBelowSceneTextures)})
        .view(D3D12_ROOT_PARAMETER_TYPE_SRV, kReadRequestsRegister)
        .view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0);
    signature = gpu_test::makeRootSignature(device.get(), d);
    ASSERT_TRUE(signature);
    const std::string token = gpu::kernelToken("test.read-light-texture");
    // The token stands in for shader bytecode; its length counts the terminating null.
    const D3D12_COMPUTE_PIPELINE_STATE_DESC desc{signature.get(), {token.c_str(), token.size() + 1}, 0, {}, {}};
    ASSERT_EQ(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(pipeline.put())), S_OK);
    // Descriptor 0 holds the texture info view, 1 the green texture, 2 the red and blue one.
    const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 3,
                                              D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
    green = makeFloatTexture(gpu_test::textureDesc(1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT),
                             [](UINT, UINT, UINT, UINT, UINT) { return gpu::float4{0, 1, 0, 1}; });
    halves = makeFloatTexture(gpu_test::textureDesc(2, 1, DXGI_FORMAT_R32G32B32A32_FLOAT),
                              [](UINT, UINT, UINT x, UINT, UINT) {
                                return x == 0 ? gpu::float4{1, 0, 0, 1} : gpu::float4{0, 0, 1, 1};
                              });
  }

  // Covers every ComPtr this fixture declares; a member added below needs its reset here as well.
  void releaseAll() override {
    pipeline.reset();
    signature.reset();
    heap.reset();
    green.reset();
    halves.reset();
  }

  D3D12_CPU_DESCRIPTOR_HANDLE descriptor(UINT index) const {
    D3D12_CPU_DESCRIPTOR_HANDLE h = heap->GetCPUDescriptorHandleForHeapStart();
    // The increment is a byte size that depends on the device: with 32 bytes, index 2 lies 64
    // bytes past the start.
    h.ptr += UINT64{index} * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return h;
  }
  D3D12_GPU_DESCRIPTOR_HANDLE table(UINT index) const {
    D3D12_GPU_DESCRIPTOR_HANDLE h = heap->GetGPUDescriptorHandleForHeapStart();
    h.ptr += UINT64{index} * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return h;
  }

  std::vector<ReadResult> run(const std::vector<ReadRequest>& requests) {
    // No texture records: each slot is read as its view says.
    D3D12_SHADER_RESOURCE_VIEW_DESC infoView{};
    infoView.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    infoView.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    infoView.Buffer = {0, 1, gpu::shaders::kTextureInfoSize, D3D12_BUFFER_SRV_FLAG_NONE};
    // With a null resource there is nothing to infer a view from, so the description must be
    // complete; reads through it give zeros.
    device->CreateShaderResourceView(nullptr, &infoView, descriptor(0));
    device->CreateShaderResourceView(green.get(), nullptr, descriptor(1));
    // The second table starts at descriptor 1 on the register below the scene textures, so
    // descriptor 2 falls on their first register, which is slot 0.
    device->CreateShaderResourceView(halves.get(), nullptr, descriptor(2));

    // At least one request is needed, as the buffer sizes follow from the count and D3D12 has no
    // buffers of zero bytes.
    std::vector<BYTE> in(requests.size() * sizeof(ReadRequest));
    std::memcpy(in.data(), requests.data(), in.size());
    auto input = uploadBuffer(in, L"Requests");
    const UINT64 outBytes = requests.size() * sizeof(ReadResult);
    auto output =
        makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::bufferDesc(outBytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                     D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Reads");
    auto back = makeResource(D3D12_HEAP_TYPE_READBACK, gpu_test::bufferDesc(outBytes), D3D12_RESOURCE_STATE_COPY_DEST);
    auto rec = makeRecorder();
    ID3D12DescriptorHeap* heaps[] = {heap.get()};
    // The heap has to be set before the tables that point into it, and the root signature before
    // its arguments, since changing the signature discards them.
    rec.list->SetDescriptorHeaps(1, heaps);
    rec.list->SetComputeRootSignature(signature.get());
    rec.list->SetPipelineState(pipeline.get());
    rec.list->SetComputeRootDescriptorTable(0, table(0));
    rec.list->SetComputeRootDescriptorTable(1, table(1));
    rec.list->SetComputeRootShaderResourceView(2, input->GetGPUVirtualAddress());
    rec.list->SetComputeRootUnorderedAccessView(3, output->GetGPUVirtualAddress());
    rec.list->Dispatch(static_cast<UINT>(requests.size()), 1, 1);
    // The copy may read the output only once the kernel's writes are finished and the buffer is in
    // the copy source state.
    const auto toCopy =
        gpu_test::transition(output.get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    rec.list->ResourceBarrier(1, &toCopy);
    rec.list->CopyBufferRegion(back.get(), 0, output.get(), 0, outBytes);
    submit(rec.list.get());
    std::vector<ReadResult> results(requests.size());
    std::memcpy(results.data(), readBack(back.get(), outBytes).data(), outBytes);
    return results;
  }

  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipeline;
  ComPtr<ID3D12DescriptorHeap> heap;
  ComPtr<ID3D12Resource> green;
  ComPtr<ID3D12Resource> halves;
};

// Near u = 0 a wrapping read blends in the last column, a read held inside
// the edges does not unless it asks for u to wrap; a negative slot names no
// texture, not the register below the scene textures.
TEST_F(LightTextureReads, EdgesWrapAsAskedAndANegativeSlotHasNothingToSample) {
  // The two texel centres lie at u = 0.25 and 0.75. At u = 0 a wrapping read is midway between red
  // and the blue of the last column, giving (0.5, 0, 0.5); held inside, it stays on red. The image
  // has one row, so v = 1.5 leaves the blue at u = 0.75 unchanged.
  const struct {
    const char* name;
    ReadRequest request;
    std::optional<std::array<float, 3>> rgb;  // none: nothing to sample
  } cases[] = {
      {"wrapping", {0, 0.0f, 0.5f, Read::kTexel}, {{0.5f, 0, 0.5f}}},
      {"held inside", {0, 0.0f, 0.5f, Read::kEdge}, {{1, 0, 0}}},
      {"held inside but u", {0, 0.0f, 0.5f, Read::kEdgeWrappingU}, {{0.5f, 0, 0.5f}}},
      {"held inside, v past the top", {0, 0.75f, 1.5f, Read::kEdge}, {{0, 0, 1}}},
      {"held inside but u, v past the top", {0, 0.75f, 1.5f, Read::kEdgeWrappingU}, {{0, 0, 1}}},
      {"negative slot", {-1, 0.5f, 0.5f, Read::kTexel}, std::nullopt},
      {"negative slot held inside", {-1, 0.5f, 0.5f, Read::kEdge}, std::nullopt},
      {"negative slot held inside but u", {-1, 0.5f, 0.5f, Read::kEdgeWrappingU}, std::nullopt},
  };
  std::vector<ReadRequest> requests;
  for (const auto& c : cases) requests.push_back(c.request);
  const std::vector<ReadResult> results = run(requests);
  ASSERT_EQ(results.size(), requests.size());
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Checked before the colour, since a case without one has nothing to dereference below.
    ASSERT_EQ(results[i].present != 0, cases[i].rgb.has_value());
    if (!cases[i].rgb) continue;
    // Only red, green and blue are compared; alpha is 1 in both texels and would not tell them
    // apart.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(results[i].value[k], (*cases[i].rgb)[k], 1e-5f) << k;
  }
}

}  // namespace
