// Geometry preparation over all devices: the copy of new geometry, GPU
// subdivision and displacement, each timed and logged.
#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kldx/accel/tlas_wrapper.h"
#include "kldx/render_device.h"
#include "kldx/render_log.h"
#include "geometry_preparation.h"
#include "kldx/scene/scene.h"
#include "kldx/scope_timer.h"

namespace kldx {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void Scene::copyGeometryToGPU(std::vector<BLASWrapper*>& geometries) {
  const Clock::time_point started = Clock::now();
  std::vector<std::vector<D3D12_RESOURCE_BARRIER>> barriers(devices.size());
  if (hubData.structures) {
    for (BLASWrapper* structure : geometries) hubData.structures->scheduleGeometryCopy(*structure, barriers);
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    if (barriers[i].empty()) continue;
    devices[i]->directWrapper->list()->ResourceBarrier(static_cast<UINT>(barriers[i].size()), barriers[i].data());
  }
  const int64_t scheduling = millisecondsSince(started);
  deletionHold.release();
  submitAndWaitAll(devices, hubData.threadManager);
  const int64_t total = millisecondsSince(started);
  statistics.copyTime = static_cast<double>(total) / 1000.0;
  logDev("Copying geometry data to GPU took %d ms, copy scheduling alone took %d ms!", static_cast<int>(total),
         static_cast<int>(scheduling));
}

void Scene::subdivideGeometry(std::vector<BLASWrapper*>& geometries) {
  const Clock::time_point started = Clock::now();
  if (!hubData.structures) return;
  std::vector<BLASWrapper*> subdivided;
  for (BLASWrapper* structure : geometries) {
    if (hubData.structures->recordSubdivision(*structure)) subdivided.push_back(structure);
  }
  if (subdivided.empty()) return;
  submitAndWaitAll(devices, hubData.threadManager);
  for (BLASWrapper* structure : subdivided) hubData.structures->releaseTemporaryBuffers(*structure);
  statistics.subdivisionTime = secondsSince(started);
  logDev("Subdividing geometry took %.3fs", statistics.subdivisionTime);
}

bool Scene::buildNewStructures(std::vector<BLASWrapper*>& geometries,
                               const std::unordered_map<BLASWrapper*, uint8_t>& excluded) {
  if (!mainTLAS) return false;
  copyGeometryToGPU(geometries);
  subdivideGeometry(geometries);
  if (!mainTLAS->buildAndCompactBLASes(geometries, excluded)) return false;
  sceneState = kBroken;
  return true;
}

void Scene::displaceGeometry(std::vector<BLASWrapper*>& geometries) {
  const Clock::time_point started = Clock::now();
  std::vector<BLASWrapper*> selected;
  selected.reserve(geometries.size());
  for (BLASWrapper* structure : geometries) {
    const auto marked = displacedMeshes.find(structure);
    const bool force = marked != displacedMeshes.end() && marked->second == 1;
    if (runDisplacementPrepass(structure, force)) selected.push_back(structure);
  }
  waitIdleAllDevices();
  const double prepassSeconds = secondsSince(started);
  uint64_t baseTriangles = 0, producedTriangles = 0;
  for (BLASWrapper* structure : selected) {
    runDisplacement(structure, baseTriangles, producedTriangles);
    if (mainTLAS) mainTLAS->requestRebuild();
  }
  displacedMeshes.clear();
  displacementReset = false;
  if (selected.size() < geometries.size()) {
    logDev("Skipping %d meshes with no significant displacement tessellation change",
           static_cast<int>(geometries.size() - selected.size()));
    geometries = std::move(selected);
  }
  if (!geometries.empty()) submitAndWaitAll(devices, hubData.threadManager);
  for (size_t i = 0; i < devices.size(); ++i) writeGeometryDescriptors(0, nullptr, 0, static_cast<int32_t>(i));
  if (geometries.empty() || !hubData.structures) return;
  int variableRate = 0;
  for (BLASWrapper* structure : geometries) {
    hubData.structures->releaseTemporaryBuffers(*structure);
    variableRate += hubData.structures->geometryCount(*structure) > 0 &&
                    hubData.structures->tessellationLevel(*structure, 0) == kVariableTessellationRate;
  }
  statistics.displacementTime = secondsSince(started);
  const auto meshes = static_cast<int>(geometries.size());
  // With no base triangles the ratio prints as the quotient's IEEE result.
  logDev("Displacing geometry took %.3fs (%.3fs prepass) for %d meshes producing %llu triangles from %llu base "
         "triangles (%.2fx). %d of %d meshes use variable tessellation rate.",
         statistics.displacementTime, prepassSeconds, meshes, static_cast<unsigned long long>(producedTriangles),
         static_cast<unsigned long long>(baseTriangles),
         static_cast<double>(producedTriangles) / static_cast<double>(baseTriangles), variableRate, meshes);
}

}  // namespace kldx
