// The scene's ray queries: what lies under pixels of the view, and how far
// the nearest surface is along a bundle of rays. Each query dispatches the
// query export on device 0 alone, waits and reads its results back.
#include "scene_ray_query.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "gpu/path/ray_query_kernels.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/frame/scene_ray_dispatch.h"
#include "kldx/scene/queries/scene_queries.h"
#include "kldx/scene/records/scene_devices.h"

namespace kldx {

namespace {

namespace shaders = gpu::shaders;

using HitRecordWords = std::array<uint32_t, shaders::kQueryRecordWords>;

// Decodes one record of 32-bit words. Floats travel as raw bits, so they are bit-cast, while the
// ids are converted as integers. Direction is words 3 to 5, position 6 to 8 and distance 9; these
// positions must match what the query shader writes.
SceneHitRecord hitRecordOf(const HitRecordWords& g) {
  SceneHitRecord r;
  r.instance = static_cast<int32_t>(g[10]);
  r.instanceIndex = static_cast<int32_t>(g[11]);
  r.primitive = static_cast<int32_t>(g[12]);
  r.distance = std::bit_cast<float>(g[9]);
  for (size_t i = 0; i < 3; ++i) {
    r.direction[i] = std::bit_cast<float>(g[3 + i]);
    r.position[i] = std::bit_cast<float>(g[6 + i]);
  }
  r.barycentrics = {std::bit_cast<float>(g[13]), std::bit_cast<float>(g[14])};
  r.geometry = static_cast<int32_t>(g[15]);
  return r;
}

// Writes x, y, z and a fourth component of 1 as raw float bits into four consecutive constants, 4
// bytes apart: offset 64 would fill 64, 68, 72 and 76.
void putQueryVector(DispatchConstants& c, size_t offset, const KUtils::Vector& v) {
  const float values[] = {v.x, v.y, v.z, 1.0f};
  for (size_t i = 0; i < 4; ++i) c.at(offset + 4 * i) = std::bit_cast<uint32_t>(values[i]);
}

}  // namespace

// The query helpers index device 0 without a check of their own, so the public queries must pass
// this test before they call them.
bool SceneQueryDevices::ready() const { return !devices.devices.empty() && health.usable(); }

// Waits before any constants are written. Renewing the descriptor heap needs every device idle,
// since a running frame may still use the old one; otherwise waiting for device 0 is enough.
DispatchConstants SceneRayQueries::prepareRayQuery() {
  if (gpu_.descriptors.isDescriptorHeapOutdated()) {
    gpu_.devices.waitIdleAllDevices();
    gpu_.descriptors.ensureDescriptorHeap();
  } else {
    gpu_.devices.devices[0]->directWrapper->waitIdle();
  }
  return gpu_.constants.getDefaultDispatchConstants();
}

// Records dispatch and copy into device 0's direct command list, runs it and blocks until the
// results are on the CPU. All queries share this one ray generation export, and the mode in
// `constants` tells them apart. `bytes` must fit both buffers.
std::vector<uint8_t> SceneRayQueries::runRayQuery(const DispatchConstants& constants, const DispatchDesc& desc,
                                                  const ComPtr<ID3D12Resource>& results,
                                                  const ComPtr<ID3D12Resource>& readback, size_t bytes) {
  gpu_.constants.writeDispatchConstants(constants, true);
  gpu_.rayDispatch.dispatchRays(desc, kRayGenFindDist, false, {});
  CommandWrapper& wrapper = *gpu_.devices.devices[0]->directWrapper;
  wrapper.transition(results, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  wrapper.list()->CopyBufferRegion(readback.get(), 0, results.get(), 0, bytes);
  // Back to the state the next query's dispatch and first transition expect.
  wrapper.transition(results, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  gpu_.constants.copyDispatchConstants(true);
  wrapper.execute();
  // The readback buffer holds this query's results only once the GPU has finished the copy.
  wrapper.waitIdle();
  std::vector<uint8_t> read(bytes);
  readBuffer(read.data(), readback, bytes);
  return read;
}

// Expects a rectangle that rayQueryFits accepted. Columns 10 to 13 and rows 5 to 6 give 4 x 2 = 8
// pixels, so 32 bytes of ids or 512 bytes of full records.
std::vector<uint8_t> SceneRayQueries::queryPixels(int32_t firstColumn, int32_t lastColumn, int32_t firstRow,
                                                  int32_t lastRow, uint32_t mode) {
  const int64_t width = int64_t{lastColumn} - firstColumn + 1, height = int64_t{lastRow} - firstRow + 1;
  const SceneDeviceResources& r = gpu_.devices.deviceResources[0];
  const bool idsOnly = (mode & shaders::kQueryIdsOnly) != 0;
  const uint64_t bytes = static_cast<uint64_t>(width * height) * (idsOnly ? 4 : 64);
  DispatchConstants c = prepareRayQuery();
  c.at(shaders::kQueryMode) = mode;
  // The number of starting points matters to the distance probe; a pixel query stores -1 here,
  // which is 0xFFFFFFFF as unsigned.
  c.at(shaders::kQueryCount) = static_cast<uint32_t>(-1);
  c.at(shaders::kQueryFirstColumn) = static_cast<uint32_t>(firstColumn);
  c.at(shaders::kQueryFirstRow) = static_cast<uint32_t>(firstRow);
  c.at(shaders::kQueryWidth) = static_cast<uint32_t>(width);
  c.at(shaders::kQueryHeight) = static_cast<uint32_t>(height);
  gpu_.constants.writePerFrameData(0.0f, true);
  DispatchDesc desc;
  desc.devices = {0};
  return runRayQuery(c, desc, idsOnly ? r.findClosestHitIIDs : r.findClosestHitResult,
                     idsOnly ? r.findClosestHitIIDsReadback : r.findClosestHitReadback, bytes);
}

bool SceneRayQueries::rayQueryFits(int32_t firstColumn, int32_t lastColumn, int32_t firstRow, int32_t lastRow,
                                   bool idsOnly) const {
  // Readiness comes first because the limit below reads device 0's resources. Refusing reversed
  // rectangles keeps the width at 1 or more, so the division at the end cannot be by zero.
  if (!gpu_.ready() || lastColumn < firstColumn || lastRow < firstRow)
    return false;
  // Records, or one id per pixel of the output, which the id buffer holds;
  // each side is checked before the product so that nothing wraps.
  const uint64_t limit = idsOnly ? gpu_.devices.deviceResources[0].findClosestHitIIDsBytes / 4 : shaders::kQueryRecords;
  const auto width = static_cast<uint64_t>(int64_t{lastColumn} - firstColumn + 1);
  const auto height = static_cast<uint64_t>(int64_t{lastRow} - firstRow + 1);
  // With a limit of 32 and a width of 5, 32 / 5 = 6: six rows (30 pixels) pass and seven (35) do
  // not.
  return width <= limit && height <= limit / width;
}

// Success appends to what `records` already holds, but any refusal, also for a reversed rectangle
// or a scene that is not ready, drops earlier entries too. `flags` goes to the shader whole as the
// query mode.
bool SceneRayQueries::queryRegion(std::vector<SceneHitRecord>& records, int32_t firstColumn, int32_t lastColumn,
                                  int32_t firstRow, int32_t lastRow, uint32_t flags) {
  const bool idsOnly = (flags & shaders::kQueryIdsOnly) != 0;
  if (!rayQueryFits(firstColumn, lastColumn, firstRow, lastRow, idsOnly)) {
    records.clear();
    return false;
  }
  const std::vector<uint8_t> bytes = queryPixels(firstColumn, lastColumn, firstRow, lastRow, flags);
  const size_t pixels = bytes.size() / (idsOnly ? 4 : 64);
  records.reserve(records.size() + pixels);
  for (size_t p = 0; p < pixels; ++p) {
    // Only `instance` is filled in here; the other fields keep their defaults, so distance and
    // primitive say nothing about the hit.
    if (idsOnly) {
      SceneHitRecord record;
      std::memcpy(&record.instance, &bytes[p * 4], 4);
      records.push_back(record);
    } else {
      HitRecordWords g{};
      std::memcpy(g.data(), &bytes[p * 64], 64);
      records.push_back(hitRecordOf(g));
    }
  }
  return true;
}

// `ids` is addressed by absolute pixel, not relative to the rectangle. For columns 10 to 13, rows
// 5 to 6 and a stride of 100, result 5 is row 6, column 11 and lands at 611. A refused request
// leaves `ids` untouched.
bool SceneRayQueries::pickIdsInRect(std::span<int32_t> ids, int32_t firstColumn, int32_t lastColumn, int32_t firstRow,
                                    int32_t lastRow, int32_t rowStride) {
  if (!rayQueryFits(firstColumn, lastColumn, firstRow, lastRow, true)) return false;
  const std::vector<uint8_t> bytes = queryPixels(firstColumn, lastColumn, firstRow, lastRow, shaders::kQueryIdsOnly);
  const int32_t width = lastColumn - firstColumn + 1;
  for (size_t p = 0; p < bytes.size() / 4; ++p) {
    int32_t instance = -1;
    std::memcpy(&instance, &bytes[p * 4], 4);
    const int64_t row = firstRow + static_cast<int64_t>(p) / width;
    const int64_t column = firstColumn + static_cast<int64_t>(p) % width;
    const int64_t at = row * rowStride + column;
    // Outside the caller's grid nothing is written.
    if (at < 0 || static_cast<size_t>(at) >= ids.size()) continue;
    // The shader reports instances; callers get the tree's node for each, with every negative
    // value folded into -1.
    ids[static_cast<size_t>(at)] = instance < 0 ? -1 : tree_.nodeOfInstance(instance);
  }
  return true;
}

float SceneRayQueries::findNearestHitDistance(const KUtils::Vector& origin, const KUtils::Vector& second,
                                              const KUtils::Vector& third, int32_t count) {
  constexpr float kNoHit = 1e27f;
  if (!gpu_.ready()) return kNoHit;
  DispatchConstants c = prepareRayQuery();
  c.at(shaders::kQueryMode) = shaders::kQueryDistanceProbe;
  c.at(shaders::kQueryCount) = static_cast<uint32_t>(count);
  putQueryVector(c, shaders::kQueryOrigin, origin);
  putQueryVector(c, shaders::kQuerySecondPoint, second);
  putQueryVector(c, shaders::kQueryThirdVector, third);
  DispatchDesc desc;
  // One ray per record of the result buffer, whatever `count` is, so the loop below can read all
  // of them.
  desc.width = static_cast<int32_t>(shaders::kQueryRecords);
  desc.height = 1;
  desc.devices = {0};
  const SceneDeviceResources& r = gpu_.devices.deviceResources[0];
  const std::vector<uint8_t> bytes =
      runRayQuery(c, desc, r.findClosestHitResult, r.findClosestHitReadback, shaders::kQueryRecords * 64);
  float nearest = kNoHit;
  for (size_t k = 0; k < shaders::kQueryRecords; ++k) {
    float distance = 0.0f;
    // Word 9 of the record, the same distance that hitRecordOf decodes.
    std::memcpy(&distance, &bytes[k * 64 + 9 * 4], 4);
    // Starting from 1e27 caps the result, so a ray reporting 3.4e38 changes nothing. With
    // `nearest` as the first argument a NaN distance is passed over as well.
    nearest = std::min(nearest, distance);
  }
  return nearest;
}

}  // namespace kldx
