#pragma once
// What mesh subdivision asks of a mesh before the refiner sees it: the
// polygons, corners and creases of the geometry or of one map channel, the
// edge table with boundary counts and edge groups, the repair of
// non-manifold vertices and the corners (sharpness 100, infinitely sharp)
// that pin geometry borders, map-channel seams and map-channel borders.
#include <cstdint>
#include <vector>

#include "meshfiles/mesh_info.h"

namespace KUtils {

inline constexpr float kPinnedSharpness = 100.0f;

struct EdgeRecord {
  int32_t low, high, polygon, corner;
};

struct EdgeGroup {
  int32_t count;
  int32_t first;  // index into the edge table
};

class TopologyDescriptor {
 public:
  virtual ~TopologyDescriptor() = default;
  virtual const MeshPolygon* polygonRecords() const = 0;
  virtual const int32_t* triangleIndices() const = 0;
  virtual const MeshVector3* vertexData() const = 0;
  virtual int32_t polygonCount() const = 0;
  virtual int32_t vertexCount() const = 0;
  virtual int32_t triangleCount() const = 0;
  virtual int32_t velocityCount() const { return 0; }
  virtual const MeshVector3* velocities() const { return nullptr; }
  // Vertices the refined result holds after the refined ones, as zeros.
  virtual int32_t extraVertexCount() const { return 0; }
  // Takes the repaired vertices and triangle indices.
  virtual void commitRepair() = 0;

  void buildEdgeTable();
  void countBoundaryEdges();
  void buildEdgeGroups();
  // Pins every vertex with exactly two boundary edges.
  void addBorderCorners();
  // Builds the edge table and boundary counts and, for a non-manifold mesh,
  // gives every polygon its own copy of the vertices that make it so, each
  // copy pinned.
  void prepare();
  // Drops corners and creases that name no vertex of the mesh.
  void dropInvalidSharpness();

  std::vector<int32_t> cornerVertices;
  std::vector<float> cornerSharpness;
  std::vector<int32_t> creaseVertices;
  std::vector<float> creaseSharpness;
  SharedVectors repairedVertices;
  SharedInts repairedTriangles;
  // For each repaired vertex, the vertex it copies.
  std::vector<int32_t> repairedFrom;
  int32_t faceVertexTotal = 0;
  std::vector<EdgeRecord> edges;
  std::vector<EdgeGroup> edgeGroups;
  std::vector<int32_t> boundaryEdges;

 protected:
  void countFaceVertices();

 private:
  void spreadSplitMarks(std::vector<int32_t>& marked);
  void remapCorners(const std::vector<int32_t>& marked, const std::vector<int32_t>& firstNew);
  void remapCreases(const std::vector<int32_t>& marked, const std::vector<int32_t>& firstNew);
};

class GeometryDescriptor final : public TopologyDescriptor {
 public:
  // Takes the mesh's corners and creases; arrays whose lengths disagree are
  // dropped.
  explicit GeometryDescriptor(MeshInfoSubdiv& mesh);
  const MeshPolygon* polygonRecords() const override { return mesh_.getPolygons(); }
  const int32_t* triangleIndices() const override { return mesh_.getFaces(); }
  const MeshVector3* vertexData() const override { return mesh_.getVertices(); }
  int32_t polygonCount() const override { return mesh_.getNumPolygons(); }
  int32_t vertexCount() const override { return mesh_.getNumVertices(); }
  int32_t triangleCount() const override { return mesh_.getNumFaces(); }
  int32_t velocityCount() const override { return velocities_.count(); }
  const MeshVector3* velocities() const override { return velocities_.data(); }
  void commitRepair() override;

 private:
  MeshInfoSubdiv& mesh_;
  SharedVectors velocities_;
};

class MapChannelDescriptor final : public TopologyDescriptor {
 public:
  // The channel's polygons follow the mesh's.
  MapChannelDescriptor(MeshInfoSubdiv& mesh, MapChannelBase& channel);
  const MeshPolygon* polygonRecords() const override { return polygons_.data(); }
  const int32_t* triangleIndices() const override {
    return repairedTriangles.data() ? repairedTriangles.data() : channel_.getFaces();
  }
  const MeshVector3* vertexData() const override {
    return repairedVertices.data() ? repairedVertices.data() : channel_.getVertices();
  }
  int32_t polygonCount() const override { return static_cast<int32_t>(polygons_.size()); }
  int32_t vertexCount() const override {
    return repairedVertices.data() ? repairedVertices.count() : channel_.getNumVertices();
  }
  int32_t triangleCount() const override { return channel_.getNumFaces(); }
  int32_t extraVertexCount() const override { return 1; }
  // The repair stays in the descriptor until the channel is written back.
  void commitRepair() override {}

  void copyCorners(const TopologyDescriptor& geometry);
  void copyCreases(const TopologyDescriptor& geometry);
  // Mode 1 pins the seams along shared geometry edges, mode 2 the channel's
  // own borders.
  void pinBorders(const TopologyDescriptor& geometry, int32_t mode);
  // Pins every channel vertex.
  void pinAll();

 private:
  void buildPolygons();
  // The channel vertex at corner `corner` of channel polygon `polygon`.
  int32_t channelVertex(int32_t polygon, int32_t corner) const;

  MeshInfoSubdiv& mesh_;
  MapChannelBase& channel_;
  std::vector<MeshPolygon> polygons_;
  std::vector<int32_t> vertexPool_;
};

}  // namespace KUtils
