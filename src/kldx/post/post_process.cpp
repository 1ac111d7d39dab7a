#include "kldx/post/post_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/post_kernels.h"
#include "kldx/command_wrapper.h"
#include "kldx/compute_shader_pass.h"
#include "kldx/d3d_report.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/gpu_resources.h"
#include "kldx/render_device.h"
#include "kldx/render_log.h"
#include "kldx/root_signature_desc.h"

namespace kldx {
namespace {

constexpr int32_t kFloatComponents = 2;
constexpr size_t kTimestampBytes = 16;
// Render elements that show a single buffer as it is: no colour correction
// and no auto exposure.
constexpr uint32_t kPlainElementFlags = 0x3803;

int32_t ceilDiv(int32_t value, int32_t divisor) { return (value + divisor - 1) / divisor; }

// The bloom chain's level sizes: from the output size, halving each
// dimension (below 4 it becomes 2) until 2 x 2.
std::vector<std::array<int32_t, 2>> bloomSizes(int32_t width, int32_t height) {
  std::vector<std::array<int32_t, 2>> sizes;
  while (!(width <= 2 && height <= 2)) {
    sizes.push_back({width, height});
    width = width / 2 < 4 ? 2 : width / 2;
    height = height / 2 < 4 ? 2 : height / 2;
  }
  return sizes;
}

D3D12Texture wrapResource(ID3D12Resource* resource, int32_t width, int32_t height, int32_t elementBytes,
                          D3D12_RESOURCE_STATES state) {
  D3D12Texture record;
  if (!resource) return record;
  record.resource = ComPtr<ID3D12Resource>(resource);
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  record.state = state;
  if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    record.kind = D3D12Texture::kBuffer;
    record.width = width;
    record.height = height;
    record.channels = elementBytes;
  } else {
    record.kind = D3D12Texture::kTexture2D;
    record.format = desc.Format;
    record.width = static_cast<int32_t>(desc.Width);
    record.height = static_cast<int32_t>(desc.Height);
    record.channels = 4;
  }
  return record;
}

D3D12_HEAP_PROPERTIES readbackHeapOf(const RenderDevice& device) {
  return {D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, device.nodeMask,
          device.nodeMask};
}

}  // namespace

PostProcess::PostProcess(bool temporalOptixWanted, std::optional<DenoiserAvailability> available)
    : availabilityOverride_(available), available_(available.value_or(DenoiserAvailability{})),
      temporalOptixWanted_(temporalOptixWanted) {}

PostProcess::~PostProcess() {
  // What recorded commands still use must outlive them.
  if (commands_) {
    commands_->execute();
    commands_->waitIdle();
  }
}

void PostProcess::init(CommandWrapper& commands, D3D12GraphicsWrapper& graphics, int32_t& renderWidth,
                       int32_t& renderHeight, int32_t& nextRenderTargetSlot) {
  commands_ = &commands;
  graphics_ = &graphics;
  device_ = commands.d3dDevice();
  // The temporal OptiX denoiser exists only on NVIDIA adapters.
  if (graphics.device.adapter) {
    DXGI_ADAPTER_DESC1 desc{};
    if (FAILED(graphics.device.adapter->GetDesc1(&desc)) || desc.VendorId != 0x10DE) temporalOptixWanted_ = false;
  } else {
    temporalOptixWanted_ = false;
  }
  // One triangle covering the target; texture coordinates 0 to 1 across it.
  mesh_.vertices.append({{-1.0f, 1.0f, 0.0f}, {0.0f, 0.0f}});
  mesh_.vertices.append({{3.0f, 1.0f, 0.0f}, {2.0f, 0.0f}});
  mesh_.vertices.append({{-1.0f, -3.0f, 0.0f}, {0.0f, 2.0f}});
  for (uint32_t i : {0u, 1u, 2u}) mesh_.indices.append(i);
  mesh_.upload(graphics);

  // Back-ends that cannot start report themselves uninitialised; resize
  // falls back from them.
  staticOptix_.init(&commands, &graphics, false);
  intel_.init(&commands, &graphics, false);
  // Without a temporal OptiX denoiser that started, sizing one would fail
  // every resize (Open Image Denoise included): the chain goes without it.
  if (temporalOptixWanted_ && !temporalOptix_.init(&commands, &graphics, true) && !availabilityOverride_)
    temporalOptixWanted_ = temporalOptix_.isInitialized();
  dlss_.init(renderWidth, renderHeight, &graphics);
  if (!availabilityOverride_)
    available_ = DenoiserAvailability{staticOptix_.isInitialized(), intel_.isInitialized(), false, dlss_.available};

  OutputSettings initial;
  initial.outputWidth = initial.renderWidth = renderWidth;
  initial.outputHeight = initial.renderHeight = renderHeight;
  initial.type = type_;
  resize(initial, nextRenderTargetSlot, renderWidth, renderHeight);

  RenderDevice& renderDevice = graphics.device;
  createBufferResource(timestampReadback_, renderDevice, kTimestampBytes, D3D12_RESOURCE_FLAG_NONE,
                       D3D12_RESOURCE_STATE_COPY_DEST, readbackHeapOf(renderDevice));
  if (!timestampReadback_) throw HrException(E_OUTOFMEMORY);
  if (const HRESULT hr = commands.commandQueue()->GetTimestampFrequency(&timestampFrequency_); FAILED(hr))
    throw HrException(hr);
  D3D12_QUERY_HEAP_DESC heapDesc{};
  heapDesc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
  heapDesc.Count = 2;
  heapDesc.NodeMask = commands.getNodeMask();
  if (const HRESULT hr = device_->CreateQueryHeap(&heapDesc, IID_PPV_ARGS(queryHeap_.put())); FAILED(hr))
    throw HrException(hr);
}

PostProcess::Texture PostProcess::makeTarget(int32_t width, int32_t height, int32_t channels, int32_t componentBytes,
                                             const char* name, bool unorderedAccess) {
  D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  if (unorderedAccess) flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  return graphics_->createTexture(width, height, channels, componentBytes, 0.0f, kFloatComponents, flags,
                                  D3D12_RESOURCE_STATE_RENDER_TARGET, name);
}

void PostProcess::releaseTextures() {
  for (Texture& t : optixOutputs_) t = Texture{};
  optixTemporalRef_ = Texture{};
  for (Texture& t : motionBlurTemp_) t = Texture{};
  postTemp_ = Texture{};
  for (Texture& t : taaOutputs_) t = Texture{};
  for (Texture& t : dlssTextures_) t = Texture{};
  dlssOutput_ = Texture{};
  autoExposureTemp_ = Texture{};
  bloomDownscale_.clear();
  bloomUpscale_.clear();
  finalResult_ = Texture{};
}

bool PostProcess::resize(const OutputSettings& s, int32_t& nextRenderTargetSlot, int32_t& renderWidth,
                         int32_t& renderHeight) {
  // Textures the previous frames' commands use are released once they ran.
  commands_->execute();
  commands_->waitIdle();
  type_ = effectiveDenoiserType(s.type, available_, s.offline);
  outputWidth_ = s.outputWidth;
  outputHeight_ = s.outputHeight;
  offline_ = s.offline;
  renderWidth_ = s.outputWidth;
  renderHeight_ = s.outputHeight;
  temporalReferenceValid_ = false;

  // Buffers of the previous size go first.
  staticOptix_.resize(false, false, 0, 0, 0, 0);
  intel_.resize(false, false, 0, 0, 0, 0);
  if (temporalOptixWanted_) temporalOptix_.resize(false, false, 0, 0, 0, 0);

  const float ratio = s.renderWidth > 0 ? static_cast<float>(s.outputWidth) / static_cast<float>(s.renderWidth) : 1.0f;
  if (usesRayReconstruction(type_)) {
    const int32_t preset = chooseUpscalerPreset(ratio);
    dlss_.init(s.outputWidth, s.outputHeight, graphics_);
    if (dlss_.available) {
      dlss_.presetIndex = preset;
      dlss_.createFeature(preset);
      renderWidth_ = dlss_.renderWidth[static_cast<size_t>(preset)];
      renderHeight_ = dlss_.renderHeight[static_cast<size_t>(preset)];
    } else {
      const float divisor = getUpscaleFactor(preset);
      renderWidth_ = static_cast<int32_t>(static_cast<float>(s.outputWidth) / divisor);
      renderHeight_ = static_cast<int32_t>(static_cast<float>(s.outputHeight) / divisor);
    }
  } else {
    dlss_.releaseFeature();
    dlss_.outputWidth = dlss_.outputHeight = 0;
    dlss_.presetIndex = DlssRayReconstruction::kNoPreset;
  }
  const bool denoising = !s.denoiserOff && type_ != DenoiserType::kInteractive;
  if (denoising) {
    const bool upscale = (type_ == DenoiserType::kOptix || usesRayReconstruction(type_)) &&
                         std::fabs(ratio - 2.0f) < 0.1f && !s.offline;
    if (type_ == DenoiserType::kOptix && upscale) {
      // The OptiX denoiser upscales twice from its input resolution.
      if (staticOptix_.isInitialized()) {
        staticOptix_.getInputResolution(s.outputWidth, s.outputHeight, renderWidth_, renderHeight_);
      } else {
        renderWidth_ = s.outputWidth / 2;
        renderHeight_ = s.outputHeight / 2;
      }
    }
    // A chain given its back-ends' availability sizes none of them.
    if ((isOptixType(type_) || isIntelType(type_)) && !availabilityOverride_) {
      CUdeviceptr scratch = 0;
      uint64_t scratchSize = 0;
      if (temporalOptixWanted_ && !(s.offline && !s.antiFlicker)) {
        if (!temporalOptix_.resize(s.offline, upscale, renderWidth_, renderHeight_, 0, 0)) return false;
        temporalOptix_.getSharedBuffers(scratch, scratchSize);
      }
      if (!denoiserInUse().resize(s.offline, upscale, renderWidth_, renderHeight_, scratch, scratchSize)) {
        if (temporalOptixWanted_) temporalOptix_.resize(false, false, 0, 0, 0, 0);
        return false;
      }
    }
  }

  releaseTextures();
  initFireflyFilterPass();
  createPasses();

  for (Texture& record : bound_) record = Texture{};
  const int32_t w = outputWidth_;
  const int32_t h = outputHeight_;
  if (denoising) {
    optixOutputs_[0] = graphics_->createTextureBuffer(w, h, 8, true, D3D12_RESOURCE_STATE_COMMON, "OptixOutput[0]");
    optixSecondAliasesFirst_ = !temporalOptixWanted_;
    if (temporalOptixWanted_)
      optixOutputs_[1] = graphics_->createTextureBuffer(w, h, 8, true, D3D12_RESOURCE_STATE_COMMON, "OptixOutput[1]");
    if (s.offline && s.antiFlicker)
      optixTemporalRef_ =
          graphics_->createTextureBuffer(w, h, 8, true, D3D12_RESOURCE_STATE_COMMON, "OptixTemporalRef");
  } else {
    optixSecondAliasesFirst_ = true;
  }
  const int32_t tilesX = ceilDiv(w, kMotionBlurTile);
  const int32_t tilesY = ceilDiv(h, kMotionBlurTile);
  motionBlurTemp_[0] = makeTarget(tilesX, tilesY, 2, 2, "texMBTemp[0]");
  motionBlurTemp_[1] = makeTarget(tilesX, tilesY, 2, 2, "texMBTemp[1]");
  postTemp_ = makeTarget(w, h, 4, 2, "texPostTemp");
  if (usesInteractiveDenoiser(type_)) {
    taaOutputs_[0] = makeTarget(w, h, 4, 2, "texTAAOutput[0]");
    taaOutputs_[1] = makeTarget(w, h, 4, 2, "texTAAOutput[1]");
  }
  if (usesRayReconstruction(type_)) {
    if (settings_.dlssRendererDepth) dlssTextures_[0] = makeTarget(renderWidth_, renderHeight_, 1, 4, "texKlDepthDlss");
    dlssTextures_[1] = makeTarget(renderWidth_, renderHeight_, 4, 2, "texColorDlss");
    dlssTextures_[2] = makeTarget(renderWidth_, renderHeight_, 1, 2, "texDepthDlss");
    dlssTextures_[3] = makeTarget(renderWidth_, renderHeight_, 2, 2, "texVelocityDlss");
    dlssTextures_[4] = makeTarget(renderWidth_, renderHeight_, 4, 2, "texDiffAlbedoDlss");
    dlssTextures_[5] = makeTarget(renderWidth_, renderHeight_, 4, 2, "texSpecAlbedoDlss");
    dlssTextures_[6] = makeTarget(renderWidth_, renderHeight_, 4, 2, "texNormalsRoughnessDlss");
    dlssOutput_ = makeTarget(w, h, 4, 2, "texDLSSOutput", true);
  }
  autoExposureTemp_ = graphics_->createTextureBuffer(ceilDiv(w, 8), ceilDiv(h, 4), 4, false,
                                                     D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "tempAutoExposure");

  // Whatever the type needs must exist.
  if (denoising && (!optixOutputs_[0].resource || (temporalOptixWanted_ && !optixOutputs_[1].resource) ||
                    (s.offline && s.antiFlicker && !optixTemporalRef_.resource)))
    return false;
  if (!motionBlurTemp_[0].resource || !motionBlurTemp_[1].resource || !postTemp_.resource ||
      !autoExposureTemp_.resource)
    return false;
  if (usesInteractiveDenoiser(type_) && (!taaOutputs_[0].resource || !taaOutputs_[1].resource)) return false;
  if (usesRayReconstruction(type_)) {
    for (size_t i = settings_.dlssRendererDepth ? 0 : 1; i < dlssTextures_.size(); ++i)
      if (!dlssTextures_[i].resource) return false;
    if (!dlssOutput_.resource) return false;
  }

  int32_t slot = kFirstTextureSlot;
  graphics_->createRenderTargetView(motionBlurTemp_[0], slot++);
  graphics_->createRenderTargetView(motionBlurTemp_[1], slot++);
  graphics_->createRenderTargetView(postTemp_, slot++);
  for (Texture* t : {&taaOutputs_[0], &taaOutputs_[1], &dlssTextures_[0], &dlssTextures_[1], &dlssTextures_[2],
                     &dlssTextures_[3], &dlssTextures_[4], &dlssTextures_[5], &dlssTextures_[6], &dlssOutput_}) {
    if (t->resource) graphics_->createRenderTargetView(*t, slot++);
  }

  const auto sizes = bloomSizes(w, h);
  for (size_t level = 0; level < sizes.size(); ++level) {
    const auto [lw, lh] = sizes[level];
    if (level == 0) {
      bloomDownscale_.emplace_back();
    } else {
      bloomDownscale_.push_back(makeTarget(lw, lh, 4, 2, "texBloomDownscale[]"));
      if (bloomDownscale_.back().resource) graphics_->createRenderTargetView(bloomDownscale_.back(), slot++);
    }
    bloomUpscale_.push_back(makeTarget(lw, lh, 4, 2, "texBloomUpscale[]"));
    if (!bloomUpscale_.back().resource) return false;
    graphics_->createRenderTargetView(bloomUpscale_.back(), slot++);
  }

  finalResult_ = settings_.hdrOutput ? makeTarget(w, h, 4, 2, "texFinalResult") : makeTarget(w, h, 4, 1, "texFinalResult");
  if (!finalResult_.resource) return false;
  graphics_->createRenderTargetView(finalResult_, kFinalResultSlot);
  commands_->execute();
  commands_->waitIdle();
  warmUp_ = 2;

  nextRenderTargetSlot = slot;
  renderWidth = renderWidth_;
  renderHeight = renderHeight_;
  return true;
}

void PostProcess::ensurePass(std::optional<RenderPass>& pass, RenderPassDesc& desc, uint32_t srvCount,
                             uint32_t rootConstantCount, const char* name, const std::string& pixelShader) {
  if (pass) return;
  desc.srvCount = srvCount;
  desc.rootConstantCount = rootConstantCount;
  desc.name = name;
  pass.emplace(fullScreenPass(desc, pixelShader));
}

RenderPass PostProcess::fullScreenPass(const RenderPassDesc& desc, const std::string& pixelShader) {
  const std::string& vs = gpu::shaders::postVertexToken();
  return graphics_->createGraphicsPipeline(vs.data(), vs.size() + 1, pixelShader.data(), pixelShader.size() + 1,
                                           &mesh_.vertexBufferView, &mesh_.indexBufferView, desc);
}

void PostProcess::createPasses() {
  initTaaPass();
  initMotionBlurPasses();
  initAutoExposurePass();
  initBloomPasses();
  createFinalPasses(false);
  initNisUpscalePass();
}

void PostProcess::createFinalPasses(bool force) {
  const DXGI_FORMAT format = settings_.hdrOutput ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
  if (!finalPass_ || force) {
    RenderPassDesc desc;
    desc.outputFormats.append(format);
    desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
    desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
    desc.srvCount = 25;
    desc.structuredBufferCount = 2;
    desc.constantBufferSizes.append(static_cast<uint32_t>(sizeof(FinalPassConstants)));
    desc.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
    desc.name = "Final Pass";
    finalPass_.emplace(fullScreenPass(desc, gpu::shaders::finalPassPixelToken()));
  }
  finalPass_->viewport = {0, 0, static_cast<float>(outputWidth_), static_cast<float>(outputHeight_), 0, 1};
  finalPass_->scissor = {0, 0, outputWidth_, outputHeight_};
  if (!resultPresentPass_ || force) {
    RenderPassDesc desc;
    desc.outputFormats.append(format);
    desc.samplers.append({D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
    desc.samplers.append({D3D12_FILTER_MIN_LINEAR_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
    desc.srvCount = 6;
    desc.rootConstantCount = 11;
    desc.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
    desc.name = "Result Present";
    resultPresentPass_.emplace(fullScreenPass(desc, gpu::shaders::resultPresentPixelToken()));
  }
}

void PostProcess::setHDROutput(bool hdr) {
  if (static_cast<bool>(settings_.hdrOutput) == hdr) return;
  settings_.hdrOutput = hdr ? 1 : 0;
  commands_->execute();
  commands_->waitIdle();
  createFinalPasses(true);
  finalResult_ = hdr ? makeTarget(outputWidth_, outputHeight_, 4, 2, "texFinalResult")
                     : makeTarget(outputWidth_, outputHeight_, 4, 1, "texFinalResult");
  if (finalResult_.resource) graphics_->createRenderTargetView(finalResult_, kFinalResultSlot);
  updateUpscaler(viewportWidth_, viewportHeight_);
}

void PostProcess::computeMemoryUsage(const OutputSettings& s, uint64_t& denoiserBytes,
                                     uint64_t& postProcessBytes) const {
  denoiserBytes = 0;
  postProcessBytes = 0;
  const uint64_t w = static_cast<uint64_t>(std::max(s.outputWidth, 0));
  const uint64_t h = static_cast<uint64_t>(std::max(s.outputHeight, 0));
  const uint64_t p = w * h;
  const bool interactive = usesInteractiveDenoiser(s.type);
  if (!s.denoiserOff) {
    if (isOptixType(s.type) || isIntelType(s.type)) {
      // The back-ends estimate without changing anything.
      auto& self = const_cast<PostProcess&>(*this);
      const bool upscale = s.type == DenoiserType::kOptix && !s.offline &&
                           (s.outputWidth == 2 * s.renderWidth || s.outputWidth == 2 * s.renderWidth + 1);
      int32_t inputWidth = s.outputWidth, inputHeight = s.outputHeight;
      if (upscale) self.staticOptix_.getInputResolution(s.outputWidth, s.outputHeight, inputWidth, inputHeight);
      denoiserBytes += p * (temporalOptixWanted_ ? 16 : 8);
      if (s.offline && s.antiFlicker) denoiserBytes += p * 8;
      CudaDenoiser& inUse = isIntelType(s.type) ? static_cast<CudaDenoiser&>(self.intel_)
                                                 : static_cast<CudaDenoiser&>(self.staticOptix_);
      denoiserBytes += inUse.computeMemoryResources(upscale, inputWidth, inputHeight, false);
      if (temporalOptixWanted_ && (!s.offline || s.antiFlicker))
        denoiserBytes += self.temporalOptix_.computeMemoryResources(upscale, inputWidth, inputHeight, true);
    }
    // The interactive denoiser's histories.
    if (interactive) denoiserBytes += p * 112;
  }
  const bool wideResult = settings_.hdrOutput && !s.offline;
  postProcessBytes = p / 8 + static_cast<uint64_t>(ceilDiv(s.outputHeight, kMotionBlurTile)) *
                                 static_cast<uint64_t>(ceilDiv(s.outputWidth, kMotionBlurTile)) * 8 +
                     p * ((wideResult ? 8 : 4) + 8) + (interactive ? p * 16 : 0);
  const auto sizes = bloomSizes(s.outputWidth, s.outputHeight);
  for (size_t level = 0; level < sizes.size(); ++level) {
    postProcessBytes += static_cast<uint64_t>(sizes[level][0]) * static_cast<uint64_t>(sizes[level][1]) *
                        (level == 0 ? 8 : 16);
  }
}

const PostProcess::Texture* PostProcess::texture(const char* name) const {
  const std::pair<const char*, const Texture*> all[] = {
      {"OptixOutput[0]", &optixOutputs_[0]},
      {"OptixOutput[1]", optixSecondAliasesFirst_ ? &optixOutputs_[0] : &optixOutputs_[1]},
      {"OptixTemporalRef", &optixTemporalRef_},
      {"texMBTemp[0]", &motionBlurTemp_[0]},
      {"texMBTemp[1]", &motionBlurTemp_[1]},
      {"texPostTemp", &postTemp_},
      {"texTAAOutput[0]", &taaOutputs_[0]},
      {"texTAAOutput[1]", &taaOutputs_[1]},
      {"texKlDepthDlss", &dlssTextures_[0]},
      {"texColorDlss", &dlssTextures_[1]},
      {"texDepthDlss", &dlssTextures_[2]},
      {"texVelocityDlss", &dlssTextures_[3]},
      {"texDiffAlbedoDlss", &dlssTextures_[4]},
      {"texSpecAlbedoDlss", &dlssTextures_[5]},
      {"texNormalsRoughnessDlss", &dlssTextures_[6]},
      {"texDLSSOutput", &dlssOutput_},
      {"tempAutoExposure", &autoExposureTemp_},
      {"texFinalResult", &finalResult_}};
  for (const auto& [known, record] : all) {
    if (std::strcmp(known, name) == 0) return record->resource ? record : nullptr;
  }
  return nullptr;
}

const PostProcess::Texture* PostProcess::optixOutput(int32_t index) const {
  const Texture& record = index == 1 && !optixSecondAliasesFirst_ ? optixOutputs_[1] : optixOutputs_[0];
  return record.resource ? &record : nullptr;
}

const PostProcess::Texture* PostProcess::currentColour() const {
  const Texture& taa = taaOutputs_[static_cast<size_t>(parity_)];
  if (taa.resource) return &taa;
  return postTemp_.resource ? &postTemp_ : nullptr;
}

// Frame flow.

void PostProcess::bindInputBuffers(std::span<ID3D12Resource* const> outputs, ID3D12Resource* auxiliaryFour,
                                   ID3D12Resource* auxiliaryOne, ID3D12Resource* overlay) {
  for (uint32_t kind = 0; kind < kOutputTypeCount && kind < outputs.size(); ++kind) {
    ID3D12Resource* resource = kind == static_cast<uint32_t>(OutputType::Overlay) && overlay ? overlay : outputs[kind];
    bound_[kind] = wrapResource(resource, renderWidth_, renderHeight_, static_cast<int32_t>(getOutputPixelSize(kind)),
                                D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  auxiliaryFour_ = wrapResource(auxiliaryFour, renderWidth_, renderHeight_, 16, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  auxiliaryOne_ = wrapResource(auxiliaryOne, renderWidth_, renderHeight_, 4, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  Texture& albedo = *boundInput(OutputType::Albedo);
  if (type_ == DenoiserType::kInteractive || !optixOutputs_[0].resource || !albedo.resource) return;
  const Texture noFlow;
  Texture& rgb = *boundInput(OutputType::Rgb);
  Texture& normal = *boundInput(OutputType::NormalDepth);
  denoiserInUse().setInputs(rgb, albedo, normal, noFlow);
  if (temporalOptixWanted_) temporalOptix_.setInputs(rgb, albedo, normal, *boundInput(OutputType::Velocity));
}

void PostProcess::setOptions(const PostProcessSettings& settings) {
  const uint8_t hdr = settings_.hdrOutput;
  settings_ = settings;
  // The HDR switch is the chain's own: only setHDROutput changes it.
  settings_.hdrOutput = hdr;
}

void PostProcess::execute(uint32_t sampleCount, bool firstSample, const FrameSettings& frame, int32_t,
                          float frameRate) {
  sampleCount_ = sampleCount;
  firstSample_ = firstSample;
  ID3D12GraphicsCommandList* list = commands_->list();
  list->EndQuery(queryHeap_.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0);
  if (skipThisFrame) return;

  const PostProcessSettings kept = settings_;
  if (frame.renderElementFlags != 0) {
    // A render element is shown as it is.
    settings_.temporalFilterOn = settings_.spatialFilterOn = settings_.taaOn = settings_.bloomOn = 0;
    settings_.motionBlurOn = settings_.filmicType = 0;
    settings_.hslOn = settings_.colorBalanceOn = settings_.whiteBalanceOn = settings_.chromaticOn = 0;
    settings_.skipDenoising = 0;
    if (frame.renderElementFlags & kPlainElementFlags) {
      settings_.finalPassSwitch = 1;
      settings_.autoExposureOn = 0;
    }
  }
  const bool useDlss = usesRayReconstruction(type_) &&
                      (frame.dlssSampleLimit < 0 || static_cast<uint32_t>(frame.dlssSampleLimit) >= sampleCount);
  lastFirefly_ = {};
  if (!settings_.skipDenoising) execFireflyFilterPass(useDlss);
  if (!useDlss && settings_.rawBlend < 1.0f && !interactiveFrame() && !availabilityOverride_) runAiDenoiser(parity_);
  execPostProcessPass(parity_, frameRate);
  execAutoExposurePass(frameRate);
  execBloomPass();
  execFinalPass(parity_);
  // The element switches hold for this frame only; the HDR output stays.
  settings_ = kept;
  warmUp_ = std::max(warmUp_ - 1, 0);
}

void PostProcess::recordFullScreen(RenderPass& pass) {
  writeNullViews(pass);
  KUtils::Table<RenderPass::DrawItem> draw;
  draw.append({3, 0, 0, 0, 0});
  pass.record(draw);
}

void PostProcess::runAiDenoiser(int32_t p) {
  if (!optixOutputs_[0].resource) return;
  Texture& output = optixOutputFor(p);
  Texture& previous = optixOutputFor(1 - p);
  if (optixTemporalRef_.resource && firstSample_ && warmUp_ == 0) {
    graphics_->copyTexture(previous, optixTemporalRef_);
    temporalReferenceValid_ = true;
  }
  if (settings_.skipDenoising) {
    graphics_->copyTexture(*boundInput(OutputType::Rgb), output);
  } else if (temporalReferenceValid_ && temporalOptixWanted_) {
    temporalOptix_.denoise(optixTemporalRef_, output, sampleCount_, firstSample_ ? 1 : 2);
  } else if (offline_ || warmUp_ > 0 || sampleCount_ > 2 || !temporalOptixWanted_) {
    Texture none;
    denoiserInUse().denoise(none, output, sampleCount_, 0);
  } else {
    temporalOptix_.denoise(previous, output, sampleCount_, sampleCount_ <= 1 ? 1 : 0);
  }
}

void PostProcess::writeNullViews(const RenderPass& pass) {
  // Unbound inputs read as zero rather than through a stale descriptor.
  D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  desc.Texture2D.MipLevels = 1;
  for (int32_t i = 0; i < pass.inputTextures.count(); ++i) {
    if (!pass.inputTextures[i] && graphics_->descriptorsFit(i + 1, "kldx::PostProcess"))
      device_->CreateShaderResourceView(nullptr, &desc, graphics_->shaderVisibleCpu(graphics_->descriptorOffset + i));
  }
}

bool PostProcess::interactiveFrame() const {
  return type_ == DenoiserType::kInteractive ||
         ((type_ == DenoiserType::kOptixFromFirstSample || type_ == DenoiserType::kIntelFromFirstSample) &&
          static_cast<int32_t>(sampleCount_) - 1 < settings_.aiFirstSample);
}

void PostProcess::execPostProcessPass(int32_t p, float frameRate) {
  const auto q = static_cast<size_t>(1 - p);
  // The interactive denoiser's result until the AI first sample, else the
  // AI denoiser's output.
  const bool aiResult = !interactiveFrame();
  RenderPass& pass = *postProcessPass_;
  Texture* previous = taaOutputs_[q].resource ? &taaOutputs_[q] : nullptr;
  Texture* optix = optixOutputs_[0].resource
                       ? (p == 1 && !optixSecondAliasesFirst_ ? &optixOutputs_[1] : &optixOutputs_[0])
                       : nullptr;
  const std::array<Texture*, 8> inputs{nullptr,
                                       nullptr,
                                       boundInput(OutputType::Albedo),
                                       boundInput(OutputType::Additional),
                                       boundInput(OutputType::Rgb),
                                       previous,
                                       optix,
                                       boundInput(OutputType::SvgfId)};
  for (size_t i = 0; i < inputs.size(); ++i)
    pass.inputTextures[static_cast<int32_t>(i)] = inputs[i] && inputs[i]->resource ? inputs[i] : nullptr;
  float rawBlend = settings_.rawBlend;
  std::memcpy(&pass.rootConstants[0], &rawBlend, sizeof(float));
  pass.rootConstants[1] = aiResult ? 1 : 0;
  pass.rootConstants[2] = static_cast<uint32_t>(renderWidth_);
  pass.rootConstants[3] = static_cast<uint32_t>(renderHeight_);
  pass.rootConstants[4] = static_cast<uint32_t>(outputWidth_);
  pass.rootConstants[5] = static_cast<uint32_t>(outputHeight_);
  graphics_->transitionTexture(postTemp_, D3D12_RESOURCE_STATE_RENDER_TARGET);
  pass.outputs[0] = &postTemp_;
  recordFullScreen(pass);

  lastMotionBlur_ = {};
  const bool blurred = settings_.motionBlurOn && execMotionBlurPass(frameRate, postTemp_);
  Texture& source = blurred ? bloomUpscale_[0] : postTemp_;
  Texture& destination = taaOutputs_[static_cast<size_t>(p)].resource ? taaOutputs_[static_cast<size_t>(p)] : postTemp_;
  const bool taaActive = !aiResult && settings_.rawBlend < 0.000001f && settings_.taaOn;
  lastComposition_ = Composition::None;
  if (!usesInteractiveDenoiser(type_) && !blurred) return;
  if (taaActive) {
    RenderPass& taa = *taaPass_;
    taa.inputTextures[0] = &source;
    taa.inputTextures[1] = previous ? previous : &postTemp_;
    Texture* velocity = boundInput(OutputType::Velocity);
    Texture* checkerVelocity = boundInput(OutputType::CheckerVelocity);
    taa.inputTextures[2] = velocity->resource ? velocity : nullptr;
    taa.inputTextures[3] = checkerVelocity->resource ? checkerVelocity : nullptr;
    taa.rootConstants[0] = firstSample_ ? 1 : 0;
    graphics_->transitionTexture(destination, D3D12_RESOURCE_STATE_RENDER_TARGET);
    taa.outputs[0] = &destination;
    recordFullScreen(taa);
    lastComposition_ = Composition::Taa;
  } else if (&source != &destination) {
    graphics_->copyTexture(source, destination);
    lastComposition_ = Composition::Copy;
  }
}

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

void PostProcess::initMotionBlurPasses() {
  RenderPassDesc desc;
  desc.samplers.append({D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  desc.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  desc.outputFormats.append(DXGI_FORMAT_R16G16_FLOAT);
  ensurePass(motionBlurTileMaxPass_, desc, 2, 6, "MB Tile Max", gpu::shaders::motionBlurTileMaxToken());
  ensurePass(motionBlurNeighborMaxPass_, desc, 1, 0, "MB Neighbor Max", gpu::shaders::motionBlurNeighborMaxToken());
  desc.outputFormats[0] = DXGI_FORMAT_R16G16B16A16_FLOAT;
  ensurePass(motionBlurMainPass_, desc, 5, 7, "MB Main", gpu::shaders::motionBlurMainToken());
  motionBlurTileMaxPass_->rootConstants[0] = kMotionBlurTile;
  const int32_t tilesX = (outputWidth_ + kMotionBlurTile - 1) / kMotionBlurTile;
  const int32_t tilesY = (outputHeight_ + kMotionBlurTile - 1) / kMotionBlurTile;
  for (RenderPass* pass : {&*motionBlurTileMaxPass_, &*motionBlurNeighborMaxPass_}) {
    pass->viewport = {0, 0, static_cast<float>(tilesX), static_cast<float>(tilesY), 0, 1};
    pass->scissor = {0, 0, tilesX, tilesY};
  }
  motionBlurMainPass_->viewport = {0, 0, static_cast<float>(outputWidth_), static_cast<float>(outputHeight_), 0, 1};
  motionBlurMainPass_->scissor = {0, 0, outputWidth_, outputHeight_};
}

bool PostProcess::execMotionBlurPass(float frameRate, Texture& colour) {
  if (bloomUpscale_.empty() || !bloomUpscale_[0].resource) return false;
  const bool interactive = interactiveFrame();
  lastMotionBlur_ = {true, interactive ? 0u : 1u, interactive && settings_.rawBlend < 1.0f ? 1u : 0u};
  const auto bound = [this](OutputType kind) -> Texture* {
    Texture* t = boundInput(kind);
    return t->resource ? t : nullptr;
  };
  RenderPass& tileMax = *motionBlurTileMaxPass_;
  tileMax.inputTextures[0] = bound(OutputType::Velocity);
  tileMax.inputTextures[1] = bound(OutputType::CheckerVelocity);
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

void PostProcess::initFireflyFilterPass() {
  D3D12_FEATURE_DATA_ROOT_SIGNATURE version{D3D_ROOT_SIGNATURE_VERSION_1_1};
  if (FAILED(device_->CheckFeatureSupport(D3D12_FEATURE_ROOT_SIGNATURE, &version, sizeof(version))))
    version.HighestVersion = D3D_ROOT_SIGNATURE_VERSION_1_0;
  const std::array<D3D12_DESCRIPTOR_RANGE1, 3> ranges{{
      {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND},
      {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 1, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND},
      {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 2, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND},
  }};
  std::array<D3D12_ROOT_PARAMETER1, 2> parameters{};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[0].DescriptorTable = {static_cast<UINT>(ranges.size()), ranges.data()};
  parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  parameters[1].Constants = {0, 0, 5};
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
  desc.Version = D3D_ROOT_SIGNATURE_VERSION_1_1;
  desc.Desc_1_1 = {static_cast<UINT>(parameters.size()), parameters.data(), 1, &sampler,
                   D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
  ComPtr<ID3DBlob> blob;
  ComPtr<ID3DBlob> error;
  HRESULT hr = D3DX12SerializeVersionedRootSignature(&desc, version.HighestVersion, blob.put(), error.put());
  if (FAILED(hr) && error) logError("%s", static_cast<const char*>(error->GetBufferPointer()));
  if (!blob) throw HrException(FAILED(hr) ? hr : E_POINTER);
  fireflySignature_.reset();
  hr = device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                    IID_PPV_ARGS(fireflySignature_.put()));
  if (FAILED(hr)) throw HrException(hr);

  D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 3,
                                      D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  fireflyHeap_.reset();
  if (const HRESULT heapResult = device_->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(fireflyHeap_.put()));
      FAILED(heapResult))
    reportD3DError(heapResult, "kldx::PostProcess::initFireflyFilterPass", __LINE__);

  const std::string& normal = gpu::shaders::fireflyFilterToken();
  const std::string& large = gpu::shaders::fireflyFilterLargeToken();
  fireflyPass_.init(commands_, fireflySignature_, normal.data(), normal.size() + 1, "Firefly Filter");
  fireflyLargePass_.init(commands_, fireflySignature_, large.data(), large.size() + 1, "Firefly Filter Large");
}

void PostProcess::execFireflyFilterPass(bool useDlss) {
  if (!settings_.fireflyOn || !fireflyHeap_) return;
  Texture& target = *boundInput(useDlss ? OutputType::SinglePass : OutputType::Rgb);
  if (!target.resource) return;
  const bool weighted = auxiliaryFour_.resource && auxiliaryOne_.resource && settings_.fireflyWeighted;
  if (weighted) {
    graphics_->transitionTexture(auxiliaryFour_, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    graphics_->transitionTexture(auxiliaryOne_, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  }
  graphics_->transitionTexture(target, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  const auto width = static_cast<uint32_t>(target.width);
  const auto height = static_cast<uint32_t>(target.height);
  D3D12_CPU_DESCRIPTOR_HANDLE handle = fireflyHeap_->GetCPUDescriptorHandleForHeapStart();
  createStructuredBufferUAV(device_, &handle, graphics_->srvIncrement, target.resource, width * height, 8, 0);
  createTypedBufferSRV(device_, &handle, graphics_->srvIncrement, auxiliaryFour_.resource, width * height,
                       DXGI_FORMAT_R32G32B32A32_FLOAT, 0);
  createTypedBufferSRV(device_, &handle, graphics_->srvIncrement, auxiliaryOne_.resource, width * height,
                       DXGI_FORMAT_R32_FLOAT, 0);

  const ComputeShaderPass& pass = settings_.fireflyLarge ? fireflyLargePass_ : fireflyPass_;
  ID3D12GraphicsCommandList* list = commands_->list();
  list->SetPipelineState(pass.pipelineState().get());
  list->SetComputeRootSignature(pass.rootSignature().get());
  ID3D12DescriptorHeap* heaps[] = {fireflyHeap_.get()};
  list->SetDescriptorHeaps(1, heaps);
  list->SetComputeRootDescriptorTable(0, fireflyHeap_->GetGPUDescriptorHandleForHeapStart());
  const float ceiling = 1000.0f;
  std::array<uint32_t, 5> constants{width, height, 0, weighted ? 0u : 1u, 0};
  std::memcpy(&constants[2], &ceiling, sizeof(float));
  list->SetComputeRoot32BitConstants(1, 5, constants.data(), 0);
  const uint32_t groupsX = (width + 7) / 8;
  const uint32_t groupsY = (height + 7) / 8;
  list->Dispatch(groupsX, groupsY, 1);
  commands_->uavBarrier(target.resource);
  if (weighted) {
    graphics_->transitionTexture(auxiliaryFour_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    graphics_->transitionTexture(auxiliaryOne_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  lastFirefly_ = {groupsX, groupsY, constants[3]};
}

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
  constants.reset = sampleCount_ == 0 ? 1 : 0;

  ID3D12GraphicsCommandList* list = commands_->list();
  uint32_t pass = 0;
  for (const AutoExposureDispatch& d : autoExposureDispatches(static_cast<uint32_t>(renderWidth_),
                                                              static_cast<uint32_t>(renderHeight_))) {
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
    commands_->uavBarrier(autoExposureTemp_.resource);
    commands_->uavBarrier(autoExposureResult_.resource);
  }
  ring_.advance(offline_, frameRate, firstSample_);
}

float PostProcess::readAutoExposureValue() {
  if (!settings_.autoExposureOn || !autoExposureResult_.resource) return 0.0f;
  RenderDevice& renderDevice = graphics_->device;
  ComPtr<ID3D12Resource> readback;
  createBufferResource(readback, renderDevice, sizeof(float), D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                       readbackHeapOf(renderDevice));
  if (!readback) throw HrException(E_OUTOFMEMORY);
  graphics_->transitionTexture(autoExposureResult_, D3D12_RESOURCE_STATE_COPY_SOURCE);
  commands_->list()->CopyBufferRegion(readback.get(), 0, autoExposureResult_.resource.get(), 0, sizeof(float));
  graphics_->transitionTexture(autoExposureResult_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  commands_->execute();
  commands_->waitIdle();
  float value = 0.0f;
  readBuffer(&value, readback, sizeof(value));
  return value;
}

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
  updateUpscaler(viewportWidth_, viewportHeight_);
  // The coefficient tables: 64 rows of eight floats, rows 256 bytes apart.
  const auto upload = [this](Texture& texture, const vendor::nis::Table& table, const char* name) {
    texture = graphics_->createTexture(2, vendor::nis::kPhases, 4, 4, 0.0f, kFloatComponents, D3D12_RESOURCE_FLAG_NONE,
                                       D3D12_RESOURCE_STATE_COPY_DEST, name);
    if (!texture.resource) return;
    std::vector<uint8_t> rows(static_cast<size_t>(vendor::nis::kPhases) * 256);
    for (size_t p = 0; p < table.size(); ++p) std::memcpy(rows.data() + p * 256, table[p].data(), sizeof(table[p]));
    graphics_->device.uploadTexture(texture, rows.data(), rows.size());
  };
  upload(nisCoefScaler_, vendor::nis::scalerCoefficients(), "nisCoefScaler");
  upload(nisCoefUsm_, vendor::nis::usmCoefficients(), "nisCoefUSM");
}

void PostProcess::updateUpscaler(int32_t viewportWidth, int32_t viewportHeight) {
  viewportWidth_ = viewportWidth;
  viewportHeight_ = viewportHeight;
  if (settings_.hdrOutput || (outputWidth_ >= viewportWidth && outputHeight_ >= viewportHeight)) {
    finalUpscaled_ = Texture{};
    return;
  }
  if (finalUpscaled_.width != viewportWidth || finalUpscaled_.height != viewportHeight || !finalUpscaled_.resource) {
    finalUpscaled_ = graphics_->createTexture(viewportWidth, viewportHeight, 4, 1, 0.0f, kFloatComponents,
                                              D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                              D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "texFinalUpscaled");
  }
  configureUpscaler();
}

void PostProcess::configureUpscaler() {
  nisSharpness_ = settings_.upscaleSharpness;
  const auto ow = static_cast<uint32_t>(outputWidth_), oh = static_cast<uint32_t>(outputHeight_);
  const auto vw = static_cast<uint32_t>(viewportWidth_), vh = static_cast<uint32_t>(viewportHeight_);
  if (nisPass_ && vendor::nis::updateConfig(nisConfig_, nisSharpness_, 0, 0, ow, oh, ow, oh, 0, 0, vw, vh, vw, vh))
    fillBuffer(nisPass_->constantBuffers[0].resource, &nisConfig_, sizeof(nisConfig_));
}

void PostProcess::initBloomPasses() {
  RenderPassDesc desc;
  desc.outputFormats.append(DXGI_FORMAT_R16G16B16A16_FLOAT);
  desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  desc.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  ensurePass(bloomDownscalePass_, desc, 1, 2, "Bloom Downscale", gpu::shaders::bloomDownscaleToken());
  ensurePass(bloomUpscalePass_, desc, 2, 1, "Bloom Upscale", gpu::shaders::bloomUpscaleToken());
}

void PostProcess::execBloomPass() {
  lastBloomDraws_ = 0;
  if (!settings_.bloomOn || bloomDownscale_.empty()) return;
  Texture* colour = const_cast<Texture*>(currentColour());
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
    down.inputTextures[0] = i == 0 ? colour : &bloomDownscale_[static_cast<size_t>(i)];
    down.rootConstants[0] = static_cast<uint32_t>(i);
    std::memcpy(&down.rootConstants[1], &settings_.bloomThreshold, sizeof(float));
    draw(down, bloomDownscale_[static_cast<size_t>(i) + 1]);
  }
  RenderPass& up = *bloomUpscalePass_;
  for (int32_t i = n - 1; i >= 0; --i) {
    up.inputTextures[0] = i == 0 ? colour : &bloomDownscale_[static_cast<size_t>(i)];
    up.inputTextures[1] = i == n - 1 ? &bloomDownscale_[static_cast<size_t>(n)] : &bloomUpscale_[static_cast<size_t>(i) + 1];
    std::memcpy(&up.rootConstants[0], &settings_.bloomIntensity, sizeof(float));
    draw(up, bloomUpscale_[static_cast<size_t>(i)]);
  }
}

void PostProcess::execFinalPass(int32_t) {
  RenderPass& pass = *finalPass_;
  Texture* colour = const_cast<Texture*>(currentColour());
  const auto input = [this](OutputType kind) -> Texture* {
    Texture* t = boundInput(kind);
    return t->resource ? t : nullptr;
  };
  for (int32_t i = 0; i < pass.inputTextures.count(); ++i) pass.inputTextures[i] = nullptr;
  // Bloom's result when it ran.
  pass.inputTextures[0] = lastBloomDraws_ > 0 ? &bloomUpscale_[0] : colour;
  pass.inputTextures[2] = input(OutputType::Albedo);
  pass.inputTextures[8] = input(OutputType::Additional);
  pass.inputTextures[15] = input(OutputType::NoiseLevel);
  pass.inputTextures[16] = autoExposureTemp_.resource ? &autoExposureTemp_ : nullptr;
  pass.inputTextures[17] = autoExposureResult_.resource ? &autoExposureResult_ : nullptr;
  pass.inputTextures[18] = input(OutputType::WorldPosition);
  pass.inputTextures[21] = input(OutputType::CheckerReflectedAlbedo);
  pass.inputTextures[22] = input(OutputType::MaterialParams);
  pass.inputTextures[23] = input(OutputType::KLDepth);
  pass.inputTextures[24] = colour;
  const FinalPassConstants constants = finalPassConstants(settings_, camera_, pins_, type_,
                                                          static_cast<int32_t>(sampleCount_), renderWidth_,
                                                          renderHeight_);
  fillBuffer(pass.constantBuffers[0].resource, &constants, sizeof(constants));
  graphics_->transitionTexture(finalResult_, D3D12_RESOURCE_STATE_RENDER_TARGET);
  pass.outputs[0] = &finalResult_;
  recordFullScreen(pass);
  // The auto-exposure buffers live in the unordered-access state.
  for (Texture* buffer : {&autoExposureTemp_, &autoExposureResult_})
    if (buffer->resource) graphics_->transitionTexture(*buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
}

void PostProcess::presentResult(const PresentSwitches& switches, ID3D12Resource* target,
                                ID3D12Resource* secondTarget) {
  if (target) {
    presentTarget_ = wrapResource(target, 0, 0, 4, D3D12_RESOURCE_STATE_COMMON);
    graphics_->createRenderTargetView(presentTarget_, kPresentSlot);
    execResultPresentPass(switches, presentTarget_);
    if (secondTarget) {
      Texture second = wrapResource(secondTarget, 0, 0, 4, D3D12_RESOURCE_STATE_COMMON);
      if (second.width == presentTarget_.width && second.height == presentTarget_.height) {
        graphics_->copyTexture(presentTarget_, second);
      } else {
        graphics_->createRenderTargetView(second, kPresentSlot + 1);
        execResultPresentPass(switches, second);
      }
      graphics_->transitionTexture(second, D3D12_RESOURCE_STATE_COMMON);
    }
    graphics_->transitionTexture(presentTarget_, D3D12_RESOURCE_STATE_COMMON);
  }
  graphics_->transitionTexture(finalResult_, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  ID3D12GraphicsCommandList* list = commands_->list();
  list->EndQuery(queryHeap_.get(), D3D12_QUERY_TYPE_TIMESTAMP, 1);
  list->ResolveQueryData(queryHeap_.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0, 2, timestampReadback_.get(), 0);
}

void PostProcess::execResultPresentPass(const PresentSwitches& switches, Texture& target) {
  Texture* shown = &finalResult_;
  lastNisGroups_ = {};
  if (finalResult_.width > 64 && !settings_.hdrOutput && settings_.upscaleSharpness > 0.0f &&
      (finalResult_.width < target.width || finalResult_.height < target.height) && nisPass_ &&
      finalUpscaled_.resource) {
    if (settings_.upscaleSharpness != nisSharpness_) configureUpscaler();
    RenderPass& nis = *nisPass_;
    nis.inputTextures[0] = &finalResult_;
    nis.inputTextures[1] = &nisCoefScaler_;
    nis.inputTextures[2] = &nisCoefUsm_;
    nis.outputs[0] = &finalUpscaled_;
    lastNisGroups_ = {static_cast<uint32_t>(finalUpscaled_.width + 31) / 32,
                      static_cast<uint32_t>(finalUpscaled_.height + 23) / 24};
    nis.dispatch(lastNisGroups_[0], lastNisGroups_[1]);
    graphics_->transitionTexture(finalResult_, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    shown = &finalUpscaled_;
  }
  RenderPass& pass = *resultPresentPass_;
  Texture* overlay = boundInput(OutputType::Overlay);
  Texture* noise = boundInput(OutputType::NoiseLevel);
  pass.inputTextures[0] = shown;
  pass.inputTextures[1] = overlay->resource ? overlay : nullptr;
  pass.inputTextures[2] = noise->resource ? noise : nullptr;
  for (int32_t i = 3; i < pass.inputTextures.count(); ++i) pass.inputTextures[i] = nullptr;
  const auto asWord = [](float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
  };
  pass.rootConstants[0] = switches.blendOverlay ? 1 : 0;
  pass.rootConstants[1] = switches.displayActivePixels ? 1 : 0;
  pass.rootConstants[2] = switches.rasterBorder ? 2 : 0;
  pass.rootConstants[3] = asWord(switches.noiseThreshold);
  for (size_t i = 0; i < 3; ++i) pass.rootConstants[4 + static_cast<int32_t>(i)] = asWord(switches.gridColor[i]);
  pass.rootConstants[7] = asWord(switches.gridLineWidth);
  pass.rootConstants[8] = switches.highlightTransparentPixels;
  pass.rootConstants[9] = 0;
  pass.rootConstants[10] = asWord(renderWidth_ > 0 ? static_cast<float>(shown->width) / renderWidth_ : 1.0f);
  pass.viewport = {0, 0, static_cast<float>(target.width), static_cast<float>(target.height), 0, 1};
  pass.scissor = {0, 0, target.width, target.height};
  graphics_->transitionTexture(target, D3D12_RESOURCE_STATE_RENDER_TARGET);
  pass.outputs[0] = &target;
  recordFullScreen(pass);
}

int64_t PostProcess::finishFrame(int32_t) {
  std::array<uint64_t, 2> stamps{};
  readBuffer(stamps.data(), timestampReadback_, sizeof(stamps));
  int64_t elapsed = 0;
  if (timestampFrequency_ > 0 && stamps[1] >= stamps[0])
    elapsed = static_cast<int64_t>((stamps[1] - stamps[0]) * 1000000 / timestampFrequency_);
  commands_->execute();
  graphics_->resetDescriptorOffset();
  parity_ = 1 - parity_;
  return elapsed;
}

void PostProcess::unbindInputBuffers() {
  KUtils::Table<Texture*, 100> list;
  for (Texture& record : bound_) {
    if (record.resource) list.append(&record);
  }
  graphics_->transitionTextures(list, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  commands_->execute();
}

void PostProcess::clearHistoryBuffers() {
  if (taaOutputs_[0].resource) {
    const float zero[4] = {0, 0, 0, 0};
    for (Texture& t : taaOutputs_) {
      graphics_->transitionTexture(t, D3D12_RESOURCE_STATE_RENDER_TARGET);
      graphics_->clearRenderTarget(t, zero);
    }
  }
  commands_->execute();
}

// The core's role.

void PostProcess::setAutoExposureBuffer(ID3D12Resource* buffer) {
  autoExposureResult_ = wrapResource(buffer, 256, 1, 4, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
}

uint64_t PostProcess::denoiserSharedMemory() const {
  // The back-ends count their shared buffers without changing them.
  auto& self = const_cast<PostProcess&>(*this);
  return self.staticOptix_.getSharedBufferMemory() + self.intel_.getSharedBufferMemory() +
         (temporalOptixWanted_ ? self.temporalOptix_.getSharedBufferMemory() : 0);
}

bool PostProcess::switchOptixDenoiserMode(bool legacy) {
  if (!temporalOptixWanted_ || !temporalOptix_.isInitialized()) return false;
  bool result = true;
  if (temporalOptix_.legacy != legacy) {
    temporalOptix_.resize(false, false, 0, 0, 0, 0);
    temporalOptix_.legacy = legacy;
    const char* which = temporalOptix_.temporal ? "temporal" : "static";
    const char* model = legacy ? "legacy" : "new";
    if (temporalOptix_.setMode(temporalOptix_.offline, temporalOptix_.upscale)) {
      logInfo("Switched %s OptiX denoiser to %s mode.", which, model);
    } else {
      logError("Failed to switch %s OptiX denoiser to %s mode.", which, model);
    }
  }
  if (isOptixType(type_)) {
    CUdeviceptr scratch = 0;
    uint64_t scratchSize = 0;
    result = temporalOptix_.resize(offline_, temporalOptix_.upscale, renderWidth_, renderHeight_, 0, 0) && result;
    temporalOptix_.getSharedBuffers(scratch, scratchSize);
    result = staticOptix_.resize(offline_, staticOptix_.upscale, renderWidth_, renderHeight_, scratch, scratchSize) &&
             result;
  }
  return result;
}

bool PostProcess::available(DenoiserBackEnd backEnd) const {
  switch (backEnd) {
    case DenoiserBackEnd::OptiX:
      return available_.optix;
    case DenoiserBackEnd::Intel:
      return available_.intel;
    case DenoiserBackEnd::RayReconstruction:
      return available_.dlss;
  }
  return false;
}

namespace {
PostProcess::OutputSettings chainSettings(const kldx::OutputSettings& s) {
  PostProcess::OutputSettings out;
  out.outputWidth = s.width;
  out.outputHeight = s.height;
  out.renderWidth = s.renderWidth;
  out.renderHeight = s.renderHeight;
  out.offline = s.offline;
  out.denoiserOff = s.noDenoising;
  out.antiFlicker = s.temporalDenoising;
  out.type = s.denoiserMode;
  return out;
}
}  // namespace

bool PostProcess::createResources(const kldx::OutputSettings& settings, int32_t& renderWidth, int32_t& renderHeight,
                                  int32_t& descriptorSlot) {
  return resize(chainSettings(settings), descriptorSlot, renderWidth, renderHeight);
}

std::array<uint64_t, 2> PostProcess::memoryEstimate(const kldx::OutputSettings& settings) const {
  std::array<uint64_t, 2> bytes{};
  computeMemoryUsage(chainSettings(settings), bytes[0], bytes[1]);
  return bytes;
}

void PostProcess::setInputs(std::span<ID3D12Resource* const> outputs) {
  bindInputBuffers(outputs, nullptr, nullptr, nullptr);
}

void PostProcess::run(const PostProcessRun& run) {
  execute(static_cast<uint32_t>(std::max(run.samples, 0)), run.singleSample, FrameSettings{}, 0,
          static_cast<float>(run.rate));
}

void PostProcess::finalPass(ID3D12Resource* target, ID3D12Resource* second, const PostProcessParams& params) {
  PresentSwitches switches;
  switches.displayActivePixels = params.activePixelsOverlay != 0;
  switches.noiseThreshold = params.noiseThreshold;
  switches.highlightTransparentPixels = params.highlightTransparentPixels;
  switches.blendOverlay = true;
  presentResult(switches, target, second);
  lastTimeUs_ = static_cast<uint64_t>(finishFrame(static_cast<int32_t>(sampleCount_)));
}

ID3D12Resource* PostProcess::denoiserOutput(bool invertSlot) {
  const Texture* record = optixOutput(invertSlot ? 1 - parity_ : parity_);
  if (!record) record = &postTemp_;
  return record->resource.get();
}

}  // namespace kldx
