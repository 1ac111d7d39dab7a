// The render core's frame: device health, option changes, the hand-over of
// the outputs to the copy thread with several devices, the per-frame set-up,
// the per-device passes, the rays, post-processing and the bookkeeping of
// samples, frame rate and memory figures.
#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <utility>

#include "kldx/camera_editing.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/hub/render_workers.h"
#include "tirsel_core.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kutils/threads/thread_manager.h"

namespace kldx {
namespace {

using Clock = std::chrono::steady_clock;

// No frame has been rendered yet in this process: the first one sets up the
// copy thread's fences instead of waiting on them.
std::atomic<bool>& firstFrameFlag() {
  static std::atomic<bool> first{true};
  return first;
}

constexpr int32_t kPixelSamplingDebug = 1;
constexpr int32_t kEnvironmentDebug = 2;

// Transition barriers over every subresource of `resources`.
void recordTransitions(CommandWrapper& commands, const std::vector<ID3D12Resource*>& resources,
                       D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
  // The barriers are gathered first and recorded in one call; an empty list records nothing.
  std::vector<D3D12_RESOURCE_BARRIER> barriers;
  for (ID3D12Resource* resource : resources) {
    D3D12_RESOURCE_BARRIER b{};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    b.Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, before, after};
    barriers.push_back(b);
  }
  if (!barriers.empty()) commands.list()->ResourceBarrier(static_cast<UINT>(barriers.size()), barriers.data());
}

}  // namespace

// Only reports. A removed device does not end the frame here.
void TirselCore::reportRemovedDevices() {
  for (RenderDevice* device : devices) {
    const HRESULT reason = device->device->GetDeviceRemovedReason();
    if (reason == S_OK) continue;
    if (FAILED(reason)) reportD3DError(reason, "kldx::TirselCore::renderFrame", __LINE__);
  }
}

void TirselCore::releaseBrokenScene() {
  logInfo("Freeing memory of broken scene...");
  scene->releaseBroken();
}

// Averages over windows longer than 500 ms and keeps the last figure in between. A counter going
// from 100 to 130 in 600 ms gives 50 frames per second. A counter that stood still also counts as
// one frame, because the comparison includes equality.
void TirselCore::updateFrameRate() {
  const Clock::time_point now = Clock::now();
  const double elapsedMs = std::chrono::duration<double, std::milli>(now - frameRateStart).count();
  if (elapsedMs <= 500.0) return;
  const int32_t counter = scene->frameCounter();
  // A counter that went backwards (a new scene) counts as one frame.
  const int32_t previous = frameRateCounter >= counter ? counter - 1 : frameRateCounter;
  framesPerSecond = static_cast<double>(counter - previous) / (elapsedMs / 1000.0);
  frameRateCounter = counter;
  frameRateStart = now;
}

// Brings the settings up to date before anything in the frame reads them. The order matters: the
// scene unit may itself raise optionsChanged, so it comes before the settings are derived, and the
// limits come after, since they can alter what the options asked for.
void TirselCore::applyOptionChanges() {
  const bool rtxdiBefore = frameSettings.reservoirSamplingOn != 0;
  // Metre values become scene units by the loaded scene's unit, which its
  // render camera carries.
  if (CameraEditing* camera = scene ? scene->renderCamera() : nullptr) {
    const float metres = camera->members().metersScale;
    if (metres > 0 && metres != renderOptions->metersPerSceneUnit) {
      renderOptions->metersPerSceneUnit = metres;
      optionsChanged = true;
    }
  }
  if (optionsChanged) {
    optionsChanged = false;
    renderOptions->updateRenderSettings(frameSettings, imageSettings, occlusionSettings, debugView,
                                        reservoirSettings);
  }
  // Runs on every call, changed options or not, and before the comparison below, so a limit that
  // switches reservoir sampling off counts as a change too.
  applyFrameSettingLimits(frameSettings, reservoirSettings);
  const bool rtxdiAfter = frameSettings.reservoirSamplingOn != 0;
  // Only ever raised here; renderFrame() clears it when it acts on it.
  if (rtxdiBefore != rtxdiAfter) rtxdiChanged = true;
  // Changed tracing words restart accumulation with the render constants.
  writeTracingConstants(frameSettings, frameConstants.render);
  writeFogConstants(frameSettings, renderOptions->scatter_fog_tex_mode->value().asInt(), frameConstants.render);
  LightOptions lights;
  lights.lightsEnabled = frameSettings.lightsOn != 0;
  lights.treeEnabled = frameSettings.lightTreeOn != 0;
  lights.treeSamples = frameSettings.lightTreeSamples;
  lights.globalLightMult = renderOptions->global_light_mult->value().asFloat();
  lights.globalLightColor = renderOptions->global_light_mult_color->value().asColor();
  scene->setLightOptions(lights);
  scene->setDisplacementOptions(renderOptions->displacement_variable_tessellation->value().asBool(),
                                std::clamp(renderOptions->displacement_tessellation->value().asInt(), 0, 3));
}

std::array<ID3D12Resource*, kOutputTypeCount> TirselCore::firstDeviceOutputs(int32_t set) const {
  std::array<ID3D12Resource*, kOutputTypeCount> inputs{};
  for (uint32_t k = 0; k < kOutputTypeCount; ++k) inputs[k] = outputs.output(0, set, k);
  return inputs;
}

PostProcessParams TirselCore::postProcessParams() const {
  PostProcessParams params;
  params.interacting = interactionState != 0;
  params.activePixelsOverlay = static_cast<uint32_t>(imageSettings.activePixelsOverlay);
  params.noiseThreshold = imageSettings.noiseThreshold;
  params.highlightTransparentPixels = static_cast<uint32_t>(imageSettings.transparencyOverlay);
  const GizmoActivity gizmos = scene->gizmoActivity();
  // Drag states 1 and 2 ask for a redraw, as do a selected tool and a highlighted gizmo.
  params.redrawOverlay = gizmos.tool != 0 || gizmos.dragState == 1 || gizmos.dragState == 2 || gizmos.highlighted;
  params.gizmoImage = gizmoRenderer ? gizmoRenderer->image() : nullptr;
  if (gizmoSwitches.grid.enabled != 0) {
    params.gridLineWidth = gizmoSwitches.grid.lineWidth;
    params.gridColor = gizmoSwitches.grid.color;
    params.rasterBorder = true;
  }
  return params;
}

// A single device runs its job directly on the calling thread, without the thread manager.
void TirselCore::runDeviceJobs(ComputePassesSubmitMT& job) {
  if (devices.size() > 1) {
    hubData.threadManager->runJob(static_cast<int>(devices.size()), &job, nullptr, 0);
  } else {
    job.runDevice(0);
  }
}

// Two output sets alternate. activeOutputSet names the set of the last completed frame, and this
// frame writes the other. One device post-processes the set just traced; several devices
// post-process the previous set, which the copy thread gathers while the new one is traced, so
// their picture is one frame behind. With activeOutputSet 0, tracing goes to set 1; one device
// then shows set 1, several show set 0, and the index becomes 1 at the end.
TirselCore::RenderFrameResult TirselCore::renderFrame(int32_t sampleLimit, ComPtr<ID3D12Resource> target,
                                                      ComPtr<ID3D12Resource> second) {
  reportRemovedDevices();
  // Cleared before the early returns, so a frame that stops short does not claim to have drawn the
  // target.
  targetDrawn = false;
  if (!scene) return NotReady;
  if (!outputsReady() || !scene->isNormal()) {
    if (scene->isBroken()) releaseBrokenScene();
    updateMemoryStats(0);
    return NotReady;
  }
  if (!scene->hasDescriptorHeap(0)) return NoDescriptorHeap;

  updateFrameRate();
  applyOptionChanges();
  if (rtxdiChanged) {
    rtxdiChanged = false;
    // The size stays the same; the call is made because reservoir sampling was switched on or off.
    // It has to come before the copy job is prepared, which works with the outputs.
    setResolution(outputWidth, outputHeight);
  }
  if (lightCacheChanged) {
    lightCacheChanged = false;
    rebuildSceneResources();
  }

  const bool severalDevices = devices.size() > 1;
  std::atomic<bool>& firstFrame = firstFrameFlag();
  bool firstCopy = false;
  CopyOutputsJob copyJob;
  if (!severalDevices) {
    waitAllDevicesIdle();
  } else {
    // The job lives on this stack frame and the copy thread gets its address. Returning before the
    // thread is done would leave it reading a dead object, so each return after the start goes
    // through finishCopy().
    prepareCopyJob(copyJob, true);
    firstCopy = setUpCopyThread(copyJob, firstFrame);
    // On the first copy frame no earlier set exists to gather, so the thread is set up but not
    // started. Otherwise the outputs are released and the devices idle before the thread starts.
    if (!firstCopy) {
      releaseOutputsForCopy(false);
      waitAllDevicesIdle();
      shareAutoExposure();
      hubData.threadManager->startThread(&copyThread, &copyJob);
    }
  }
  // The copy run in flight ends before the frame uses the first device's
  // outputs, on every path out of the frame.
  bool copyPending = severalDevices && !firstCopy;
  // May be called repeatedly: after the first call, with one device or on the first copy frame it
  // does nothing.
  const auto finishCopy = [&] {
    if (!copyPending) return;
    copyThread.waitDone();
    acquireOutputsAfterCopy(false);
    copyPending = false;
  };

  scene->beginFrame(1 - activeOutputSet);
  // The frames of an offline sequence rebuild the structures that moved.
  scene->setOfflineAnimation(offlineRendering && sequenceFps > 0.0f);
  prepareFrame();
  // prepareFrame() can leave the scene unusable. The copy is finished and the devices are idle
  // before a broken scene's memory is freed.
  if (!scene->isNormal()) {
    finishCopy();
    waitAllDevicesIdle();
    if (scene->isBroken()) releaseBrokenScene();
    return NotReady;
  }
  // The session follows the user's camera; its points of interest are
  // projected again for it.
  if (scene->updateSessionCamera() && dalmoPointsOfInterest) dalmoPointsOfInterest->dirty = true;

  ComputePassesSubmitMT job(devices, *scene, dispatchSizes, crossDeviceFences, crossDeviceFenceValues);
  if (severalDevices) job.countdown.arm(static_cast<int32_t>(devices.size()));
  job.steps.pathSpaceClear = frameSettings.lightCacheOn != 0 && clearLightCache;
  job.steps.clearCounters = true;
  job.steps.resetMinMip = samplesAccumulated == 0;
  job.steps.updateNoiseLevel = imageSettings.noiseThreshold > 0.0f;
  const bool rtxdi = frameSettings.reservoirSamplingOn != 0;
  job.steps.presampleLights = rtxdi && reservoirSettings.localLightImportanceSampling != 0;
  job.steps.presampleRegir = rtxdi && reservoirSettings.regirOn != 0;

  // A limit of 0 or less means no limit. With a limit of 100, the frame that starts with 100
  // accumulated samples traces overlays only.
  const bool atLimit = sampleLimit > 0 && samplesAccumulated >= sampleLimit;
  // An offline image is of its own scene time alone: the denoisers' history
  // of the frames before it (an earlier frame of a sequence, or the view
  // the job started from) is dropped at its first sample.
  const bool freshOfflineImage = offlineRendering && samplesAccumulated == 0;
  overlayOverride = nullptr;
  if (atLimit) {
    scene->undoFrame();
    // Restarts the frame-rate window, so time spent at the limit does not lower the next figure.
    frameRateStart = Clock::now();
    frameRateCounter = scene->frameCounter();
    const bool unchanged = interactionState == previousInteractionState && interactionState != 2 &&
                           !gridRedrawRequested && !overlayRedrawRequested && !postProcessChanged &&
                           !cameraSettingsRestored;
    // The count rises only on unchanged frames, as the test short-circuits. With 3 slots, the
    // first three unchanged frames still draw and the fourth is skipped. The return leaves the
    // output set and the redraw flags as they were.
    if (unchanged && ++idleFrameCount > devices.front()->directWrapper->slotCount()) {
      finishCopy();
      for (RenderDevice* device : devices) {
        device->directWrapper->execute();
        device->directWrapper->advanceFrame();
      }
      return SkippedAtLimit;
    }
    if (!unchanged) idleFrameCount = 0;
    if (!severalDevices) {
      // Shows new overlays over the finished image. Starting from 0, beginFrame() got set 1; the
      // index becomes 1, so the overlay comes from set 1 while the inputs below use 1 - 1 = 0, the
      // accumulated set. The flip at the end of the frame restores 0, keeping that set active for
      // further frames at the limit.
      activeOutputSet = (activeOutputSet + 1) % 2;
      overlayOverride = outputs.output(0, activeOutputSet, kOverlayOutput);
    }
    traceFrame(true);
  } else {
    idleFrameCount = 0;
    runDeviceJobs(job);
    // Cleared only after the jobs have run, so a request made while the limit is reached survives
    // until the next traced frame.
    clearLightCache = false;
    // Comes before the rays, so a new division of the load already applies to this frame, and
    // while samplesAccumulated is still the count before it.
    recordGpuFrameTimes();
    traceFrame(false);
  }

  if (postProcess) {
    if (!severalDevices) {
      std::array<ID3D12Resource*, kOutputTypeCount> inputs = firstDeviceOutputs(1 - activeOutputSet);
      if (overlayOverride) inputs[kOverlayOutput] = overlayOverride;
      postProcess->setInputs(inputs);
      postProcess->setOptions(postProcessSettings);
    } else {
      // acquireOutputsAfterCopy() normally signals these fences, but no copy ran this time. The
      // next frame's queues wait for them in releaseOutputsForCopy().
      if (firstCopy) signalCopyFences();
      finishCopy();
      postProcess->setInputs(firstDeviceOutputs(activeOutputSet));
    }
  }
  // Covers the frame without post-processing, where the copy is still running; otherwise it has no
  // effect.
  finishCopy();
  updateDalmoPointsOfInterest();

  uint32_t checkedReasons = resetReasons;
  // The scene's first frame is traced but not post-processed, so targetDrawn stays false and the
  // image is marked as still needing its chain.
  if (postProcess && scene->frameCounter() == 1) {
    postProcess->resetHistory();
    denoiserHistoryStale = false;
    postProcessSamples = samplesAccumulated;
    stillNeedsPostProcess = true;
  } else if (postProcess && offlineRendering && !severalDevices && !target && !second && !frameDownloader) {
    // Nothing shows an offline image's frames as they are traced: its chain
    // (the denoise above all) runs once, on the last sample, when the image
    // is read (composeStillFrame), and not again for every sample before.
    if (freshOfflineImage || std::exchange(denoiserHistoryStale, false)) postProcess->resetHistory();
    postProcessSamples = samplesAccumulated;
    stillNeedsPostProcess = true;
    if (freshOfflineImage) stillFirstSamplePending = checkedReasons != 64;
  } else if (postProcess) {
    if (freshOfflineImage || std::exchange(denoiserHistoryStale, false)) postProcess->resetHistory();
    stillNeedsPostProcess = false;
    stillFirstSamplePending = false;
    if (!severalDevices) {
      postProcessSamples = samplesAccumulated;
    } else {
      // The picture being processed is the previous frame's, so its reset reasons, its sample
      // count and its frame number go with it. If this frame raised the samples from 4 to 5, the
      // run is given 4, and postProcessSamples becomes 5 only afterwards.
      checkedReasons = previousResetReasons;
    }
    PostProcessRun run;
    run.samples = postProcessSamples;
    run.singleSample = postProcessSamples == 1 && checkedReasons != 64;
    run.frameConstants = frameConstants.frame.data();
    run.frameCounter = scene->frameCounter() - (severalDevices ? 1 : 0);
    run.rate = postProcessFrameRate();
    // Several devices' sums each hold only that device's samples.
    if (!severalDevices) run.sampleSums = scene->sampleSums(0);
    postProcess->run(run);
    drawGizmoLayer();
    // The grid overlay took the changed settings with the layer's frame.
    gridRedrawRequested = false;
    PostProcessParams params = postProcessParams();
    postProcess->finalPass(target.get(), second.get(), params);
    targetDrawn = target != nullptr;
    // Must follow the final pass, whose image it copies.
    if (frameDownloader) frameDownloader->update();
    lastPostTimeUs = postProcess->lastRunTimeUs();
    if (severalDevices) postProcessSamples = samplesAccumulated;
  }

  activeOutputSet = (activeOutputSet + 1) % 2;
  // Refers to the process-wide flag, which early returns leave set.
  firstFrame = false;
  postProcessChanged = false;
  cameraSettingsRestored = false;
  overlayRedrawRequested = false;
  // Kept for the next frame, which with several devices processes the image traced now. The early
  // returns skip these resets, so pending reasons and redraw requests reach the next full frame.
  previousResetReasons = resetReasons;
  resetReasons = 0;
  if (postProcess) postProcess->releaseInputs();
  if (postProcessSettings.denoiserAmount > 1e-6f) ++denoiserBlendFrames;
  // With several devices this is where the options are set: the next run uses them on the image
  // traced under them. One device sets them again before its run.
  if (postProcess) postProcess->setOptions(postProcessSettings);

  // The same job object runs a second time with new steps. Counting this frame, samplesAccumulated
  // == 1 picks the first sample of an accumulation, and the send step needs exactly two devices.
  job.steps = {};
  job.steps.copyMinMip = !atLimit && samplesAccumulated == 1;
  job.steps.pathSpaceReceive = !atLimit && frameSettings.giOn != 0 && frameSettings.lightCacheOn != 0;
  job.steps.pathSpaceSend = job.steps.pathSpaceReceive && devices.size() == 2;
  job.steps.advanceAllocators = true;
  runDeviceJobs(job);

  updateMemoryStats(1000);
  return atLimit ? OverlaysAtLimit : Rendered;
}

// Picks the ray passes for the current view. The debug views trace the same passes at the limit
// and add no samples, so they do not bring the limit nearer.
void TirselCore::traceFrame(bool atLimit) {
  TraceRecord record;
  record.renderWidth = renderWidth;
  record.renderHeight = renderHeight;
  record.heatMapMultiplier = renderOptions->debug_heat_map_mult->value().asFloat();
  const int32_t type = postProcess ? postProcess->currentMode() : 0;
  const int32_t firstDlss = static_cast<int32_t>(frameConstants.frame[33]);
  // The guard holds while the first index is negative or still ahead of the samples: with 3
  // accumulated, an index of 4 sets it and 3 does not.
  record.dlssFirstSampleGuard = (type == 5 || type == 6) && renderOptions->enable_dlss_full_refl->value().asBool() &&
                                (firstDlss < 0 || firstDlss > samplesAccumulated);
  for (size_t d = 0; d < devices.size(); ++d) record.devices.push_back(static_cast<int32_t>(d));
  const auto width = static_cast<uint32_t>(renderWidth);
  const auto height = static_cast<uint32_t>(renderHeight);
  // Negative options become 0 before the cast; -1 would otherwise turn into a dispatch size of
  // 4294967295.
  const auto option = [](Property* p) { return static_cast<uint32_t>(std::max(0, p->value().asInt())); };

  switch (debugView.mode) {
    case kPixelSamplingDebug:
      scene->dispatchRays(record, TraceKind::kPixelDebug, width, height, *loadBalancer);
      if (renderOptions->debug_mc_draw_pixel_grid->value().asBool()) {
        const uint32_t grid = option(renderOptions->debug_mc_grid_size);
        scene->dispatchRays(record, TraceKind::kPixelDebugSamples, grid, grid, *loadBalancer);
      } else {
        scene->dispatchRays(record, TraceKind::kPixelDebugSamples, option(renderOptions->debug_mc_num_aa_samples), 1,
                            *loadBalancer);
      }
      return;
    case kEnvironmentDebug:
      scene->dispatchRays(record, TraceKind::kEnvironmentDebug, width, height, *loadBalancer);
      if (renderOptions->debug_env_draw_samples->value().asBool()) {
        scene->dispatchRays(record, TraceKind::kEnvironmentDebugSamples,
                            option(renderOptions->debug_env_num_samples), 1, *loadBalancer);
      }
      return;
    default:
      if (atLimit) {
        scene->dispatchRays(record, TraceKind::kOverlaysOnly, width, height, *loadBalancer);
        return;
      }
      // Taken before the count grows: with 8 samples accumulated and 2 added by this frame, the
      // index is 8 and the count ends at 10.
      record.sampleIndex = samplesAccumulated;
      scene->dispatchRays(record, TraceKind::kAccumulate, width, height, *loadBalancer);
      samplesAccumulated += static_cast<int32_t>(frameConstants.frame[14]);
  }
}

bool TirselCore::setUpCopyThread(const CopyOutputsJob& job, bool firstFrame) {
  // The copy thread belongs to the core: one that has not been set up yet
  // (a later core of the process) starts as on the process's first frame.
  if (!firstFrame && !copyThread.fences().empty()) return false;
  copyThread.init(job);
  return true;
}

// Each device has two fences in the list, and its queue signals the odd one: device 1 uses index
// 3. An empty list signals nothing.
void TirselCore::signalCopyFences() {
  const auto& fences = copyThread.fences();
  for (size_t d = 0; d < devices.size() && 2 * d + 1 < fences.size(); ++d) {
    devices[d]->directWrapper->commandQueue()->Signal(fences[2 * d + 1].get(), copyThread.fenceValue());
  }
}

// Hands the active set to the copy thread in the COMMON state. Matte textures lie in one flat list
// grouped by device: 6 textures on 2 devices make m = 3, and device 1 owns indices 3 to 5.
void TirselCore::releaseOutputsForCopy(bool includeMattes) {
  const size_t n = devices.size();
  const size_t m = includeMattes ? outputs.matteTextures.size() / n : 0;
  const auto& fences = copyThread.fences();
  for (size_t d = 0; d < n; ++d) {
    CommandWrapper& commands = *devices[d]->directWrapper;
    // Submits what is already recorded, so that only the barriers and later work wait for the
    // fence.
    commands.execute();
    if (2 * d + 1 < fences.size()) commands.commandQueue()->Wait(fences[2 * d + 1].get(), copyThread.fenceValue());
    std::vector<ID3D12Resource*> resources;
    for (uint32_t k = 0; k < kOutputTypeCount; ++k) {
      if (ID3D12Resource* output = outputs.output(d, activeOutputSet, k)) resources.push_back(output);
    }
    for (size_t i = 0; i < m; ++i) resources.push_back(outputs.matteTextures[d * m + i].get());
    recordTransitions(commands, resources, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COMMON);
  }
  for (RenderDevice* device : devices) device->directWrapper->execute();
}

// Undoes releaseOutputsForCopy(): it needs the same activeOutputSet and the same includeMattes, or
// the barriers would name a state the textures are not in.
void TirselCore::acquireOutputsAfterCopy(bool includeMattes) {
  const size_t n = devices.size();
  const size_t m = includeMattes ? outputs.matteTextures.size() / n : 0;
  for (size_t d = 0; d < n; ++d) {
    std::vector<ID3D12Resource*> resources;
    for (uint32_t k = 0; k < kOutputTypeCount; ++k) {
      if (ID3D12Resource* output = outputs.output(d, activeOutputSet, k)) resources.push_back(output);
    }
    for (size_t i = 0; i < m; ++i) resources.push_back(outputs.matteTextures[d * m + i].get());
    recordTransitions(*devices[d]->directWrapper, resources, D3D12_RESOURCE_STATE_COMMON,
                      D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  for (RenderDevice* device : devices) device->directWrapper->execute();
  // Signalled after the barriers were submitted, so the fence is reached once the outputs are back
  // in unordered access.
  signalCopyFences();
}

// Gives the other devices the first device's exposure value, 4 bytes, and makes their queues wait
// for it. It does nothing with automatic exposure off or with fewer than n * n fences.
void TirselCore::shareAutoExposure() {
  const size_t n = devices.size();
  if (postProcessSettings.autoExposureOn == 0 || n < 2 || crossDeviceFences.size() < n * n) return;
  RenderDevice& first = *devices.front();
  ID3D12Resource* source = outputs.autoExposureBuffers.empty() ? nullptr : outputs.autoExposureBuffers[0].get();
  if (!source) return;
  CommandWrapper& commands = *first.directWrapper;
  commands.transition(source, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  const uint64_t value = ++crossDeviceFenceValues[0];
  for (size_t j = 1; j < n; ++j) {
    // A later node of the same D3D12 device can be written directly; a separate device is reached
    // through its shared buffer.
    const bool sameDevice = devices[j]->device.get() == first.device.get() && first.nodeIndex < devices[j]->nodeIndex;
    ID3D12Resource* destination =
        sameDevice ? (j < outputs.autoExposureBuffers.size() ? outputs.autoExposureBuffers[j].get() : nullptr)
                   : (j < outputs.sharedAutoExposureBuffers.size() ? outputs.sharedAutoExposureBuffers[j].get() : nullptr);
    if (!destination) continue;
    commands.transition(destination, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST);
    commands.list()->CopyBufferRegion(destination, 0, source, 0, 4);
    commands.transition(destination, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
  }
  commands.transition(source, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  commands.execute();
  // Only fence 0 is signalled, while the other queues wait on entries 1 to n - 1 for the same
  // value, so those entries must stand for that fence on their own devices.
  commands.commandQueue()->Signal(crossDeviceFences[0].get(), value);
  for (size_t j = 1; j < n; ++j) {
    // Earlier commands go out first and are not held up by the wait.
    devices[j]->directWrapper->execute();
    devices[j]->directWrapper->commandQueue()->Wait(crossDeviceFences[j].get(), value);
  }
}

// Feeds the load balancer with per-device times; a single device has nothing to balance. A device
// without a read-back buffer counts as 0.
void TirselCore::recordGpuFrameTimes() {
  if (devices.size() < 2) return;
  gpuFrameTimesUs.assign(devices.size(), 0);
  for (size_t d = 0; d < devices.size(); ++d) {
    const FrameTimestamps stamps = scene->frameTimestamps(d);
    if (!stamps.readback) continue;
    // A read-back that cannot be mapped is reported and leaves the stamps
    // at 0: the device's time counts as 0.
    std::array<uint64_t, 4> values{};
    readBuffer(values.data(), ComPtr<ID3D12Resource>(stamps.readback), sizeof(values));
    gpuFrameTimesUs[d] = gpuMicroseconds(values, stamps.outputSet, stamps.frequency);
  }
  // Post-processing time counts only at full denoiser strength; below 1.0 it is recorded as 0.
  const uint64_t postTime = postProcessSettings.denoiserAmount >= 1.0f ? lastPostTimeUs : 0;
  loadBalancer->record(gpuFrameTimesUs, postTime, copyThread.lastDurationUs());
  const bool offlineKeep = offlineRendering && resetReasons == 64;
  // The division changes only before an accumulation's first sample, so it stays fixed while
  // samples add up.
  if (samplesAccumulated == 0 && !offlineKeep) loadBalancer->update();
}

}  // namespace kldx
