// The chain's frame: inputs, the passes in their order, presentation and
// the end-of-frame bookkeeping.
#include "kldx/post/post_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/post/post_kernels.h"
#include "kldx/tables/color_lut.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_timestamps.h"
#include "kldx/d3d/compute_shader_pass.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/post/post_process_detail.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/d3d/root_signature_desc.h"

namespace kldx {
namespace {

// Render elements that show a single buffer as it is: no colour correction
// and no auto exposure.
constexpr uint32_t kPlainElementFlags = 0x3803;

}  // namespace

using post_detail::wrapResource;

// Wraps the caller's resources in records for the frame. `wrapResource` takes each one to be in
// the unordered-access state already, which is the state `unbindInputBuffers` puts the bound
// records back into at the end of a run. A null entry gives an empty record, which later passes
// detect through its `resource`.
void PostProcess::bindInputBuffers(std::span<ID3D12Resource* const> outputs, ID3D12Resource* auxiliaryFour,
                                   ID3D12Resource* auxiliaryOne, ID3D12Resource* overlay) {
  // Bounded by both the known kinds and the span's length: with a shorter span, the kinds past its
  // end keep the records they had.
  for (uint32_t kind = 0; kind < kOutputTypeCount && kind < outputs.size(); ++kind) {
    // A separate overlay, when given, takes the place of the one in the span; otherwise the span's
    // own entry is used.
    ID3D12Resource* resource = kind == static_cast<uint32_t>(OutputType::Overlay) && overlay ? overlay : outputs[kind];
    bound_[kind] = wrapResource(resource, renderWidth_, renderHeight_, static_cast<int32_t>(getOutputPixelSize(kind)),
                                D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  auxiliaryFour_ = wrapResource(auxiliaryFour, renderWidth_, renderHeight_, 16, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  auxiliaryOne_ = wrapResource(auxiliaryOne, renderWidth_, renderHeight_, 4, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  Texture& albedo = *boundInput(OutputType::Albedo);
  // The AI denoisers need an output texture and an albedo image. Without either, or with the
  // purely interactive type, they keep the inputs they had, while the bound records above are
  // updated all the same.
  if (type_ == DenoiserType::kInteractive || !optixOutputs_[0].resource || !albedo.resource) return;
  const Texture noFlow;
  Texture& rgb = *boundInput(OutputType::Rgb);
  Texture& normal = *boundInput(OutputType::NormalDepth);
  // The single-frame denoiser gets an empty flow texture; just the temporal one below is given the
  // velocity image.
  denoiserInUse().setInputs(rgb, albedo, normal, noFlow);
  if (temporalOptixWanted_) temporalOptix_.setInputs(rgb, albedo, normal, *boundInput(OutputType::Velocity));
}

// Replaces the settings as a whole and pushes the filter switches into both interactive denoisers,
// so the plain and the checker image are filtered with the same strength and iteration count.
void PostProcess::setOptions(const PostProcessSettings& settings) {
  const uint8_t hdr = settings_.hdrOutput;
  settings_ = settings;
  // The HDR switch is the chain's own: only setHDROutput changes it.
  settings_.hdrOutput = hdr;
  for (Svgf* svgf : {&rgbDenoiser_, &checkerDenoiser_}) {
    svgf->temporalEnabled = settings.temporalFilterOn;
    svgf->spatialEnabled = settings.spatialFilterOn;
    svgf->numIterations = settings.spatialIterations;
    svgf->strength = settings.spatialStrength;
  }
}

// Records one frame's passes into the open command list. It writes timestamp 0; `presentResult`
// writes timestamp 1 and resolves the pair. `parity_` picks which of each pair of textures is
// written in this frame, and `finishFrame` flips it afterwards.
void PostProcess::execute(uint32_t sampleCount, bool firstSample, const FrameSettings& frame, int32_t resetValue,
                          float frameRate) {
  sampleCount_ = sampleCount;
  firstSample_ = firstSample;
  ID3D12GraphicsCommandList* list = commands_->list();
  list->EndQuery(queryHeap_.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0);
  // A skipped frame has its start timestamp but leaves the settings, the warm-up count and the
  // `last...` records of the previous frame untouched.
  if (skipThisFrame) return;

  // The element switches below edit `settings_` in place because the passes read it directly, so a
  // full copy is kept and put back after the last pass. A return added between the two would make
  // the overrides permanent.
  const PostProcessSettings kept = settings_;
  if (frame.renderElementFlags != 0) {
    // A render element is shown as it is.
    settings_.temporalFilterOn = settings_.spatialFilterOn = settings_.taaOn = settings_.bloomOn = 0;
    settings_.motionBlurOn = settings_.filmicType = 0;
    settings_.hslOn = settings_.colorBalanceOn = settings_.whiteBalanceOn = settings_.chromaticOn = 0;
    settings_.skipDenoising = 0;
    // Any one of the mask's bits is enough. Other render elements keep auto exposure and the final
    // pass switch from the settings.
    if (frame.renderElementFlags & kPlainElementFlags) {
      settings_.finalPassSwitch = 1;
      settings_.autoExposureOn = 0;
    }
  }
  // A negative limit means no limit. With a limit of 4, samples 1 to 4 use ray reconstruction and
  // sample 5 goes on to the branches below; a limit of 0 rules it out from sample 1.
  const bool useDlss = usesRayReconstruction(type_) &&
                      (frame.dlssSampleLimit < 0 || static_cast<uint32_t>(frame.dlssSampleLimit) >= sampleCount);
  // Cleared up front so that a pass which does not run this frame leaves no result of an earlier
  // frame behind. `lastRanSvgf_` in particular decides whether later passes bind the interactive
  // results.
  lastFirefly_ = {};
  lastDlssGroups_ = {};
  lastRanSvgf_ = false;
  if (!settings_.skipDenoising) execFireflyFilterPass(useDlss);
  // The DLSS types run without the kit only as the interactive denoiser,
  // which never sets `useDlss`.
  if (useDlss) {
    execDlssPass(resetValue);
  } else if (settings_.rawBlend < 1.0f) {
    // At a `rawBlend` of 1 or more no denoiser runs at all. Below that, the AI denoiser runs for
    // any blend, but the interactive one needs a blend of practically zero: at 0.5 an interactive
    // frame gets no denoising here.
    if (!interactiveFrame()) {
      if (!availabilityOverride_) runAiDenoiser(parity_);
    } else if (settings_.rawBlend < 0.000001f) {
      runSvgf(parity_, static_cast<uint32_t>(resetValue));
    }
  }
  // The order matters: this pass composes the picture, and may move it through motion blur and
  // temporal anti-aliasing, before exposure, bloom and the final pass take their turn.
  execPostProcessPass(parity_, frameRate);
  execAutoExposurePass(frameRate);
  execBloomPass();
  execFinalPass(parity_);
  // The element switches hold for this frame only; the HDR output stays.
  settings_ = kept;
  // Counts down to zero and stays there. Until then `runAiDenoiser` takes no new temporal
  // reference and, having none, uses the single-frame denoiser.
  warmUp_ = std::max(warmUp_ - 1, 0);
}

// Writes the AI result for parity `p`. Three ways lead there: a plain copy when denoising is
// skipped, the temporal denoiser with a reference or the previous output, or the single-frame
// denoiser.
void PostProcess::runAiDenoiser(int32_t p) {
  if (!optixOutputs_[0].resource) return;
  Texture& output = optixOutputFor(p);
  Texture& previous = optixOutputFor(1 - p);
  // At the first sample the other parity's output still holds the last finished result, so it is
  // saved as the reference for the samples that follow. This has to come before the denoiser
  // writes `output`, since both parities can share one texture.
  if (optixTemporalRef_.resource && firstSample_ && warmUp_ == 0) {
    graphics_->copyTexture(previous, optixTemporalRef_);
    temporalReferenceValid_ = true;
  }
  // The raw image is copied so that the post-process pass still finds a picture in the AI output
  // slot.
  if (settings_.skipDenoising) {
    graphics_->copyTexture(*boundInput(OutputType::Rgb), output);
  } else if (temporalReferenceValid_ && temporalOptixWanted_) {
    // With a valid reference, each sample is denoised against the same saved image and not against
    // the sample before it.
    temporalOptix_.denoise(optixTemporalRef_, output, sampleCount_, firstSample_ ? 1 : 2);
  } else if (offline_ || warmUp_ > 0 || sampleCount_ > 2 || !temporalOptixWanted_) {
    Texture none;
    denoiserInUse().denoise(none, output, sampleCount_, 0);
  } else {
    // Reached without a reference, online, after the warm-up and for samples up to 2. The history
    // here is the other parity's output.
    temporalOptix_.denoise(previous, output, sampleCount_, sampleCount_ <= 1 ? 1 : 0);
  }
}

// Tells whether a sample belongs to the interactive denoiser. The from-first-sample types change
// over by count: with `aiFirstSample` at 4, samples 1 to 4 are interactive (4 - 1 < 4) and sample
// 5 is the first AI one.
bool PostProcess::interactiveAt(int32_t sampleIndex) const {
  return type_ == DenoiserType::kInteractive ||
         ((type_ == DenoiserType::kOptixFromFirstSample || type_ == DenoiserType::kIntelFromFirstSample) &&
          sampleIndex - 1 < settings_.aiFirstSample);
}

bool PostProcess::interactiveFrame() const { return interactiveAt(static_cast<int32_t>(sampleCount_)); }

// Runs the interactive denoiser on the plain image and then on the checker image, writing history
// slot `p` and reading slot `1 - p`. Albedo, reflected albedo and the additional image are shared
// by both runs.
void PostProcess::runSvgf(int32_t p, uint32_t frameIndex) {
  struct Images {
    Svgf& svgf;
    OutputType colour, velocity, normalDepth, id;
  };
  const Images all[] = {
      {rgbDenoiser_, OutputType::Rgb, OutputType::Velocity, OutputType::NormalDepth, OutputType::SvgfId},
      {checkerDenoiser_, OutputType::CheckerRgb, OutputType::CheckerVelocity, OutputType::CheckerNormalDepth,
       OutputType::CheckerSvgfId}};
  Texture& albedo = *boundInput(OutputType::Albedo);
  Texture& reflected = *boundInput(OutputType::CheckerReflectedAlbedo);
  Texture& additional = *boundInput(OutputType::Additional);
  for (const Images& images : all) {
    // A denoiser whose passes were not created, or whose colour image is not bound, is left out.
    // If both are, `lastRanSvgf_` stays false and no interactive result is bound later.
    if (!images.svgf.temporalPass || !boundInput(images.colour)->resource) continue;
    // The denoiser reads the bound records as its current images for the
    // passes and hands them back with the states the passes left.
    const auto exchange = [&] {
      std::swap(images.svgf.currColor, *boundInput(images.colour));
      std::swap(images.svgf.velocity, *boundInput(images.velocity));
      std::swap(images.svgf.currNormDepth, *boundInput(images.normalDepth));
      std::swap(images.svgf.currSvgfID, *boundInput(images.id));
    };
    // Until the second call swaps them back, the bound slots hold the denoiser's own former
    // records. Nothing in between may look up these four images through `boundInput`, and the
    // calls must stay paired.
    exchange();
    images.svgf.denoise(p, 1 - p, albedo, reflected, additional, sampleCount_, frameIndex);
    exchange();
    lastRanSvgf_ = true;
  }
}

// Keeps this frame's normal-depth and id images as the previous ones for the next frame's
// reprojection. It only records copies, so it has to run before the list is submitted.
void PostProcess::copySvgfHistory() {
  const std::pair<Svgf*, std::array<OutputType, 2>> all[] = {
      {&rgbDenoiser_, {OutputType::NormalDepth, OutputType::SvgfId}},
      {&checkerDenoiser_, {OutputType::CheckerNormalDepth, OutputType::CheckerSvgfId}}};
  ID3D12GraphicsCommandList* list = commands_->list();
  for (const auto& [svgf, kinds] : all) {
    const std::pair<Texture*, Texture*> copies[] = {{&svgf->prevNormDepth, boundInput(kinds[0])},
                                                     {&svgf->prevSvgfID, boundInput(kinds[1])}};
    for (const auto& [previous, current] : copies) {
      // `CopyResource` needs matching sizes. For a buffer, the description's `Width` is its length
      // in bytes, so a history made for another resolution is passed over and not overwritten.
      if (!previous->resource || !current->resource ||
          previous->resource->GetDesc().Width != current->resource->GetDesc().Width)
        continue;
      // Both records stay in their copy states afterwards; `unbindInputBuffers` brings them back
      // to unordered access.
      graphics_->transitionTexture(*previous, D3D12_RESOURCE_STATE_COPY_DEST);
      graphics_->transitionTexture(*current, D3D12_RESOURCE_STATE_COPY_SOURCE);
      list->CopyResource(previous->resource.get(), current->resource.get());
    }
  }
}

// Blends the denoised and raw images into `postTemp_`, then optionally applies motion blur and
// either temporal anti-aliasing or a copy. `p` selects the texture written and `1 - p` the one
// read as history.
void PostProcess::execPostProcessPass(int32_t p, float frameRate) {
  const auto q = static_cast<size_t>(1 - p);
  // The interactive denoiser's result until the AI first sample, else the
  // AI denoiser's output.
  const bool aiResult = !interactiveFrame();
  RenderPass& pass = *postProcessPass_;
  Texture* previous = taaOutputs_[q].resource ? &taaOutputs_[q] : nullptr;
  // Picks the texture the AI denoiser wrote for this parity: the second one for `p` = 1, unless it
  // is an alias of the first.
  Texture* optix = optixOutputs_[0].resource
                       ? (p == 1 && !optixSecondAliasesFirst_ ? &optixOutputs_[1] : &optixOutputs_[0])
                       : nullptr;
  const bool svgfResult = !aiResult && lastRanSvgf_;
  // The array order is the pass's input slot order, so an entry cannot be moved without changing
  // the shader. The interactive results are offered only if that denoiser ran in this very frame.
  const std::array<Texture*, 8> inputs{svgfResult ? &rgbDenoiser_.result() : nullptr,
                                       svgfResult ? &checkerDenoiser_.result() : nullptr,
                                       boundInput(OutputType::Albedo),
                                       boundInput(OutputType::Additional),
                                       boundInput(OutputType::Rgb),
                                       previous,
                                       optix,
                                       boundInput(OutputType::SvgfId)};
  // Empty records become null, which also removes a pointer left in the slot by an earlier frame.
  for (size_t i = 0; i < inputs.size(); ++i)
    pass.inputTextures[static_cast<int32_t>(i)] = inputs[i] && inputs[i]->resource ? inputs[i] : nullptr;
  float rawBlend = settings_.rawBlend;
  // Root constants are 32-bit words, so the float's bits are copied; an assignment would convert
  // 0.5 to 0.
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
  // The blurred picture lands in `bloomUpscale_[0]`, the same texture that holds bloom's result
  // later. It is therefore moved out below before `execBloomPass` runs.
  const bool blurred = settings_.motionBlurOn && execMotionBlurPass(frameRate, postTemp_);
  Texture& source = blurred ? bloomUpscale_[0] : postTemp_;
  Texture& destination = taaOutputs_[static_cast<size_t>(p)].resource ? taaOutputs_[static_cast<size_t>(p)] : postTemp_;
  // Offline frames are anti-aliased by their accumulated samples already;
  // the temporal anti-aliasing's history clamp would only move their light.
  const bool taaActive = !aiResult && settings_.rawBlend < 0.000001f && settings_.taaOn && !offline_;
  lastComposition_ = Composition::None;
  // For a type without the interactive denoiser the unblurred picture is complete in `postTemp_`.
  // A blurred one must go on, to leave the bloom texture.
  if (!usesInteractiveDenoiser(type_) && !blurred) return;
  if (taaActive) {
    RenderPass& taa = *taaPass_;
    taa.inputTextures[0] = &source;
    // With no history texture the current picture stands in for it, so the slot is never null.
    taa.inputTextures[1] = previous ? previous : &postTemp_;
    Texture* velocity = boundInput(OutputType::Velocity);
    Texture* checkerVelocity = boundInput(OutputType::CheckerVelocity);
    taa.inputTextures[2] = velocity->resource ? velocity : nullptr;
    taa.inputTextures[3] = checkerVelocity->resource ? checkerVelocity : nullptr;
    // Marks the first sample of a frame for the shader, alongside the history bound above.
    taa.rootConstants[0] = firstSample_ ? 1 : 0;
    graphics_->transitionTexture(destination, D3D12_RESOURCE_STATE_RENDER_TARGET);
    taa.outputs[0] = &destination;
    recordFullScreen(taa);
    lastComposition_ = Composition::Taa;
  } else if (&source != &destination) {
    // Without anti-aliasing the picture still has to reach `destination`. When source and
    // destination are both `postTemp_`, there is nothing to move.
    graphics_->copyTexture(source, destination);
    lastComposition_ = Composition::Copy;
  }
}

// Uploads the table's entries as they lie in memory, with a stride of 12 bytes that the assertion
// pins down. It leaves the `camera_` fields alone; the overload with an amount sets those.
void PostProcess::setLookUpTable(const ColorLUT& lut) {
  static_assert(sizeof(ColorLUT::Rgb) == 12);
  const KUtils::Table<ColorLUT::Rgb>& entries = lut.entries();
  // Emptied first, so that a table with no entries or fewer than two steps per side leaves no
  // buffer. The other overload relies on that to keep the look-up off.
  lutEntries_ = GpuTable{};
  // Loaded tables are uniform: a non-uniform mesh is resampled at load.
  if (entries.count() == 0 || lut.size() < 2) return;
  graphics_->uploadData(lutEntries_, entries.data(), entries.count(), static_cast<int32_t>(sizeof(ColorLUT::Rgb)));
}

// Takes the pin atlas and its three icon numbers as a unit: if the atlas is null or any number is
// not positive, the flag and all three values go to zero. With icons {32, 32, 0}, for instance,
// the pins are off.
void PostProcess::setDalmoPinImage(ID3D12Resource* atlas, uint32_t width, uint32_t height,
                                   const std::array<int32_t, 3>& icons) {
  pinAtlas_ = post_detail::wrapResource(atlas, static_cast<int32_t>(width), static_cast<int32_t>(height), 4,
                                        D3D12_RESOURCE_STATE_GENERIC_READ);
  // The icons are drawn at their own size; the pass samples the atlas by
  // the place in it (a texture of one colour is stored as a single texel).
  const bool fits = atlas && icons[0] > 0 && icons[1] > 0 && icons[2] > 0;
  pins_.flags = fits ? 1u : 0u;
  pins_.size = fits ? static_cast<float>(icons[0]) : 0.0f;
  pins_.extra = fits ? static_cast<uint32_t>(icons[1]) : 0u;
  pins_.spriteCount = fits ? static_cast<uint32_t>(icons[2]) : 0u;
}

// Uploads the projected pins byte for byte; the assertion guards the size shared with the shader's
// struct. An empty span drops the old buffer and sets the count to 0, and `execFinalPass` then
// binds an empty table.
void PostProcess::setDalmoPins(std::span<const PointsOfInterestList::Projected> pins) {
  static_assert(sizeof(PointsOfInterestList::Projected) == sizeof(gpu::shaders::FinalPassPin));
  pins_.count = static_cast<uint32_t>(pins.size());
  pinPositions_ = GpuTable{};
  if (pins.empty()) return;
  graphics_->uploadData(pinPositions_, pins.data(), static_cast<int32_t>(pins.size()),
                        static_cast<int32_t>(sizeof(gpu::shaders::FinalPassPin)));
}

// Uploads the table and then describes it to the final pass. The switch is cleared first and set
// again only if the upload left a buffer, so a rejected table turns the look-up off while the
// other fields keep their old values.
void PostProcess::setLookUpTable(const ColorLUT& lut, float amount) {
  setLookUpTable(lut);
  camera_.shouldApplyLUT = 0;
  if (!lutEntries_.buffer) return;
  camera_.shouldApplyLUT = 1;
  camera_.lutAmount = amount;
  camera_.lutIs3D = lut.is3D() ? 1 : 0;
  camera_.lutSideSize = static_cast<uint32_t>(lut.size());
  camera_.lutDomainMin = lut.domainMin();
  camera_.lutCubeSideInv = lut.scale();
}

// Gathers the images the final pass may show or combine and draws into `finalResult_`. The
// parameter is unused: the parity comes from `parity_`, which is what `execute` passes in anyway.
void PostProcess::execFinalPass(int32_t) {
  RenderPass& pass = *finalPass_;
  Texture* colour = const_cast<Texture*>(currentColour());
  const auto input = [this](OutputType kind) -> Texture* {
    Texture* t = boundInput(kind);
    return t->resource ? t : nullptr;
  };
  // The pass object lives across frames, so each slot is emptied before it is filled; otherwise a
  // slot could keep pointing at an earlier frame's input.
  for (int32_t i = 0; i < pass.inputTextures.count(); ++i) pass.inputTextures[i] = nullptr;
  // Bloom's result when it ran.
  pass.inputTextures[0] = lastBloomDraws_ > 0 ? &bloomUpscale_[0] : colour;
  pass.inputTextures[1] = input(OutputType::Rgb);
  pass.inputTextures[2] = input(OutputType::Albedo);
  // The interactive denoisers' histories and results of this frame.
  const auto history = [](Texture& t) { return t.resource ? &t : nullptr; };
  const auto c = static_cast<size_t>(parity_);
  const std::pair<Svgf*, std::array<int32_t, 3>> denoisers[] = {{&rgbDenoiser_, {3, 4, 5}},
                                                                {&checkerDenoiser_, {10, 11, 12}}};
  for (const auto& [svgf, slots] : denoisers) {
    // The three slots per denoiser are its colour history, its history counter and its result. The
    // histories are bound whenever they exist, but the result only if the denoiser ran this frame.
    pass.inputTextures[slots[0]] = history(svgf->colorHistory[c]);
    pass.inputTextures[slots[1]] = history(svgf->historyCounter[c]);
    pass.inputTextures[slots[2]] = lastRanSvgf_ ? history(svgf->result()) : nullptr;
  }
  pass.inputTextures[6] = input(OutputType::NormalDepth);
  pass.inputTextures[7] = input(OutputType::Velocity);
  pass.inputTextures[8] = input(OutputType::Additional);
  pass.inputTextures[9] = input(OutputType::CheckerRgb);
  pass.inputTextures[13] = input(OutputType::CheckerNormalDepth);
  pass.inputTextures[14] = input(OutputType::CheckerVelocity);
  pass.inputTextures[15] = input(OutputType::NoiseLevel);
  pass.inputTextures[16] = autoExposureTemp_.resource ? &autoExposureTemp_ : nullptr;
  pass.inputTextures[17] = autoExposureResult_.resource ? &autoExposureResult_ : nullptr;
  pass.inputTextures[18] = input(OutputType::WorldPosition);
  pass.inputTextures[19] = input(OutputType::SvgfId);
  pass.inputTextures[20] = input(OutputType::CheckerSvgfId);
  pass.inputTextures[21] = input(OutputType::CheckerReflectedAlbedo);
  pass.inputTextures[22] = input(OutputType::MaterialParams);
  pass.inputTextures[23] = input(OutputType::KLDepth);
  // The pin atlas, or a stand-in the pass never reads.
  pass.inputTextures[24] = pinAtlas_.resource ? &pinAtlas_ : colour;
  pass.structuredBuffers[0] = lutEntries_;
  pass.structuredBuffers[1] = pins_.count > 0 ? pinPositions_ : GpuTable{};
  // Built while the render element's overrides are still in `settings_`, since `execute` restores
  // the kept settings only after this pass.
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

// Draws the final result to the window's target and, if given, to a capture target, then closes
// the frame's timing. With a null target nothing is drawn, the second target is ignored too, but
// the timestamps are still written and resolved.
void PostProcess::presentResult(const PresentSwitches& switches, ID3D12Resource* target,
                                ID3D12Resource* secondTarget) {
  if (target) {
    // Held for this frame only: the swap chain resizes its buffers only
    // once nothing else holds them.
    Texture presentTarget = wrapResource(target, 0, 0, 4, D3D12_RESOURCE_STATE_COMMON);
    graphics_->createRenderTargetView(presentTarget, kPresentSlot);
    execResultPresentPass(switches, presentTarget);
    if (secondTarget) {
      // The capture texture goes to the video encoder, which reads its
      // texels as 32-bit ARGB words: blue, green, red, alpha in memory.
      Texture second = wrapResource(secondTarget, 0, 0, 4, D3D12_RESOURCE_STATE_COMMON);
      // A slot of its own, so the capture view does not replace the window's view.
      graphics_->createRenderTargetView(second, kPresentSlot + 1);
      execResultPresentPass(switches, second, true);
      graphics_->transitionTexture(second, D3D12_RESOURCE_STATE_COMMON);
    }
    // Presentation requires this state: in D3D12 the present state and the common state are the
    // same value.
    graphics_->transitionTexture(presentTarget, D3D12_RESOURCE_STATE_COMMON);
  }
  graphics_->transitionTexture(finalResult_, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  ID3D12GraphicsCommandList* list = commands_->list();
  list->EndQuery(queryHeap_.get(), D3D12_QUERY_TYPE_TIMESTAMP, 1);
  // Copies both stamps, start and end, to the readback buffer from which `finishFrame` computes
  // the elapsed time.
  list->ResolveQueryData(queryHeap_.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0, 2, timestampReadback_.get(), 0);
}

// Draws the finished picture to one target, upscaling it first where that applies. `presentResult`
// can call it twice in a frame, so `lastNisGroups_` describes the latest call and is {0, 0} if
// that one did not upscale.
void PostProcess::execResultPresentPass(const PresentSwitches& switches, Texture& target, bool encoderOrder) {
  Texture* shown = &finalResult_;
  lastNisGroups_ = {};
  // Upscaling needs all of these: a picture wider than 64, no HDR output, a positive sharpness, a
  // target larger on at least one axis, and the pass and its texture in place. Otherwise the final
  // result is drawn directly.
  if (finalResult_.width > 64 && !settings_.hdrOutput && settings_.upscaleSharpness > 0.0f &&
      (finalResult_.width < target.width || finalResult_.height < target.height) && nisPass_ &&
      finalUpscaled_.resource) {
    // The coefficients depend on the sharpness, so they are set up again only when it has changed.
    if (settings_.upscaleSharpness != nisSharpness_) configureUpscaler();
    RenderPass& nis = *nisPass_;
    nis.inputTextures[0] = &finalResult_;
    nis.inputTextures[1] = &nisCoefScaler_;
    nis.inputTextures[2] = &nisCoefUsm_;
    nis.outputs[0] = &finalUpscaled_;
    // Each group covers 32 by 24 pixels, and the division rounds up so the edges are covered. For
    // 1366 by 768 it gives 1397 / 32 = 43 groups across, covering 1376 pixels, and 791 / 24 = 32
    // down, covering exactly 768.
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
  // Slot 3 is filled again below only when there is a gizmo image; the clearing keeps an earlier
  // one from being bound.
  for (int32_t i = 3; i < pass.inputTextures.count(); ++i) pass.inputTextures[i] = nullptr;
  // The gizmo layer's image goes back to its render-target state afterwards.
  Texture gizmos = wrapResource(switches.gizmoImage, 0, 0, 4, D3D12_RESOURCE_STATE_RENDER_TARGET);
  if (gizmos.resource) pass.inputTextures[3] = &gizmos;
  // Carries a float through a 32-bit root constant with its bits unchanged: 1.0f becomes
  // 0x3F800000, not 1.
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
  // The scale from rendered pixels to shown ones: 1280 rendered and 2560 shown gives 2. It uses
  // the upscaled width if the upscaler ran, and falls back to 1 when the render width is zero.
  pass.rootConstants[10] = asWord(renderWidth_ > 0 ? static_cast<float>(shown->width) / renderWidth_ : 1.0f);
  pass.rootConstants[11] = encoderOrder ? 1 : 0;
  pass.rootConstants[12] = static_cast<uint32_t>(target.width);
  pass.rootConstants[13] = static_cast<uint32_t>(target.height);
  // Viewport and scissor follow the target, which may differ in size from the picture and from the
  // target of the previous call.
  pass.viewport = {0, 0, static_cast<float>(target.width), static_cast<float>(target.height), 0, 1};
  pass.scissor = {0, 0, target.width, target.height};
  graphics_->transitionTexture(target, D3D12_RESOURCE_STATE_RENDER_TARGET);
  pass.outputs[0] = &target;
  recordFullScreen(pass);
  // Neither the target nor the gizmo layer outlives this pass.
  pass.outputs[0] = nullptr;
  pass.inputTextures[3] = nullptr;
  if (gizmos.resource) graphics_->transitionTexture(gizmos, D3D12_RESOURCE_STATE_RENDER_TARGET);
}

// Closes the frame: records the history copies, submits the list and flips the parity. Returns the
// time between the two stamps in microseconds.
int64_t PostProcess::finishFrame(int32_t sampleIndex) {
  std::array<uint64_t, 2> stamps{};
  // The read comes before the submit below, so a resolve still waiting in the list is not yet part
  // of these stamps.
  readBuffer(stamps.data(), timestampReadback_, sizeof(stamps));
  const auto elapsed = static_cast<int64_t>(ticksToMicroseconds(stamps[0], stamps[1], timestampFrequency_));
  // Needed only after interactive samples, and before `execute`, so that the copies go out with
  // the frame that produced the images.
  if (interactiveAt(sampleIndex)) copySvgfHistory();
  commands_->execute();
  graphics_->resetDescriptorOffset();
  // The parity just written is noted before the flip: after a frame with parity 0,
  // `finishedParity_` is 0 and the next frame writes 1.
  finishedParity_ = parity_;
  parity_ = 1 - parity_;
  return elapsed;
}

// Returns the bound images, the interactive histories and the sample sums to unordered access and
// submits the transitions. `bindInputBuffers` takes that state for granted when it wraps resources
// again.
void PostProcess::unbindInputBuffers() {
  KUtils::Table<Texture*, 100> list;
  for (Texture& record : bound_) {
    if (record.resource) list.append(&record);
  }
  if (usesInteractiveDenoiser(type_)) {
    for (Svgf* svgf : {&rgbDenoiser_, &checkerDenoiser_}) {
      for (Texture* previous : {&svgf->prevNormDepth, &svgf->prevSvgfID})
        if (previous->resource) list.append(previous);
    }
  }
  for (Texture* sums : {&rgbDenoiser_.sampleSums, &rgbDenoiser_.squareSums}) {
    if (sums->resource) list.append(sums);
  }
  // One call handles the whole list, and it is submitted before the sums' records are dropped
  // below, while their states are still tracked.
  graphics_->transitionTextures(list, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  commands_->execute();
  // The sums are the scene's: the chain holds them for a run only.
  rgbDenoiser_.sampleSums = Texture{};
  rgbDenoiser_.squareSums = Texture{};
}

// Clears what the chain carries from frame to frame, so a new picture is not mixed with an old
// one: the interactive histories, where they are in use, and both anti-aliasing textures.
void PostProcess::clearHistoryBuffers() {
  // Frames that go to an AI denoiser or to ray reconstruction leave the
  // interactive histories alone.
  const bool aiHistory = (type_ == DenoiserType::kOptix && staticOptix_.isInitialized()) ||
                         (type_ == DenoiserType::kIntel && intel_.isInitialized()) || usesRayReconstruction(type_);
  // The from-first-sample types are not counted as AI here, because their early samples run
  // through the interactive denoiser. An AI type that is not initialized has its interactive
  // histories reset as well.
  if (!aiHistory) {
    for (Svgf* svgf : {&rgbDenoiser_, &checkerDenoiser_}) {
      for (int32_t index : {0, 1}) svgf->resetHistory(index);
    }
  }
  // The first texture's presence stands for both, which are cleared to zero as render targets.
  if (taaOutputs_[0].resource) {
    const float zero[4] = {0, 0, 0, 0};
    for (Texture& t : taaOutputs_) {
      graphics_->transitionTexture(t, D3D12_RESOURCE_STATE_RENDER_TARGET);
      graphics_->clearRenderTarget(t, zero);
    }
  }
  // Submits the clears right away, so they do not wait for the next frame's `finishFrame`.
  commands_->execute();
}

}  // namespace kldx
