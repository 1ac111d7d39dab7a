#pragma once
// The scene's geometry counts as the scene statistics dialog shows them,
// and what the frame step asks of that dialog.

#include <cstdint>

struct SceneGeometryStats {
  int32_t uniqueMeshes = 0;
  int64_t uniqueTriangles = 0;
  int32_t instancedMeshes = 0;
  int64_t instancedTriangles = 0;
  // Geometry without a valid bottom-level acceleration structure.
  int32_t meshesWithoutBlas = 0;
  int64_t trianglesWithoutBlas = 0;
  int32_t uniqueHairSystems = 0;
  int32_t uniqueStrands = 0;
  int32_t uniqueSegments = 0;
  int32_t instancedHairSystems = 0;
  int32_t instancedStrands = 0;
  int32_t instancedSegments = 0;
  int32_t hairSystemsWithoutBlas = 0;
  int32_t segmentsWithoutBlas = 0;

  bool operator==(const SceneGeometryStats&) const = default;
};

class SceneStatsShowing {
 public:
  // Called every rendered frame; a dialog re-formats only what changed.
  virtual void updateGeomInfo(const SceneGeometryStats& stats) = 0;

 protected:
  ~SceneStatsShowing() = default;
};
