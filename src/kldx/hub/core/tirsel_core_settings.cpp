// The render core's output settings, denoiser mode, memory estimate and the
// state it reports back.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "tirsel_core.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"

namespace kldx {
namespace {

// Applies output sizes and denoiser modes, estimates the memory they take and reports the core's
// state. applyOutputSettings is the full path: it checks back ends and memory, waits for the
// devices, then rebuilds post-processing, outputs, scene and gizmo resources in that order.
// setResolution goes through it, while setDenoiserType has a shorter path that rebuilds outputs
// just when their size or kind may change. Both work on the shared sizes, outputMask and
// postProcess, and outputsReady judges the textures against that mask.
constexpr uint32_t kMultimatteBit = 1u << 14;
constexpr uint32_t kElementBits = 0xFFFF;
// The size a replacement post-processing chain starts at.
constexpr int32_t kLeastPostSize = 64;
// Index into the render constants where applyOutputSettings writes the mip bias.
constexpr size_t kMipBiasWord = 152;

}  // namespace

// The three tests are independent: a mode in two groups needs both back ends, and a mode in none
// needs just a post-processing chain. A true result therefore also means that postProcess is set,
// which setDenoiserType relies on.
bool TirselCore::backEndsAvailable(int32_t mode) const {
  if (!postProcess) return false;
  const bool optix = mode == 0 || mode == 2 || mode == 6;
  const bool intel = mode == 3 || mode == 4;
  return (!optix || postProcess->available(DenoiserBackEnd::OptiX)) &&
         (!intel || postProcess->available(DenoiserBackEnd::Intel)) &&
         (!usesRayReconstruction(mode) || postProcess->available(DenoiserBackEnd::RayReconstruction));
}

// Destroys the old chain before making the new one, so the two never hold memory together. The
// caller must have let the devices go idle first. Without a factory the core is left with no
// chain.
void TirselCore::replacePostProcess() {
  postProcess.reset();
  if (!services_.makePostProcess) return;
  postProcess = services_.makePostProcess(postProcessFlag);
  int32_t width = kLeastPostSize;
  int32_t height = kLeastPostSize;
  postProcess->init(*devices.front()->directWrapper, *graphicsWrapper, width, height, descriptorSlot);
  // The new chain has not seen the settings given to the old one, so HDR output and the options
  // are handed over again.
  postProcess->setHDROutput(postProcessSettings.hdrOutput != 0);
  postProcess->setOptions(postProcessSettings);
}

// Has to run again whenever the gizmo renderer may have remade its id texture, or the scene would
// keep the earlier one. The size, output and denoiser changes all end their gizmo step with it.
void TirselCore::handGizmoIdTexture() {
  if (scene && gizmoRenderer) scene->setGizmoIdTexture(gizmoRenderer->pickIdTexture());
}

bool TirselCore::drawGizmoLayer() {
  if (!scene || !gizmoRenderer || !gizmoSettings) return false;
  // The readout values go in before the scene draws, so the layer shows this frame's numbers.
  gizmoRenderer->setReadoutValues(gizmoReadout);
  return scene->drawGizmoLayer(*gizmoSettings, *gizmoRenderer, gizmoSwitches);
}

void TirselCore::setViewportSize(int32_t width, int32_t height) {
  if (postProcess) postProcess->updateUpscaler(width, height);
  if (scene) scene->setGizmoViewportSize(width, height);
  if (gizmoRenderer) {
    // A new size makes a new id texture.
    gizmoRenderer->setViewportSize(width, height);
    handGizmoIdTexture();
  }
}

void TirselCore::setHDROutput(bool hdr) {
  // Stored even without a chain, since replacePostProcess reads it when it makes one.
  postProcessSettings.hdrOutput = hdr ? 1 : 0;
  if (!postProcess) return;
  waitAllDevicesIdle();
  postProcess->setHDROutput(hdr);
}

bool TirselCore::applyOutputSettings(const OutputSettings& settings) {
  rtxdiChanged = false;
  // Both checks come before the sizes, settings and resources are touched, so a refused request
  // leaves the present outputs usable. A failure further down returns false with the new settings
  // already stored.
  if (!backEndsAvailable(settings.denoiserMode)) return false;
  if (!outputsFit(settings)) return false;
  waitAllDevicesIdle();
  if (settings.offline && settings.noDenoising) postProcessSettings.denoiserAmount = 0.0f;
  outputSettings = settings;
  // Older NVIDIA drivers render half-width requests at full size.
  if (std::abs(2 * settings.renderWidth - settings.width) <= 1 && !newNvidiaDriver) {
    outputSettings.renderWidth = settings.width;
    outputSettings.renderHeight = settings.height;
  }
  // The render size starts at the output size; the requested one travels to createResources in
  // outputSettings.
  outputWidth = renderWidth = settings.width;
  outputHeight = renderHeight = settings.height;
  offlineRendering = settings.offline;
  // The lowest value makes the next scene timestamp count as new, whatever it is.
  lastSceneTimestamp = INT32_MIN;
  if (scene) scene->clearHistoryRows();
  if (!postProcess) replacePostProcess();
  if (!postProcess || !postProcess->createResources(outputSettings, renderWidth, renderHeight, descriptorSlot)) {
    // A chain whose resources could not be made is thrown away for a fresh one at the least size,
    // so the core does not keep a half-built one.
    replacePostProcess();
    return false;
  }
  updateOutputMask(settings.elementBits, settings.offline);
  // The viewport shows the element its view mode picks; an offline image
  // saves its elements beside the beauty it shows.
  interactiveElementFlags = settings.offline ? 0 : settings.elementBits;
  PropertyList& options = renderOptions->properties();
  options.find("_render_element_flags")->setValue(Variant(static_cast<int32_t>(settings.elementBits)));
  matteDescriptors = scene ? scene->multimatteNames((settings.elementBits & kMultimatteBit) != 0)
                           : std::vector<std::string>{};
  options.find("_num_mattes")->setValue(Variant(static_cast<int32_t>(matteDescriptors.size())));
  if (!createOutputResources()) return false;
  if (scene) {
    scene->setResolution(renderWidth, renderHeight, outputWidth, outputHeight);
    rebuildSceneResources();
  }
  if (gizmoRenderer && !gizmoRenderer->prepare(settings.offline, descriptorSlot)) return false;
  handGizmoIdTexture();
  // Textures are sampled for the output size, not the smaller render size: 960 rendered for 1920
  // gives log2(0.5) = -1, one mip level finer. Equal sizes give 0.
  setConstantFloat(frameConstants.render, kMipBiasWord,
                   std::log2(static_cast<float>(renderWidth) / static_cast<float>(outputWidth)));
  return outputsReady() && !(scene && scene->isBroken());
}

// Keeps the present ratio of output to render size. At a ratio of 2, a width of 1281 asks for 640
// render pixels, as the fraction is cut off.
bool TirselCore::setResolution(int32_t width, int32_t height) {
  const float ratio = static_cast<float>(outputWidth) / static_cast<float>(renderWidth);
  OutputSettings settings;
  settings.width = width;
  settings.height = height;
  settings.renderWidth = static_cast<int32_t>(static_cast<float>(width) / ratio);
  settings.renderHeight = static_cast<int32_t>(static_cast<float>(height) / ratio);
  settings.denoiserMode = postProcess ? postProcess->currentMode() : 0;
  // The mask also carries bits that do not come from the elements; the low 16 are passed on as
  // element bits.
  settings.elementBits = outputMask & kElementBits;
  return applyOutputSettings(settings);
}

bool TirselCore::setDenoiserType(int32_t mode, std::optional<float> scale) {
  if (!backEndsAvailable(mode)) return false;
  const int32_t oldMode = postProcess->currentMode();
  // An unchanged mode returns before the scale is looked at, so a new scale alone has no effect
  // here.
  if (mode == oldMode) return true;
  waitAllDevicesIdle();
  float ratio = static_cast<float>(outputWidth) / static_cast<float>(renderWidth);
  // Undoes the rounding of whole-pixel sizes: 1920 / 961 is about 1.998 and snaps to 2, while 1.5
  // lies too far from 1 and stays.
  const float whole = std::trunc(ratio + 0.05f);
  if (std::abs(ratio - whole) < 0.05f) ratio = whole;
  float s = scale.value_or(ratio);
  // Only ray reconstruction on a new driver upscales, and mode 6 only by 2.
  if (!newNvidiaDriver || !usesRayReconstruction(mode) || (mode == 6 && s != 1.0f && s != 2.0f)) s = 1.0f;

  OutputSettings settings;
  settings.width = outputWidth;
  settings.height = outputHeight;
  settings.renderWidth = static_cast<int32_t>(static_cast<float>(outputWidth) / s);
  settings.renderHeight = static_cast<int32_t>(static_cast<float>(outputHeight) / s);
  settings.denoiserMode = mode;
  // The old mode's bits go out and the new mode's come in; the rest of the mask carries over, so
  // the chosen elements survive the change.
  outputMask &= ~denoiserOutputBits(oldMode);
  postProcess->createResources(settings, renderWidth, renderHeight, descriptorSlot);
  outputMask |= denoiserOutputBits(mode);
  if (scene) scene->setResolution(renderWidth, renderHeight, outputWidth, outputHeight);
  // Its answer is left unchecked: the denoiser change goes on either way.
  if (gizmoRenderer) {
    gizmoRenderer->prepare(false, descriptorSlot);
    handGizmoIdTexture();
  }
  // The outputs stay when neither the scale nor the denoiser family changes. Accumulation restarts
  // below in either case.
  if (s != ratio || usesInteractiveDenoiser(mode) != usesInteractiveDenoiser(oldMode) ||
      usesRayReconstruction(mode) != usesRayReconstruction(oldMode)) {
    createOutputResources();
    if (scene) rebuildSceneResources();
  }
  resetAccumulation(1, true, true);
  return true;
}

// Adds up bytes for settings that need not be applied yet, without allocating. The mask is built
// from the settings rather than taken from outputMask, which describes the present outputs.
OutputMemoryEstimate TirselCore::estimateOutputMemory(const OutputSettings& settings) const {
  const uint32_t mask =
      denoiserOutputBits(settings.denoiserMode) | settings.elementBits | (settings.offline ? 0 : kInteractiveOutputBits);
  const uint64_t pixels = static_cast<uint64_t>(settings.width) * static_cast<uint64_t>(settings.height);
  const PropertyList& options = renderOptions->properties();
  const bool reservoir = options.find("use_rtxdi")->value().asBool();
  OutputMemoryEstimate estimate;
  bool elements = false;
  for (uint32_t k = 0; k < kOutputTypeCount; ++k) {
    if (isOutputUnused(k, mask)) continue;
    elements = elements || isAveragedElementOutput(k);
    const auto kind = static_cast<OutputType>(k);
    const bool twoCopies = kind == OutputType::NormalDepth ||
                           (reservoir && (kind == OutputType::WorldPosition || kind == OutputType::MaterialParams));
    // Outputs with two copies have them even on one device; others count one per device, up to 2.
    // An 8-byte output at 1920 × 1080 on one device adds 2,073,600 × 8 = 16,588,800 bytes.
    const uint64_t copies = twoCopies ? 2 : std::min<uint64_t>(devices.size(), 2);
    estimate.total += pixels * getOutputPixelSize(k) * copies;
  }
  const size_t beauty = static_cast<size_t>(OutputType::Rgb) * devices.size();
  // Counted when the shared beauty texture exists at the moment of the call, at 16 bytes per
  // pixel.
  if (beauty < outputs.sharedOutputTextures.size() && outputs.sharedOutputTextures[beauty]) estimate.total += pixels * 16;
  if (scene) {
    // Counted without the scene rebuilding and uploading its records.
    const size_t mattes = scene->multimatteCount();
    // Four bytes per matte and one more per pixel: three mattes take 13 bytes per pixel.
    if ((settings.elementBits & kMultimatteBit) && mattes > 0) estimate.total += pixels * (4 * mattes + 1);
    const SceneResourceParams params{!(settings.offline && settings.noLightCache),
                                     frameConstants.render[kGuideSwitchWord] != 0, settings.offline,
                                     options.find("lc_cell_size")->value().asFloat(), elements};
    const std::array<uint64_t, 2> sceneBytes = scene->resourceEstimate(settings.width, settings.height, params);
    // The second figure is contained in the first and is reported apart. With 300 and 100, total
    // grows by 200 and sceneApart is 100, so the sum in outputsFit counts it once.
    estimate.total += sceneBytes[0] - sceneBytes[1];
    estimate.sceneApart = sceneBytes[1];
  }
  if (postProcess) estimate.postProcessing = postProcess->memoryEstimate(settings);
  return estimate;
}

bool TirselCore::outputsFit(const OutputSettings& settings) const {
  // Must come before the estimate, where a negative size cast to an unsigned type would become a
  // huge pixel count.
  if (settings.width <= 0 || settings.height <= 0) return false;
  const OutputMemoryEstimate estimate = estimateOutputMemory(settings);
  const uint64_t required =
      estimate.total + estimate.sceneApart + estimate.postProcessing[0] + estimate.postProcessing[1];
  for (const auto& device : devices) {
    DXGI_QUERY_VIDEO_MEMORY_INFO info{};
    // A device whose budget cannot be read is passed over rather than failing the request. The
    // others are each held to the full requirement, which is not divided among them.
    if (FAILED(device->adapter->QueryVideoMemoryInfo(static_cast<UINT>(device->nodeIndex),
                                                     DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info))) {
      continue;
    }
    // The whole budget, not what is free of it: the outputs being replaced
    // give their share back.
    if (required > info.Budget) {
      logError("ERROR: Not enough memory for output buffers (%lld available, %lld required)",
               static_cast<long long>(info.Budget), static_cast<long long>(required));
      return false;
    }
  }
  return true;
}

bool TirselCore::outputsReady() const {
  if (!postProcess) return false;
  for (size_t d = 0; d < devices.size(); ++d) {
    for (int32_t set = 0; set < 2; ++set) {
      for (uint32_t k = 0; k < kOutputTypeCount; ++k) {
        // Both sets are checked on every device, and a null output is accepted just when the mask
        // marks it unused.
        if (!outputs.output(d, set, k) && !isOutputUnused(k, outputMask)) return false;
      }
    }
  }
  if (std::any_of(outputs.matteTextures.begin(), outputs.matteTextures.end(),
                  [](const ComPtr<ID3D12Resource>& matte) { return !matte; })) {
    return false;
  }
  // Separate adapters also need their staging.
  const size_t nodes = devices.front()->device->GetNodeCount();
  // Devices that are nodes of one linked adapter need no staging: two devices on a two-node
  // adapter compare 2 == 2. Two separate adapters report one node each, so 2 and 3 both differ
  // from 1 and the shared textures are required.
  if (devices.size() == nodes || devices.size() + 1 == nodes) return true;
  return !outputs.sharedOutputTextures.empty() && outputs.sharedOutputTextures.front();
}

RenderStats TirselCore::getRenderStats() const {
  RenderStats stats;
  // Reports at least one sample, even before the first has been accumulated.
  stats.samples = static_cast<uint32_t>(std::max(samplesAccumulated, 1));
  stats.framesPerSecond = static_cast<float>(framesPerSecond);
  stats.renderSeconds =
      static_cast<float>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               renderTimerStart)
                             .count()) *
      0.001f;
  stats.postMilliseconds = static_cast<float>(lastPostTimeUs) * 0.001f;
  stats.gpuMemoryUsed = gpuMemoryUsed;
  stats.gpuMemoryBudget = gpuMemoryBudget;
  stats.primaryDeviceMemory = primaryDeviceMemory;
  stats.geometryCount = scene ? scene->geometryCount() : 0;
  stats.deviceCount = static_cast<int32_t>(devices.size());
  // Names and shares stop at kMaxDevices, while deviceCount above holds the full number. The
  // balancer may know fewer devices than the core, hence the second bound.
  for (size_t d = 0; d < std::min(devices.size(), RenderStats::kMaxDevices); ++d) {
    if (static_cast<int>(d) < loadBalancer->gpuCount()) stats.deviceShares[d] = loadBalancer->share(static_cast<int>(d));
    const char* name = devices[d]->name.ptr();
    // strncpy adds no terminator when it cuts a name, so the last byte is left unwritten.
    std::strncpy(stats.deviceNames[d].data(), name ? name : "", stats.deviceNames[d].size() - 1);
  }
  return stats;
}

void TirselCore::setSafeAllocations(bool on) {
  for (RenderDevice* device : devices) device->defaultMemory.setSafeAllocations(on);
}

void TirselCore::applyFrameSettingLimits(FrameSettings& frame, ReservoirSamplingSettings& reservoir) {
  // The load flags go along because they record which limit warnings were already logged.
  limitFrameSettings(frame, reservoir, devices.size(), loadFlags);
}

}  // namespace kldx
