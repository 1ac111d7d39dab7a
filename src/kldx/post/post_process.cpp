/*
 * Sets up the post-processing chain, sizes it for an output, estimates its memory and connects the
 * core's calls to it. `init` stores the command and graphics wrappers, starts the denoiser
 * back-ends and ends in a first `resize`. `resize` settles the denoiser type first, then the
 * render resolution, then rebuilds the passes, textures and render-target slots that depend on
 * both. During a frame, `run` turns the core's record into settings for `execute`, and `finalPass`
 * presents the result and closes the frame. The parity selects between paired textures, and an
 * empty `resource` marks a texture that the current type lacks or that could not be made. Textures
 * are replaced only after the recorded commands have been executed and waited for.
 */
#include "kldx/post/post_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
using post_detail::wrapResource;

namespace {

// Room for two 64-bit time stamps, 2 x 8 bytes, matching the two queries of the heap made in
// `init`.
constexpr size_t kTimestampBytes = 16;

// Rounds up so that a partial tile at the edge still gets a texel: 1920 / 24 gives 80, and 2560 /
// 24 gives 107 rather than 106. Meant for non-negative values and positive divisors.
int32_t ceilDiv(int32_t value, int32_t divisor) { return (value + divisor - 1) / divisor; }

// The bloom chain's level sizes: from the output size, halving each
// dimension (below 4 it becomes 2) until 2 x 2.
std::vector<std::array<int32_t, 2>> bloomSizes(int32_t width, int32_t height) {
  // 1920 x 1080 yields nine levels: 1920 x 1080, 960 x 540, 480 x 270, 240 x 135, 120 x 67, 60 x
  // 33, 30 x 16, 15 x 8 and 7 x 4. The closing 2 x 2 is not itself in the list, and an output of 2
  // x 2 or less gives an empty one.
  std::vector<std::array<int32_t, 2>> sizes;
  while (!(width <= 2 && height <= 2)) {
    sizes.push_back({width, height});
    // A dimension that has reached 2 stays there, since 2 / 2 is below 4 again, while the longer
    // one goes on halving. Without this floor a narrow image would reach a size of zero before the
    // loop ended.
    width = width / 2 < 4 ? 2 : width / 2;
    height = height / 2 < 4 ? 2 : height / 2;
  }
  return sizes;
}

}  // namespace

// Given an availability, the chain keeps it for its whole life; otherwise `available_` is only a
// placeholder until `init` has asked the back-ends.
PostProcess::PostProcess(bool temporalOptixWanted, std::optional<DenoiserAvailability> available)
    : availabilityOverride_(available), available_(available.value_or(DenoiserAvailability{})),
      temporalOptixWanted_(temporalOptixWanted) {}

PostProcess::~PostProcess() {
  // What recorded commands still use must outlive them.
  if (commands_) {
    // `commands_` is null if `init` never ran. The members are destroyed after this body, so the
    // wait has to finish here, before the textures and passes go.
    commands_->execute();
    commands_->waitIdle();
  }
}

// `renderWidth` and `renderHeight` come in as the size of the first output and go out as the
// render size that `resize` settles on. Both wrappers are kept as plain pointers and must outlive
// the chain, whose destructor still uses the commands.
void PostProcess::init(CommandWrapper& commands, D3D12GraphicsWrapper& graphics, int32_t& renderWidth,
                       int32_t& renderHeight, int32_t& nextRenderTargetSlot) {
  commands_ = &commands;
  graphics_ = &graphics;
  device_ = commands.d3dDevice();
  // The temporal OptiX denoiser exists only on NVIDIA adapters.
  if (graphics.device.adapter) {
    DXGI_ADAPTER_DESC1 desc{};
    // A description that cannot be read counts as another vendor's adapter, so the temporal
    // denoiser is dropped then too.
    if (FAILED(graphics.device.adapter->GetDesc1(&desc)) || desc.VendorId != 0x10DE) temporalOptixWanted_ = false;
  } else {
    temporalOptixWanted_ = false;
  }
  // One triangle covering the target; texture coordinates 0 to 1 across it.
  mesh_.vertices.append({{-1.0f, 1.0f, 0.0f}, {0.0f, 0.0f}});
  // The corners beyond the target are clipped away. The texture coordinate runs from 0 at x = -1
  // to 2 at x = 3, so it is exactly 1 at the visible edge, x = 1; the vertical direction works the
  // same way.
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
  // Both interactive denoisers need their device, wrappers and shader before the `resize` below,
  // which calls `createResources` on each.
  for (Svgf* svgf : {&rgbDenoiser_, &checkerDenoiser_}) {
    svgf->commands = &commands;
    svgf->device = device_;
    svgf->graphics = &graphics;
    svgf->vertexShader = gpu::shaders::postVertexToken();
    svgf->width = renderWidth;
    svgf->height = renderHeight;
  }
  // Has to precede the availability record below, which reads `dlss_.available`.
  dlss_.init(renderWidth, renderHeight, &graphics);
  if (!availabilityOverride_)
    available_ = DenoiserAvailability{staticOptix_.isInitialized(), intel_.isInitialized(), false, dlss_.available};

  // The first sizing uses the same size for output and rendering, a ratio of 1, so the OptiX
  // denoiser does not start out upscaling. The real settings arrive later through
  // `createResources`.
  OutputSettings initial;
  initial.outputWidth = initial.renderWidth = renderWidth;
  initial.outputHeight = initial.renderHeight = renderHeight;
  initial.type = type_;
  resize(initial, nextRenderTargetSlot, renderWidth, renderHeight);

  RenderDevice& renderDevice = graphics.device;
  // A resource in a readback heap has to be created in the copy-destination state, and it stays in
  // that state.
  createBufferResource(timestampReadback_, renderDevice, kTimestampBytes, D3D12_RESOURCE_FLAG_NONE,
                       D3D12_RESOURCE_STATE_COPY_DEST, readbackHeapOf(renderDevice));
  if (!timestampReadback_) throw HrException(E_OUTOFMEMORY);
  // The frequency is in ticks per second; without it the difference of two time stamps cannot be
  // turned into a duration.
  if (const HRESULT hr = commands.commandQueue()->GetTimestampFrequency(&timestampFrequency_); FAILED(hr))
    throw HrException(hr);
  D3D12_QUERY_HEAP_DESC heapDesc{};
  heapDesc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
  heapDesc.Count = 2;
  heapDesc.NodeMask = commands.getNodeMask();
  if (const HRESULT hr = device_->CreateQueryHeap(&heapDesc, IID_PPV_ARGS(queryHeap_.put())); FAILED(hr))
    throw HrException(hr);
}

// `channels` times `componentBytes` is the size of a pixel: 4 x 2 makes the 8 bytes that
// `computeMemoryUsage` counts for the colour targets. Callers test `resource` on the result to see
// whether it was made.
PostProcess::Texture PostProcess::makeTarget(int32_t width, int32_t height, int32_t channels, int32_t componentBytes,
                                             const char* name, bool unorderedAccess) {
  D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  if (unorderedAccess) flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  return graphics_->createTexture(width, height, channels, componentBytes, 0.0f, kFloatComponents, flags,
                                  D3D12_RESOURCE_STATE_RENDER_TARGET, name);
}

// The GPU must be done with these textures; `resize` waits before it calls this. The bloom lists
// are emptied because `resize` appends to them, and leftovers would shift every level.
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

// On failure this returns false without writing the three reference parameters, but the type and
// the output size members already hold the new values by then, and the old textures may be gone.
// Callers must therefore not treat a failed call as having left the previous configuration in
// place.
bool PostProcess::resize(const OutputSettings& s, int32_t& nextRenderTargetSlot, int32_t& renderWidth,
                         int32_t& renderHeight) {
  // Textures the previous frames' commands use are released once they ran.
  commands_->execute();
  commands_->waitIdle();
  // Everything below branches on this type, chosen from the request, the available back-ends and
  // the offline switch, and not on `s.type`.
  type_ = effectiveDenoiserType(s.type, available_, s.offline);
  outputWidth_ = s.outputWidth;
  outputHeight_ = s.outputHeight;
  offline_ = s.offline;
  for (Svgf* svgf : {&rgbDenoiser_, &checkerDenoiser_}) svgf->accumulatedInput = s.offline;
  // Rendering at the output size is the default; only ray reconstruction and the upscaling OptiX
  // denoiser change it further down.
  renderWidth_ = s.outputWidth;
  renderHeight_ = s.outputHeight;
  // The temporal reference belongs to the textures about to be released, so the next frame may not
  // build on it.
  temporalReferenceValid_ = false;

  // Buffers of the previous size go first.
  staticOptix_.resize(false, false, 0, 0, 0, 0);
  intel_.resize(false, false, 0, 0, 0, 0);
  if (temporalOptixWanted_) temporalOptix_.resize(false, false, 0, 0, 0, 0);

  // Only the widths decide: 3840 over 1920 gives 2. A render width of zero or less counts as no
  // upscaling instead of dividing by zero.
  const float ratio = s.renderWidth > 0 ? static_cast<float>(s.outputWidth) / static_cast<float>(s.renderWidth) : 1.0f;
  if (usesRayReconstruction(type_)) {
    const int32_t preset = chooseUpscalerPreset(ratio);
    // Repeated for every resize because the feature depends on the output size. `available` is
    // read only afterwards, as this call may change it.
    dlss_.init(s.outputWidth, s.outputHeight, graphics_);
    if (dlss_.available) {
      dlss_.presetIndex = preset;
      dlss_.createFeature(preset);
      // The feature dictates its input size for the preset, so the caller's render size serves
      // only to choose the preset.
      renderWidth_ = dlss_.renderWidth[static_cast<size_t>(preset)];
      renderHeight_ = dlss_.renderHeight[static_cast<size_t>(preset)];
    } else {
      // Without the feature the same preset still sets the render size, by division and
      // truncation: a factor of 2 would turn 1921 x 1080 into 960 x 540.
      const float divisor = getUpscaleFactor(preset);
      renderWidth_ = static_cast<int32_t>(static_cast<float>(s.outputWidth) / divisor);
      renderHeight_ = static_cast<int32_t>(static_cast<float>(s.outputHeight) / divisor);
    }
  } else {
    dlss_.releaseFeature();
    dlss_.outputWidth = dlss_.outputHeight = 0;
    dlss_.presetIndex = DlssRayReconstruction::kNoPreset;
  }
  // Covers the AI denoisers and ray reconstruction, which write into the OptiX output textures.
  // The histories of the interactive denoisers are handled separately at the end.
  const bool denoising = !s.denoiserOff && type_ != DenoiserType::kInteractive;
  if (denoising) {
    // The tolerance lets odd sizes through: 1921 over 960 is about 2.001 and still counts as two.
    // Offline rendering never upscales.
    const bool upscale = (type_ == DenoiserType::kOptix || usesRayReconstruction(type_)) &&
                         std::fabs(ratio - 2.0f) < 0.1f && !s.offline;
    if (type_ == DenoiserType::kOptix && upscale) {
      // The OptiX denoiser upscales twice from its input resolution.
      if (staticOptix_.isInitialized()) {
        staticOptix_.getInputResolution(s.outputWidth, s.outputHeight, renderWidth_, renderHeight_);
      } else {
        // Halves with truncation when no started denoiser can name its input size: 1921 becomes
        // 960.
        renderWidth_ = s.outputWidth / 2;
        renderHeight_ = s.outputHeight / 2;
      }
    }
    // A chain given its back-ends' availability sizes none of them.
    if ((isOptixType(type_) || isIntelType(type_)) && !availabilityOverride_) {
      // The temporal denoiser is sized first so that its shared buffer can be handed to the second
      // one. When it is skipped, address and size stay 0 and the denoiser in use is given no
      // buffer to share.
      CUdeviceptr scratch = 0;
      uint64_t scratchSize = 0;
      // An offline render without anti-flicker has no use for the temporal denoiser, so it keeps
      // the zero size given above.
      if (temporalOptixWanted_ && !(s.offline && !s.antiFlicker)) {
        if (!temporalOptix_.resize(s.offline, upscale, renderWidth_, renderHeight_, 0, 0)) return false;
        temporalOptix_.getSharedBuffers(scratch, scratchSize);
      }
      if (!denoiserInUse().resize(s.offline, upscale, renderWidth_, renderHeight_, scratch, scratchSize)) {
        // Gives back the temporal denoiser's buffers, which were already sized, so that a failure
        // does not keep that memory.
        if (temporalOptixWanted_) temporalOptix_.resize(false, false, 0, 0, 0, 0);
        return false;
      }
    }
  }

  // From here on the render size is final. The passes and textures below are made from it and from
  // the output size, so they cannot move above the denoiser sizing.
  releaseTextures();
  initFireflyFilterPass();
  if (usesRayReconstruction(type_)) initDlssPass();
  createPasses();

  // The bound outputs belong to the previous size; the core has to bind its buffers again before
  // the next frame.
  for (Texture& record : bound_) record = Texture{};
  const int32_t w = outputWidth_;
  const int32_t h = outputHeight_;
  if (denoising) {
    optixOutputs_[0] = graphics_->createTextureBuffer(w, h, 8, true, D3D12_RESOURCE_STATE_COMMON, "OptixOutput[0]");
    // Without the temporal denoiser there is a single output texture, and both parities use it.
    // `optixOutput`, `optixOutputFor` and `texture` all follow this flag.
    optixSecondAliasesFirst_ = !temporalOptixWanted_;
    if (temporalOptixWanted_)
      optixOutputs_[1] = graphics_->createTextureBuffer(w, h, 8, true, D3D12_RESOURCE_STATE_COMMON, "OptixOutput[1]");
    if (s.offline && s.antiFlicker)
      optixTemporalRef_ =
          graphics_->createTextureBuffer(w, h, 8, true, D3D12_RESOURCE_STATE_COMMON, "OptixTemporalRef");
  } else {
    optixSecondAliasesFirst_ = true;
  }
  // One texel for each 24 x 24 block of pixels: 2560 x 1440 needs 107 x 60.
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
    // Index 0 exists only with the renderer-depth setting, which is why the check further down
    // starts at 1 without it. The seven inputs have the render size, while `dlssOutput_` has the
    // output size and needs unordered access.
    if (settings_.dlssRendererDepth) dlssTextures_[0] = makeTarget(renderWidth_, renderHeight_, 1, 4, "texKlDepthDlss");
    dlssTextures_[1] = makeTarget(renderWidth_, renderHeight_, 4, 2, "texColorDlss");
    dlssTextures_[2] = makeTarget(renderWidth_, renderHeight_, 1, 2, "texDepthDlss");
    dlssTextures_[3] = makeTarget(renderWidth_, renderHeight_, 2, 2, "texVelocityDlss");
    dlssTextures_[4] = makeTarget(renderWidth_, renderHeight_, 4, 2, "texDiffAlbedoDlss");
    dlssTextures_[5] = makeTarget(renderWidth_, renderHeight_, 4, 2, "texSpecAlbedoDlss");
    dlssTextures_[6] = makeTarget(renderWidth_, renderHeight_, 4, 2, "texNormalsRoughnessDlss");
    dlssOutput_ = makeTarget(w, h, 4, 2, "texDLSSOutput", true);
  }
  // One 4-byte value for each 8 x 4 block of pixels: 1920 x 1080 gives 240 x 270 values, or 259200
  // bytes, the `p / 8` of the memory estimate.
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

  // Slots are handed out in sequence and only to textures that exist, so the numbers depend on the
  // type. With no TAA or DLSS textures, motion blur takes 4 and 5, the composed colour 6, and
  // bloom starts at 7.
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
      // Level 0 has no downscale texture, but an empty entry keeps both lists on the same index.
      // At 1920 x 1080 the first real downscale texture is level 1, 960 x 540.
      bloomDownscale_.emplace_back();
    } else {
      bloomDownscale_.push_back(makeTarget(lw, lh, 4, 2, "texBloomDownscale[]"));
      if (bloomDownscale_.back().resource) graphics_->createRenderTargetView(bloomDownscale_.back(), slot++);
    }
    bloomUpscale_.push_back(makeTarget(lw, lh, 4, 2, "texBloomUpscale[]"));
    if (!bloomUpscale_.back().resource) return false;
    graphics_->createRenderTargetView(bloomUpscale_.back(), slot++);
  }

  // The pixel size has to agree with the format `createFinalPasses` puts into the pipelines: 8
  // bytes of half floats for HDR, 4 bytes otherwise.
  finalResult_ = settings_.hdrOutput ? makeTarget(w, h, 4, 2, "texFinalResult") : makeTarget(w, h, 4, 1, "texFinalResult");
  if (!finalResult_.resource) return false;
  // The slot is fixed, outside the running count, so `setHDROutput` can replace this texture
  // without renumbering the others.
  graphics_->createRenderTargetView(finalResult_, kFinalResultSlot);
  commands_->execute();
  commands_->waitIdle();
  warmUp_ = 2;

  // The interactive denoisers keep only their records' sizes for the other types.
  const bool minimal = s.denoiserOff || !usesInteractiveDenoiser(type_);
  for (Svgf* svgf : {&rgbDenoiser_, &checkerDenoiser_}) {
    if (!svgf->createResources(minimal, renderWidth_, renderHeight_, slot)) return false;
  }

  // The results are written only once everything exists.
  nextRenderTargetSlot = slot;
  renderWidth = renderWidth_;
  renderHeight = renderHeight_;
  return true;
}

// A pass that exists is kept as it is, and `desc` is then ignored, so a later call with other
// counts or another shader has no effect. Otherwise the counts and the name are written into the
// caller's `desc`.
void PostProcess::ensurePass(std::optional<RenderPass>& pass, RenderPassDesc& desc, uint32_t srvCount,
                             uint32_t rootConstantCount, const char* name, const std::string& pixelShader) {
  if (pass) return;
  desc.srvCount = srvCount;
  desc.rootConstantCount = rootConstantCount;
  desc.name = name;
  pass.emplace(fullScreenPass(desc, pixelShader));
}

// The sizes include the terminating null of each string, hence the `+ 1`. The pass is given the
// addresses of the views in `mesh_`, so the mesh must be uploaded first.
RenderPass PostProcess::fullScreenPass(const RenderPassDesc& desc, const std::string& pixelShader) {
  const std::string& vs = gpu::shaders::postVertexToken();
  return graphics_->createGraphicsPipeline(vs.data(), vs.size() + 1, pixelShader.data(), pixelShader.size() + 1,
                                           &mesh_.vertexBufferView, &mesh_.indexBufferView, desc);
}

// Runs on every resize. The final passes are not forced here, so their pipelines survive and only
// the final pass's viewport and scissor follow the new size.
void PostProcess::createPasses() {
  initTaaPass();
  initMotionBlurPasses();
  initAutoExposurePass();
  initBloomPasses();
  createFinalPasses(false);
  initNisUpscalePass();
}

// `force` rebuilds both pipelines even if they exist. That is needed when the HDR setting changes,
// because a pipeline is tied to its render-target format.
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
  // Set outside the condition so that a pass kept from an earlier size still covers the whole new
  // output.
  finalPass_->viewport = {0, 0, static_cast<float>(outputWidth_), static_cast<float>(outputHeight_), 0, 1};
  finalPass_->scissor = {0, 0, outputWidth_, outputHeight_};
  if (!resultPresentPass_ || force) {
    RenderPassDesc desc;
    desc.outputFormats.append(format);
    desc.samplers.append({D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
    desc.samplers.append({D3D12_FILTER_MIN_LINEAR_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
    desc.srvCount = 6;
    // The present options, then whether the target is in the video
    // encoder's order and the target's size.
    desc.rootConstantCount = 14;
    desc.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
    desc.name = "Result Present";
    resultPresentPass_.emplace(fullScreenPass(desc, gpu::shaders::resultPresentPixelToken()));
  }
}

void PostProcess::setHDROutput(bool hdr) {
  if (static_cast<bool>(settings_.hdrOutput) == hdr) return;
  // Must be set before `createFinalPasses`, which reads the format from it.
  settings_.hdrOutput = hdr ? 1 : 0;
  // The pipelines and the final texture are replaced below, so the GPU must have finished with the
  // old ones.
  commands_->execute();
  commands_->waitIdle();
  createFinalPasses(true);
  finalResult_ = hdr ? makeTarget(outputWidth_, outputHeight_, 4, 2, "texFinalResult")
                     : makeTarget(outputWidth_, outputHeight_, 4, 1, "texFinalResult");
  if (finalResult_.resource) graphics_->createRenderTargetView(finalResult_, kFinalResultSlot);
  // Called with the stored viewport, so that the upscaler follows the new format without waiting
  // for the window to change.
  updateUpscaler(viewportWidth_, viewportHeight_);
}

// Works out sizes without creating textures, using the same pixel sizes as `resize`, so a texture
// added or widened there needs its term changed here. Negative dimensions count as zero.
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
      // The second comparison admits odd output widths: 1921 is 2 x 960 + 1.
      const bool upscale = s.type == DenoiserType::kOptix && !s.offline &&
                           (s.outputWidth == 2 * s.renderWidth || s.outputWidth == 2 * s.renderWidth + 1);
      int32_t inputWidth = s.outputWidth, inputHeight = s.outputHeight;
      if (upscale) self.staticOptix_.getInputResolution(s.outputWidth, s.outputHeight, inputWidth, inputHeight);
      // Each OptiX output takes 8 bytes a pixel, and the second exists only along with the
      // temporal denoiser.
      denoiserBytes += p * (temporalOptixWanted_ ? 16 : 8);
      if (s.offline && s.antiFlicker) denoiserBytes += p * 8;
      // Chosen by the requested type. `denoiserInUse` would answer for the current one, which may
      // differ from the settings being estimated.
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
  // The terms are the auto-exposure buffer, two motion-blur tile targets of 4 bytes each, the
  // final image plus the 8-byte composed colour, and two TAA outputs. At 1920 x 1080, neither HDR
  // nor interactive, that is 259200 + 28800 + 24883200 = 25171200 bytes before bloom.
  postProcessBytes = p / 8 + static_cast<uint64_t>(ceilDiv(s.outputHeight, kMotionBlurTile)) *
                                 static_cast<uint64_t>(ceilDiv(s.outputWidth, kMotionBlurTile)) * 8 +
                     p * ((wideResult ? 8 : 4) + 8) + (interactive ? p * 16 : 0);
  const auto sizes = bloomSizes(s.outputWidth, s.outputHeight);
  for (size_t level = 0; level < sizes.size(); ++level) {
    // Level 0 has only its upscale texture, 8 bytes a pixel; the other levels have both.
    postProcessBytes += static_cast<uint64_t>(sizes[level][0]) * static_cast<uint64_t>(sizes[level][1]) *
                        (level == 0 ? 8 : 16);
  }
}

// `name` must not be null. A known name whose texture does not exist gives null, just like an
// unknown one. The bloom levels are not listed here, since their names are shared; they are
// reached by level instead.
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
  // The two interactive denoisers hold textures of the same names, so each name is looked up with
  // the denoiser's own name and an underscore in front.
  for (const Svgf* svgf : {&rgbDenoiser_, &checkerDenoiser_}) {
    const std::pair<const char*, const Texture*> own[] = {
        {"texColorHistory[0]", &svgf->colorHistory[0]},     {"texColorHistory[1]", &svgf->colorHistory[1]},
        {"texMomentsHistory[0]", &svgf->momentsHistory[0]}, {"texMomentsHistory[1]", &svgf->momentsHistory[1]},
        {"texHistoryCounter[0]", &svgf->historyCounter[0]}, {"texHistoryCounter[1]", &svgf->historyCounter[1]},
        {"texColorVar[0]", &svgf->colorVar[0]},             {"texColorVar[1]", &svgf->colorVar[1]},
        {"texNormDepthPrev", &svgf->prevNormDepth},         {"texSvgfIDPrev", &svgf->prevSvgfID}};
    for (const auto& [given, record] : own) {
      if (svgf->name + "_" + given == name) return record->resource ? record : nullptr;
    }
  }
  return nullptr;
}

const PostProcess::Texture* PostProcess::optixOutput(int32_t index) const {
  // Any index other than 1 means the first output, and so does 1 while the second aliases it.
  const Texture& record = index == 1 && !optixSecondAliasesFirst_ ? optixOutputs_[1] : optixOutputs_[0];
  return record.resource ? &record : nullptr;
}

const PostProcess::Texture* PostProcess::colourAt(int32_t p) const {
  // `p` is used directly as an index and must be 0 or 1. TAA outputs exist only for the
  // interactive types, so their presence alone decides which image is returned.
  const Texture& taa = taaOutputs_[static_cast<size_t>(p)];
  if (taa.resource) return &taa;
  return postTemp_.resource ? &postTemp_ : nullptr;
}

// Frame flow.

void PostProcess::recordFullScreen(RenderPass& pass) {
  // The null views go in before `record`, so that the draw finds them at the current descriptor
  // offset.
  writeNullViews(pass);
  KUtils::Table<RenderPass::DrawItem> draw;
  // Three indices, one instance-free triangle's worth, drawn from the start of the shared mesh.
  draw.append({3, 0, 0, 0, 0});
  pass.record(draw);
}

void PostProcess::writeNullViews(const RenderPass& pass) {
  // Unbound inputs read as zero rather than through a stale descriptor.
  D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
  // A null view has no resource to take its format and dimension from, so both must be spelled
  // out.
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  desc.Texture2D.MipLevels = 1;
  // Input i uses the descriptor at the current offset plus i. Bound inputs are left alone, and a
  // position that no longer fits in the heap is skipped.
  for (int32_t i = 0; i < pass.inputTextures.count(); ++i) {
    if (!pass.inputTextures[i] && graphics_->descriptorsFit(i + 1, "kldx::PostProcess"))
      device_->CreateShaderResourceView(nullptr, &desc, graphics_->shaderVisibleCpu(graphics_->descriptorOffset + i));
  }
}

void PostProcess::setAutoExposureBuffer(ID3D12Resource* buffer) {
  autoExposureResult_ = wrapResource(buffer, 256, 1, 4, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
}

uint64_t PostProcess::denoiserSharedMemory() const {
  // The back-ends count their shared buffers without changing them.
  auto& self = const_cast<PostProcess&>(*this);
  return self.staticOptix_.getSharedBufferMemory() + self.intel_.getSharedBufferMemory() +
         (temporalOptixWanted_ ? self.temporalOptix_.getSharedBufferMemory() : 0);
}

// Changing the model releases the temporal denoiser's buffers before the flag changes. With an
// OptiX type active, both denoisers are then sized again, even if the mode stayed the same.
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
    // The call stands to the left of `&&`, so the static denoiser is resized even when the
    // temporal one failed. It receives the temporal one's shared buffer, as in `resize`.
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
// Translates the core's record into the chain's own type of the same name, hence the qualified
// names. `noDenoising` becomes `denoiserOff`, and `temporalDenoising` becomes `antiFlicker`.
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
  // `resize` takes the descriptor slot before the two sizes, unlike this function; all three are
  // `int32_t`, so the compiler would not catch a swap.
  return resize(chainSettings(settings), descriptorSlot, renderWidth, renderHeight);
}

std::array<uint64_t, 2> PostProcess::memoryEstimate(const kldx::OutputSettings& settings) const {
  std::array<uint64_t, 2> bytes{};
  // Element 0 is the denoiser's share, element 1 that of the post-processing textures.
  computeMemoryUsage(chainSettings(settings), bytes[0], bytes[1]);
  return bytes;
}

void PostProcess::setInputs(std::span<ID3D12Resource* const> outputs) {
  bindInputBuffers(outputs, nullptr, nullptr, nullptr);
}

// Without frame constants the camera record of an earlier run stays in force, and the frame
// settings keep their defaults: the beauty image and a sample limit of 0.
void PostProcess::run(const PostProcessRun& run) {
  FrameSettings frame;
  if (run.frameConstants) {
    // The core's frame constants carry the camera record and the frame's
    // render-element and ray-reconstruction values.
    const FrameConstantWords words(run.frameConstants, 36);
    // The look-up table can only count as present once its entries have been uploaded, so the
    // camera record is told whether that buffer exists.
    camera_ = finalPassCamera(words, static_cast<bool>(lutEntries_.buffer));
    frame.renderElementFlags = renderElementFlags(words);
    frame.dlssSampleLimit = dlssSampleLimit(words);
  }
  // Only the image's own denoiser reads the sums.
  rgbDenoiser_.sampleSums =
      wrapResource(run.sampleSums[0], renderWidth_, renderHeight_, 16, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // Both sums are described at the render size with 16 bytes a pixel, so the core's buffers have
  // to match the size `createResources` returned.
  rgbDenoiser_.squareSums =
      wrapResource(run.sampleSums[1], renderWidth_, renderHeight_, 16, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // The clamp comes before the conversion; a count of -1 would otherwise become 4294967295
  // samples.
  execute(static_cast<uint32_t>(std::max(run.samples, 0)), run.singleSample, frame, run.frameCounter,
          static_cast<float>(run.rate));
}

void PostProcess::finalPass(ID3D12Resource* target, ID3D12Resource* second, const PostProcessParams& params) {
  PresentSwitches switches;
  switches.displayActivePixels = params.activePixelsOverlay != 0;
  switches.noiseThreshold = params.noiseThreshold;
  switches.highlightTransparentPixels = params.highlightTransparentPixels;
  switches.blendOverlay = true;
  switches.gizmoImage = params.gizmoImage;
  switches.gridColor = params.gridColor;
  switches.gridLineWidth = static_cast<float>(params.gridLineWidth);
  switches.rasterBorder = params.rasterBorder;
  presentResult(switches, target, second);
  // Comes last because finishing the frame ends its timing and flips the parity; the presentation
  // above still belongs to this frame. The returned time is what `lastRunTimeUs` reports.
  lastTimeUs_ = static_cast<uint64_t>(finishFrame(static_cast<int32_t>(sampleCount_)));
}

ID3D12Resource* PostProcess::denoiserOutput(bool invertSlot) {
  // The parity is 0 or 1, so `1 - parity_` names the other output. Without an OptiX output the
  // composed colour stands in. The pointer is borrowed from the chain and holds only until the
  // next resize.
  const Texture* record = optixOutput(invertSlot ? 1 - parity_ : parity_);
  if (!record) record = &postTemp_;
  return record->resource.get();
}

}  // namespace kldx
