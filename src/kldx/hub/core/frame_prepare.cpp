// The render core's per-frame set-up: advancing the scene, collecting the
// reasons to restart accumulation, deciding what the shaders see this frame
// and uploading the constant records that changed.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tirsel_core.h"

namespace kldx {
namespace {

// Reset reasons.
constexpr uint32_t kReservoirDebug = 0x1;
constexpr uint32_t kCameraMoved = 0x2;
constexpr uint32_t kObjectsChanged = 0x4;
constexpr uint32_t kSceneChanged = 0x10;
constexpr uint32_t kPrepareCameraChanged = 0x20;
constexpr uint32_t kTextureResidency = 0x40;
constexpr uint32_t kRayReconstructionStart = 0x80;
constexpr uint32_t kGeometryMoved = 0x100;

// Frame-constant words.
constexpr size_t kExposureStops = 1;
constexpr size_t kExposureColor = 4;
constexpr size_t kWordA = 8;
constexpr size_t kWordB = 9;
constexpr size_t kWordC = 10;
constexpr size_t kWordD = 11;
constexpr size_t kBloomFreeCamera = 12;
constexpr size_t kHistoryMode = 13;
constexpr size_t kInteraction = 28;
constexpr size_t kNoiseThreshold = 29;
constexpr size_t kActivePixelsOverlay = 30;
constexpr size_t kHighlightTransparent = 31;
constexpr size_t kDenoiserBits = 32;
constexpr size_t kFirstDlssSample = 33;
constexpr size_t kElementFlags = 34;

}  // namespace

// Reasons collect in a local mask while the scene, textures, wind and objects advance. A first
// reset then takes them together, so the constants built after it see the zeroed sample count; the
// resets further down come after those constants were worked out. Without a scene, or once the
// scene stops being normal, the method returns before uploading anything.
void TirselCore::prepareFrame() {
  if (!scene) return;
  uint32_t reasons = 0;
  bool lightCacheFlag = false;
  const bool useRtxdi = renderOptions->use_rtxdi->value().asBool();

  scene->ensureDescriptorHeap();
  // An offline image measures motion from the records of the image before
  // it, taken at its first frame before the update moves anything; its
  // later samples keep them.
  const bool imageStarts = offlineRendering && samplesAccumulated == 0;
  if (imageStarts) scene->copyCameraToPrevious();
  scene->holdMotion(offlineRendering && !imageStarts);
  const SceneUpdate update = scene->update(postProcessSettings);
  scene->setMeasuredFrameRate(framesPerSecond);
  if (update.change != 0) {
    updateMemoryStats(0);
    reasons |= kSceneChanged;
    // A change value of 1 restarts the samples without asking for the light cache to be cleared;
    // other nonzero values ask for both.
    lightCacheFlag = update.change != 1;
    if (!scene->isNormal()) return;
  }
  // The application's camera properties follow a camera moved from outside
  // its own controls.
  if ((update.cameraMovedByAnimation || update.cameraChangedByLiveLink) && cameraChangedCallback)
    cameraChangedCallback(cameraChangedUserData, 1);
  if (scene->updateCameraMotion()) reasons |= kCameraMoved;

  updateEnvironment();
  // Feedback has to reach the texture manager before residency is decided. The mask handed on here
  // holds only scene and camera reasons; wind and object changes are added to it later.
  gatherTextureFeedback();
  if (updateTextureResidency(reasons)) reasons |= kTextureResidency;
  if (renderOptions->enable_wind_animation->value().asBool()) {
    const bool step = !offlineRendering || samplesAccumulated == 0;
    // At 50 frames per second the step is 0.02 s. The 0.01 floor keeps a rate of zero from
    // dividing by zero and caps the step at 100 s. Offline wind is updated with a zero step, once
    // per image.
    const float timeStep = offlineRendering ? 0.0f : 1.0f / std::max(0.01f, static_cast<float>(framesPerSecond));
    if (step && scene->updateWind(windTexture, timeStep)) reasons |= kGeometryMoved;
  }
  updateEnvironmentImportanceMap();

  bool pending = false;
  // Later samples of an offline image skip this, so the update moves no object partway through an
  // image.
  if (!offlineRendering || samplesAccumulated == 0) {
    const ObjectUpdate objects = scene->updateObjects();
    if (objects.changed) reasons |= kObjectsChanged;
    if (objects.moved) reasons |= kGeometryMoved;
    lightCacheFlag = lightCacheFlag || objects.resetLightCache;
    pending = objects.pending;
  }

  if (!scene->isNormal()) return;
  scene->ensureDescriptorHeap();
  // Residency alone does not reset here; it waits for the running-image check near the end, which
  // spares the light cache. With 0x42 the camera bit remains after masking, so the reset runs and
  // records both bits; with 0x40 nothing remains.
  if ((reasons & ~kTextureResidency) != 0) {
    resetAccumulation(reasons, true, lightCacheFlag);
    updateMemoryStats(0);
  }

  // Interaction: 2 on the frame something changed, 1 while the user keeps
  // interacting, 0 when still.
  previousInteractionState = interactionState;
  if (offlineRendering || scene->gizmoActivity().idle()) {
    interactionState = 0;
    frameCounter = 0;
  } else if (scene->takeGizmoDirty() || pending) {
    // The counter delays the drop to 1 by a frame: a dirty frame sets 2 and zeroes it, the next
    // quiet frame finds 0 and leaves the state at 2, and the one after finds 1 and sets 1. The
    // sequence is 2, 2, 1.
    interactionState = 2;
    frameCounter = 0;
  } else if (frameCounter++ != 0) {
    interactionState = 1;
  }

  // The reset above zeroes denoiserBlendFrames, so the weight has to be computed after it.
  const float weight = denoiserBlendWeight(postProcessSettings.denoiserAmount, denoiserBlendFrames);
  postProcessSettings.rawBlend = weight;
  const int32_t type = postProcess ? postProcess->currentMode() : DenoiserType::kInteractive;
  const FrameSwitches& switches = FrameSwitches::process();
  const DenoiserBits bits =
      denoiserBits(type, samplesAccumulated, postProcessSettings.aiFirstSample, switches.oldOptixDenoiser);
  FrameWordInputs wordInputs;
  wordInputs.denoiserBits = bits.bits;
  wordInputs.denoiserType = type;
  wordInputs.blendWeight = weight;
  wordInputs.elementFlags = interactiveElementFlags;
  wordInputs.motionBlur = postProcessSettings.motionBlurOn != 0;
  wordInputs.offline = offlineRendering;
  wordInputs.outputMask = outputMask;
  wordInputs.useRtxdi = useRtxdi;
  wordInputs.samplesAccumulated = samplesAccumulated;
  wordInputs.firstSample = postProcessSettings.aiFirstSample;
  const FrameWords words = frameWords(wordInputs);
  const CameraView camera = scene->cameraView();
  const bool bloomFree = camera.fullResolution && weight == 1.0f && postProcessSettings.bloomOn == 0;

  const auto deviceCount = static_cast<int32_t>(devices.size());
  const uint32_t history =
      offlineRendering ? offlineHistory.next(samplesAccumulated, previousResetReasons, reasons, update.change != 0,
                                             update.timestamp, switches.occludedMotionVectors, deviceCount)
                       : interactiveHistoryMode(samplesAccumulated, switches.occludedMotionVectors, deviceCount);
  if (!offlineRendering) offlineHistory.repeatFrame = false;

  std::array<uint32_t, 36>& frame = frameConstants.frame;
  const std::array<float, 3> exposure = computeCameraExposureColor(camera.exposure, scene->photometricScale());
  for (size_t c = 0; c < 3; ++c) setConstantFloat(frame, kExposureColor + c, exposure[c]);
  setConstantFloat(frame, kExposureColor + 3, 1.0f);
  frame[kWordA] = words.a;
  frame[kWordB] = words.b;
  frame[kWordC] = words.c;
  frame[kWordD] = words.d;
  frame[kBloomFreeCamera] = bloomFree ? 1 : 0;
  frame[kHistoryMode] = history;
  setConstantInt(frame, kInteraction, interactionState);
  frame[kDenoiserBits] = bits.bits;
  setConstantInt(frame, kFirstDlssSample, bits.firstDlssSample);
  frame[kElementFlags] = interactiveElementFlags;
  setConstantFloat(frame, kNoiseThreshold, imageSettings.noiseThreshold);
  setConstantInt(frame, kActivePixelsOverlay, imageSettings.activePixelsOverlay);
  setConstantInt(frame, kHighlightTransparent, imageSettings.transparencyOverlay);
  // This is decided before the threshold is zeroed below, and the zeroed record is what gets kept.
  // While element flags are set, a nonzero threshold written next frame therefore differs from the
  // kept 0, counts as a change and is zeroed again.
  const bool frameChanged = samplesAccumulated == 0 || frame != frameConstantsPrev.frame;
  if (frameChanged && interactiveElementFlags != 0) setConstantFloat(frame, kNoiseThreshold, 0.0f);
  // Written every frame after the scene update: the per-frame record holds
  // the camera this frame traces, also one changed by a property write.
  scene->uploadFrameConstants(frame, interactionState == 2);
  if (frameChanged) frameConstantsPrev.frame = frame;

  // The simple fogs' colours are what the camera shows after its exposure.
  const auto fogColour = [&](const Property* p) {
    const KUtils::Color c = p->value().asColor();
    return std::array<float, 3>{c.r, c.g, c.b};
  };
  writeSimpleFogColours(frameSettings, {fogColour(renderOptions->fog_color), fogColour(renderOptions->fog_color_2)},
                        constantFloat(frame, kExposureStops), exposure, frameConstants.render);
  writeFogGraphWords(frameSettings, renderOptions->scatter_fog_tex_mode->value().asInt(), scene->fogGraphWords(),
                     frameConstants.render);

  // The scene adds its words to a copy, so frameConstants.render stays free of them. The
  // comparison uses the kept copy that includes them, which lets a change in the scene's own words
  // trigger an upload too.
  std::array<uint32_t, 184> sceneRender = frameConstants.render;
  scene->addRenderConstants(sceneRender);
  const bool constantsChanged = sceneRender != keptSceneRender ||
                                frameConstants.occlusion != frameConstantsPrev.occlusion ||
                                frameConstants.reservoir != frameConstantsPrev.reservoir;
  const bool cameraChanged = constantsChanged || camera.block != keptCamera.block ||
                             camera.fovDegrees != keptCamera.fovDegrees ||
                             camera.depthOfField != keptCamera.depthOfField ||
                             camera.depthOfFieldValues != keptCamera.depthOfFieldValues ||
                             camera.exposure != keptCamera.exposure;
  // The first sample uploads even when nothing differs, and its reset then adds no reason. A
  // change of camera alone restarts the samples but keeps the light cache; only changed constants
  // clear it.
  if (samplesAccumulated == 0 || cameraChanged) {
    scene->uploadRenderConstants(sceneRender, frameConstants.occlusion);
    keptSceneRender = sceneRender;
    frameConstantsPrev.render = frameConstants.render;
    frameConstantsPrev.occlusion = frameConstants.occlusion;
    frameConstantsPrev.reservoir = frameConstants.reservoir;
    keptCamera = camera;
    resetAccumulation(cameraChanged ? kPrepareCameraChanged : 0, false, constantsChanged);
  }

  // A camera or constant change has just set the count to zero, so these restarts apply only to an
  // image still accumulating.
  if (samplesAccumulated >= 1) {
    if ((reasons & kTextureResidency) != 0) resetAccumulation(kTextureResidency, true, false);
    const bool reconstruction = type == DenoiserType::kRayReconstruction ||
                                type == DenoiserType::kRayReconstructionFromFirstSample;
    // Reconstruction with no first sample chosen (a negative value) restarts once the first sample
    // is in, provided nothing else changed. A residency reset just above zeroes the count and so
    // rules this out.
    if (samplesAccumulated == 1 && reasons == 0 && reconstruction && bits.firstDlssSample < 0) {
      resetAccumulation(kRayReconstructionStart, false, false);
    }
  }
  // While a debug option is selected, each prepared frame starts again from sample zero.
  if (useRtxdi && renderOptions->rtxdi_debug_options->value().asInt() != 0) {
    resetAccumulation(kReservoirDebug, false, false);
  }

  // Each reset above may pick a new offset, so it is handed over only after the last of them.
  scene->setRandomSeedOffset(randomSeedOffset);
  // The copy follows the upload of the frame constants: this frame still measures motion against
  // the older camera, and the next one against this camera.
  if (!offlineRendering) scene->copyCameraToPrevious();
  applyCameraTracking();
}

}  // namespace kldx
