// The render core around a scene's life: loading, finishing, the
// output-dependent scene resources and the memory figures.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "tirsel_core.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kutils/files/file_utils.h"

namespace kldx {
namespace {

using Clock = std::chrono::steady_clock;

// Live-link sources name scenes that need not exist on disk.
bool isLiveLinkSource(int32_t sourceKind) { return sourceKind == 2 || sourceKind == 3; }

void logLoadError(const KUtils::ErrorCode& error) { logError("Error loading scene: %s", error.toString().ptr()); }

// Rounds up so that a partial group is still dispatched: 1921 items in groups of 8 give (1921 + 7)
// / 8 = 241. Negative counts become 0.
uint32_t groupsOf(int64_t items, int64_t groupSize) {
  return static_cast<uint32_t>((std::max<int64_t>(items, 0) + groupSize - 1) / groupSize);
}

}  // namespace

// Loads through the scene, then finishes at once unless the options defer it. A false result can
// come from the early checks, the load or the finishing step; only the last two release the
// reserve.
bool TirselCore::loadScene(const char* path, int32_t importMask, const SceneLoadOptions& options,
                           SceneLoadInfo* info) {
  if (importMask == 0 || !scene) return false;
  // A null path skips the disk check, as live-link sources do.
  if (!isLiveLinkSource(options.sourceKind) && path != nullptr && !KUtils::pathExists(path)) return false;
  waitAllDevicesIdle();
  // A failed load or finish gives this reserve up, so it is taken back before the next attempt.
  loadFailureReserve_.retake();
  const Clock::time_point start = Clock::now();
  PropertyList& rendererOptions = renderOptions->properties();
  scene->setDisplacement2D(rendererOptions.find("displacement_emulate_2d")->value().asBool());
  if (importMask == -1) loadFlags = 0;
  // Progress goes through onProgress so that the memory figures also stay current during a long
  // load.
  const ProgressHook progress = [this](const char* text, int32_t done, int32_t total) {
    return onProgress(text, done, total);
  };
  SceneLoadInfo loaded;
  const KUtils::ErrorCode error = scene->load(
      path, importMask, rendererOptions.find("load_compact_blases")->value().asBool(), progress, options, loaded);
  if (error) {
    loadFailureReserve_.release();
    logLoadError(error);
    return false;
  }
  if (info) *info = loaded;
  const std::array<float, 3> size = scene->boundingBoxSize();
  Variant depth;
  // The longest side of the bounding box becomes the maximum depth: a 4 x 10 x 3 scene gives 10.
  depth.setFloat(*std::max_element(size.begin(), size.end()));
  rendererOptions.find("max_scene_depth")->setValue(depth);
  // True here means loaded but not finished: finishSceneLoading has not run, so the scene
  // resources are not rebuilt yet and the load time is not updated.
  if (options.deferFinish) return true;
  const bool finished = finishSceneLoading(false, true);
  // A scene whose finishing step failed is not ready: the failure's reason
  // stays where the user reads it.
  if (finished && progressCallback) progressCallback("Scene ready.", 1, 1);
  sceneLoadSeconds = std::chrono::duration<float>(Clock::now() - start).count();
  return finished;
}

// Resources are rebuilt only after the scene finalized without error, since they are created from
// the finished scene.
bool TirselCore::finishSceneLoading(bool quiet, bool withProgress) {
  const ProgressHook progress = [this](const char* text, int32_t done, int32_t total) {
    return onProgress(text, done, total);
  };
  const KUtils::ErrorCode error = scene->finalizeBatchLoading(quiet, withProgress ? &progress : nullptr);
  if (error) {
    loadFailureReserve_.release();
    logLoadError(error);
    return false;
  }
  rebuildSceneResources();
  updateMemoryStats(0);
  // The load's working memory is free now; the worker heaps keep it unless
  // told.
  heapTrim_.request();
  return true;
}

void TirselCore::rebuildSceneResources() {
  lightCacheChanged = false;
  // Work still running on a device could refer to the resources about to be replaced.
  waitAllDevicesIdle();
  const PropertyList& options = renderOptions->properties();
  const float cellSize = options.find("lc_cell_size")->value().asFloat();
  // The first value is true for interactive rendering whatever the options say; offline it needs
  // lc_enabled and at most two devices.
  const SceneResourceParams params{
      !offlineRendering || (options.find("lc_enabled")->value().asBool() && devices.size() <= 2),
      options.find("use_rtxdi")->value().asBool(), offlineRendering, cellSize};
  // On failure the dispatch sizes keep their former values and accumulation is not restarted; only
  // the memory figures are refreshed.
  if (!scene->createSceneResourcesAndDescriptorHeap(outputs, params)) {
    updateMemoryStats(0);
    return;
  }
  updateMemoryStats(0);
  const float fraction = scene->pathSpaceSampleFraction(renderWidth, renderHeight, offlineRendering, cellSize);
  // A fraction of 0.5 at 1920 x 1080 gives 1036800 samples, hence 16200 groups of 64 below; the
  // image itself takes 240 x 135 groups of 8 x 8.
  const auto pathSpaceSamples =
      static_cast<int64_t>(static_cast<int32_t>(fraction * static_cast<float>(renderWidth) * static_cast<float>(renderHeight)));
  dispatchSizes = {groupsOf(pathSpaceSamples, 64), groupsOf(renderWidth, 8), groupsOf(renderHeight, 8)};
  resetAccumulation(4, true, true);
}

// An interval of 0 forces a query; otherwise calls within the interval of the last query return
// early. The first call has no earlier time and so goes through.
void TirselCore::updateMemoryStats(int32_t minIntervalMs) {
  const Clock::time_point now = Clock::now();
  if (minIntervalMs != 0 && memoryStatsTime_ && now - *memoryStatsTime_ <= std::chrono::milliseconds(minIntervalMs)) {
    return;
  }
  memoryStatsTime_ = now;
  DXGI_QUERY_VIDEO_MEMORY_INFO info{};
  devices.front()->adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info);
  gpuMemoryBudget = info.Budget;
  const uint64_t denoisers = postProcess ? postProcess->denoiserSharedMemory() : 0;
  // The values are unsigned, so the comparison keeps a denoiser share larger than the usage from
  // wrapping to a huge number; the result is 0 then.
  gpuMemoryUsed = info.CurrentUsage > denoisers ? info.CurrentUsage - denoisers : 0;
}

// Loading may report often, so memory is queried at most about four times a second. Without a
// callback the answer is 0.
int32_t TirselCore::onProgress(const char* text, int32_t done, int32_t total) {
  updateMemoryStats(250);
  return progressCallback ? progressCallback(text, done, total) : 0;
}

}  // namespace kldx
