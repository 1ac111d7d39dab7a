/*
 * Turns a texture's top level into its smaller mips on the GPU with one compute shader. planMips
 * decides from the size alone whether one dispatch makes the chain or one dispatch per level;
 * writeDescriptors then lays the views into the instance's heap, and generate binds, dispatches
 * and submits. The order of the views has to match the root table built in GenerateMipsPass::init,
 * so the two change together. init must have run before an instance is constructed, and descriptor
 * slots are rewritten only after the wrapper has gone idle.
 */
#include "generate_mips_pass.h"

#include <algorithm>
#include <bit>
#include <cfloat>

#include "gpu/post/generate_mips_kernel.h"
#include "command_wrapper.h"
#include "compute_shader_pass.h"
#include "kldx/d3d/com/d3d_report.h"
#include "gpu_resources.h"
#include "render_device.h"
#include "root_signature_desc.h"

namespace kldx {
namespace {

constexpr int32_t kTileSide = 64;

using gpu::shaders::MipConstants;
// The struct is handed over as raw 32-bit values, so its size has to be exactly 10 * 4 = 40 bytes;
// a field added without raising the count would be cut off on the way to the shader.
static_assert(sizeof(MipConstants) == GenerateMipsPass::kRootConstantCount * 4);

// The test for 1 or less comes first so that zero and negative sides never reach the unsigned
// cast. 512 passes, 640 does not.
bool powerOfTwoSide(int32_t side) { return side <= 1 || std::has_single_bit(static_cast<uint32_t>(side)); }

// The sampler is bound as s0 in space 1. Clamping keeps a filtered read at the border from mixing
// in texels of the opposite edge, and the comparison function is not consulted because the filter
// is no comparison filter.
D3D12_STATIC_SAMPLER_DESC linearClampSampler() {
  D3D12_STATIC_SAMPLER_DESC sampler{};
  sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.AddressV = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.MipLODBias = 0;
  sampler.MaxAnisotropy = 1;
  sampler.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(0);
  sampler.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
  sampler.MinLOD = 0;
  sampler.MaxLOD = FLT_MAX;
  sampler.ShaderRegister = 0;
  sampler.RegisterSpace = 1;
  sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return sampler;
}

}  // namespace

// The limit of 4096 fits kMaxLevels: 4096 halves 12 times to reach 1. 4096 x 1 qualifies, 1000 x
// 512 and 8192 x 8192 do not.
bool GenerateMipsPass::isSinglePassSize(int32_t width, int32_t height) {
  return powerOfTwoSide(width) && powerOfTwoSide(height) && width <= kMaxSinglePassSide &&
         height <= kMaxSinglePassSide;
}

// Tiles are the sides divided by 64 and rounded up, and levels is the floor of log2 of the longer
// side, the top level not counted. 1920 x 1080 gives 30 x 17 tiles and 10 levels, with one
// dispatch per level since neither side is a power of two.
MipPlan planMips(int32_t width, int32_t height) {
  MipPlan plan;
  plan.tilesX = (width - 1) / kTileSide + 1;
  plan.tilesY = (height - 1) / kTileSide + 1;
  // The 1 in the maximum keeps bit_width at 1 or more, so levels cannot become negative.
  const auto longest = static_cast<uint32_t>(std::max({width, height, 1}));
  plan.levels = std::min(static_cast<int32_t>(std::bit_width(longest)) - 1, GenerateMipsPass::kMaxLevels);
  plan.singleDispatch = GenerateMipsPass::isSinglePassSize(width, height);
  return plan;
}

void GenerateMipsPass::init(RenderDevice* device) {
  record = device;
  RootSignatureDescWrapper desc;
  // The ranges add up to 1 + 1 + 1 + 12 + 1 + 12 = 28 descriptors, which is kDescriptorCount.
  // writeDescriptors fills the slots in this same order; the table becomes root parameter 0 and
  // the constants parameter 1 in generate.
  RootSignatureDescWrapper::DescriptorTable* table = desc.newDescriptorTable(0);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 1);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 2);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 12, 3);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 4, 2);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 12, 5, 2);
  desc.rootConstantCount = kRootConstantCount;
  desc.staticSamplers.append(linearClampSampler());
  desc.createRootSignature(signature, record->device, L"Generate Mips Root Signature", D3D12_ROOT_SIGNATURE_FLAG_NONE);
  // createRootSignature has reported why it made none.
  if (!signature) return;
  // The length passed on includes the string's terminating null.
  const std::string& shader = gpu::shaders::generateMipsToken();
  pipeline = createComputePipeline(*record->device, signature.get(), shader.c_str(), shader.size() + 1,
                                   record->directWrapper->getNodeMask(), "kldx::GenerateMipsPass::init");
}

// The pass must have been through init, because its device record is dereferenced right away. The
// constructor submits work and blocks until the GPU has done it.
GenerateMipsPassInstance::GenerateMipsPassInstance(GenerateMipsPass* mipsPass)
    : pass(mipsPass), record(mipsPass->device()) {
  ID3D12Device& device = *record->device;
  D3D12_DESCRIPTOR_HEAP_DESC heapDesc{};
  heapDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  heapDesc.NumDescriptors = GenerateMipsPass::kDescriptorCount;
  heapDesc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  HRESULT hr = device.CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put()));
  if (FAILED(hr)) reportD3DError(hr, "kldx::GenerateMipsPassInstance::GenerateMipsPassInstance", __LINE__);

  D3D12_HEAP_PROPERTIES heapProps{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN,
                                  record->nodeMask, record->nodeMask};
  D3D12_RESOURCE_DESC bufferDesc{};
  bufferDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  bufferDesc.Width = 4;
  bufferDesc.Height = 1;
  bufferDesc.DepthOrArraySize = 1;
  bufferDesc.MipLevels = 1;
  bufferDesc.SampleDesc.Count = 1;
  bufferDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  bufferDesc.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  hr = device.CreateCommittedResource(&heapProps, D3D12_HEAP_FLAG_NONE, &bufferDesc, D3D12_RESOURCE_STATE_COPY_DEST,
                                      nullptr, IID_PPV_ARGS(counterBuffer.put()));
  if (FAILED(hr)) reportD3DError(hr, "kldx::GenerateMipsPassInstance::GenerateMipsPassInstance", __LINE__);

  // The counter has to hold zero before the first generation reads it, hence the wait. generate
  // does not clear it again, so a later generation starts from whatever value the counter has by
  // then.
  CommandWrapper& wrapper = *record->directWrapper;
  const ComPtr<ID3D12GraphicsCommandList4> list4 = getCommandList4(wrapper);
  const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER zero{counterBuffer->GetGPUVirtualAddress(), 0};
  list4->WriteBufferImmediate(1, &zero, nullptr);
  wrapper.transition(counterBuffer, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  wrapper.execute();
  wrapper.waitIdle();
}

// With 256 x 256 made in place there are 8 levels: the level 6 slot gets mip 6, and the array gets
// mips 1 to 8 followed by four null views. With a destination the same slots get mip 5 and mips 0
// to 7.
int32_t GenerateMipsPassInstance::writeDescriptors(const MipPlan& plan, const D3D12Texture& source,
                                                   const D3D12Texture* destination,
                                                   const D3D12Texture* floatTarget) {
  const ComPtr<ID3D12Device>& device = record->device;
  const UINT step = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  const D3D12_CPU_DESCRIPTOR_HANDLE first{heap->GetCPUDescriptorHandleForHeapStart().ptr +
                                         static_cast<SIZE_T>(nextDescriptor) * step};
  D3D12_CPU_DESCRIPTOR_HANDLE at = first;
  // Writes a UAV of `mip` when `wanted`, else a null view: a slot left as
  // it was would still name what an earlier generation wrote there, whose
  // texture is released once that generation is done, and the dispatch binds
  // every slot of its table.
  const auto levelView = [&](const D3D12Texture* texture, bool wanted, int32_t mip) {
    createTexture2DUAV(device, &at, step, wanted && texture ? texture->resource : ComPtr<ID3D12Resource>{},
                       static_cast<uint32_t>(std::max(mip, 0)));
  };
  // Level L of the chain: the destination's mip L - 1, or the source's mip L.
  const D3D12Texture& target = destination ? *destination : source;
  const int32_t shift = destination ? 1 : 0;

  createStructuredBufferUAV(device, &at, step, counterBuffer, 1, 4, 0);
  // A chain made in place reads its top level alone: the levels below it
  // are being written.
  createTexture2DSRV(device, &at, step, source.resource, 0, destination ? static_cast<uint32_t>(-1) : 1u);
  levelView(&target, plan.levels >= 6, 6 - shift);
  for (int32_t level = 1; level <= GenerateMipsPass::kMaxLevels; ++level) {
    levelView(&target, level <= plan.levels, level - shift);
  }
  // In a single dispatch the float target serves only as level 6, in its mip 0, and its 12 level
  // slots stay null. With one dispatch per level it holds the chain itself, level L in mip L - 1,
  // so level 6 is mip 5.
  levelView(floatTarget, plan.levels >= 6, plan.singleDispatch ? 0 : 5);
  for (int32_t level = 1; level <= GenerateMipsPass::kMaxLevels; ++level) {
    levelView(floatTarget, !plan.singleDispatch && level <= plan.levels, level - 1);
  }
  // Slots without a texture are written too, so the span is 28 whatever the plan.
  return static_cast<int32_t>((at.ptr - first.ptr) / step);
}

void GenerateMipsPassInstance::generate(CommandWrapper& wrapper, const D3D12Texture& source,
                                        const D3D12Texture* destination, int32_t colorSpace, float gamma,
                                        int32_t texFlags, const D3D12Texture* floatTarget) {
  int32_t width = source.width;
  int32_t height = source.height;
  if (width == 1 && height == 1) return;
  // The GPU may still be reading the views of earlier generations, so the heap is rewound only
  // after a wait. The heap has room for one generation, which matches the default capacity of 1:
  // from the second call on, every generation waits here first. Raising capacity needs a heap that
  // is larger by 28 descriptors for each step.
  if (usedCount >= capacity) {
    wrapper.execute();
    wrapper.waitIdle();
    usedCount = 0;
    nextDescriptor = 0;
  }
  const MipPlan plan = planMips(width, height);
  const int32_t spanned = writeDescriptors(plan, source, destination, floatTarget);

  ID3D12GraphicsCommandList* list = wrapper.list();
  // The root signature goes in before the root arguments, and the heap before the table that
  // points into it; D3D12 requires both.
  list->SetPipelineState(pass->pipelineState().get());
  list->SetComputeRootSignature(pass->rootSignature().get());
  ID3D12DescriptorHeap* heaps[] = {heap.get()};
  list->SetDescriptorHeaps(1, heaps);
  D3D12_GPU_DESCRIPTOR_HANDLE table = heap->GetGPUDescriptorHandleForHeapStart();
  table.ptr += static_cast<UINT64>(nextDescriptor) *
               record->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  list->SetComputeRootDescriptorTable(0, table);

  MipConstants constants{};
  constants.mips = static_cast<uint32_t>(plan.levels);
  constants.numWorkGroups = static_cast<uint32_t>(plan.tilesX * plan.tilesY);
  // These stay the reciprocals of the top level's size, even when width and height are halved in
  // the loop below.
  constants.invInputSize[0] = 1.0f / static_cast<float>(width);
  constants.invInputSize[1] = 1.0f / static_cast<float>(height);
  constants.colorSpace = static_cast<uint32_t>(colorSpace);
  constants.gamma = gamma;
  // gamma must not be zero, or the shader receives infinity.
  constants.invGamma = 1.0f / gamma;
  constants.texFlags = texFlags;
  constants.useFloatTemp = floatTarget ? 1 : 0;
  // A dstIdx of -1 tells this mode from the per-level one, where it counts from 0. 1024 x 512
  // takes one dispatch of 16 x 8 groups.
  if (plan.singleDispatch) {
    constants.dstIdx = -1;
    list->SetComputeRoot32BitConstants(1, GenerateMipsPass::kRootConstantCount, &constants, 0);
    list->Dispatch(static_cast<UINT>(plan.tilesX), static_cast<UINT>(plan.tilesY), 1);
  } else {
    const ComPtr<ID3D12Resource>& barrierTarget = destination ? destination->resource : source.resource;
    // The group counts are the size of the level being made: 1920 x 1080 dispatches 960 x 540,
    // then 480 x 270, down to 1 x 1 at the tenth. The barrier after each dispatch makes its writes
    // complete before the next one uses the texture.
    for (int32_t level = 0; level < plan.levels; ++level) {
      width = std::max(1, width / 2);
      height = std::max(1, height / 2);
      constants.dstIdx = level;
      list->SetComputeRoot32BitConstants(1, GenerateMipsPass::kRootConstantCount, &constants, 0);
      list->Dispatch(static_cast<UINT>(width), static_cast<UINT>(height), 1);
      wrapper.uavBarrier(barrierTarget);
      if (floatTarget) wrapper.uavBarrier(floatTarget->resource);
    }
  }
  // The work is submitted but not waited for, so the textures have to outlive it on the GPU.
  // Moving nextDescriptor past this generation's views keeps a following one from overwriting them
  // while they are in use.
  wrapper.execute();
  ++usedCount;
  nextDescriptor += spanned;
}

}  // namespace kldx
