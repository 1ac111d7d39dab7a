/*
 * Deforms wind-blown vertices with a compute shader, one dispatch per sub-mesh. `init` builds the
 * root signature, pipeline and descriptor heap and has to succeed first; `advance` then moves the
 * scroll offsets and rewinds the heap, and `animate` fills one descriptor set per sub-mesh and
 * records its dispatch. The write position and the count of used sets are shared by all three and
 * must be reset together. When the heap fills up, `animate` submits and waits before it reuses any
 * set.
 */
#include "wind_animate_pass.h"

#include <cfloat>
#include <cmath>

#include "gpu/geometry/wind_animate_kernel.h"
#include "command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "gpu_resources.h"
#include "root_signature_desc.h"
#include "wind_animated_geometry.h"

namespace kldx {
namespace {

// `animate` divides the vertex count by this, so it has to equal the group size the shader
// declares.
constexpr UINT kThreadsPerGroup = 32;

// Copied as raw 32-bit values into the root constants, so field order is part of the contract with
// the shader. Two vectors and four scalars make 12 values, or 48 bytes.
struct WindConstants {
  float wind[4];
  float windScroll[4];
  float wind_speed;
  float time;
  float meterScale;
  int32_t assetYUp;
};
static_assert(sizeof(WindConstants) == WindAnimatePass::kRootConstantCount * 4);

// Wraps downwards through `floor`, so a negative offset comes back from the top: -0.25 gives 0.75.
float frac(float v) { return v - std::floor(v); }

D3D12_STATIC_SAMPLER_DESC noiseSampler(UINT reg, D3D12_TEXTURE_ADDRESS_MODE mode) {
  D3D12_STATIC_SAMPLER_DESC s{};
  s.Filter = D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT;
  s.AddressU = s.AddressV = s.AddressW = mode;
  s.MaxAnisotropy = 1;
  // The filter is not a comparison filter, so this function is never consulted.
  s.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(0);
  s.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
  s.MaxLOD = FLT_MAX;
  s.ShaderRegister = reg;
  s.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return s;
}

}  // namespace

void WindAnimatePass::init(CommandWrapper* recorder, const ComPtr<ID3D12RootSignature>&, const void*, size_t,
                           const KUtils::CharString&) {
  wrapper = recorder;
  // Dropping the old objects first lets `init` run again; the GPU must be done with them by then.
  signature.reset();
  pipeline.reset();
  heap.reset();
  RootSignatureDescWrapper desc;
  RootSignatureDescWrapper::DescriptorTable* table = desc.newDescriptorTable(0);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 1);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 2);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 3);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 4);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 5);
  table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 8, 6);
  // The ranges add up to 14 descriptors: the wind texture plus the 13 views the geometry writes. A
  // change to the ranges must be matched in `animate`, or later sets start at the wrong place.
  setSize = static_cast<int32_t>(table->runningOffset);
  desc.rootConstantCount = kRootConstantCount;
  desc.staticSamplers.append(noiseSampler(0, D3D12_TEXTURE_ADDRESS_MODE_WRAP));
  desc.staticSamplers.append(noiseSampler(1, D3D12_TEXTURE_ADDRESS_MODE_MIRROR));
  const ComPtr<ID3D12Device>& device = wrapper->d3dDevice();
  desc.createRootSignature(signature, device, L"Wind Animate Root Signature", D3D12_ROOT_SIGNATURE_FLAG_NONE);
  const std::string& shader = gpu::shaders::windAnimateToken();
  // The extra byte passes the string's terminating null along with it.
  pipeline = createComputePipeline(*device, signature.get(), shader.c_str(), shader.size() + 1,
                                   wrapper->getNodeMask(), "kldx::WindAnimatePass::init");
  // Shader-visible because `animate` binds this heap directly; 64 sets of 14 make 896 descriptors.
  const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                            static_cast<UINT>(setCount * setSize),
                                            D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  const HRESULT hr = device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put()));
  if (FAILED(hr)) {
    reportD3DError(hr, "kldx::WindAnimatePass::init", __LINE__);
    return;
  }
  cursor = heap->GetCPUDescriptorHandleForHeapStart();
  setsUsed = 0;
}

void WindAnimatePass::advance(float seconds) {
  const float wx = windVector[0];
  const float wz = windVector[2];
  // The fast layer moves six times as far as the slow one (3/8 against 1/16). With a wind x of 1
  // and 0.5 seconds, an offset of 0 becomes 0.96875 in the slow layer and 0.8125 in the fast one.
  slowOffset = {frac(slowOffset[0] - wx * seconds / 16), frac(slowOffset[1] - wz * seconds / 16)};
  fastOffset = {frac(fastOffset[0] - wx * seconds * 3 / 8), frac(fastOffset[1] - wz * seconds * 3 / 8)};
  totalTime += seconds;
  // Nothing waits here, so the GPU must have finished with the sets recorded earlier before
  // `animate` overwrites them.
  cursor = heap->GetCPUDescriptorHandleForHeapStart();
  setsUsed = 0;
}

// Shift-xor and multiply steps spread nearby keys across the range, so similar objects do not sway
// in step. The result depends on the key alone.
float WindAnimatePass::phaseOf(uint64_t key) {
  uint64_t k = key ^ 0x38ecac5fb3251675ull;
  k ^= k >> 20;
  k ^= k << 41;
  k ^= k >> 5;
  k *= 0x6a5d39eae116586dull;
  k ^= k >> 20;
  k ^= k << 41;
  const auto low = static_cast<uint32_t>(k ^ (k >> 5));
  // Only the low 32 bits of the product are wanted, and they depend only on the low halves, so a
  // 32-bit multiply by the lower half of the earlier factor is enough.
  const uint32_t mixed = low * 0xe116586du;
  // Scales by 2^-32: 0x80000000 becomes 0.5.
  return static_cast<float>(static_cast<double>(mixed) * 0x1p-32);
}

void WindAnimatePass::animate(int32_t deviceIndex, const WindAnimatedGeometry& object,
                              const ComPtr<ID3D12Resource>& windTexture) {
  const float phase = phaseOf(object.windPhaseKey());
  // Built once, as every sub-mesh of the object shares it. The phase shifts only the slow layer;
  // the fast one stays common to all objects.
  const WindConstants constants{
      {windVector[0], windVector[1], windVector[2], windVector[3]},
      {frac(slowOffset[0] + phase), frac(slowOffset[1] + phase), fastOffset[0], fastOffset[1]},
      1.5f,
      totalTime,
      0.01f,
      0};
  const ComPtr<ID3D12Device>& device = wrapper->d3dDevice();
  const UINT step = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  const ComPtr<ID3D12Resource> animated = object.animatedVertices(deviceIndex);
  const ComPtr<ID3D12Resource> secondAnimated = object.secondAnimatedVertices(deviceIndex);
  for (int32_t subMesh = 0; subMesh < object.subMeshCount(); ++subMesh) {
    // With 64 sets this triggers once 63 are in use. The wait is essential, because the recorded
    // dispatches still read the descriptors about to be overwritten.
    if (setsUsed + 1 >= setCount) {
      wrapper->execute();
      wrapper->waitIdle();
      cursor = heap->GetCPUDescriptorHandleForHeapStart();
      setsUsed = 0;
    }
    const D3D12_CPU_DESCRIPTOR_HANDLE start = heap->GetCPUDescriptorHandleForHeapStart();
    // The same byte offset applies to the heap's CPU and GPU addresses. It has to be taken before
    // the views are written, since writing them moves the cursor.
    const D3D12_GPU_DESCRIPTOR_HANDLE set{heap->GetGPUDescriptorHandleForHeapStart().ptr + (cursor.ptr - start.ptr)};
    createTexture2DSRV(device, &cursor, step, windTexture);
    object.writeWindAnimationViews(deviceIndex, subMesh, &cursor, step);
    ++setsUsed;

    ID3D12GraphicsCommandList* list = wrapper->list();
    // All state is bound again for each sub-mesh, so a submit in the middle of the loop loses
    // nothing.
    list->SetPipelineState(pipeline.get());
    list->SetComputeRootSignature(signature.get());
    ID3D12DescriptorHeap* heaps[] = {heap.get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetComputeRootDescriptorTable(0, set);
    list->SetComputeRoot32BitConstants(1, kRootConstantCount, &constants, 0);
    // Rounds up so a partial group still runs: 100 vertices give 4 groups, 64 give 2 and 0 give
    // none.
    list->Dispatch((object.vertexCount(subMesh) + kThreadsPerGroup - 1) / kThreadsPerGroup, 1, 1);
    // Makes later work on this queue see the finished vertex writes.
    wrapper->uavBarrier(animated);
    if (secondAnimated) wrapper->uavBarrier(secondAnimated);
  }
}

}  // namespace kldx
