// Particle voxels of Alembic points: positions at a time with widths,
// motion, ids, normals, named channels and angular velocities, and their
// bounds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "alembic/abc_transforms.h"
#include "alembic/alembic_attributes.h"
#include "alembic/alembic_curve_voxels.h"
#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_mesh_voxel.h"
#include "alembic/alembic_triangles.h"
#include "kutils/maths/transform_interpolation.h"
#include "meshfiles/mesh_channel_ids.h"

namespace KUtils {
namespace {

using namespace Alembic::AbcGeom;

// Turns one Alembic points object into a particle voxel and computes the box it sweeps. The
// constructor settles the flags that the readers rely on: whether samples may be blended, whether
// positions are static, and whether stored widths are diameters. In a build, readPositions runs
// first and sets pointCount, which the width, id and attribute readers compare their counts
// against; a reader that returns false leaves its channel out or makes the build use a default.
// getBounds takes the archive's stored bounds, or replays the position, velocity and width readers
// when those bounds cannot cover the result, and caches the box.
constexpr uint16_t kWidths = 31, kObjectId = 34, kMaterialBases = 35, kParticleNormals = 38, kIds = 55, kStep = 57;

// Whether a weight moves points: |w| ≥ max(1e-6, 1e-6·|w|).
bool moves(double weight) { return std::fabs(weight) >= std::max(1e-6, 1e-6 * std::fabs(weight)); }

}  // namespace

// Takes the axis from the rotation halfway between the two orientations and the speed from how far
// the rotation angle changes up to that halfway point. From no rotation to 90° about z in 0.5, the
// halfway angle is 45°, so delta is 0.785 and the speed 0.785 · 2 / 0.5 = 3.14. A shrinking angle
// gives a negative delta, which reverses the axis.
Vector angularVelocity(const Imath::Quatf& q0, const Imath::Quatf& q1, double interval) {
  const auto half = [](float r) { return std::acos(std::clamp(r, -1.0f, 1.0f)); };
  const Quaternion mid = slerp({q0.r, q0.v.x, q0.v.y, q0.v.z}, {q1.r, q1.v.x, q1.v.y, q1.v.z}, 0.5f);
  const float delta = 2.0f * half(mid.w) - 2.0f * half(q0.r);
  Vector axis{0, 0, 0};
  // A quaternion with |w| near 1 has almost no vector part, and dividing by the sine of its half
  // angle would blow up. The axis then comes from q0, and from q1 when q0 is unrotated as well.
  if (std::fabs(std::fabs(mid.w) - 1.0f) > 1e-6f) {
    axis = Vector{mid.x, mid.y, mid.z} * (1.0f / std::sin(half(mid.w)));
  } else if (std::fabs(std::fabs(q0.r) - 1.0f) > 1e-6f) {
    axis = Vector{q0.v.x, q0.v.y, q0.v.z} * (1.0f / std::sin(half(q0.r)));
  } else {
    // When q1 is unrotated too, d is 0 and the axis becomes NaN or infinite; the length test below
    // turns that into a zero result.
    const float d = (q1.r >= 0 ? -1.0f : 1.0f) * std::sqrt(std::max(0.0f, 1.0f - q1.r * q1.r));
    axis = Vector{q1.v.x, q1.v.y, q1.v.z} * (1.0f / d);
  }
  const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  // Unrotated particles have no axis, an interval of 0 no rate.
  if (!(length > 0.0f) || !std::isfinite(length) || !(interval > 0.0)) return {0, 0, 0};
  const Vector w = axis * (delta * static_cast<float>(2.0 / interval) / length);
  return std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z) ? w : Vector{0, 0, 0};
}

// A voxel with a source shares that voxel's width property and returns before its own schema is
// looked at, so the flags set further down are worked out only for voxels that own their points.
AlembicParticle::AlembicParticle(AlembicMeshFile& owner, const AlembicVoxel* source, const IPoints& points)
    : AlembicVoxel(owner, source), points_(points) {
  if (sampleMode == 1) velocitySource = owner.recordOptions().velocitySource;
  if (source) {
    // The kind flag has to be tested before the static_cast, since the source is only known as an
    // AlembicVoxel. Without a particle source there is no width property to share, so the widths
    // flag is cleared.
    if (source->getKindFlags() & kVoxelParticles)
      width_ = static_cast<const AlembicParticle*>(source)->width_;
    else
      flags &= ~kHasWidths;
    return;
  }
  const IPointsSchema& schema = points_.getSchema();
  const auto setFlag = [this](uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; };
  setFlag(kStaticPositions,
          schema.getIdsProperty().getNumSamples() <= 1 && schema.getPositionsProperty().getNumSamples() <= 1);
  // The schema's own widths and "pscale" are taken as diameters, ".radius" as radii. readWidths
  // halves by this flag, so it must change together with the property that width_ refers to. A
  // ".radius" without samples still ends the search, and kHasWidths is then cleared.
  flags |= kDiameters;
  width_ = schema.getWidthsParam();
  if (!width_.valid() || width_.getNumSamples() == 0) {
    flags &= ~kDiameters;
    width_ = findFloatGeomParam(schema, ".radius");
    if (!width_.valid()) {
      width_ = findFloatGeomParam(schema, "pscale");
      if (width_.valid()) flags |= kDiameters;
    }
  }
  setFlag(kHasWidths, width_.valid() && width_.getNumSamples() > 0);
  if (schema.getVelocitiesProperty().valid()) flags |= kSchemaVelocities | kHasVelocities;
  registerAttributeNames(*this, schema.getArbGeomParams());
  // In this mode the ids are also offered as a named attribute. No geometry parameter stands
  // behind this entry, so build fills it through readIdChannel and skips the name in its attribute
  // loop.
  if (sampleMode == 1 && schema.getIdsProperty().valid()) sharedData()->floatAttributes.emplace_back("id");
  // Points keep their order between samples only while their ids do.
  setFlag(kHomogeneousTopology, schema.getIdsProperty().isConstant() && !schema.getPositionsProperty().isConstant());
}

SampleChoice AlembicParticle::choosePointSamples(double time) const {
  const IPointsSchema& schema = points_.getSchema();
  return makeSampleChoice(sampleMode, time, flags & kHomogeneousTopology, schema.getTimeSampling(), schema.getNumSamples());
}

// Sets pointCount, to 0 on failure, so it must run before the readers that compare their counts
// with it. Samples are blended only with kHomogeneousTopology, because otherwise index i may be a
// different particle in the next sample.
bool AlembicParticle::readPositions(MeshChannel& channel, double time) {
  CountedHandle<VectorSampler> sampler;
  createVectorSampler(&sampleMode, time, points_.getSchema().getPositionsProperty(),
                      (flags & kHomogeneousTopology) ? 1 : 0, sampler);
  const uint64_t n = sampler->size();
  if (n == 0 || n > static_cast<uint64_t>(kMaxAbcCount)) {
    pointCount = 0;
    return false;
  }
  pointCount = static_cast<int32_t>(n);
  channel.init(12, pointCount, ChannelId::kParticlePositions, 0, MeshChannel::kParticles, true);
  for (int32_t i = 0; i < pointCount; ++i) {
    const Imath::V3f p = sampler->value(i);
    setChannelVector(channel, static_cast<uint32_t>(i), {p.x, p.y, p.z});
  }
  return true;
}

// Writes radii. A stored 0.2 with a scale of 1 gives 0.1 when kDiameters is set and 0.2 when it is
// not. A count other than pointCount returns false before the channel is initialised, and callers
// then fall back to the default width.
bool AlembicParticle::readWidths(MeshChannel& channel, double time, float scale) {
  if (!(flags & kHasWidths)) return false;
  AbcSampler<Float32TPTraits> sampler;
  sampler_detail::fill(sampler, &sampleMode, time, width_.getValueProperty(), (flags & kHomogeneousTopology) ? 1 : 0);
  const auto n = static_cast<uint32_t>(pointCount);
  if (sampler.count() != n) return false;
  const float factor = (flags & kDiameters) ? scale * 0.5f : scale;
  channel.init(4, n, kWidths, 0, MeshChannel::kParticles, true);
  auto* values = reinterpret_cast<float*>(channel.data);
  for (uint32_t i = 0; i < n; ++i) values[i] = sampler.at(static_cast<int32_t>(i), 0) * factor;
  return true;
}

// The channel receives the displacement over `step`, not a rate. `perSecond` is filled only when
// stored velocities are used and stays as passed in when the motion comes from positions, so
// callers can tell the two apart by whether it is empty.
bool AlembicParticle::readVelocities(MeshChannel& channel, const MeshChannel& positions, double time, float step,
                                     std::vector<Vector>* perSecond) {
  const IPointsSchema& schema = points_.getSchema();
  const float scale = owner().recordOptions().velocityScale;
  const uint32_t n = positions.numElements;
  const int32_t blend = (flags & kHomogeneousTopology) ? 1 : 0;
  const auto fromPositions = [&] {
    // Subtracting positions pairs point i with point i, which means something only while the ids
    // keep the points in the same order.
    if (!(flags & kHomogeneousTopology)) return false;
    CountedHandle<VectorSampler> later;
    createVectorSampler(&sampleMode, time + step, schema.getPositionsProperty(), blend, later);
    if (later->size() != n) return false;
    channel.init(12, n, ChannelId::kParticleVectors, 0, MeshChannel::kParticles, true);
    for (uint32_t i = 0; i < n; ++i) {
      const Imath::V3f q = later->value(static_cast<int32_t>(i));
      setChannelVector(channel, i, (Vector{q.x, q.y, q.z} - channelVector(positions, i)) * scale);
    }
    return true;
  };
  const auto fromProperty = [&] {
    const IV3fArrayProperty& property = schema.getVelocitiesProperty();
    if (!property.valid() || property.getNumSamples() == 0) return false;
    CountedHandle<VectorSampler> sampler;
    createVectorSampler(&sampleMode, time, property, blend, sampler);
    if (sampler->size() != n) return false;
    channel.init(12, n, ChannelId::kParticleVectors, 0, MeshChannel::kParticles, true);
    if (perSecond) perSecond->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      const Imath::V3f v = sampler->value(static_cast<int32_t>(i));
      // A stored velocity of 10 with a step of 0.5 and a scale of 2 puts 10 in the channel and 20
      // in perSecond: both carry the scale, only the channel carries the step.
      setChannelVector(channel, i, Vector{v.x, v.y, v.z} * (step * scale));
      if (perSecond) (*perSecond)[i] = Vector{v.x, v.y, v.z} * scale;
    }
    return true;
  };
  // Source 1 uses stored velocities alone, and source 2 gives static points no motion at all. In
  // the remaining cases the position difference is tried first, with stored velocities as the
  // fallback.
  if (velocitySource == 2 && (flags & kStaticPositions)) return false;
  if (velocitySource != 1 && fromPositions()) return true;
  return fromProperty();
}

bool AlembicParticle::readNormals(MeshChannel& channel, double time) {
  if (!(flags & kParticleOption)) return false;
  const ICompoundProperty params = points_.getSchema().getArbGeomParams();
  const PropertyHeader* header = params.valid() ? params.getPropertyHeader("N") : nullptr;
  // The property below is opened without matching its interpretation, so its shape is tested here
  // first: three 32-bit floats, stored as a plain array. Indexed parameters are compounds in
  // Alembic and are turned away by the isArray test.
  if (!header || paramTypeOf(*header).extent != 3 || paramTypeOf(*header).pod != Alembic::Util::kFloat32POD ||
      !header->isArray())
    return false;
  const IN3fArrayProperty property(params, "N", kNoMatching);
  if (!property.valid() || property.getNumSamples() == 0) return false;
  CountedHandle<VectorSampler> sampler;
  createVectorSampler(&sampleMode, time, property, (flags & kHomogeneousTopology) ? 1 : 0, sampler);
  const uint64_t m = sampler->size();
  if (m == 0 || m > static_cast<uint64_t>(kMaxAbcCount)) return false;
  channel.init(12, static_cast<uint32_t>(m), kParticleNormals, 0, MeshChannel::kVertexLike, true);
  for (uint32_t i = 0; i < m; ++i) {
    const Imath::V3f v = sampler->value(static_cast<int32_t>(i));
    setChannelVector(channel, i, {v.x, v.y, v.z});
  }
  return true;
}

bool AlembicParticle::readIds(MeshChannel& channel, double time) {
  const IUInt64ArrayProperty& property = points_.getSchema().getIdsProperty();
  if (!property.valid() || property.getNumSamples() == 0) return false;
  // Only the first chosen sample is read, since a blend of two ids would name no particle.
  const auto ids = property.getValue(chooseSamples(&sampleMode, time, flags & kHomogeneousTopology, property).first);
  if (!ids || ids->size() != static_cast<size_t>(pointCount)) return false;
  channel.init(4, static_cast<uint32_t>(pointCount), kIds, 0, MeshChannel::kParticles, true);
  auto* values = reinterpret_cast<int32_t*>(channel.data);
  // Keeps the low 32 bits of each id: 4294967301, which is 2^32 + 5, becomes 5. Ids that differ
  // only in their upper half therefore become equal.
  for (size_t i = 0; i < ids->size(); ++i) values[i] = static_cast<int32_t>(static_cast<uint32_t>((*ids)[i]));
  return true;
}

bool AlembicParticle::readIdChannel(MeshChannel& channel, double time) {
  const int32_t k = owner().getMapChannelIndex("id", 1);
  if (k < 0 || k >= ChannelId::kMaxMapChannels) return false;
  const IUInt64ArrayProperty& property = points_.getSchema().getIdsProperty();
  if (!property.valid() || property.getNumSamples() == 0) return false;
  const auto ids = property.getValue(chooseSamples(&sampleMode, time, false, property).first);
  if (!ids || ids->size() != static_cast<size_t>(pointCount)) return false;
  channel.init(12, static_cast<uint32_t>(pointCount), static_cast<uint16_t>(ChannelId::kMapVertices + k), 0,
               MeshChannel::kParticles, true);
  for (uint32_t i = 0; i < ids->size(); ++i) {
    // The id is repeated in all three components. A float holds whole numbers exactly up to
    // 16777216, so 16777217 is stored as 16777216.
    const auto id = static_cast<float>((*ids)[i]);
    setChannelVector(channel, i, {id, id, id});
  }
  return true;
}

// Channel order decides, not the order of the candidates: with channels "rotation" and "orient",
// in that order, "rotation" is returned even if "orient" is listed first. The result is -1 when
// nothing matches.
int32_t AlembicParticle::findAttributeIndex(std::initializer_list<const char*> candidates) const {
  for (int32_t j = 0; j < getMapChannelCount(); ++j) {
    const CharString name = getMapChannelName(j);
    for (const char* candidate : candidates)
      if (name.ptr() && std::strcmp(name.ptr(), candidate) == 0) return j;
  }
  return -1;
}

// Derives the spin from two orientation samples and stores it under the map channel number of
// `spin`; the values of `spin` itself are not read. Constant ids are required because particle i
// is compared with particle i of the next sample.
bool AlembicParticle::angularVelocityFromOrientation(MeshChannel& channel, const std::string& orientation,
                                                     const std::string& spin, double time) {
  const IPointsSchema& schema = points_.getSchema();
  if (!schema.getIdsProperty().isConstant()) return false;
  const ICompoundProperty params = schema.getArbGeomParams();
  if (!params.valid()) return false;
  // A parameter that is absent passes this loop; an absent orientation is rejected further down,
  // while an absent spin does not matter here.
  for (const std::string& name : {orientation, spin}) {
    const PropertyHeader* header = params.getPropertyHeader(name);
    if (header && header->getMetaData().get("interpretation") != "quat") return false;
  }
  const int32_t k = owner().getMapChannelIndex(spin.c_str(), 1);
  if (k < 0 || k >= ChannelId::kMaxMapChannels) return false;
  const PropertyHeader* header = params.getPropertyHeader(orientation);
  if (!header || !IQuatfGeomParam::matches(*header, kNoMatching)) return false;
  const IQuatfGeomParam param(params, orientation);
  const auto& values = param.getValueProperty();
  const Alembic::Abc::TimeSamplingPtr sampling = values.getTimeSampling();
  if (!values.valid() || values.getNumSamples() == 0 || !sampling) return false;
  // At least 1, so that samples - 1 below cannot become negative.
  const auto samples = static_cast<Alembic::Abc::index_t>(std::max<size_t>(schema.getNumSamples(), 1));
  const auto [index0, t0] = sampling->getFloorIndex(time, samples);
  // The next sample: a cycle on for samplings with one; the sample after
  // for acyclic ones, whose interval is the time between the two.
  const auto& type = sampling->getTimeSamplingType();
  const auto [index1, t1] = type.isAcyclic()
                                ? std::make_pair(std::min<Alembic::Abc::index_t>(index0 + 1, samples - 1),
                                                 sampling->getSampleTime(std::min<Alembic::Abc::index_t>(index0 + 1, samples - 1)))
                                : sampling->getFloorIndex(t0 + type.getTimePerCycle(), samples);
  // At the last sample of an acyclic sampling both indices are equal and the interval is 0, for
  // which angularVelocity returns zero.
  const double interval = type.isAcyclic() ? t1 - t0 : type.getTimePerCycle();
  // The indices were chosen by the schema's sample count, but the orientation may hold fewer
  // samples. With 10 schema samples and a single orientation, both reads give sample 0 and the
  // particles do not spin.
  const auto clamp = [&](Alembic::Abc::index_t index) {
    return Alembic::Abc::ISampleSelector(std::min<Alembic::Abc::index_t>(index, static_cast<Alembic::Abc::index_t>(values.getNumSamples()) - 1));
  };
  const auto first = values.getValue(clamp(index0));
  const auto second = values.getValue(clamp(index1));
  if (!first || !second) return false;
  // Orientations of different counts are read to the shorter.
  const size_t count = std::min(first->size(), second->size());
  if (count == 0 || count > static_cast<size_t>(kMaxAbcCount)) return false;
  // "orient" is stored vector first: (x, y, z, r).
  const bool vectorFirst = orientation == "orient";
  const auto quat = [vectorFirst](const Imath::Quatf& stored) {
    // Imath's Quatf puts r before the vector, so floats stored as (x, y, z, r) arrive with x in r,
    // y in v.x, z in v.y and r in v.z. Stored (0, 0, 0, 1) thus becomes r = 1, no rotation.
    return vectorFirst ? Imath::Quatf(stored.v.z, stored.r, stored.v.x, stored.v.y) : stored;
  };
  channel.init(12, static_cast<uint32_t>(count), static_cast<uint16_t>(ChannelId::kMapVertices + k), 0,
               MeshChannel::kParticles, true);
  for (size_t i = 0; i < count; ++i)
    setChannelVector(channel, static_cast<uint32_t>(i), angularVelocity(quat((*first)[i]), quat((*second)[i]), interval));
  return true;
}

// Returns null when the positions cannot be read. An instance gets only placement and instance
// channels, and a geometry-only file stops after positions and widths.
MeshVoxel* AlembicParticle::build(int32_t index, double time, float step) {
  AlembicMeshFile& file = owner();
  BuildChannels channels;
  addPlacementChannels(channels, *this, index, time, step);
  if (sourceVoxelIndex != -1) {
    addInstanceChannels(channels, *this);
    return finishBuiltVoxel(channels, *this, index);
  }
  if (!instances.empty()) addInstanceListChannel(channels.add(), *this);
  const SampleChoice choice = choosePointSamples(time);
  // This reference is used again after more channels have been added, so BuildChannels must keep
  // earlier references valid as it grows.
  MeshChannel& positions = channels.add();
  if (!readPositions(positions, time)) return nullptr;
  const float w0 = file.defaultPointWidth();
  MeshChannel& widths = channels.add();
  if (!readWidths(widths, time, w0)) {
    const std::vector<float> constant(static_cast<size_t>(pointCount), w0);
    fillBuildChannel(widths, kWidths, 0, MeshChannel::kParticles, constant.data(), static_cast<uint32_t>(constant.size()));
  }
  if (file.geometryOnly()) return finishBuiltVoxel(channels, *this, index);

  MeshChannel velocities;
  std::vector<Vector> perSecond;
  if (readVelocities(velocities, positions, time, step, &perSecond)) {
    channels.push(velocities);
    fillBuildChannel(channels.add(), kStep, 0, MeshChannel::kParticles, &step, 1);
    addVelocityAlias(channels, *this, velocities);
    // Points of changing ids are those of the chosen sample: they move on
    // along their velocities by the time from it, whatever the step.
    if (!(flags & kHomogeneousTopology) && moves(choice.alpha) && !perSecond.empty())
      for (uint32_t i = 0; i < positions.numElements; ++i)
        setChannelVector(positions, i, channelVector(positions, i) + perSecond[i] * static_cast<float>(choice.alpha));
  }
  fillIntChannel(channels.add(), kObjectId, defaultObjectId);
  const std::vector<int32_t> bases(static_cast<size_t>(pointCount), materialIdBase);
  fillBuildChannel(channels.add(), kMaterialBases, 0, MeshChannel::kParticles, bases.data(),
                   static_cast<uint32_t>(bases.size()));
  MeshChannel normals;
  if (readNormals(normals, time)) channels.push(normals);
  MeshChannel ids;
  if (readIds(ids, time)) {
    channels.push(ids);
    MeshChannel idChannel;
    if (sampleMode == 1 && readIdChannel(idChannel, time)) channels.push(idChannel);
  }
  int32_t orientation = -1, spin = -1;
  if (objectKinds & kAngularFromOrientation) {
    orientation = findAttributeIndex({".orientation", "orient", "orientation", "rotation"});
    spin = findAttributeIndex({".angularvelocity", ".spin", "spin"});
  }
  const ICompoundProperty params = points_.getSchema().getArbGeomParams();
  for (int32_t j = 0; j < getMapChannelCount(); ++j) {
    const CharString name = getMapChannelName(j);
    // The derived spin takes the place of the stored one. If it cannot be derived, control falls
    // through and the attribute is read like the others.
    if (orientation >= 0 && spin >= 0 && j == spin) {
      MeshChannel angular;
      if (angularVelocityFromOrientation(angular, getMapChannelName(orientation).ptr(), name.ptr(), time)) {
        channels.push(angular);
        continue;
      }
    }
    if (sampleMode == 1 && name.ptr() && std::strcmp(name.ptr(), "id") == 0) continue;
    const int32_t c = file.getMapChannelIndex(name.ptr(), 1);
    const auto id = static_cast<uint16_t>(ChannelId::kMapVertices + c);
    // The first channel to claim an id keeps it; a later attribute mapped to the same number is
    // skipped.
    if (c < 0 || c >= ChannelId::kMaxMapChannels || channels.has(id)) continue;
    std::vector<Vector> values;
    IUInt32ArrayProperty indices;
    int32_t scope = 127;
    // Only attributes with one value per point are kept, so a single constant value is dropped
    // unless there is just one point.
    if (!readNamedValues(*this, params, j, time, values, indices, scope) || values.size() != static_cast<size_t>(pointCount))
      continue;
    fillBuildChannel(channels.add(), id, 0, MeshChannel::kParticles, values.data(), static_cast<uint32_t>(values.size()));
  }
  return finishBuiltVoxel(channels, *this, index);
}

int32_t AlembicParticle::getPrimitiveCount(double time) {
  const IP3fArrayProperty& positions = points_.getSchema().getPositionsProperty();
  if (!positions.valid() || positions.getNumSamples() == 0) return 0;
  Alembic::Util::Dimensions dims;
  // Reads the dimensions only, so counting does not load the points.
  positions.getDimensions(dims, choosePointSamples(time).first);
  return static_cast<int32_t>(std::min<uint64_t>(dims.numPoints(), static_cast<uint64_t>(kMaxAbcCount)));
}

MeshBox AlembicParticle::transformedSelfBounds(double time) const {
  const IPointsSchema& schema = points_.getSchema();
  return storedWorldBounds(*this, schema, schema.getTimeSampling(), schema.getNumSamples(), time);
}

// Adds the points under the transform at `time` and, where motion is known, their moved positions
// under the transform at the end of the span, then grows the box by the largest radius. Without
// positions the empty box is returned ungrown.
MeshBox AlembicParticle::computeExactBounds(double time, float span) {
  MeshBox box = kEmptyMeshBox;
  BuildChannels scratch;
  MeshChannel& positions = scratch.add();
  if (!readPositions(positions, time)) return box;
  const TraceTransform w0 = voxelTransformAt(*this, time), w1 = voxelTransformAt(*this, time + span);
  const uint32_t n = positions.numElements;
  MeshChannel& motion = scratch.add();
  std::vector<Vector> perSecond;
  if (readVelocities(motion, positions, time, span, &perSecond)) {
    const double weight = choosePointSamples(time).alpha;
    const bool lead = !(flags & kHomogeneousTopology) && moves(weight) && !perSecond.empty();
    for (uint32_t i = 0; i < n; ++i) {
      const Vector p = lead ? channelVector(positions, i) + perSecond[i] * static_cast<float>(weight) : channelVector(positions, i);
      addToBox(box, transformPoint(w0, p));
      addToBox(box, transformPoint(w1, p + channelVector(motion, i)));
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) addToBox(box, transformPoint(w0, channelVector(positions, i)));
    if (velocitySource != 1) {
      if (flags & kStaticPositions) {
        for (uint32_t i = 0; i < n; ++i) addToBox(box, transformPoint(w1, channelVector(positions, i)));
      } else {
        CountedHandle<VectorSampler> later;
        createVectorSampler(&sampleMode, time + span, points_.getSchema().getPositionsProperty(),
                            (flags & kHomogeneousTopology) ? 1 : 0, later);
        // The later sample may hold another number of points, so its points are added on their
        // own, without pairing them with the first sample's.
        for (uint64_t i = 0; i < later->size(); ++i) {
          const Imath::V3f q = later->value(static_cast<int32_t>(i));
          addToBox(box, transformPoint(w1, {q.x, q.y, q.z}));
        }
      }
    }
  }
  const float scale = owner().defaultPointWidth();
  MeshChannel& widths = scratch.add();
  float r = scale;
  if (readWidths(widths, time, scale)) {
    const auto* values = reinterpret_cast<const float*>(widths.data);
    // max_element needs at least one value, which holds because readPositions refuses an empty
    // sample. Negative radii cannot shrink the box.
    r = std::max(0.0f, *std::max_element(values, values + widths.numElements));
  }
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] -= r;
    box[axis + 3] += r;
  }
  return box;
}

MeshBox AlembicParticle::getBounds(double time, float span) {
  // Turns -0.0 into 0.0. The key holds nothing but time and span, so the width and bounds settings
  // must be in place before the first call; a later change would not reach boxes already cached.
  const auto key = std::make_pair(time == 0.0 ? 0.0 : time, span == 0.0f ? 0.0f : span);
  if (const auto found = boundsCache_.find(key); found != boundsCache_.end()) return found->second;
  const float w0 = owner().defaultPointWidth();
  MeshBox box;
  // The stored bounds know nothing of the reader's width factor, so stored widths with a factor
  // other than 1 need the box computed from the points.
  if ((owner().boundsFromPoints() & 1) || ((flags & kHasWidths) && w0 != 1.0f)) {
    box = computeExactBounds(time, span);
  } else {
    box = transformedSelfBounds(time);
    if ((flags & (kStaticPositions | kStaticTransforms)) != (kStaticPositions | kStaticTransforms))
      box = uniteBoxes(box, transformedSelfBounds(time + span));
    // Without stored widths, build gives each point the default width as its radius, so the stored
    // box grows by that amount.
    if (!(flags & kHasWidths))
      for (int axis = 0; axis < 3; ++axis) {
        box[axis] -= w0;
        box[axis + 3] += w0;
      }
  }
  boundsCache_.emplace(key, box);
  return box;
}

}  // namespace KUtils
