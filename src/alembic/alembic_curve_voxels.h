#pragma once
// The voxels of curves and points: hair strands and particles read at a
// time, with widths, motion over a step, ids and map channels, and their
// bounds (from the stored bounds, or exact from the points when widths
// are scaled or the file asks for it).
#include <initializer_list>
#include <string>
#include <vector>

#include <Alembic/AbcGeom/All.h>

#include "alembic/abc_samplers.h"
#include "alembic/alembic_build_channels.h"
#include "alembic/alembic_voxel.h"

namespace KUtils {

class AlembicHair final : public AlembicVoxel {
 public:
  // Widths are diameters, halved when read.
  static constexpr uint32_t kDiameters = 0x10;
  // A width parameter with samples exists.
  static constexpr uint32_t kHasWidths = 0x20;

  AlembicHair(AlembicMeshFile& owner, const AlembicVoxel* source, const Alembic::AbcGeom::ICurves& curves);

  uint32_t getKindFlags() const override { return kindWord | kVoxelHair; }
  MeshBox getBounds(double time, float span) override;
  // Channels 14 (points), 15 (points per strand), 16 (widths), 17 (motion
  // over the step) with the ids, UV sets and named channels; null when the
  // points or the strand counts cannot be read.
  MeshVoxel* build(int32_t index, double time, float step) override;
  // The strands at a time.
  int32_t getPrimitiveCount(double time) override;

  bool readVertices(MeshChannel& channel, double time);
  // Channel 15 from the vertex counts; false when they are missing or
  // need more points than were read.
  bool readStrandCounts(MeshChannel& channel, const Alembic::Abc::Int32ArraySamplePtr& counts);
  // Channel 16: a width per point (per strand spread over its points)
  // times `scale`; false without widths of a fitting count.
  bool readWidths(MeshChannel& channel, const MeshChannel& counts, double time, float scale);
  // Channel 17 by the velocity source, and the velocities per second
  // (times the velocity scale) when they come from the stored property.
  bool readVelocities(MeshChannel& channel, const MeshChannel& positions, double time, float step,
                      std::vector<Vector>* perSecond);
  // UV set `name` as map channel 1000 + c per point; false when it does
  // not fit the points or strands or an index names no value.
  bool readMapChannel(MeshChannel& channel, const CharString& name, const MeshChannel& counts, double time);
  MeshBox transformedSelfBounds(double time) const;
  MeshBox computeExactBounds(double time, float span);

  int32_t pointCount = 0;
  int32_t strandCount = 0;

 private:
  SampleChoice chooseCurveSamples(double time) const;
  Alembic::AbcGeom::ICurves curves_;
  Alembic::AbcGeom::IFloatGeomParam width_;
};

class AlembicParticle final : public AlembicVoxel {
 public:
  static constexpr uint32_t kDiameters = 0x10;
  static constexpr uint32_t kHasWidths = 0x20;
  // Load-mask bit: angular velocities from orientations.
  static constexpr int32_t kAngularFromOrientation = 0x10;

  AlembicParticle(AlembicMeshFile& owner, const AlembicVoxel* source, const Alembic::AbcGeom::IPoints& points);

  uint32_t getKindFlags() const override { return kindWord | kVoxelParticles; }
  MeshBox getBounds(double time, float span) override;
  // Channels 30 (positions), 31 (widths), 32 (motion over the step) and 57
  // (the step), the ids (55, and the "id" map channel), normals from "N"
  // (38) when asked for, and the named channels, a spin attribute's from
  // the orientations when the load mask asks; null without positions.
  MeshVoxel* build(int32_t index, double time, float step) override;
  int32_t getPrimitiveCount(double time) override;
  // Sets or clears the flag that reads point normals.
  void setReadNormals(bool on) { flags = on ? flags | kParticleOption : flags & ~kParticleOption; }

  bool readPositions(MeshChannel& channel, double time);
  bool readWidths(MeshChannel& channel, double time, float scale);
  bool readVelocities(MeshChannel& channel, const MeshChannel& positions, double time, float step,
                      std::vector<Vector>* perSecond);
  bool readNormals(MeshChannel& channel, double time);
  bool readIds(MeshChannel& channel, double time);
  // The "id" map channel: each id as (id, id, id).
  bool readIdChannel(MeshChannel& channel, double time);
  // The named channel of the spin attribute `spin` as angular velocities
  // (radians per second about their axis) from the orientations `orientation`
  // at the sample at or before `time` and the one after it.
  bool angularVelocityFromOrientation(MeshChannel& channel, const std::string& orientation, const std::string& spin,
                                      double time);
  // The place among the named channels of the first name that is one of
  // `candidates`, -1 when none is.
  int32_t findAttributeIndex(std::initializer_list<const char*> candidates) const;
  MeshBox transformedSelfBounds(double time) const;
  MeshBox computeExactBounds(double time, float span);

  int32_t pointCount = 0;

 private:
  SampleChoice choosePointSamples(double time) const;
  Alembic::AbcGeom::IPoints points_;
  Alembic::AbcGeom::IFloatGeomParam width_;
};

// The angular velocity between two orientations (scalar part first) one
// `interval` apart, as axis × angle per second; (0, 0, 0) without a
// rotation axis or interval.
Vector angularVelocity(const Imath::Quatf& q0, const Imath::Quatf& q1, double interval);

}  // namespace KUtils
