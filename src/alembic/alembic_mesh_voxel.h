#pragma once
// The voxels of polygon meshes and subdivision surfaces: the object and
// its schema, their bounds and counts, and the channel builders their
// builds call.
#include <vector>

#include <Alembic/AbcGeom/All.h>

#include "alembic/alembic_voxel.h"
#include "meshfiles/mesh_channel.h"
#include "meshfiles/mesh_sets_data.h"

namespace KUtils {

// The topology of the sample a build reads, which attribute channels are
// matched against.
struct AbcMeshTopology {
  const std::vector<int32_t>& faceCounts;
  int32_t vertexCount;
  uint32_t triangleCount;
  // The corners of the faces of more than two corners.
  int64_t faceVertexCount;
};

// Gives the attribute value channel `values` its triangles by the
// attribute's scope (0 constant, 1 uniform, 2 varying, 3 vertex, 4
// face-varying, other values by the value count): the geometry triangles
// (dependency 1) or its own triangle channel `triangles` (its id already
// set) from the index property's sample at `time` or the corner numbers.
// False, with `values` emptied, when no triangles of the geometry's count
// come out.
bool buildAttributeTriangles(MeshChannel& values, MeshChannel& triangles,
                             const Alembic::Abc::IUInt32ArrayProperty& indexProperty, const AbcMeshTopology& topology,
                             const int32_t* sampleMode, double time, int32_t scope);

// Channels every Alembic voxel can carry.
// Channel 50: one element, the voxel's index. Always true.
bool addVoxelIndexChannel(MeshChannel& channel, int32_t index);
// Channel 49: the indices of the voxels that instance this one; false
// when there are none.
bool addInstanceListChannel(MeshChannel& channel, const AlembicVoxel& voxel);

template <class SCHEMA>
class AlembicMesh final : public AlembicVoxel {
 public:
  AlembicMesh(AlembicMeshFile& owner, const AlembicVoxel* source, const Alembic::Abc::IObject& object,
              const SCHEMA& schema)
      : AlembicVoxel(owner, source), object_(object), schema_(schema) {}

  uint32_t getKindFlags() const override { return kindWord | kVoxelMesh; }
  // The mesh voxel at `time`: transforms at time and time + step, ids,
  // and for voxels that are no instance the points, triangles, face
  // information, UV sets, normals, velocities over the step, the object id
  // and a subdivision surface's creases and corners; refined when the
  // file's subdivision asks for it. Null when points or triangles cannot
  // be read or a triangle names a point that does not exist.
  MeshVoxel* build(int32_t index, double time, float step) override;
  // The UV set `name` as map channel 1000 + c (u, v, 0) and its triangles
  // 2000 + c, c the file's number for the name; false without a number, a
  // parameter of two floats or doubles of that name, or when its values or
  // triangles do not fit the topology.
  bool readUVSet(MeshChannel& values, MeshChannel& triangles, const CharString& name, const AbcMeshTopology& topology,
                 double time);
  // A polygon mesh's stored normals as channel 4 with its triangles 5;
  // false when it has none.
  bool readFileNormals(MeshChannel& values, MeshChannel& triangles, const AbcMeshTopology& topology, double time);
  // Named channel j (getMapChannelName) as map channel 1000 + c with its
  // triangles 2000 + c, c the file's number for its name: a vector
  // attribute's first three components, or up to three scalar attributes
  // as the components; false when it cannot be read or does not fit.
  bool readNamedChannel(MeshChannel& values, MeshChannel& triangles, int32_t j, const AbcMeshTopology& topology,
                        double time);
  // Channel 9: the "keloObjectID" value at the time, else the default id.
  void readObjectId(MeshChannel& channel, double time);
  // The stored bounds at `time` and, unless the voxel and its transforms
  // are static, at time + span; cached per time and span.
  MeshBox getBounds(double time, float span) override;
  int32_t getSubsetCount() const override { return std::max(getFaceSetCount(), 1); }
  // Triangles of the polygons of the sample chosen for `time`.
  int32_t getPrimitiveCount(double time) override;
  int32_t getFaceSetCount() const override { return static_cast<int32_t>(sharedData()->faceSetNames.size()); }
  CharString getFaceSetName(int32_t index) const override { return sharedData()->faceSetNames[static_cast<size_t>(index)]; }

  // The archive's own bounds at a time, in world space.
  MeshBox getStoredBounds(double time) const;
  // Channel 6: per triangle its polygon-edge bits and material id, from
  // ".materialids" when it has one per polygon, the hook's material set of
  // the object, or the face sets (the last set naming a polygon wins).
  bool buildFaceInfoChannel(MeshChannel& channel, const Alembic::Abc::ISampleSelector& selector,
                            const std::vector<int32_t>& faceCounts);

  // Channel 7 as the displacement of each point from `positions` (at
  // `time`) to the positions at time + interval, times the file's velocity
  // scale (no division by the interval); false unless that sample has as
  // many points.
  bool velocitiesFromNextSample(MeshChannel& channel, const MeshChannel& positions, double time, float interval);

  // Channel 0: the points at a time, blended between samples only for a
  // homogeneous topology; sets the vertex count.
  bool readPositions(MeshChannel& channel, double time);
  // Channel 7 from the first velocity attribute whose count fits the
  // points: the file's velocity name, the schema's velocities, then "v",
  // "velocities", "velocity", "Velocity", "Max_Map_Channel velocity"; each
  // value times the span and the velocity scale.
  bool readVelocities(MeshChannel& channel, double time, float span);
  // The box the points sweep from `time` to time + span, velocities and
  // the world transforms at both ends included.
  MeshBox getMotionBounds(double time, float span);

  const SCHEMA& schema() const { return schema_; }
  int32_t vertexCount = 0;
  int32_t triangleCount = 0;
  int64_t faceVertexCount = 0;

 private:
  Alembic::Abc::IObject object_;
  SCHEMA schema_;
};

// Creases (channels 40, 41) and corners (42, 43) of a subdivision surface
// at a time: the indices and sharpnesses as stored.
bool buildCreaseChannels(const AlembicMesh<Alembic::AbcGeom::ISubDSchema>& voxel, MeshChannel& indices,
                         MeshChannel& sharpnesses, double time);
bool buildCornerChannels(const AlembicMesh<Alembic::AbcGeom::ISubDSchema>& voxel, MeshChannel& indices,
                         MeshChannel& sharpnesses, double time);

// Adds the material set `name` to `setsData` with the hook's fixed id for
// it, else `defaultId`; nothing for an id of -1.
void registerMaterialSet(CountedHandle<MeshSetsData> hook, DefaultMeshSetsData& setsData, const char* name,
                         int32_t defaultId);

// The members defined out of line are instantiated for both schemas in
// the two sources that define them.

}  // namespace KUtils
