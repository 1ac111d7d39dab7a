#pragma once
// A voxel's geometry as a triangle mesh with typed arrays, each readable and
// replaceable on its own: what mesh subdivision reads and writes. The views
// over a voxel borrow its channel payloads; arrays made here or by the
// subdivider own their storage.
#include <cstdint>
#include <memory>
#include <vector>

#include "kutils/plugin_api/plugin_base.h"
#include "kutils/storage/shared_array.h"
#include "meshfiles/mesh_polygons.h"

namespace KUtils {

struct MeshVector3 {
  float x, y, z;
};

using SharedVectors = SharedArray<MeshVector3>;
using SharedInts = SharedArray<int32_t>;
using SharedFloats = SharedArray<float>;

class MapChannelBase {
 public:
  virtual ~MapChannelBase() = default;
  virtual void setVertices(const SharedVectors& vertices) = 0;
  virtual int32_t getNumVertices() const = 0;
  virtual const MeshVector3* getVertices() const = 0;
  virtual void setFaces(const SharedInts& faces) = 0;
  virtual int32_t getNumFaces() const = 0;
  virtual const int32_t* getFaces() const = 0;
  // Negative for an unused channel.
  virtual int32_t getChannelIndex() const = 0;
};

class MeshVoxelMapChannel final : public MapChannelBase {
 public:
  // A channel of 4-float colours is viewed as two channels of 3 floats, its
  // colours and its alphas (in x), refined alike and put together again.
  enum class Part { kWhole, kColours, kAlphas };

  MeshVoxelMapChannel(int32_t index, bool sharesGeometryTriangles, Part viewed = Part::kWhole)
      : channelIndex(index), sharesTriangles(sharesGeometryTriangles), part(viewed) {}
  void setVertices(const SharedVectors& vertices) override { vertices_ = vertices; }
  int32_t getNumVertices() const override { return vertices_.count(); }
  const MeshVector3* getVertices() const override { return vertices_.data(); }
  void setFaces(const SharedInts& faces) override { faces_ = faces; }
  int32_t getNumFaces() const override { return faces_.count() / 3; }
  const int32_t* getFaces() const override { return faces_.data(); }
  int32_t getChannelIndex() const override { return channelIndex; }
  const SharedVectors& vertices() const { return vertices_; }
  const SharedInts& faces() const { return faces_; }

  int32_t channelIndex;
  // The channel's triangles are the mesh's (its index channel is channel 1).
  bool sharesTriangles;
  Part part;

 private:
  SharedVectors vertices_;
  SharedInts faces_;
};

class MeshInfoBase : public PluginBase {
 public:
  virtual int32_t getNumVertices() const = 0;
  virtual int32_t getNumFaces() const = 0;
  virtual int32_t getNumNormals() const = 0;
  virtual const MeshVector3* getVertices() const = 0;
  virtual const MeshVector3* getNormals() const = 0;
  virtual const int32_t* getFaces() const = 0;
  virtual const int32_t* getNormalFaces() const = 0;
  virtual int32_t getNumMapChannels() const = 0;
  virtual MapChannelBase* getMapChannel(int32_t index) = 0;
};

class MeshInfoSubdiv : public MeshInfoBase {
 public:
  virtual int32_t getNumPolygons() const = 0;
  virtual const MeshPolygon* getPolygons() const = 0;
  virtual void clearPolygons() = 0;
  virtual void setVertices(const SharedVectors& vertices) = 0;
  virtual void setFaces(const SharedInts& faces) = 0;
  // Area-weighted vertex normals of the triangles; a vertex no triangle
  // turns keeps (0, 0, 0).
  virtual void computeNormals() = 0;
  virtual void clearNormals() = 0;
  // Null when the mesh has none.
  virtual const int32_t* getMaterialIds() const = 0;
  virtual void setMaterialIds(const SharedInts& ids) = 0;
  // Non-zero when edge `edge` of the triangle is visible.
  virtual uint32_t getEdgeVisibility(int32_t triangle, int32_t edge) const = 0;
  // Three bits per triangle, ten triangles per word.
  virtual void setEdgeVisibility(const SharedInts& packed) = 0;
  virtual void clearEdgeVisibility() = 0;
  virtual void clearMapChannels() = 0;
  virtual SharedInts getCreaseVertices() const { return {}; }
  virtual SharedFloats getCreaseSharpness() const { return {}; }
  virtual SharedInts getCornerVertices() const { return {}; }
  virtual SharedFloats getCornerSharpness() const { return {}; }
  virtual SharedVectors getVelocities() const { return {}; }
  virtual void setVelocities(const SharedVectors& /*velocities*/) {}
  virtual SharedInts getNgonStarts() const { return {}; }
  virtual void setFaceSources(const SharedInts& sources) = 0;
  virtual SharedInts getFaceSources() const = 0;
};

// The view over one voxel, filled by fillMeshInfoFromVoxel.
class MeshVoxelMeshInfo final : public MeshInfoSubdiv {
 public:
  int32_t getNumVertices() const override { return vertices.count(); }
  int32_t getNumFaces() const override { return triangles.count() / 3; }
  int32_t getNumNormals() const override { return vertices.count(); }
  const MeshVector3* getVertices() const override { return vertices.data(); }
  const MeshVector3* getNormals() const override { return normals.data(); }
  const int32_t* getFaces() const override { return triangles.data(); }
  const int32_t* getNormalFaces() const override { return triangles.data(); }
  int32_t getNumMapChannels() const override { return static_cast<int32_t>(mapChannels.size()); }
  MapChannelBase* getMapChannel(int32_t index) override { return mapChannels[static_cast<size_t>(index)].get(); }
  int32_t getNumPolygons() const override { return static_cast<int32_t>(polygons.polygons.size()); }
  const MeshPolygon* getPolygons() const override { return polygons.polygons.data(); }
  void clearPolygons() override { polygons = MeshPolygons(); }
  void setVertices(const SharedVectors& array) override { vertices = array; }
  void setFaces(const SharedInts& array) override { triangles = array; }
  void computeNormals() override;
  void clearNormals() override { normals.release(); }
  const int32_t* getMaterialIds() const override { return materialIds.data(); }
  void setMaterialIds(const SharedInts& ids) override { materialIds = ids; }
  uint32_t getEdgeVisibility(int32_t triangle, int32_t edge) const override;
  void setEdgeVisibility(const SharedInts& packed) override { edgeVisibility = packed; }
  void clearEdgeVisibility() override { edgeVisibility.release(); }
  void clearMapChannels() override { mapChannels.clear(); }
  SharedInts getCreaseVertices() const override { return creaseVertices; }
  SharedFloats getCreaseSharpness() const override { return creaseSharpness; }
  SharedInts getCornerVertices() const override { return cornerVertices; }
  SharedFloats getCornerSharpness() const override { return cornerSharpness; }
  SharedVectors getVelocities() const override { return velocities; }
  void setVelocities(const SharedVectors& array) override { velocities = array; }
  SharedInts getNgonStarts() const override { return ngonStarts; }
  void setFaceSources(const SharedInts& sources) override { faceSources = sources; }
  SharedInts getFaceSources() const override { return faceSources; }

  SharedVectors vertices;
  SharedInts triangles;
  SharedVectors normals;
  SharedVectors velocities;
  SharedInts materialIds;
  SharedInts edgeVisibility;
  SharedInts faceSources;
  SharedInts creaseVertices;
  SharedFloats creaseSharpness;
  SharedInts cornerVertices;
  SharedFloats cornerSharpness;
  SharedInts ngonStarts;
  std::vector<std::unique_ptr<MeshVoxelMapChannel>> mapChannels;
  MeshPolygons polygons;
};

// The packed edge-visibility words of `triangles` triangles: ⌊n / 10⌋ + 1.
inline int32_t edgeVisibilityWords(int32_t triangles) { return triangles / 10 + 1; }

class MeshVoxel;
// The view over the voxel's channels 0 and 1 and what goes with them; left
// untouched when the voxel lacks either.
void fillMeshInfoFromVoxel(MeshVoxelMeshInfo& info, const MeshVoxel& voxel);
// Replaces the voxel's channel table by the view's arrays (owned copies),
// keeping its whole-voxel channels.
void storeMeshInfoInVoxel(MeshVoxelMeshInfo& info, MeshVoxel& voxel);

}  // namespace KUtils
