// The chain's passes between composition and the final pass: TAA and
// motion blur, the firefly filter, auto exposure, the upscaler and bloom.
#include "kldx/post/post_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <tuple>

#include "gpu/post/post_kernels.h"
#include "kldx/tables/color_lut.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/compute_shader_pass.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/post/post_process_detail.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/d3d/root_signature_desc.h"

namespace kldx {

using post_detail::kFloatComponents;
using post_detail::readbackHeapOf;

// Builds the post-process and TAA passes from one growing description: the first is made while
// only the point sampler is listed, and the linear sampler appended afterwards goes to TAA alone,
// so the order of these statements decides each pass's sampler slots. Viewport and scissor are set
// on every call, so running this again after the output size changes brings both passes to the new
// size.
void PostProcess::initTaaPass() {
  RenderPassDesc desc;
  desc.outputFormats.append(DXGI_FORMAT_R16G16B16A16_FLOAT);
  desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  desc.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  ensurePass(postProcessPass_, desc, 8, 6, "Post Process", gpu::shaders::postProcessPixelToken());
  desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  ensurePass(taaPass_, desc, 4, 1, "TAA", gpu::shaders::taaToken());
  const D3D12_VIEWPORT viewport{0, 0, static_cast<float>(outputWidth_), static_cast<float>(outputHeight_), 0, 1};
  const D3D12_RECT scissor{0, 0, outputWidth_, outputHeight_};
  for (RenderPass* pass : {&*postProcessPass_, &*taaPass_}) {
    pass->viewport = viewport;
    pass->scissor = scissor;
  }
}

// Prepares the three draws that execMotionBlurPass chains together. The first two passes render
// one pixel per tile into two-channel float targets; the output format is then switched to four
// channels for the full-size main pass, which is why that pass is created last.
void PostProcess::initMotionBlurPasses() {
  RenderPassDesc desc;
  desc.samplers.append({D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  desc.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  desc.outputFormats.append(DXGI_FORMAT_R16G16_FLOAT);
  ensurePass(motionBlurTileMaxPass_, desc, 2, 6, "MB Tile Max", gpu::shaders::motionBlurTileMaxToken());
  ensurePass(motionBlurNeighborMaxPass_, desc, 1, 0, "MB Neighbor Max", gpu::shaders::motionBlurNeighborMaxToken());
  desc.outputFormats[0] = DXGI_FORMAT_R16G16B16A16_FLOAT;
  ensurePass(motionBlurMainPass_, desc, 5, 7, "MB Main", gpu::shaders::motionBlurMainToken());
  // Only this constant of the tile pass is set at init. execMotionBlurPass fills slots 1 to 5 each
  // frame and relies on slot 0 keeping the tile size.
  motionBlurTileMaxPass_->rootConstants[0] = kMotionBlurTile;
  // Rounds up so that a partial tile at the right or bottom edge still gets a pixel. With a tile
  // of 16, for example, a height of 1080 gives (1080 + 15) / 16 = 68 rows, where plain division
  // would give 67 and leave the last 8 lines uncovered.
  const int32_t tilesX = (outputWidth_ + kMotionBlurTile - 1) / kMotionBlurTile;
  const int32_t tilesY = (outputHeight_ + kMotionBlurTile - 1) / kMotionBlurTile;
  for (RenderPass* pass : {&*motionBlurTileMaxPass_, &*motionBlurNeighborMaxPass_}) {
    pass->viewport = {0, 0, static_cast<float>(tilesX), static_cast<float>(tilesY), 0, 1};
    pass->scissor = {0, 0, tilesX, tilesY};
  }
  motionBlurMainPass_->viewport = {0, 0, static_cast<float>(outputWidth_), static_cast<float>(outputHeight_), 0, 1};
  motionBlurMainPass_->scissor = {0, 0, outputWidth_, outputHeight_};
}

// Records the tile maximum, the neighbour maximum and the main blur, each draw reading what the
// one before it wrote. The blurred image lands in bloomUpscale_[0], borrowed from the bloom chain,
// so it has to be used before execBloomPass draws its last level into that texture. Returns false,
// with nothing recorded, when that texture does not exist.
bool PostProcess::execMotionBlurPass(float frameRate, Texture& colour) {
  if (bloomUpscale_.empty() || !bloomUpscale_[0].resource) return false;
  const bool interactive = interactiveFrame();
  // The two flags go to the shaders as root constants and are never both 1. A non-interactive
  // frame stores {true, 1, 0}; an interactive one with rawBlend 0.5 stores {true, 0, 1}, and with
  // rawBlend 1.0 it stores {true, 0, 0}.
  lastMotionBlur_ = {true, interactive ? 0u : 1u, interactive && settings_.rawBlend < 1.0f ? 1u : 0u};
  // An input without a resource becomes a null slot instead of a pointer to an empty texture. The
  // pointer from boundInput is dereferenced unchecked, so every kind asked for here must have a
  // Texture object, even an empty one.
  const auto bound = [this](OutputType kind) -> Texture* {
    Texture* t = boundInput(kind);
    return t->resource ? t : nullptr;
  };
  RenderPass& tileMax = *motionBlurTileMaxPass_;
  tileMax.inputTextures[0] = bound(OutputType::Velocity);
  tileMax.inputTextures[1] = bound(OutputType::CheckerVelocity);
  // The shader is given two sizes: that of the colour image in slots 1 and 2, and the render size
  // in slots 4 and 5, since the two may differ when the image has been upscaled.
  tileMax.rootConstants[1] = static_cast<uint32_t>(colour.width);
  tileMax.rootConstants[2] = static_cast<uint32_t>(colour.height);
  tileMax.rootConstants[3] = lastMotionBlur_.checkerOn;
  tileMax.rootConstants[4] = static_cast<uint32_t>(renderWidth_);
  tileMax.rootConstants[5] = static_cast<uint32_t>(renderHeight_);
  graphics_->transitionTexture(motionBlurTemp_[0], D3D12_RESOURCE_STATE_RENDER_TARGET);
  tileMax.outputs[0] = &motionBlurTemp_[0];
  recordFullScreen(tileMax);

  RenderPass& neighborMax = *motionBlurNeighborMaxPass_;
  neighborMax.inputTextures[0] = &motionBlurTemp_[0];
  graphics_->transitionTexture(motionBlurTemp_[1], D3D12_RESOURCE_STATE_RENDER_TARGET);
  neighborMax.outputs[0] = &motionBlurTemp_[1];
  recordFullScreen(neighborMax);

  RenderPass& main = *motionBlurMainPass_;
  main.inputTextures[0] = bound(OutputType::Velocity);
  main.inputTextures[1] = bound(OutputType::CheckerVelocity);
  main.inputTextures[2] = &motionBlurTemp_[1];
  main.inputTextures[3] = &colour;
  main.inputTextures[4] = bound(OutputType::NormalDepth);
  // Root constants are stored as 32-bit integers, so floats are copied bit for bit. A plain
  // assignment would convert the value, turning an exposure time of 0.5 into 0.
  std::memcpy(&main.rootConstants[0], &settings_.motionBlurExposureTime, sizeof(float));
  std::memcpy(&main.rootConstants[1], &frameRate, sizeof(float));
  main.rootConstants[2] = kMotionBlurTile;
  main.rootConstants[3] = lastMotionBlur_.usingAI;
  main.rootConstants[4] = lastMotionBlur_.checkerOn;
  main.rootConstants[5] = static_cast<uint32_t>(renderWidth_);
  main.rootConstants[6] = static_cast<uint32_t>(renderHeight_);
  graphics_->transitionTexture(bloomUpscale_[0], D3D12_RESOURCE_STATE_RENDER_TARGET);
  main.outputs[0] = &bloomUpscale_[0];
  recordFullScreen(main);
  return true;
}

namespace {

// A compute root signature of one descriptor table visible to all stages
// (the ranges in order, each appended) and `constants` root constants at
// b0, with one point/clamp sampler: version 1.1 when the device reports
// it, else 1.0. Throws HrException when it cannot be made.
ComPtr<ID3D12RootSignature> computeRootSignature(const ComPtr<ID3D12Device>& device,
                                                 std::span<const D3D12_DESCRIPTOR_RANGE1> ranges, UINT constants) {
  // The version field is read as well as written: it goes in as the highest version asked about
  // and comes back as the highest one supported. A runtime that does not know the query at all
  // fails the call, which is taken to mean 1.0.
  D3D12_FEATURE_DATA_ROOT_SIGNATURE version{D3D_ROOT_SIGNATURE_VERSION_1_1};
  if (FAILED(device->CheckFeatureSupport(D3D12_FEATURE_ROOT_SIGNATURE, &version, sizeof(version))))
    version.HighestVersion = D3D_ROOT_SIGNATURE_VERSION_1_0;
  // The parameter order is a contract with the methods that dispatch: they bind the descriptor
  // table at index 0 and the constants at index 1. The table only points at the caller's ranges,
  // which must therefore stay alive until serialization below.
  std::array<D3D12_ROOT_PARAMETER1, 2> parameters{};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[0].DescriptorTable = {static_cast<UINT>(ranges.size()), ranges.data()};
  parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  parameters[1].Constants = {0, 0, constants};
  parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  const D3D12_STATIC_SAMPLER_DESC sampler{D3D12_FILTER_MIN_MAG_MIP_POINT,
                                          D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
                                          D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
                                          D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
                                          0.0f,
                                          0,
                                          D3D12_COMPARISON_FUNC_NEVER,
                                          D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK,
                                          0.0f,
                                          D3D12_FLOAT32_MAX,
                                          0,
                                          0,
                                          D3D12_SHADER_VISIBILITY_ALL};
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{};
  // The description is always written in the 1.1 layout. The D3DX12 serializer converts it when
  // the highest version passed to it is 1.0, so one description serves both cases.
  desc.Version = D3D_ROOT_SIGNATURE_VERSION_1_1;
  desc.Desc_1_1 = {static_cast<UINT>(parameters.size()), parameters.data(), 1, &sampler,
                   D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
  ComPtr<ID3DBlob> blob;
  ComPtr<ID3DBlob> error;
  HRESULT hr = D3DX12SerializeVersionedRootSignature(&desc, version.HighestVersion, blob.put(), error.put());
  if (FAILED(hr) && error) logError("%s", static_cast<const char*>(error->GetBufferPointer()));
  // Success is judged by the blob, since the next call reads from it. The serializer's own error
  // code is kept when there is one, and E_POINTER covers a missing blob without a failure code.
  if (!blob) throw HrException(FAILED(hr) ? hr : E_POINTER);
  ComPtr<ID3D12RootSignature> signature;
  hr = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(signature.put()));
  if (FAILED(hr)) throw HrException(hr);
  return signature;
}

// Describes a single descriptor in register space 0. The append offset places each range directly
// after the previous one, so the order of the ranges array is also the order in which views must
// be written into the heap.
constexpr D3D12_DESCRIPTOR_RANGE1 range(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT reg) {
  return {type, 1, reg, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
}

// A shader-visible CBV/SRV/UAV heap of `count` descriptors; null (reported)
// when it cannot be made.
ComPtr<ID3D12DescriptorHeap> passHeap(const ComPtr<ID3D12Device>& device, UINT count, const char* where) {
  const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, count,
                                        D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  ComPtr<ID3D12DescriptorHeap> heap;
  // A failure is only reported here, unlike in computeRootSignature, which throws. The null heap
  // then makes execFireflyFilterPass and execDlssPass return early, so the effect is skipped while
  // the rest of the chain goes on.
  if (const HRESULT hr = device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())); FAILED(hr))
    reportD3DError(hr, where, __LINE__);
  return heap;
}

}  // namespace

// Sets up the filter in two variants that share one root signature and one heap, plus the small
// compute pipeline that derives guide buffers from the frame. The filter objects are made again on
// every call, while the guide pipeline is made once and kept.
void PostProcess::initFireflyFilterPass() {
  // These four ranges fix heap slots 0 to 3 as two writable buffers followed by two read-only
  // ones. execFireflyFilterPass must write its views in exactly this order.
  const std::array ranges{range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0), range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1),
                          range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1), range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2)};
  fireflySignature_ = computeRootSignature(device_, ranges, 5);
  fireflyHeap_ = passHeap(device_, 4, "kldx::PostProcess::initFireflyFilterPass");

  const std::string& normal = gpu::shaders::fireflyFilterToken();
  const std::string& large = gpu::shaders::fireflyFilterLargeToken();
  // The length passed is one more than the string's size so that it takes in the terminating null,
  // which std::string guarantees to be present after its data.
  fireflyPass_.init(commands_, fireflySignature_, normal.data(), normal.size() + 1, "Firefly Filter");
  fireflyLargePass_.init(commands_, fireflySignature_, large.data(), large.size() + 1, "Firefly Filter Large");

  if (!fireflyGuidesPipeline_) {
    RootSignatureDescWrapper guides;
    RootSignatureDescWrapper::DescriptorTable* table = guides.newDescriptorTable(0);
    // One read-only view followed by two writable ones, matching the three views that
    // fillFireflyGuides writes: normal and depth in, normals out, depths out.
    table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0);
    table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 1);
    table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 2);
    guides.rootConstantCount = 2;
    guides.createRootSignature(fireflyGuidesSignature_, device_, L"Firefly Guides Signature",
                               D3D12_ROOT_SIGNATURE_FLAG_NONE);
    if (!fireflyGuidesSignature_) throw HrException(E_FAIL);
    const std::string& shader = gpu::shaders::fireflyGuidesToken();
    fireflyGuidesPipeline_ = createComputePipeline(*device_, fireflyGuidesSignature_.get(), shader.data(),
                                                   shader.size() + 1, 0, "kldx::PostProcess::initFireflyFilterPass");
    if (!fireflyGuidesPipeline_) throw HrException(E_FAIL);
  }
}

// Records a dispatch that takes the frame's 8-byte normal-and-depth elements and writes 16-byte
// normals and 4-byte depths as separate buffers. The size is that of the image being filtered, so
// the normal-and-depth buffer must hold at least width * height elements. On false nothing has
// been dispatched and the caller must not use the guides.
bool PostProcess::fillFireflyGuides(uint32_t width, uint32_t height) {
  Texture& normalDepth = *boundInput(OutputType::NormalDepth);
  if (!normalDepth.resource || !fireflyGuidesPipeline_ || !graphics_->descriptorsFit(3, "kldx::PostProcess"))
    return false;
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  for (auto& [buffer, bytes, name] : {std::tuple{&fireflyNormals_, 16, "fireflyNormals"},
                                      std::tuple{&fireflyDepths_, 4, "fireflyDepths"}}) {
    // The buffers are kept from frame to frame and replaced only when missing or of another size.
    // They are created ready for unordered access, and no transition is made before the dispatch,
    // so whoever reads them has to put them back into that state.
    if (!buffer->resource || buffer->width != w || buffer->height != h)
      *buffer = graphics_->createTextureBuffer(w, h, bytes, false, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, name);
    if (!buffer->resource) return false;
  }
  graphics_->transitionTexture(normalDepth, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  // Three consecutive slots are taken from the shared heap, which the descriptorsFit check above
  // has made sure are free. The start index is kept because the GPU handle bound below must name
  // the same slot, even after the shared offset has moved on.
  const int32_t first = graphics_->descriptorOffset;
  D3D12_CPU_DESCRIPTOR_HANDLE handle = graphics_->shaderVisibleCpu(first);
  createStructuredBufferSRV(device_, &handle, graphics_->srvIncrement, normalDepth.resource, width * height, 8, 0);
  createStructuredBufferUAV(device_, &handle, graphics_->srvIncrement, fireflyNormals_.resource, width * height, 16, 0);
  createStructuredBufferUAV(device_, &handle, graphics_->srvIncrement, fireflyDepths_.resource, width * height, 4, 0);
  graphics_->descriptorOffset += 3;
  ID3D12GraphicsCommandList* list = commands_->list();
  list->SetPipelineState(fireflyGuidesPipeline_.get());
  list->SetComputeRootSignature(fireflyGuidesSignature_.get());
  ID3D12DescriptorHeap* heaps[] = {graphics_->shaderVisibleHeap.get()};
  list->SetDescriptorHeaps(1, heaps);
  list->SetComputeRootDescriptorTable(0, graphics_->shaderVisibleGpu(first));
  const std::array<uint32_t, 2> size{width, height};
  list->SetComputeRoot32BitConstants(1, 2, size.data(), 0);
  // Groups cover 8 by 8 pixels and are rounded up so that edge pixels are not missed: 1920 by 1080
  // needs 240 by 135 groups, while a height of 1081 needs 136.
  list->Dispatch((width + 7) / 8, (height + 7) / 8, 1);
  // The filter reads both buffers later in the same command list, so the writes have to be
  // complete before it starts.
  commands_->uavBarrier(fireflyNormals_.resource);
  commands_->uavBarrier(fireflyDepths_.resource);
  graphics_->transitionTexture(normalDepth, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  return true;
}

// Filters the beauty image in place: the single-pass buffer when DLSS follows, otherwise the RGB
// one. If the filter is off, or its heap or target is missing, it returns with nothing recorded
// and lastFirefly_ still holds the values of the last run.
void PostProcess::execFireflyFilterPass(bool useDlss) {
  if (!settings_.fireflyOn || !fireflyHeap_) return;
  Texture& target = *boundInput(useDlss ? OutputType::SinglePass : OutputType::Rgb);
  if (!target.resource) return;
  const auto width = static_cast<uint32_t>(target.width);
  const auto height = static_cast<uint32_t>(target.height);
  // The scene's guides when it binds both, else the chain's own from the
  // frame's normal and depth.
  Texture* four = &auxiliaryFour_;
  Texture* one = &auxiliaryOne_;
  // The conditions are ordered so that guides are computed only when weighting is wanted and the
  // bound pair is incomplete. Both pointers are swapped together, so a bound guide is never mixed
  // with a derived one.
  if (settings_.fireflyWeighted && !(four->resource && one->resource) && fillFireflyGuides(width, height)) {
    four = &fireflyNormals_;
    one = &fireflyDepths_;
  }
  // Decided after the fallback on purpose. If filling the guides failed, the pointers still name
  // the bound pair, at least one of which is empty, so the filter runs unweighted instead of being
  // skipped.
  const bool weighted = four->resource && one->resource && settings_.fireflyWeighted;
  if (weighted) {
    graphics_->transitionTexture(*four, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    graphics_->transitionTexture(*one, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  }
  graphics_->transitionTexture(target, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // The factors the saved render elements take to follow the beauty.
  if (fireflyFactors_.width != target.width || fireflyFactors_.height != target.height) {
    fireflyFactors_ = graphics_->createTextureBuffer(target.width, target.height, 4, false,
                                                     D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "fireflyFactors");
  }
  D3D12_CPU_DESCRIPTOR_HANDLE handle = fireflyHeap_->GetCPUDescriptorHandleForHeapStart();
  createStructuredBufferUAV(device_, &handle, graphics_->srvIncrement, target.resource, width * height, 8, 0);
  createStructuredBufferUAV(device_, &handle, graphics_->srvIncrement, fireflyFactors_.resource, width * height, 4, 0);
  // The element formats match the guide buffers made above: four floats for the 16-byte normals
  // and one for the 4-byte depths. These views are written for an unweighted run too, where a
  // resource may be null, because the table has four slots either way.
  createTypedBufferSRV(device_, &handle, graphics_->srvIncrement, four->resource, width * height,
                       DXGI_FORMAT_R32G32B32A32_FLOAT, 0);
  createTypedBufferSRV(device_, &handle, graphics_->srvIncrement, one->resource, width * height,
                       DXGI_FORMAT_R32_FLOAT, 0);

  const ComputeShaderPass& pass = settings_.fireflyLarge ? fireflyLargePass_ : fireflyPass_;
  ID3D12GraphicsCommandList* list = commands_->list();
  list->SetPipelineState(pass.pipelineState().get());
  list->SetComputeRootSignature(pass.rootSignature().get());
  ID3D12DescriptorHeap* heaps[] = {fireflyHeap_.get()};
  // fillFireflyGuides may just have bound the shared heap on this command list. The filter's table
  // lives in its own heap, so that heap must be made current before the table is set.
  list->SetDescriptorHeaps(1, heaps);
  list->SetComputeRootDescriptorTable(0, fireflyHeap_->GetGPUDescriptorHandleForHeapStart());
  const float ceiling = 1000.0f;
  // The fourth constant is inverted: 0 means the guides are used and 1 means they are not. The
  // third is a placeholder that receives the bits of the float ceiling on the next line.
  std::array<uint32_t, 5> constants{width, height, 0, weighted ? 0u : 1u, 0};
  std::memcpy(&constants[2], &ceiling, sizeof(float));
  list->SetComputeRoot32BitConstants(1, 5, constants.data(), 0);
  const uint32_t groupsX = (width + 7) / 8;
  const uint32_t groupsY = (height + 7) / 8;
  list->Dispatch(groupsX, groupsY, 1);
  commands_->uavBarrier(target.resource);
  // Only guides that were moved to the read state are moved back. The derived pair depends on
  // this, because the next fillFireflyGuides writes to those buffers without a transition of its
  // own.
  if (weighted) {
    graphics_->transitionTexture(*four, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    graphics_->transitionTexture(*one, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  lastFirefly_ = {groupsX, groupsY, constants[3]};
}

// Prepares both sides of the upscaler: a full-screen draw at render size that spreads the bound
// buffers over several targets, and a compute pass that writes the upscaled texture back into a
// buffer. The order of the formats must match the targets array in execDlssPass.
void PostProcess::initDlssPass() {
  RenderPassDesc desc;
  const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16_FLOAT,
                                 DXGI_FORMAT_R16_FLOAT,          DXGI_FORMAT_R16G16B16A16_FLOAT,
                                 DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT};
  for (const DXGI_FORMAT format : formats) desc.outputFormats.append(format);
  // execDlssPass looks at the same setting to choose between six and seven targets, so after the
  // setting changes this method has to run again before the next frame is recorded.
  if (settings_.dlssRendererDepth) desc.outputFormats.append(DXGI_FORMAT_R32_FLOAT);
  desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  desc.srvCount = 6;
  desc.rootConstantCount = 2;
  desc.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  desc.name = "DLSS Pre";
  dlssPrePass_.emplace(fullScreenPass(desc, gpu::shaders::dlssPrePixelToken()));
  dlssPrePass_->viewport = {0, 0, static_cast<float>(renderWidth_), static_cast<float>(renderHeight_), 0, 1};
  dlssPrePass_->scissor = {0, 0, renderWidth_, renderHeight_};

  const std::array ranges{range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0), range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0)};
  dlssPostSignature_ = computeRootSignature(device_, ranges, 2);
  dlssPostHeap_ = passHeap(device_, 2, "kldx::PostProcess::initDlssPass");
  const std::string& post = gpu::shaders::dlssPostToken();
  dlssPostPass_.init(commands_, dlssPostSignature_, post.data(), post.size() + 1, "DLSS Post");
}

// Runs three steps in a fixed order: the pre-pass fills the input textures, the upscaler turns
// them into dlssOutput_, and a compute pass copies that texture into the output buffer chosen by
// parity_. It returns at once when the pre-pass or the heap is missing.
void PostProcess::execDlssPass(int32_t resetValue) {
  if (!dlssPrePass_ || !dlssPostHeap_) return;
  RenderPass& pre = *dlssPrePass_;
  const OutputType kinds[] = {OutputType::SinglePass, OutputType::NormalDepth,    OutputType::Velocity,
                              OutputType::Albedo,     OutputType::MaterialParams, OutputType::KLDepth};
  for (int32_t i = 0; i < 6; ++i) {
    Texture* input = boundInput(kinds[i]);
    pre.inputTextures[i] = input->resource ? input : nullptr;
  }
  Texture& colour = dlssTextures_[1];
  Texture& depth = dlssTextures_[2];
  Texture& velocity = dlssTextures_[3];
  Texture& diffuse = dlssTextures_[4];
  Texture& specular = dlssTextures_[5];
  Texture& normals = dlssTextures_[6];
  // The draw order differs from the storage order: velocity is texture 3 but target 1, and depth
  // is texture 2 but target 2. This lines them up with the two-channel and one-channel formats
  // declared in initDlssPass. Texture 0 comes last because it is the optional seventh target.
  Texture* targets[] = {&colour, &velocity, &depth, &diffuse, &specular, &normals, &dlssTextures_[0]};
  const int32_t count = settings_.dlssRendererDepth ? 7 : 6;
  for (int32_t i = 0; i < count; ++i) {
    graphics_->transitionTexture(*targets[i], D3D12_RESOURCE_STATE_RENDER_TARGET);
    pre.outputs[i] = targets[i];
  }
  pre.rootConstants[0] = static_cast<uint32_t>(colour.width);
  pre.rootConstants[1] = static_cast<uint32_t>(colour.height);
  recordFullScreen(pre);
  for (int32_t i = 0; i < count; ++i) pre.outputs[i] = nullptr;

  dlss_.evaluate(colour, velocity, depth, dlssOutput_, diffuse, specular, normals, resetValue);

  Texture& output = optixOutputFor(parity_);
  // By now the upscaler has already been evaluated, so without an output buffer only the copy is
  // dropped, and lastDlssGroups_ keeps its earlier value.
  if (!output.resource) return;
  graphics_->transitionTexture(dlssOutput_, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  graphics_->transitionTexture(output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  const auto width = static_cast<uint32_t>(output.width), height = static_cast<uint32_t>(output.height);
  D3D12_CPU_DESCRIPTOR_HANDLE handle = dlssPostHeap_->GetCPUDescriptorHandleForHeapStart();
  createTexture2DSRV(device_, &handle, graphics_->srvIncrement, dlssOutput_.resource);
  createStructuredBufferUAV(device_, &handle, graphics_->srvIncrement, output.resource, width * height, 8, 0);
  ID3D12GraphicsCommandList* list = commands_->list();
  // Pipeline, root signature, heap, table and constants are all set here, so the copy depends on
  // nothing that the upscaler left bound on the command list.
  list->SetPipelineState(dlssPostPass_.pipelineState().get());
  list->SetComputeRootSignature(dlssPostPass_.rootSignature().get());
  ID3D12DescriptorHeap* heaps[] = {dlssPostHeap_.get()};
  list->SetDescriptorHeaps(1, heaps);
  list->SetComputeRootDescriptorTable(0, dlssPostHeap_->GetGPUDescriptorHandleForHeapStart());
  const std::array<uint32_t, 2> size{width, height};
  list->SetComputeRoot32BitConstants(1, 2, size.data(), 0);
  list->Dispatch((width + 7) / 8, (height + 7) / 8, 1);
  commands_->uavBarrier(output.resource);
  lastDlssGroups_ = {(width + 7) / 8, (height + 7) / 8};
}

// The signature and pipeline are created on the first call and kept. The ring is reset on every
// call, so exposure history does not survive a new initialization.
void PostProcess::initAutoExposurePass() {
  if (!autoExposurePipeline_) {
    RootSignatureDescWrapper desc;
    RootSignatureDescWrapper::DescriptorTable* table = desc.newDescriptorTable(0);
    table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0);
    table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 1);
    table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 2);
    D3D12_STATIC_SAMPLER_DESC sampler{};
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.MaxLOD = D3D12_FLOAT32_MAX;
    sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    desc.staticSamplers.append(sampler);
    // Must equal the number of 32-bit values in AutoExposureConstants, since execAutoExposurePass
    // uploads the whole structure as 14 constants.
    desc.rootConstantCount = 14;
    desc.createRootSignature(autoExposureSignature_, device_, L"Auto Exposure Signature",
                             D3D12_ROOT_SIGNATURE_FLAG_NONE);
    if (!autoExposureSignature_) throw HrException(E_FAIL);
    const std::string& shader = gpu::shaders::autoExposureToken();
    autoExposurePipeline_ = createComputePipeline(*device_, autoExposureSignature_.get(), shader.data(),
                                                  shader.size() + 1, 0, "kldx::PostProcess::initAutoExposurePass");
    if (!autoExposurePipeline_) throw HrException(E_FAIL);
  }
  ring_.reset();
}

// Measures the current colour image through a series of dispatches that share one pipeline and one
// set of views and differ only in their constants. Switching the feature off clears the ring, so
// switching it on again starts without old frames. When an input or descriptor space is missing,
// the ring is neither stamped nor advanced.
void PostProcess::execAutoExposurePass(float frameRate) {
  if (!settings_.autoExposureOn) {
    ring_.reset();
    return;
  }
  Texture* colour = const_cast<Texture*>(currentColour());
  if (!colour || !autoExposureResult_.resource || !graphics_->descriptorsFit(3, "kldx::PostProcess")) return;
  graphics_->transitionTexture(*colour, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  graphics_->transitionTexture(autoExposureTemp_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  graphics_->transitionTexture(autoExposureResult_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  const int32_t first = graphics_->descriptorOffset;
  D3D12_CPU_DESCRIPTOR_HANDLE handle = graphics_->shaderVisibleCpu(first);
  createTexture2DSRV(device_, &handle, graphics_->srvIncrement, colour->resource);
  createTypedBufferUAV(device_, &handle, graphics_->srvIncrement, autoExposureTemp_.resource,
                       static_cast<uint32_t>(autoExposureTemp_.width * autoExposureTemp_.height),
                       DXGI_FORMAT_R32_FLOAT, 0);
  createTypedBufferUAV(device_, &handle, graphics_->srvIncrement, autoExposureResult_.resource, 256,
                       DXGI_FORMAT_R32_FLOAT, 0);
  graphics_->descriptorOffset += 3;

  const int64_t now = stopwatch_.elapsed(KUtils::PreciseTimer::kMilliseconds);
  // The frame is stamped before the frame count is asked for, so that its own time is already in
  // the ring. The write index is read once and the ring advances only after the loop, which gives
  // every dispatch of this frame the same index.
  ring_.stamp(now);
  gpu::shaders::AutoExposureConstants constants{};
  constants.firstRowLength = static_cast<uint32_t>(renderWidth_ / 8);
  constants.writeIndex = static_cast<uint32_t>(ring_.writeIndex());
  constants.frameCount =
      static_cast<uint32_t>(ring_.frameCount(now, offline_, settings_.autoExposureTime, frameRate));
  constants.key = 0.3f;
  constants.minStops = -8.0f;
  constants.maxStops = 8.0f;
  constants.clamp = settings_.autoExposureClamp;
  constants.renderWidth = static_cast<uint32_t>(renderWidth_);
  constants.renderHeight = static_cast<uint32_t>(renderHeight_);
  // The first sample of an accumulation asks the shader for a reset; later samples pass 0.
  constants.reset = sampleCount_ == 0 ? 1 : 0;

  ID3D12GraphicsCommandList* list = commands_->list();
  uint32_t pass = 0;
  for (const AutoExposureDispatch& d : autoExposureDispatches(static_cast<uint32_t>(renderWidth_),
                                                              static_cast<uint32_t>(renderHeight_))) {
    // One structure can be reused for all dispatches because setting root constants copies their
    // values into the command list at the time of the call.
    constants.passIndex = pass++;
    constants.lastPass = d.last ? 1 : 0;
    constants.inputWidth = d.inputWidth;
    constants.inputHeight = d.inputHeight;
    list->SetPipelineState(autoExposurePipeline_.get());
    list->SetComputeRootSignature(autoExposureSignature_.get());
    ID3D12DescriptorHeap* heaps[] = {graphics_->shaderVisibleHeap.get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetComputeRootDescriptorTable(0, graphics_->shaderVisibleGpu(first));
    list->SetComputeRoot32BitConstants(1, 14, &constants, 0);
    list->Dispatch(d.groupsX, d.groupsY, 1);
    // The dispatches share these two buffers, so each must finish writing before the next one
    // starts. Without the barriers the GPU could overlap them and a pass could read stale values.
    commands_->uavBarrier(autoExposureTemp_.resource);
    commands_->uavBarrier(autoExposureResult_.resource);
  }
  ring_.advance(offline_, frameRate, firstSample_);
}

// Copies the first float of the result buffer back to the CPU. It submits the commands recorded so
// far and waits for the GPU, so it is costly and splits the frame's recording at the point of the
// call. A return of 0 can also mean that auto exposure is off or has no result buffer.
float PostProcess::readAutoExposureValue() {
  if (!settings_.autoExposureOn || !autoExposureResult_.resource) return 0.0f;
  RenderDevice& renderDevice = graphics_->device;
  ComPtr<ID3D12Resource> readback;
  createBufferResource(readback, renderDevice, sizeof(float), D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                       readbackHeapOf(renderDevice));
  if (!readback) throw HrException(E_OUTOFMEMORY);
  graphics_->transitionTexture(autoExposureResult_, D3D12_RESOURCE_STATE_COPY_SOURCE);
  commands_->list()->CopyBufferRegion(readback.get(), 0, autoExposureResult_.resource.get(), 0, sizeof(float));
  // The buffer goes back to the unordered access state within the same submission, right after the
  // copy, leaving it as the exposure pass uses it.
  graphics_->transitionTexture(autoExposureResult_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  commands_->execute();
  // The copy has only been queued until this wait returns; reading the buffer earlier could give
  // whatever it held before.
  commands_->waitIdle();
  float value = 0.0f;
  readBuffer(&value, readback, sizeof(value));
  return value;
}

// Creates the compute upscaler once, then on every call refreshes its target and settings and
// uploads both coefficient tables again.
void PostProcess::initNisUpscalePass() {
  if (!nisPass_) {
    RenderPassDesc desc;
    desc.outputFormats.append(DXGI_FORMAT_R8G8B8A8_UNORM);
    desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
    desc.constantBufferSizes.append(static_cast<uint32_t>(sizeof(vendor::nis::Config)));
    desc.srvCount = 3;
    desc.uavOutputs = true;
    desc.name = "NIS Upscale";
    RenderPass pass(*graphics_, desc.srvCount, 0, desc.constantBufferSizes, 1, 0);
    pass.rootSignature = graphics_->createPassRootSignature(desc);
    const std::string& shader = vendor::nis::scalerKernelToken();
    pass.pipelineState = createComputePipeline(*device_, pass.rootSignature.get(), shader.data(), shader.size() + 1,
                                               commands_->getNodeMask(), "kldx::PostProcess::initNisUpscalePass");
    if (!pass.pipelineState) throw HrException(E_FAIL);
    nisPass_.emplace(std::move(pass));
  }
  // Has to follow the creation of the pass, because configureUpscaler writes into that pass's
  // constant buffer and does nothing while the pass does not exist.
  updateUpscaler(viewportWidth_, viewportHeight_);
  // The coefficient tables: 64 rows of eight floats, rows 256 bytes apart.
  const auto upload = [this](Texture& texture, const vendor::nis::Table& table, const char* name) {
    texture = graphics_->createTexture(2, vendor::nis::kPhases, 4, 4, 0.0f, kFloatComponents, D3D12_RESOURCE_FLAG_NONE,
                                       D3D12_RESOURCE_STATE_COPY_DEST, name);
    if (!texture.resource) return;
    // D3D12 wants texture rows in upload data to start at multiples of 256 bytes, while a row
    // holds only 32 bytes of coefficients. Row 3, for example, starts at byte 768, and the rest of
    // each row stays zero.
    std::vector<uint8_t> rows(static_cast<size_t>(vendor::nis::kPhases) * 256);
    for (size_t p = 0; p < table.size(); ++p) std::memcpy(rows.data() + p * 256, table[p].data(), sizeof(table[p]));
    graphics_->device.uploadTexture(texture, rows.data(), rows.size());
  };
  upload(nisCoefScaler_, vendor::nis::scalerCoefficients(), "nisCoefScaler");
  upload(nisCoefUsm_, vendor::nis::usmCoefficients(), "nisCoefUSM");
}

// Stores the viewport size and keeps the upscale target in step with it. The target must exist
// only while upscaling applies, so it is released for HDR output or once the rendered image covers
// the viewport.
void PostProcess::updateUpscaler(int32_t viewportWidth, int32_t viewportHeight) {
  viewportWidth_ = viewportWidth;
  viewportHeight_ = viewportHeight;
  // Both dimensions have to reach the viewport for upscaling to be dropped. An output of 1920 by
  // 1080 in a viewport of 1920 by 1200 is still upscaled, because its height falls short.
  if (settings_.hdrOutput || (outputWidth_ >= viewportWidth && outputHeight_ >= viewportHeight)) {
    finalUpscaled_ = Texture{};
    return;
  }
  if (finalUpscaled_.width != viewportWidth || finalUpscaled_.height != viewportHeight || !finalUpscaled_.resource) {
    finalUpscaled_ = graphics_->createTexture(viewportWidth, viewportHeight, 4, 1, 0.0f, kFloatComponents,
                                              D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                              D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "texFinalUpscaled");
  }
  // Runs even when the texture was kept, since the output size or the sharpness may have changed
  // while the viewport stayed the same.
  configureUpscaler();
}

// Recomputes the upscaler's constants from the current sharpness, output size and viewport size.
// The input region and the input texture have the same size, as do the output region and the
// output texture, so the whole image is scaled from offset zero.
void PostProcess::configureUpscaler() {
  nisSharpness_ = settings_.upscaleSharpness;
  const auto ow = static_cast<uint32_t>(outputWidth_), oh = static_cast<uint32_t>(outputHeight_);
  const auto vw = static_cast<uint32_t>(viewportWidth_), vh = static_cast<uint32_t>(viewportHeight_);
  // The constant buffer is written only when the library accepts the configuration; otherwise the
  // GPU keeps the constants of the last accepted one.
  if (nisPass_ && vendor::nis::updateConfig(nisConfig_, nisSharpness_, 0, 0, ow, oh, ow, oh, 0, 0, vw, vh, vw, vh))
    fillBuffer(nisPass_->constantBuffers[0].resource, &nisConfig_, sizeof(nisConfig_));
}

// One downscale and one upscale pass serve every bloom level. No viewport is set here because each
// level has its own size, which execBloomPass applies per draw.
void PostProcess::initBloomPasses() {
  RenderPassDesc desc;
  desc.outputFormats.append(DXGI_FORMAT_R16G16B16A16_FLOAT);
  desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  desc.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  ensurePass(bloomDownscalePass_, desc, 1, 2, "Bloom Downscale", gpu::shaders::bloomDownscaleToken());
  ensurePass(bloomUpscalePass_, desc, 2, 1, "Bloom Upscale", gpu::shaders::bloomUpscaleToken());
}

// Walks down a chain of textures and back up again, leaving the result in bloomUpscale_[0]. The
// draw counter is cleared first, so a skipped pass reports 0 and a full one reports 2n.
void PostProcess::execBloomPass() {
  lastBloomDraws_ = 0;
  if (!settings_.bloomOn || bloomDownscale_.empty()) return;
  Texture* colour = const_cast<Texture*>(currentColour());
  // Level i is drawn into texture i + 1, so the last usable level is one less than the number of
  // textures. With 5 textures and 6 iterations requested, n is 4. When n is 0 neither loop runs
  // and bloomUpscale_[0] keeps its old content.
  const int32_t n = std::min(settings_.bloomIterations, static_cast<int32_t>(bloomDownscale_.size()) - 1);
  const auto draw = [this](RenderPass& pass, Texture& output) {
    pass.viewport = {0, 0, static_cast<float>(output.width), static_cast<float>(output.height), 0, 1};
    pass.scissor = {0, 0, output.width, output.height};
    graphics_->transitionTexture(output, D3D12_RESOURCE_STATE_RENDER_TARGET);
    pass.outputs[0] = &output;
    recordFullScreen(pass);
    ++lastBloomDraws_;
  };
  RenderPass& down = *bloomDownscalePass_;
  for (int32_t i = 0; i < n; ++i) {
    // The colour image stands in for level 0, so bloomDownscale_[0] is neither read nor written
    // here. With n = 3 the draws go from colour to level 1, from level 1 to 2 and from level 2 to
    // 3.
    down.inputTextures[0] = i == 0 ? colour : &bloomDownscale_[static_cast<size_t>(i)];
    down.rootConstants[0] = static_cast<uint32_t>(i);
    std::memcpy(&down.rootConstants[1], &settings_.bloomThreshold, sizeof(float));
    draw(down, bloomDownscale_[static_cast<size_t>(i) + 1]);
  }
  RenderPass& up = *bloomUpscalePass_;
  for (int32_t i = n - 1; i >= 0; --i) {
    up.inputTextures[0] = i == 0 ? colour : &bloomDownscale_[static_cast<size_t>(i)];
    // The first upward draw starts from the smallest downscaled level, as no upscaled texture
    // exists below it. With n = 3, down 2 and down 3 make up 2, then down 1 and up 2 make up 1,
    // and finally colour and up 1 make up 0. With n = 1, the single draw combines colour with down
    // 1.
    up.inputTextures[1] = i == n - 1 ? &bloomDownscale_[static_cast<size_t>(n)] : &bloomUpscale_[static_cast<size_t>(i) + 1];
    std::memcpy(&up.rootConstants[0], &settings_.bloomIntensity, sizeof(float));
    draw(up, bloomUpscale_[static_cast<size_t>(i)]);
  }
}

}  // namespace kldx
