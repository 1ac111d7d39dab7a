// Geometry preparation over all devices: the copy of new geometry, GPU
// subdivision and displacement, each timed and logged.
#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/accel/geometry_preparation.h"
#include "kldx/tasks/scope_timer.h"
#include "kldx/scene/loading/scene_batches.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/frame/scene_descriptors.h"

namespace kldx {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Records the copies of all given structures, issues the barriers they ask for, then submits and
// waits. When it returns, the copied data can be used by subdivision and the structure build.
void SceneBatches::copyGeometryToGPU(std::vector<BLASWrapper*>& geometries) {
  const Clock::time_point started = Clock::now();
  // One list per device, under the device's index; the copies of all structures add to it so that
  // each device needs a single barrier call.
  std::vector<std::vector<D3D12_RESOURCE_BARRIER>> barriers(scene_.gpu.devices.size());
  if (scene_.hubData.structures) {
    for (BLASWrapper* structure : geometries) scene_.hubData.structures->scheduleGeometryCopy(*structure, barriers);
  }
  for (size_t i = 0; i < scene_.gpu.devices.size(); ++i) {
    // A device without barriers is skipped, as the call expects at least one.
    if (barriers[i].empty()) continue;
    scene_.gpu.devices[i]->directWrapper->list()->ResourceBarrier(static_cast<UINT>(barriers[i].size()),
                                                                  barriers[i].data());
  }
  // Taken before the submission and contained in the total: 8 ms of scheduling in a total of 50 ms
  // leaves 42 ms for the rest, mostly submitting and waiting.
  const int64_t scheduling = millisecondsSince(started);
  scene_.deletionHold.release();
  submitAndWaitAll(scene_.gpu.devices, scene_.hubData.threadManager);
  const int64_t total = millisecondsSince(started);
  scene_.records.statistics.copyTime = static_cast<double>(total) / 1000.0;
  logDev("Copying geometry data to GPU took %d ms, copy scheduling alone took %d ms!", static_cast<int>(total),
         static_cast<int>(scheduling));
}

void SceneBatches::subdivideGeometry(std::vector<BLASWrapper*>& geometries) {
  const Clock::time_point started = Clock::now();
  if (!scene_.hubData.structures) return;
  std::vector<BLASWrapper*> subdivided;
  for (BLASWrapper* structure : geometries) {
    // Only structures that recorded subdivision work are kept, as only they have temporary buffers
    // to release afterwards.
    if (scene_.hubData.structures->recordSubdivision(*structure)) subdivided.push_back(structure);
  }
  // With nothing recorded there is no submission, and the statistic keeps its earlier value.
  if (subdivided.empty()) return;
  submitAndWaitAll(scene_.gpu.devices, scene_.hubData.threadManager);
  // Released after the wait, because the GPU may read these buffers until the submitted work has
  // finished.
  for (BLASWrapper* structure : subdivided) scene_.hubData.structures->releaseTemporaryBuffers(*structure);
  scene_.records.statistics.subdivisionTime = secondsSince(started);
  logDev("Subdividing geometry took %.3fs", scene_.records.statistics.subdivisionTime);
}

// Returns true on failure, after marking the scene broken, and false on success. Without a top
// level it also returns false and copies nothing. The excluded map affects the build alone; copy
// and subdivision take the full list.
bool SceneBatches::buildNewStructures(std::vector<BLASWrapper*>& geometries,
                                      const std::unordered_map<BLASWrapper*, uint8_t>& excluded) {
  if (!scene_.mainTLAS) return false;
  copyGeometryToGPU(geometries);
  subdivideGeometry(geometries);
  if (!scene_.mainTLAS->buildAndCompactBLASes(geometries, excluded)) return false;
  scene_.steps.markBroken();
  return true;
}

// Works in two rounds: the prepass picks the structures whose tessellation changed, then only
// those are displaced. The caller's list is cut down to the picked ones, so afterwards it names
// what was selected for displacement.
void SceneBatches::displaceGeometry(std::vector<BLASWrapper*>& geometries) {
  const Clock::time_point started = Clock::now();
  std::vector<BLASWrapper*> selected;
  selected.reserve(geometries.size());
  for (BLASWrapper* structure : geometries) {
    const auto marked = scene_.records.displacement.displacedMeshes.find(structure);
    // Only a mark of 1 forces the tables to be applied; a structure with another mark, or none,
    // goes by its measurements.
    const bool force = marked != scene_.records.displacement.displacedMeshes.end() && marked->second == 1;
    if (runDisplacementPrepass(structure, force)) selected.push_back(structure);
  }
  // Waiting here lets the prepass time include the GPU's part of the work.
  scene_.gpu.waitIdleAllDevices();
  const double prepassSeconds = secondsSince(started);
  uint64_t baseTriangles = 0, producedTriangles = 0;
  for (BLASWrapper* structure : selected) {
    runDisplacement(structure, baseTriangles, producedTriangles);
    if (scene_.mainTLAS) scene_.mainTLAS->requestRebuild();
  }
  // Cleared even when nothing was picked. While this map has entries, finalizeBatchLoading leaves
  // the top level unbuilt.
  scene_.records.displacement.displacedMeshes.clear();
  scene_.records.displacement.displacementReset = false;
  // The picked list is a subset in the same order, so equal sizes mean equal lists and nothing
  // needs replacing. With 2 picked out of 5, 3 are logged as skipped; the count is read before the
  // move empties the list.
  if (selected.size() < geometries.size()) {
    logDev("Skipping %d meshes with no significant displacement tessellation change",
           static_cast<int>(geometries.size() - selected.size()));
    geometries = std::move(selected);
  }
  if (!geometries.empty()) submitAndWaitAll(scene_.gpu.devices, scene_.hubData.threadManager);
  // Done after the wait, so descriptors are not replaced under running work, and also when nothing
  // was displaced.
  for (size_t i = 0; i < scene_.gpu.devices.size(); ++i)
    scene_.descriptors.writeGeometryDescriptors(0, nullptr, 0, static_cast<int32_t>(i));
  if (geometries.empty() || !scene_.hubData.structures) return;
  int variableRate = 0;
  for (BLASWrapper* structure : geometries) {
    scene_.hubData.structures->releaseTemporaryBuffers(*structure);
    // Adds 1 or 0 for each structure. The geometry count is tested first, as the level is read
    // from geometry 0.
    variableRate += scene_.hubData.structures->geometryCount(*structure) > 0 &&
                    scene_.hubData.structures->tessellationLevel(*structure, 0) == kVariableTessellationRate;
  }
  scene_.records.statistics.displacementTime = secondsSince(started);
  const auto meshes = static_cast<int>(geometries.size());
  // With no base triangles the ratio prints as the quotient's IEEE result.
  logDev(
      "Displacing geometry took %.3fs (%.3fs prepass) for %d meshes producing %llu triangles from %llu base "
      "triangles (%.2fx). %d of %d meshes use variable tessellation rate.",
      scene_.records.statistics.displacementTime, prepassSeconds, meshes,
      static_cast<unsigned long long>(producedTriangles), static_cast<unsigned long long>(baseTriangles),
      static_cast<double>(producedTriangles) / static_cast<double>(baseTriangles), variableRate, meshes);
}

}  // namespace kldx
