// The query-ray kernels; what each computes is written in
// gpu/path/ray_query_kernels.h.
#include "gpu/path/ray_query_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "gpu/path/camera_rays.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/shader_math.h"
#include "range_types.h"
#include "work_counter.h"

namespace gpu::shaders {
namespace {

constexpr UINT kQueryTopLevel = 0, kQueryResults = 15, kQueryIds = 47, kQueryCounters = 65;
constexpr UINT kQueryFrame = 6, kQueryControl = 7;
// The render size the per-frame record's camera carries.
constexpr UINT kQueryRenderWidth = 184, kQueryRenderHeight = 188;
// The 48 bytes make 12 words, of which queryClosestHit fills 0 to 7. The 8 attribute bytes are the
// two barycentric floats it copies.
constexpr UINT kQueryRayType = 1, kQueryPayloadBytes = 48, kQueryTriangleAttributes = 8;
constexpr float kQueryFar = 1e30f;
constexpr char kFindDistExport[] = "rayGenFindDist";
constexpr char kQueryMissExport[] = "miss_Intersection";
constexpr char kQueryClosestHitExport[] = "closestHit_Intersection";

using QueryPayload = std::array<UINT, kQueryPayloadBytes / 4>;
using HitRecordWords = std::array<UINT, kQueryRecordWords>;

float3 queryVector(const Bindings& b, UINT reg, UINT offset) {
  return {b.constant<float>(reg, offset), b.constant<float>(reg, offset + 4), b.constant<float>(reg, offset + 8)};
}

// Payload word 0 tells a hit (1) from a miss (0), so the zeroed start reads as a miss when nothing
// is traced. Hit records and queryRayDistance both come through here and share queryClosestHit's
// word layout.
QueryPayload traceQueryPayload(const ShaderCall& c, const float3& origin, const float3& direction) {
  QueryPayload payload{};
  // An empty top level: the miss shader's payload, untraced.
  if (!mainStructureHasContent(*c.bindings, kQueryControl)) return payload;
  c.traceRay(c.bindings->accelerationStructure(kQueryTopLevel), RAY_FLAG_NONE, kVisibleInstanceMask, kQueryRayType,
             kRayTypes, kQueryRayType, {origin, 0.0f, direction, kQueryFar}, payload.data());
  return payload;
}

// The record of a ray that met nothing: direction in words 3 to 5, miss distance in 9, all ones in
// 10 and 11, the largest signed integer in 12, zeros elsewhere. traceQueryRay builds a hit's
// record on top of it, so the words a hit does not set keep these values.
HitRecordWords missRecord(const float3& direction) {
  HitRecordWords g{};
  for (int i = 0; i < 3; ++i) g[3 + static_cast<size_t>(i)] = std::bit_cast<UINT>(direction[i]);
  g[9] = std::bit_cast<UINT>(kQueryMissDistance);
  g[10] = g[11] = static_cast<UINT>(-1);
  g[12] = 2147483647u;
  return g;
}

HitRecordWords traceQueryRay(const ShaderCall& c, const float3& origin, const float3& direction) {
  const QueryPayload payload = traceQueryPayload(c, origin, direction);
  HitRecordWords g = missRecord(direction);
  if (payload[0] == 0) return g;
  const float t = std::bit_cast<float>(payload[1]);
  const float3 position = origin + direction * t;
  for (int i = 0; i < 3; ++i) g[6 + static_cast<size_t>(i)] = std::bit_cast<UINT>(position[i]);
  g[9] = payload[1];
  g[10] = payload[2];
  g[11] = payload[3];
  g[12] = payload[4];
  g[13] = payload[6];
  g[14] = payload[7];
  g[15] = payload[5];
  return g;
}

// Records from kQueryRecords on are dropped, so a larger pixel region keeps only its first ones.
void storeHitRecord(const Bindings& b, UINT index, const HitRecordWords& g) {
  if (index < kQueryRecords) b.store(kQueryResults, index, g);
}

void distanceProbe(const ShaderCall& c) {
  const Bindings& b = *c.bindings;
  const UINT k = c.launchIndex[0];
  if (k >= kQueryRecords || c.launchIndex[1] != 0) return;
  const UINT n = std::clamp<UINT>(b.constant<UINT>(kQueryControl, kQueryCount), 1, kQueryRecords);
  // Spreads the origins evenly, both end points included: with n = 5, launches 0 to 4 get 0, 0.25,
  // 0.5, 0.75 and 1, and launch 7 repeats launch 2 at 0.5. A single probe sits on the first point,
  // which also avoids a division by zero.
  const float along = n > 1 ? static_cast<float>(k % n) / static_cast<float>(n - 1) : 0.0f;
  const float3 from = queryVector(b, kQueryControl, kQueryOrigin);
  const float3 to = queryVector(b, kQueryControl, kQuerySecondPoint);
  const float3 origin = from + (to - from) * along;
  const float3 towards = queryVector(b, kQueryControl, kQueryThirdVector);
  // A probe without a direction sees nothing.
  storeHitRecord(b, k, length(towards) > 0.0f ? traceQueryRay(c, origin, normalize(towards)) : missRecord(towards));
}

// Each launch keeps taking pixel numbers from the shared counter until the region is used up, so
// the launch index does not decide which pixels it traces.
void pixelQuery(const ShaderCall& c, bool idsOnly) {
  const Bindings& b = *c.bindings;
  const UINT width = b.constant<UINT>(kQueryControl, kQueryWidth);
  const UINT height = b.constant<UINT>(kQueryControl, kQueryHeight);
  const UINT renderWidth = b.constant<UINT>(kQueryFrame, kQueryRenderWidth);
  const UINT renderHeight = b.constant<UINT>(kQueryFrame, kQueryRenderHeight);
  if (width == 0 || height == 0 || renderWidth == 0 || renderHeight == 0) return;
  // Read as signed, so a region may start left of or above the image.
  const auto firstColumn = static_cast<int>(b.constant<UINT>(kQueryControl, kQueryFirstColumn));
  const auto firstRow = static_cast<int>(b.constant<UINT>(kQueryControl, kQueryFirstRow));
  // The rays the frame kernel traces through the pixel centres, whatever
  // the camera type; through the lens centre, as picking and the overlays
  // see the scene.
  CameraRecordView camera =
      cameraRecordView(b.constant<std::array<std::byte, kCameraRecordBytes>>(kQueryFrame, kPerFrameCameraOffset));
  camera.width = renderWidth;
  camera.height = renderHeight;
  camera.flags &= ~kCameraDepthOfField;
  while (const std::optional<UINT> p = takeWork(b, kQueryCounters, UINT64{width} * height)) {
    // Pixel numbers run row by row: with width 4 and a first pixel of (10, 20), number 6 is column
    // 2 of row 1 and looks through (12.5, 21.5).
    const float x = static_cast<float>(firstColumn + static_cast<int>(*p % width)) + 0.5f;
    const float y = static_cast<float>(firstRow + static_cast<int>(*p / width)) + 0.5f;
    const CameraRay ray = cameraRay(camera, x, y);
    // A pixel without a valid ray still stores a miss, so its slot does not keep an older result.
    // The ray's near and far clip distances are not applied.
    const HitRecordWords g = ray.valid ? traceQueryRay(c, ray.origin, ray.direction) : missRecord(ray.direction);
    if (idsOnly) {
      // Word 10 is the instance ID, or all ones on a miss.
      b.store(kQueryIds, *p, g[10]);
    } else {
      storeHitRecord(b, *p, g);
    }
  }
}

void findDist(const ShaderCall& c) {
  const UINT mode = c.bindings->constant<UINT>(kQueryControl, kQueryMode);
  if (mode == kQueryDistanceProbe) {
    distanceProbe(c);
  } else {
    pixelQuery(c, (mode & kQueryIdsOnly) != 0);
  }
}

// Clearing word 0 is enough, as the other words are read only when it is non-zero.
void queryMiss(const ShaderCall& c) { static_cast<QueryPayload*>(c.payload)->at(0) = 0; }

void queryClosestHit(const ShaderCall& c) {
  QueryPayload& payload = *static_cast<QueryPayload*>(c.payload);
  std::array<float, 2> barycentrics{};
  if (c.attributes) std::memcpy(barycentrics.data(), c.attributes, sizeof barycentrics);
  payload[0] = 1;
  payload[1] = std::bit_cast<UINT>(c.rayTCurrent);
  payload[2] = c.instanceId;
  payload[3] = c.instanceIndex;
  payload[4] = c.primitiveIndex;
  payload[5] = c.geometryIndex;
  payload[6] = std::bit_cast<UINT>(barycentrics[0]);
  payload[7] = std::bit_cast<UINT>(barycentrics[1]);
}

}  // namespace

// The direction is not normalised here, and the distance counts in multiples of its length: a
// surface 10 units away gives 5 for a direction of length 2.
float queryRayDistance(const ShaderCall& c, const std::array<float, 3>& origin,
                       const std::array<float, 3>& direction) {
  const QueryPayload payload = traceQueryPayload(c, vec(origin.data()), vec(direction.data()));
  return payload[0] != 0 ? std::bit_cast<float>(payload[1]) : kQueryMissDistance;
}

// An unknown name gives nullopt. The ray generation export lists the registers its kernel reads,
// so a new register there needs an entry too; the hit and miss exports list none, as they use only
// the call's own data.
std::optional<ShaderExport> rayQueryKernel(const std::string& name) {
  if (name == kFindDistExport) {
    return rayGeneration(kFindDistExport,
                         {{kSrv, kQueryTopLevel},
                          {kUav, kQueryResults},
                          {kUav, kQueryIds},
                          {kUav, kQueryCounters},
                          {kCbv, kQueryFrame},
                          {kCbv, kQueryControl}},
                         findDist);
  }
  if (name == kQueryMissExport) {
    return ShaderExport{name, ShaderStage::Miss, kQueryPayloadBytes, 0, {}, queryMiss};
  }
  if (name == kQueryClosestHitExport) {
    return ShaderExport{name, ShaderStage::ClosestHit, kQueryPayloadBytes, kQueryTriangleAttributes, {},
                        queryClosestHit};
  }
  return std::nullopt;
}

}  // namespace gpu::shaders
