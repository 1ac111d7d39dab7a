#pragma once
// The scene's queries on device 0: ray queries (the hits under pixels, the
// ids under a rectangle, the nearest hit along rays) and the walking
// navigation of the render camera with its collision queries. Scene owns
// one of each (`Scene::rayQueries`, `Scene::walking`) and hands them what
// they dispatch through.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kldx/gizmos/manipulated_scene.h"
#include "kldx/scene/frame/scene_dispatch.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/queries/camera_collision.h"
#include "kldx/scene/queries/scene_ray_query.h"
#include "kutils/maths/vector.h"

namespace kldx {

class CameraEx;
class SceneConstants;
class SceneDescriptors;
class SceneRayDispatch;
class TransformTree;
struct SceneDevices;
struct SceneFileSettings;
struct SceneRoles;

// What every query dispatches through on device 0, and whether the scene
// can serve one.
struct SceneQueryDevices {
  SceneDevices& devices;
  SceneConstants& constants;
  SceneDescriptors& descriptors;
  SceneRayDispatch& rayDispatch;
  const SceneHealth& health;

  // Some device, and a scene that is not broken.
  bool ready() const;
};

class SceneRayQueries {
 public:
  // `roles` gives the top level the hits' instances stand in; the render
  // camera may be made after the queries.
  SceneRayQueries(const SceneQueryDevices& gpu, const TransformTree& tree, const SceneRoles& roles,
                  const std::unique_ptr<CameraEx>& renderCamera)
      : gpu_(gpu), tree_(tree), roles_(roles), renderCamera_(renderCamera) {}
  SceneRayQueries(const SceneRayQueries&) = delete;
  SceneRayQueries& operator=(const SceneRayQueries&) = delete;

  // Ray queries (scene_ray_query.cpp), each on device 0, which is idle
  // before and after. `queryRegion` appends a record per pixel of the
  // inclusive rectangle, row by row: full records for at most 32 pixels, or
  // with bit 0 of `flags` only the instance hit (any count the id buffer
  // holds); a larger request empties `records` and gives false.
  // `pickIdsInRect` writes the object under each pixel (-1 for none) at
  // row x rowStride + column of `ids`. `findNearestHitDistance` gives the
  // nearest hit of 32 rays from the segment `origin` to `second` along
  // `third` (`count` starting points), at most 1e27.
  bool queryRegion(std::vector<SceneHitRecord>& records, int32_t firstColumn, int32_t lastColumn, int32_t firstRow,
                   int32_t lastRow, uint32_t flags);
  bool pickIdsInRect(std::span<int32_t> ids, int32_t firstColumn, int32_t lastColumn, int32_t firstRow, int32_t lastRow,
                     int32_t rowStride);
  float findNearestHitDistance(const KUtils::Vector& origin, const KUtils::Vector& second, const KUtils::Vector& third,
                               int32_t count);
  // The wait and default constants every query starts from, and one
  // query's dispatch and read-back of `bytes` of `results` (the walking's
  // collision queries run through them too).
  DispatchConstants prepareRayQuery();
  std::vector<uint8_t> runRayQuery(const DispatchConstants& constants, const DispatchDesc& desc,
                                   const ComPtr<ID3D12Resource>& results, const ComPtr<ID3D12Resource>& readback,
                                   size_t bytes);

  // The surface read (scene_surface_read.cpp): the hits under at most 32
  // pixels of the inclusive rectangle, each with the normal of the hit
  // triangle, which is found again in the structure's vertices; and the
  // world corners of a hit's triangle.
  std::vector<SurfaceHitRecord> readSurfaceHits(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
  bool hitTriangle(const SurfaceHitRecord& hit, std::array<KUtils::Vector, 3>& corners) const;

 private:
  // Whether a rectangle fits the result buffers, and the query of its
  // pixels.
  bool rayQueryFits(int32_t firstColumn, int32_t lastColumn, int32_t firstRow, int32_t lastRow, bool idsOnly) const;
  std::vector<uint8_t> queryPixels(int32_t firstColumn, int32_t lastColumn, int32_t firstRow, int32_t lastRow,
                                   uint32_t mode);

  SceneQueryDevices gpu_;
  const TransformTree& tree_;
  const SceneRoles& roles_;
  const std::unique_ptr<CameraEx>& renderCamera_;
};

class SceneWalking {
 public:
  // The walking moves the render camera, which may be made after it;
  // `settings` gives the scene's scale.
  SceneWalking(const SceneQueryDevices& gpu, SceneRayQueries& queries, const SceneFileSettings& settings,
               const std::unique_ptr<CameraEx>& renderCamera)
      : gpu_(gpu), queries_(queries), settings_(settings), renderCamera_(renderCamera) {}
  SceneWalking(const SceneWalking&) = delete;
  SceneWalking& operator=(const SceneWalking&) = delete;

  // Walking navigation of the render camera (camera_collision.cpp): one
  // step per frame from the held keys, true when the camera moved or
  // turned; the movement direction of the keys (false: none); the
  // collision queries around a pose and along a capsule move; the ground
  // history (true while the ground comes closer).
  CameraNavigation navigation;
  std::shared_ptr<const NavigationClock> navigationClock = std::make_shared<SteadyNavigationClock>();
  bool updateCameraCollision();
  bool cameraMoveDirection(KUtils::Vector& direction, bool carry, bool fly);
  void collisionProbe(CollisionResult& result, const KUtils::Vector& eye, const KUtils::Vector& a,
                      const KUtils::Vector& b, const KUtils::Vector& c, float probeRadius, float height);
  void collisionSweep(CollisionResult& result, const KUtils::Vector& start, const KUtils::Vector& end,
                      const KUtils::Vector& a, const KUtils::Vector& b, const KUtils::Vector& c, float distance,
                      float probeRadius, float height);
  bool pushGroundDistance(float distance);

 private:
  // Navigation: the up axis of the render camera, one collision query's
  // result rows, and the collision move of a step.
  KUtils::Vector navigationUp() const;
  std::vector<uint8_t> runCollisionQuery(std::span<const uint8_t, 112> record, int32_t width);
  CollisionMove collisionMove(const KUtils::Vector& eye, const KUtils::Vector& direction, float v,
                              const AvatarSizes& z);

  SceneQueryDevices gpu_;
  SceneRayQueries& queries_;
  const SceneFileSettings& settings_;
  const std::unique_ptr<CameraEx>& renderCamera_;
};

}  // namespace kldx
