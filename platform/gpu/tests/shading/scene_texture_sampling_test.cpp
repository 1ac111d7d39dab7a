// Scene texture sampling by slot in a compute kernel: the level a footprint
// asks for, read inside the levels a texture record calls resident, and the
// mip feedback those samples leave. The texture's levels are uniform and
// hold their level number in red, so the value read shows the level chosen
// and the blend between two.
#include <cmath>
#include <optional>

#include "gpu/device_pass_kernels.h"
#include "gpu/kernels.h"
#include "gpu/graph/material_eval.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "gpu_fixture.h"
#include "root_description.h"

namespace {

// Root parameter 3 in the fixture binds this register, and the kernel both declares and loads it.
// It sits in register space 0 with the production registers, so it must not coincide with either
// of their SRV registers.
constexpr UINT kSlotRequestsRegister = 30;
// Float texels hold a level number and the blend of two levels without quantising, so a red of
// 1.25 can be checked to 1e-4.
constexpr DXGI_FORMAT kSlotTexelFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;
// An 8 x 8 texture of four levels.
constexpr UINT kSlotTextureSide = 8;
// The full chain of an 8-texel side: 8, 4, 2 and 1 texels, levels 0 to 3.
constexpr UINT16 kSlotTextureLevels = 4;

// Copied byte for byte into the request buffer and loaded back by the kernel with the same type,
// so it has to stay trivially copyable.
struct SlotRequest {
  float u = 0.3f;
  float v = 0.6f;
  // A negative footprint means the request carries none: the tests expect the finest resident
  // level and untouched feedback.
  float footprint = -1.0f;
  UINT slot = 0;
};

// `present` tells a missing sample from one that read zeros, since the kernel stores a zero value
// for both. The struct is read back as raw bytes, so it has to stay trivially copyable.
struct SlotSample {
  gpu::float4 value{};
  UINT present = 0;
};

// u0[i] = the sample of request t30[i].
const bool slotSampleKernelRegistered = [] {
  // Runs during static initialisation, so the kernel is known by name before a fixture asks for
  // its token. The bindings listed here must agree in kind and register with the root signature
  // built in SetUp.
  gpu::registerComputeKernel(
      {"test.sample-scene-texture",
       {1, 1, 1},
       {{gpu_test::kSrv, gpu::shaders::kTextureInfoRegister},
        {gpu_test::kSrv, gpu::shaders::kSceneTexturesRegister, 0, gpu::kUnboundedRegisters},
        {gpu_test::kUav, gpu::shaders::kMipFeedbackRegister},
        {gpu_test::kSrv, kSlotRequestsRegister},
        {gpu_test::kUav, 0}},
       [](const gpu::ComputeGroup& g) {
         // With one thread per group, the group's x index is the request index, and each group
         // writes only its own element of u0.
         const auto& b = g.bindings;
         const auto r = b.load<SlotRequest>(gpu_test::kSrv, kSlotRequestsRegister, g.groupId[0]);
         const std::optional<gpu::float4> sample = gpu::shaders::sampleSceneTexture(b, r.slot, r.u, r.v, r.footprint);
         b.store(0, g.groupId[0], SlotSample{sample.value_or(gpu::float4{}), sample ? 1u : 0u});
       }});
  return true;
}();

// The footprint that asks for level of detail `lod` of the texture.
float footprintFor(float lod) { return std::exp2(lod) / static_cast<float>(kSlotTextureSide); }

class SceneTextureSampling : public gpu_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_TRUE(slotSampleKernelRegistered);
    // The order of these calls fixes the root parameter indices 0 to 4 that `run` sets: records,
    // textures, feedback, requests, samples.
    gpu_test::Description d;
    d.table({gpu_test::range(gpu_test::kSrv, 1, gpu::shaders::kTextureInfoRegister)})
        .table({gpu_test::range(gpu_test::kSrv, gpu::kUnboundedRegisters, gpu::shaders::kSceneTexturesRegister)})
        .table({gpu_test::range(gpu_test::kUav, 1, gpu::shaders::kMipFeedbackRegister)})
        .view(D3D12_ROOT_PARAMETER_TYPE_SRV, kSlotRequestsRegister)
        .view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0);
    signature = gpu_test::makeRootSignature(device.get(), d);
    ASSERT_TRUE(signature);
    // The kernel's token takes the place of shader bytecode in the pipeline description. The
    // length counts the terminating zero, and the string must outlive the creation call because
    // the description only points into it.
    const std::string token = gpu::kernelToken("test.sample-scene-texture");
    const D3D12_COMPUTE_PIPELINE_STATE_DESC desc{signature.get(), {token.c_str(), token.size() + 1}, 0, {}, {}};
    ASSERT_EQ(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(pipeline.put())), S_OK);
    // Descriptor 0 holds the texture records, 1 the texture and 2 the feedback. `run` rewrites all
    // three on each call.
    const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 3,
                                              D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
    texture = levelTexture();
  }

  // Drops the fixture's own references to device objects; a new member that holds one needs its
  // reset here too.
  void releaseAll() override {
    pipeline.reset();
    signature.reset();
    heap.reset();
    texture.reset();
  }

  // Level L uniformly (L, 1, 0, 1).
  ComPtr<ID3D12Resource> levelTexture() {
    return makeFloatTexture(
        gpu_test::textureDesc(kSlotTextureSide, kSlotTextureSide, kSlotTexelFormat, kSlotTextureLevels),
        [](UINT level, UINT, UINT, UINT, UINT) { return gpu::float4{static_cast<float>(level), 1, 0, 1}; });
  }

  // Where a view is written. `slotTable` gives the same descriptor's address for the command list,
  // and the two must apply the same index and increment.
  D3D12_CPU_DESCRIPTOR_HANDLE slotDescriptor(UINT index) const {
    D3D12_CPU_DESCRIPTOR_HANDLE h = heap->GetCPUDescriptorHandleForHeapStart();
    h.ptr += UINT64{index} * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return h;
  }
  D3D12_GPU_DESCRIPTOR_HANDLE slotTable(UINT index) const {
    D3D12_GPU_DESCRIPTOR_HANDLE h = heap->GetGPUDescriptorHandleForHeapStart();
    h.ptr += UINT64{index} * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return h;
  }

  // The samples of `requests` from slot 0, seen from texture level
  // `viewLevel` on, with slot 0's record saying `firstResident` (none: no
  // records bound). `feedback` (five words) starts as given and ends as the
  // kernel left it.
  std::vector<SlotSample> run(const std::vector<SlotRequest>& requests, UINT viewLevel,
                              std::optional<int32_t> firstResident, std::vector<UINT>& feedback) {
    // Stays null when no records are wanted. Creating a view of a null resource with a full
    // description is valid in Direct3D 12 and yields a descriptor that reads as zeros.
    ComPtr<ID3D12Resource> info;
    D3D12_SHADER_RESOURCE_VIEW_DESC infoView{};
    infoView.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    infoView.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    infoView.Buffer = {0, 1, gpu::shaders::kTextureInfoSize, D3D12_BUFFER_SRV_FLAG_NONE};
    if (firstResident) {
      // Bit 4 of the first word is set only when some level is resident. A `firstResident` of 1
      // gives a first word of 7 and a last word of 1; -1 gives 3 and 0xFFFFFFFF.
      const std::vector<UINT> record{3 | (*firstResident >= 0 ? 4u : 0u), kSlotTextureSide, kSlotTextureSide,
                                     kSlotTextureSide, static_cast<UINT>(*firstResident)};
      std::vector<BYTE> bytes(record.size() * 4);
      std::memcpy(bytes.data(), record.data(), bytes.size());
      info = uploadBuffer(bytes, L"Texture records");
    }
    device->CreateShaderResourceView(info.get(), &infoView, slotDescriptor(0));

    D3D12_SHADER_RESOURCE_VIEW_DESC texView{};
    texView.Format = kSlotTexelFormat;
    texView.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    texView.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // The view runs from `viewLevel` to the end of the chain, so its mip 0 is that texture level.
    // With `viewLevel` 1 the kernel must read view mip 1 to return texture level 2.
    texView.Texture2D = {viewLevel, ~0u, 0, 0.0f};
    device->CreateShaderResourceView(texture.get(), &texView, slotDescriptor(1));

    const UINT64 feedbackBytes = feedback.size() * 4;
    std::vector<BYTE> feedbackIn(feedbackBytes);
    std::memcpy(feedbackIn.data(), feedback.data(), feedbackBytes);
    // A default-heap buffer cannot be written by the CPU, so the starting words go through an
    // upload buffer and a copy on the command list.
    auto feedbackStart = uploadBuffer(feedbackIn, L"Feedback start");
    auto feedbackBuffer =
        makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::bufferDesc(feedbackBytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                     D3D12_RESOURCE_STATE_COPY_DEST, L"Feedback");
    D3D12_UNORDERED_ACCESS_VIEW_DESC feedbackView{};
    feedbackView.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    feedbackView.Buffer.NumElements = static_cast<UINT>(feedback.size());
    feedbackView.Buffer.StructureByteStride = 4;
    device->CreateUnorderedAccessView(feedbackBuffer.get(), nullptr, &feedbackView, slotDescriptor(2));

    std::vector<BYTE> in(requests.size() * sizeof(SlotRequest));
    std::memcpy(in.data(), requests.data(), in.size());
    auto input = uploadBuffer(in, L"Requests");
    const UINT64 outBytes = requests.size() * sizeof(SlotSample);
    auto output = makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::bufferDesc(outBytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Samples");
    auto back = makeResource(D3D12_HEAP_TYPE_READBACK, gpu_test::bufferDesc(outBytes), D3D12_RESOURCE_STATE_COPY_DEST);
    auto feedbackBack = makeResource(D3D12_HEAP_TYPE_READBACK, gpu_test::bufferDesc(feedbackBytes), D3D12_RESOURCE_STATE_COPY_DEST);

    auto rec = makeRecorder();
    rec.list->CopyBufferRegion(feedbackBuffer.get(), 0, feedbackStart.get(), 0, feedbackBytes);
    // The copy has to finish before the kernel updates the words, and the buffer must be in the
    // unordered-access state for the dispatch.
    const auto toWrite =
        gpu_test::transition(feedbackBuffer.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    rec.list->ResourceBarrier(1, &toWrite);
    ID3D12DescriptorHeap* heaps[] = {heap.get()};
    // The heap must be set before tables that point into it, and the root signature before any
    // root argument.
    rec.list->SetDescriptorHeaps(1, heaps);
    rec.list->SetComputeRootSignature(signature.get());
    rec.list->SetPipelineState(pipeline.get());
    rec.list->SetComputeRootDescriptorTable(0, slotTable(0));
    rec.list->SetComputeRootDescriptorTable(1, slotTable(1));
    rec.list->SetComputeRootDescriptorTable(2, slotTable(2));
    rec.list->SetComputeRootShaderResourceView(3, input->GetGPUVirtualAddress());
    rec.list->SetComputeRootUnorderedAccessView(4, output->GetGPUVirtualAddress());
    // One group per request. Direct3D promises no order among groups, so expectations on feedback
    // may rest only on order-free results such as a minimum and counts.
    rec.list->Dispatch(static_cast<UINT>(requests.size()), 1, 1);
    const std::array<D3D12_RESOURCE_BARRIER, 2> toCopy{
        gpu_test::transition(output.get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE),
        gpu_test::transition(feedbackBuffer.get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE)};
    rec.list->ResourceBarrier(2, toCopy.data());
    rec.list->CopyBufferRegion(back.get(), 0, output.get(), 0, outBytes);
    rec.list->CopyBufferRegion(feedbackBack.get(), 0, feedbackBuffer.get(), 0, feedbackBytes);
    // A command list holds no references to its resources; the local buffers live until `run`
    // returns, after both read-backs.
    submit(rec.list.get());
    std::vector<SlotSample> samples(requests.size());
    std::memcpy(samples.data(), readBack(back.get(), outBytes).data(), outBytes);
    std::memcpy(feedback.data(), readBack(feedbackBack.get(), feedbackBytes).data(), feedbackBytes);
    return samples;
  }

  // Feedback before any sample: word 0 is the finest level asked for, and words 1 to 4 count the
  // samples asking for levels 0 to 3.
  static std::vector<UINT> unsampled() {
    return {static_cast<UINT>(gpu::shaders::kMipNotSampled), 0, 0, 0, 0};
  }

  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipeline;
  ComPtr<ID3D12DescriptorHeap> heap;
  ComPtr<ID3D12Resource> texture;
};

TEST_F(SceneTextureSampling, TheFootprintPicksTheLevelInsideTheResidentRangeAndIsFedBack) {
  struct SlotCase {
    const char* name;
    std::optional<int32_t> firstResident;  // none: no records
    float footprint;
    std::optional<float> red;  // none: no sample
    std::vector<UINT> feedback;
  };
  const UINT none = static_cast<UINT>(gpu::shaders::kMipNotSampled);
  // Feedback records the level asked for, not the one read: with level 1 the first resident, a
  // footprint for level 0 reads red 1 yet leaves {0, 1, 0, 0, 0}. A fractional request counts at
  // its floor, so 1.25 lands in level 1's counter. Level 5 is past the four counters: it shows in
  // word 0 alone, while the read stops at level 3.
  const std::vector<SlotCase> cases = {
      {"one texel of level 0", 0, footprintFor(0), 0.0f, {0, 1, 0, 0, 0}},
      {"below a texel", 0, footprintFor(-3), 0.0f, {0, 1, 0, 0, 0}},
      {"level 1", 0, footprintFor(1), 1.0f, {1, 0, 1, 0, 0}},
      {"between levels 1 and 2", 0, footprintFor(1.25f), 1.25f, {1, 0, 1, 0, 0}},
      {"finer than resident", 1, footprintFor(0), 1.0f, {0, 1, 0, 0, 0}},
      {"inside the resident range", 1, footprintFor(2), 2.0f, {2, 0, 0, 1, 0}},
      {"coarser than the chain", 1, footprintFor(5), 3.0f, {5, 0, 0, 0, 0}},
      {"no footprint", 1, -1.0f, 1.0f, {none, 0, 0, 0, 0}},
      {"no footprint either", 1, std::nanf(""), 1.0f, {none, 0, 0, 0, 0}},
      {"nothing resident", -1, footprintFor(0), std::nullopt, {none, 0, 0, 0, 0}},
      {"no records: the view is the chain", std::nullopt, footprintFor(2), 2.0f, {2, 0, 0, 1, 0}},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT> feedback = unsampled();
    // The view starts at the first resident level, as the record says. With nothing resident, -1
    // is clamped to 0 to keep the view valid, and the record alone must suppress the sample.
    const UINT viewLevel = c.firstResident ? static_cast<UINT>(std::max(*c.firstResident, 0)) : 0;
    const std::vector<SlotSample> samples = run({{0.3f, 0.6f, c.footprint, 0}}, viewLevel, c.firstResident, feedback);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].present, c.red ? 1u : 0u);
    if (c.red) {
      EXPECT_NEAR(samples[0].value[0], *c.red, 1e-4f);
      // Green is 1 in every level, so it stays 1 whatever the blend, provided the weights sum to
      // 1.
      EXPECT_EQ(samples[0].value[1], 1.0f);
    }
    EXPECT_EQ(feedback, c.feedback);
  }
}

TEST_F(SceneTextureSampling, FeedbackKeepsTheFinestLevelAndCountsEachSample) {
  // Earlier samples of the frame asked for level 3 once.
  std::vector<UINT> feedback{3, 0, 0, 0, 1};
  const std::vector<SlotRequest> requests = {{0.1f, 0.1f, footprintFor(2), 0}, {0.5f, 0.5f, footprintFor(1), 0},
                                             {0.9f, 0.2f, footprintFor(1.5f), 0}, {0.4f, 0.7f, footprintFor(6), 0},
                                             {0.2f, 0.9f, footprintFor(2.9f), 0}};
  run(requests, 0, 0, feedback);
  // The requests floor to levels 2, 1, 1, 6 and 2. The minimum with the starting 3 is 1; levels 1
  // and 2 count two each, 6 has no counter, and the earlier count for level 3 survives.
  EXPECT_EQ(feedback, (std::vector<UINT>{1, 0, 2, 2, 1}));
}

}  // namespace
