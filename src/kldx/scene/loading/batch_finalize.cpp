// Finishing loaded batches: geometry structures, lights, the top level,
// material and texture uploads, and the memory summary.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/loading/scene_batches.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/frame/scene_ray_dispatch.h"
#include "kldx/gizmos/scene_raster_gizmos.h"

namespace kldx {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kFinalizeBatchLoading = "kldx::SceneBatches::finalizeBatchLoading";

// 4 and 3 ask for a rebuild, 2 and 1 for an update, 0 for nothing.
int topLevelWorkRank(const SceneTopLevel::PendingBuilds& pending) {
  // Tested from the heaviest work to the lightest, so the heaviest request wins: with both rebuild
  // and update set the rank is 3, and an update that is already pending covers dirty instances
  // too.
  if (pending.rebuildWithNewHeap) return 4;
  if (pending.rebuild) return 3;
  if (pending.update) return 2;
  return pending.dirtyInstances > 0 ? 1 : 0;
}

void logSeparator() { logDev("%s", std::string(104, '-').c_str()); }

void report(const LoadContext& context, const char* text) {
  // Progress is optional. Each step is reported as 0 of 1, which names the stage without measuring
  // it.
  if (context.progress) context.progress(context.progressUserData, text, 0, 1);
}

// Grows the box to the union of both, axis by axis: x from 0 to 2 widened by x from -1 to 1
// becomes -1 to 2.
void widen(BoundingBox& box, const BoundingBox& by) {
  box.min = {std::min(box.min.x, by.min.x), std::min(box.min.y, by.min.y), std::min(box.min.z, by.min.z)};
  box.max = {std::max(box.max.x, by.max.x), std::max(box.max.y, by.max.y), std::max(box.max.z, by.max.z)};
}

}  // namespace

// Finishes the content of a single batch: geometry, bottom-level structures and lights. The top
// level, materials and textures are left to finalizeBatchLoading. On an error it returns before
// the navigation and gizmo state is reset.
void SceneBatches::finalizeBatch(KUtils::ErrorCode& error, const char* path, LoadContext& context, LoadResult& result,
                                 bool keepBatchOpen) {
  error = {};
  // Set before any step that can fail, so the result carries the asset id even when an error is
  // returned.
  if (context.asset) result.assetId = context.asset->assetId;
  // Cameras alone bring no geometry and no lights.
  if (context.importMask != LoadContext::kCameras) {
    prepareBatchContent(error, path, context, result, keepBatchOpen);
    if (error) return;
  }
  // The walking camera checks its ground in the new content; no gizmo
  // selection of the old one is left.
  scene_.steps.recheckNavigation();
  scene_.rasterGizmos.lightSelection.freeMem();
  scene_.rasterGizmos.cameraSelection.freeMem();
  scene_.rasterGizmos.clipperSelection.freeMem();
  scene_.rasterGizmos.gizmosDrawn = 0;
}

void SceneBatches::prepareBatchContent(KUtils::ErrorCode& error, const char* path, LoadContext& context,
                                       LoadResult& result, bool keepBatchOpen) {
  widen(scene_.records.bounds, context.bounds);
  result.bounds = context.bounds;
  report(context, "Preparing geometry ...");
  // Copy and subdivision come before the structure build, which takes the same list and needs the
  // geometry in place on the GPU. Both wait for the work they submit.
  copyGeometryToGPU(context.geometries);
  subdivideGeometry(context.geometries);
  // Times the structure build alone; copy and subdivision keep their own statistics. Without a top
  // level nothing is built and the error stays as the caller cleared it.
  const Clock::time_point started = Clock::now();
  if (scene_.mainTLAS)
    error = scene_.mainTLAS->buildAndCompactBLASes(context.geometries, scene_.records.displacement.displacedMeshes);
  scene_.records.statistics.blasBuildTime = std::chrono::duration<double>(Clock::now() - started).count();
  if (error) {
    // The scene is marked first, then work already recorded is submitted and waited for, so none
    // of it is still running when the caller handles the error.
    scene_.steps.markBroken();
    submitAndWaitAll(scene_.gpu.devices, scene_.hubData.threadManager);
    return;
  }
  // Adds the number of structures in the batch, the same on each device, as the devices hold the
  // same geometry.
  for (SceneDeviceData& data : scene_.gpu.deviceData) data.meshCount += static_cast<int32_t>(context.geometries.size());
  scene_.rayDispatch.releaseFreeHeaps();
  report(context, "Preparing lights ...");
  if (scene_.lights) scene_.lights->updateGPULights(false);
  // A batch kept open ends here and leaves the recorded file name as it was.
  if (keepBatchOpen) return;
  report(context, "Preparing top-level acceleration structure ...");
  // A null path is stored as an empty name.
  if (context.isOpen()) scene_.records.statistics.fileName = path ? path : "";
}

// Brings the scene to a drawable state after its batches: top level first, then material data,
// then textures, then the memory report. The two error returns stop the sequence, so textures are
// not loaded into a scene that is no longer usable.
void SceneBatches::finalizeBatchLoading(KUtils::ErrorCode& error, bool quiet,
                                        const std::function<void(const char*, int, int)>& progress) {
  error = {};
  // Without a top level the rank is 0, so the pointer needs no further check inside the block
  // below.
  const int rank = scene_.mainTLAS ? topLevelWorkRank(scene_.mainTLAS->pendingBuilds()) : 0;
  // With structures still waiting for displacement the per-frame update
  // builds the top level after displacing them.
  if (rank != 0 && scene_.records.displacement.displacedMeshes.empty()) {
    const Clock::time_point started = Clock::now();
    // Ranks 1 and 2 keep the existing structure and only schedule an update; 3 and 4 rebuild it.
    if (rank <= 2) {
      scene_.mainTLAS->scheduleUpdateTLASAndInstanceData(false);
    } else if (!scene_.mainTLAS->rebuild()) {
      scene_.steps.markBroken();
    }
    submitAndWaitAll(scene_.gpu.devices, scene_.hubData.threadManager);
    // Asked after the submission, so it catches a failed rebuild as well as a scene marked broken
    // earlier.
    if (!scene_.steps.usable()) {
      error = KUtils::ErrorCode(kFinalizeBatchLoading, 2, "Failed to build geometry structures (TLAS)");
      return;
    }
    // Cut to whole milliseconds before the division: 1234.9 ms is stored as 1.234 s.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    scene_.records.statistics.tlasBuildTime = static_cast<double>(elapsed.count()) / 1000.0;
    logDev("TLAS build took %d ms !", static_cast<int>(elapsed.count()));
  }

  // The graphs are prepared before their GPU data is updated, and the material buffers come last.
  // A failure only marks the scene, so both uploads are tried and the submission still runs before
  // the check below.
  if (scene_.hubData.materialManager) scene_.hubData.materialManager->prepareGraphs();
  if (scene_.hubData.shadingGraphManager && !scene_.hubData.shadingGraphManager->updateGPUData())
    scene_.steps.markBroken();
  if (scene_.hubData.materialManager && !scene_.hubData.materialManager->updateGPUBuffers()) scene_.steps.markBroken();
  submitAndWaitAll(scene_.gpu.devices, scene_.hubData.threadManager);
  if (!scene_.steps.usable()) {
    error = KUtils::ErrorCode(kFinalizeBatchLoading, 2, "Failed to upload material structures");
    return;
  }

  const Clock::time_point texturesStarted = Clock::now();
  if (scene_.hubData.textureManager) scene_.hubData.textureManager->loadPendingTextures(progress);
  scene_.records.statistics.textureLoadTime = std::chrono::duration<double>(Clock::now() - texturesStarted).count();

  // Quiet loading logs the process memory but skips the breakdown by kind and the memory dump.
  if (quiet) {
    logProcessMemory();
    logSeparator();
    return;
  }
  if (scene_.mainTLAS) {
    // Each kind is a single bit, and the labels stand in the same order, as one index serves
    // kinds, labels and usage.
    constexpr int kinds[] = {1, 2, 4, 8};
    constexpr const char* labels[] = {"Geometry mem   | ", "Instance mem   | ", "BLAS mem       | ",
                                      "TLAS mem       | "};
    // Measured in one go: the structures are walked once for every kind.
    ResourceSizeInfo usage[std::size(kinds)];
    scene_.mainTLAS->getMemoryUsageOfEach(kinds, usage);
    // The total is the sum of the four kinds, as the top level's usage of
    // all kinds at once is itself a plain sum of them: each buffer is
    // measured once rather than again for the total.
    ResourceSizeInfo total;
    for (size_t i = 0; i < std::size(kinds); ++i) {
      logMemoryUsage(labels[i], usage[i]);
      addResourceSizes(total, usage[i]);
    }
    logMemoryUsage("Total geom mem | ", total);
  }
  logProcessMemory();
  logSeparator();
  if (!scene_.gpu.devices.empty()) scene_.gpu.devices[0]->defaultMemory.dumpState();
}

// Reports the budget of the first device's adapter only, and nothing when there is no device or
// adapter.
void SceneBatches::logProcessMemory() {
  if (scene_.gpu.devices.empty() || !scene_.gpu.devices[0]->adapter) return;
  IDXGIAdapter3& adapter = *scene_.gpu.devices[0]->adapter;
  const std::pair<DXGI_MEMORY_SEGMENT_GROUP, const char*> groups[] = {
      {DXGI_MEMORY_SEGMENT_GROUP_LOCAL, "Process Dedicated | "},
      {DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL, "Process Shared    | "}};
  for (const auto& [group, label] : groups) {
    DXGI_QUERY_VIDEO_MEMORY_INFO info{};
    const HRESULT hr = adapter.QueryVideoMemoryInfo(0, group, &info);
    if (FAILED(hr)) {
      reportD3DError(hr, "kldx::SceneBatches::logProcessMemory", __LINE__);
      // A failed query is reported and the other segment group is still logged.
      continue;
    }
    logMemoryBudget(label, info);
  }
}

}  // namespace kldx
