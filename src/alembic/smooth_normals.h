#pragma once
// Vertex normals of a triangle mesh: area-weighted sums per vertex, or, with
// an angle limit, per corner normals shared only across the smooth edges
// around a vertex (sharper edges split the normal).
#include <array>
#include <cstdint>

#include "kutils/containers/sequence.h"
#include "kutils/maths/vector.h"
#include "meshfiles/mesh_channel.h"

namespace KUtils {

using SmoothTriangle = std::array<int32_t, 3>;
using SplitNormals = SequenceST<Vector, 20000>;
using CornerNormalIds = SequenceST<SmoothTriangle, 100000>;

// The mesh the computation reads.
class SmoothedNormalsMeshInfo {
 public:
  virtual ~SmoothedNormalsMeshInfo() = default;
  virtual const Vector* getVertex(int32_t index) const = 0;
  virtual SmoothTriangle getFace(int32_t index) const = 0;

  int32_t vertexCount = 0;
  int32_t triangleCount = 0;
  // Degrees; the limit applies when `angleLimited` is set.
  float angle = 0.0f;
  bool angleLimited = false;
};

// Where the computation writes: the plain mode through the vertex calls,
// the angle-limited mode through one setSplitNormals call at the end.
class SmoothedNormalsMeshCreator {
 public:
  virtual ~SmoothedNormalsMeshCreator() = default;
  virtual void beginVertexNormals(int32_t vertexCount) = 0;
  virtual void addVertexNormal(int32_t vertex, const Vector& normal) = 0;
  virtual void endVertexNormals() = 0;
  virtual void setSplitNormals(SplitNormals& normals, CornerNormalIds& cornerNormalIds) = 0;
};

// The plain mode when the angle flag is clear, else the angle-limited one.
// The info's indices must lie below its vertex count.
void computeSmoothedNormals(SmoothedNormalsMeshCreator& creator, const SmoothedNormalsMeshInfo& info);
void computeAngleLimitedNormals(SmoothedNormalsMeshCreator& creator, const SmoothedNormalsMeshInfo& info);

// A view over a build's position and triangle arrays (not owned).
class SmoothMeshInfoBuffer final : public SmoothedNormalsMeshInfo {
 public:
  SmoothMeshInfoBuffer(int32_t vertices, int32_t triangles, float smoothingAngle, const Vector* positions,
                       const SmoothTriangle* corners);
  const Vector* getVertex(int32_t index) const override { return positions_ + index; }
  SmoothTriangle getFace(int32_t index) const override { return corners_[index]; }

 private:
  const Vector* positions_;
  const SmoothTriangle* corners_;
};

// True when every corner of every triangle names a vertex of the buffer
// (0 to the vertex count − 1); true without triangles.
bool isValidTriangleIndexing(const SmoothMeshInfoBuffer& buffer);

// Writes the normals into a voxel's channels 4 (normals) and 5 (their
// triangles, for split normals). Vertices no triangle reaches, and split
// normals of degenerate triangles, keep (0, 0, 0).
class MeshVoxelSmoothMeshCreator final : public SmoothedNormalsMeshCreator {
 public:
  MeshVoxelSmoothMeshCreator(MeshChannel& normals, MeshChannel& normalTriangles)
      : normals_(normals), normalTriangles_(normalTriangles) {}
  void beginVertexNormals(int32_t vertexCount) override;
  void addVertexNormal(int32_t vertex, const Vector& normal) override;
  void endVertexNormals() override;
  void setSplitNormals(SplitNormals& normals, CornerNormalIds& cornerNormalIds) override;

 private:
  MeshChannel& normals_;
  MeshChannel& normalTriangles_;
};

}  // namespace KUtils
