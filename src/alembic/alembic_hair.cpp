// Hair voxels of Alembic curves: strands at a time with widths, motion,
// map channels and named channels, and their bounds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "alembic/abc_transforms.h"
#include "alembic/alembic_attributes.h"
#include "alembic/alembic_curve_voxels.h"
#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_mesh_voxel.h"
#include "alembic/alembic_triangles.h"
#include "meshfiles/mesh_channel_ids.h"

namespace KUtils {
namespace {

using namespace Alembic::AbcGeom;

// Reads curves at a time into hair channels and works out the boxes that hold them. The
// constructor settles the width parameter and the flags that later reads depend on. A build then
// runs in a fixed order: readVertices sets pointCount, readStrandCounts checks its counts against
// it and sets strandCount, and widths, motion and map channels are fitted to those two numbers.
// Bounds come from the stored boxes or from the same read methods run on scratch channels, and are
// cached by time and span.
const int32_t* countsOf(const MeshChannel& counts) { return reinterpret_cast<const int32_t*>(counts.data); }

}  // namespace

AlembicHair::AlembicHair(AlembicMeshFile& owner, const AlembicVoxel* source, const ICurves& curves)
    : AlembicVoxel(owner, source), curves_(curves) {
  if (sampleMode == 1) velocitySource = owner.recordOptions().velocitySource;
  if (source) {
    // The kind is tested before the cast, since a source need not be hair. An instance takes its
    // width parameter from a hair source, has no widths otherwise, and returns before the schema
    // is consulted.
    if (source->getKindFlags() & kVoxelHair)
      width_ = static_cast<const AlembicHair*>(source)->width_;
    else
      flags &= ~kHasWidths;
    return;
  }
  const ICurvesSchema& schema = curves_.getSchema();
  const auto setFlag = [this](uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; };
  // Zero or one sample means the points cannot move, which later rules out motion taken from
  // positions.
  setFlag(kStaticPositions, schema.getPositionsProperty().getNumSamples() <= 1);
  setFlag(kHomogeneousTopology, schema.getTopologyVariance() == Alembic::AbcGeom::kHomogeneousTopology);
  // "width" and "pscale" hold diameters, ".radius" radii.
  flags |= kDiameters;
  width_ = schema.getWidthsParam();
  // The schema's widths count only when they have samples; next comes ".radius", then "pscale".
  // kDiameters follows the parameter chosen, because readWidths halves by that flag: it is cleared
  // for ".radius" and set again for "pscale".
  if (!width_.valid() || width_.getNumSamples() == 0) {
    flags &= ~kDiameters;
    width_ = findFloatGeomParam(schema, ".radius");
    if (!width_.valid()) {
      width_ = findFloatGeomParam(schema, "pscale");
      if (width_.valid()) flags |= kDiameters;
    }
  }
  setFlag(kHasWidths, width_.valid() && width_.getNumSamples() > 0);
  // kSchemaVelocities is what lets addVelocityAlias publish the motion channel as a map channel as
  // well.
  if (schema.getVelocitiesProperty().valid()) flags |= kSchemaVelocities | kHasVelocities;
  const ICompoundProperty params = schema.getArbGeomParams();
  registerAttributeNames(*this, params);
  registerUvSetNames(*this, schema.getPtr(), params);
}

// Gives the sample that build takes its strand counts from, and the alpha by which points of a
// changing topology are moved along their velocities.
SampleChoice AlembicHair::chooseCurveSamples(double time) const {
  const ICurvesSchema& schema = curves_.getSchema();
  return makeSampleChoice(sampleMode, time, flags & kHomogeneousTopology, schema.getTimeSampling(), schema.getNumSamples());
}

// Has to run before the other readers, as it sets the pointCount they size and check their data
// by. On failure pointCount is 0 and the channel is not initialised.
bool AlembicHair::readVertices(MeshChannel& channel, double time) {
  CountedHandle<VectorSampler> sampler;
  // Samples are blended only while the topology stays; otherwise point i of one sample need not be
  // point i of the next.
  createVectorSampler(&sampleMode, time, curves_.getSchema().getPositionsProperty(),
                      (flags & kHomogeneousTopology) ? 1 : 0, sampler);
  const uint64_t n = sampler->size();
  if (n == 0 || n > static_cast<uint64_t>(kMaxAbcCount)) {
    pointCount = 0;
    return false;
  }
  pointCount = static_cast<int32_t>(n);
  channel.init(12, pointCount, ChannelId::kHairVertices, ChannelId::kHairStrandCounts, MeshChannel::kVertexLike, true);
  for (int32_t i = 0; i < pointCount; ++i) {
    const Imath::V3f p = sampler->value(i);
    setChannelVector(channel, static_cast<uint32_t>(i), {p.x, p.y, p.z});
  }
  return true;
}

bool AlembicHair::readStrandCounts(MeshChannel& channel, const Alembic::Abc::Int32ArraySamplePtr& counts) {
  if (!counts || counts->size() == 0 || counts->size() > static_cast<uint64_t>(kMaxAbcCount)) return false;
  const auto s = static_cast<uint32_t>(counts->size());
  int64_t sum = 0;
  for (uint32_t j = 0; j < s; ++j) {
    // Counts that ask for more points than there are name points that do
    // not exist.
    if ((*counts)[j] < 0 || (sum += (*counts)[j]) > pointCount) return false;
  }
  // Set only once every count has passed, so a failed read leaves the previous strandCount.
  strandCount = static_cast<int32_t>(s);
  fillBuildChannel(channel, ChannelId::kHairStrandCounts, 0, MeshChannel::kStrandCounts, counts->get(), s);
  return true;
}

bool AlembicHair::readWidths(MeshChannel& channel, const MeshChannel& counts, double time, float scale) {
  if (!(flags & kHasWidths)) return false;
  // Uniform scope means one width per strand; any other scope is taken as one per point. The
  // number of values must match exactly, and the test precedes init so that a refused read leaves
  // the channel for the caller to fill.
  const bool uniform = width_.getScope() == kUniformScope;
  AbcSampler<Float32TPTraits> sampler;
  sampler_detail::fill(sampler, &sampleMode, time, width_.getValueProperty(), (flags & kHomogeneousTopology) ? 1 : 0);
  const uint64_t m = sampler.count();
  const auto n = static_cast<uint32_t>(pointCount);
  if (m != (uniform ? counts.numElements : n)) return false;
  channel.init(4, n, ChannelId::kHairWidths, ChannelId::kHairStrandCounts, MeshChannel::kVertexLike, true);
  auto* values = reinterpret_cast<float*>(channel.data);
  if (uniform) {
    // Each strand's value is repeated over its points. Counts of 2 and 3 with widths 1 and 4 and a
    // scale of 0.5 give 0.5, 0.5, 2, 2, 2, and the halving of diameters below makes that 0.25,
    // 0.25, 1, 1, 1.
    uint32_t written = 0;
    for (uint32_t j = 0; j < counts.numElements; ++j)
      for (int32_t k = 0; k < countsOf(counts)[j] && written < n; ++k)
        values[written++] = sampler.at(static_cast<int32_t>(j), 0) * scale;
  } else {
    for (uint32_t i = 0; i < n; ++i) values[i] = sampler.at(static_cast<int32_t>(i), 0) * scale;
  }
  if (flags & kDiameters)
    for (uint32_t i = 0; i < n; ++i) values[i] *= 0.5f;
  return true;
}

// The channel holds displacement over the step, not speed. It comes either from the difference of
// two position reads or from the stored velocities, and perSecond is filled only in the second
// case, so callers can tell the two apart by whether it is empty.
bool AlembicHair::readVelocities(MeshChannel& channel, const MeshChannel& positions, double time, float step,
                                 std::vector<Vector>* perSecond) {
  const ICurvesSchema& schema = curves_.getSchema();
  const bool still = flags & kStaticPositions;
  const float scale = owner().recordOptions().velocityScale;
  const auto n = positions.numElements;
  const int32_t blend = (flags & kHomogeneousTopology) ? 1 : 0;
  const auto fromPositions = [&] {
    CountedHandle<VectorSampler> later;
    createVectorSampler(&sampleMode, time + step, schema.getPositionsProperty(), blend, later);
    // Points are paired by index, so a later sample of another size cannot be used.
    if (later->size() != n) return false;
    channel.init(12, n, ChannelId::kHairVectors, ChannelId::kHairStrandCounts, MeshChannel::kVertexLike, true);
    for (uint32_t i = 0; i < n; ++i) {
      const Imath::V3f q = later->value(static_cast<int32_t>(i));
      const Vector d = (Vector{q.x, q.y, q.z} - channelVector(positions, i)) * scale;
      // An overflowing or NaN difference becomes no motion, so one bad point does not spoil the
      // channel.
      setChannelVector(channel, i, isFinite(d) ? d : Vector{0, 0, 0});
    }
    return true;
  };
  const auto fromProperty = [&] {
    const IV3fArrayProperty& property = schema.getVelocitiesProperty();
    if (!property.valid() || property.getNumSamples() == 0) return false;
    CountedHandle<VectorSampler> sampler;
    createVectorSampler(&sampleMode, time, property, blend, sampler);
    if (sampler->size() != n) return false;
    channel.init(12, n, ChannelId::kHairVectors, ChannelId::kHairStrandCounts, MeshChannel::kVertexLike, true);
    if (perSecond) perSecond->assign(n, Vector{0, 0, 0});
    for (uint32_t i = 0; i < n; ++i) {
      const Imath::V3f v = sampler->value(static_cast<int32_t>(i));
      const Vector velocity{v.x, v.y, v.z};
      if (!isFinite(velocity)) continue;
      // A velocity of 48 with a step of 0.5 and a scale of 1 gives a motion of 24 here and 48 in
      // perSecond. With a step of 0 the motion is 0 but perSecond keeps the speed, which build
      // needs to move points off their sample.
      setChannelVector(channel, i, velocity * (step * scale));
      if (perSecond) (*perSecond)[i] = velocity * scale;
    }
    return true;
  };
  // Source 2 gives no motion to static points, even with stored velocities, and source 1 uses the
  // stored velocities alone. Otherwise positions come first when they move and the topology is not
  // heterogeneous, with the stored velocities as the fallback.
  if (velocitySource == 2 && still) return false;
  if (velocitySource == 1) return fromProperty();
  if (schema.getTopologyVariance() != kHeterogenousTopology && !still && fromPositions()) return true;
  return fromProperty();
}

bool AlembicHair::readMapChannel(MeshChannel& channel, const CharString& name, const MeshChannel& counts, double time) {
  const int32_t c = owner().getMapChannelIndex(name.ptr(), 0);
  if (c < 0 || c >= ChannelId::kMaxMapChannels) return false;
  const ICurvesSchema& schema = curves_.getSchema();
  const ICompoundProperty params = schema.getArbGeomParams();
  const int32_t blend = (flags & kHomogeneousTopology) ? 1 : 0;
  CountedHandle<Vector2Sampler> sampler;
  IUInt32ArrayProperty indexProperty;
  // The first hit wins: floats of the schema's own compound, then floats and then doubles among
  // the arbitrary parameters. indexProperty comes from the same lookup.
  const bool found =
      openGeomParamVector2Sampler<V2fTPTraits>(&sampleMode, time, schema.getPtr(), name, blend, sampler, &indexProperty) ||
      openGeomParamVector2Sampler<V2fTPTraits>(&sampleMode, time, params, name, blend, sampler, &indexProperty) ||
      openGeomParamVector2Sampler<V2dTPTraits>(&sampleMode, time, params, name, blend, sampler, &indexProperty);
  if (!found || sampler->size() == 0 || sampler->size() > static_cast<uint64_t>(kMaxAbcCount)) return false;
  const uint64_t m = sampler->size();
  UInt32ArraySamplePtr indices;
  // Indices cannot be blended, so they are taken from the first chosen sample.
  if (indexProperty.valid() && indexProperty.getNumSamples() > 0)
    indices = indexProperty.getValue(chooseSamples(&sampleMode, time, blend != 0, indexProperty).first);
  const uint64_t k = indices ? indices->size() : 0;
  const auto n = static_cast<uint64_t>(pointCount);
  const uint64_t s = counts.numElements;
  // Either the values or the indices may match the element count, and a match with the points is
  // preferred to one with the strands.
  const bool perPoint = n == m || n == k;
  if (!perPoint && s != m && s != k) return false;
  // The value of point or strand e: through the indices while they last;
  // an index naming no value drops the channel.
  const uint64_t elements = perPoint ? n : s;
  std::vector<uint32_t> valueOf(static_cast<size_t>(elements));
  for (uint64_t e = 0; e < elements; ++e) {
    // With 5 points, strand counts 2 and 3, three values and indices 2 and 0, the data is per
    // strand: points 0 and 1 get value 2, points 2 to 4 get value 0. Elements past the last index
    // use their own number. All are checked before init, so a refused set leaves the channel
    // untouched.
    const uint64_t v = indices && e < k ? (*indices)[e] : e;
    if (v >= m) return false;
    valueOf[static_cast<size_t>(e)] = static_cast<uint32_t>(v);
  }
  channel.init(12, static_cast<uint32_t>(n), static_cast<uint16_t>(ChannelId::kMapVertices + c),
               ChannelId::kHairStrandCounts, MeshChannel::kVertexLike, true);
  const auto put = [&](uint32_t point, uint32_t value) {
    const Imath::V2f uv = sampler->value(static_cast<int32_t>(value));
    setChannelVector(channel, point, {uv.x, uv.y, 0});
  };
  if (perPoint) {
    for (uint32_t i = 0; i < n; ++i) put(i, valueOf[i]);
  } else {
    uint32_t written = 0;
    for (uint32_t j = 0; j < s; ++j)
      for (int32_t p = 0; p < countsOf(counts)[j] && written < n; ++p) put(written++, valueOf[j]);
  }
  return true;
}

MeshVoxel* AlembicHair::build(int32_t index, double time, float step) {
  AlembicMeshFile& file = owner();
  BuildChannels channels;
  addPlacementChannels(channels, *this, index, time, step);
  // An instance carries only its placement and a reference to its source; no geometry is read for
  // it.
  if (sourceVoxelIndex != -1) {
    addInstanceChannels(channels, *this);
    return finishBuiltVoxel(channels, *this, index);
  }
  if (!instances.empty()) addInstanceListChannel(channels.add(), *this);
  const ICurvesSchema& schema = curves_.getSchema();
  const SampleChoice choice = chooseCurveSamples(time);
  const IInt32ArrayProperty& countProperty = schema.getNumVerticesProperty();
  const auto counts = countProperty.valid() && countProperty.getNumSamples() > 0 ? countProperty.getValue(choice.first)
                                                                                 : nullptr;
  // This reference and the ones below stay in use while more channels are added, which relies on
  // the list never moving its records. A null return from here on leaves the list's destructor to
  // free what was made.
  MeshChannel& positions = channels.add();
  if (!readVertices(positions, time)) return nullptr;
  MeshChannel& strands = channels.add();
  if (!readStrandCounts(strands, counts)) return nullptr;
  if (file.geometryOnly()) return finishBuiltVoxel(channels, *this, index);

  const float w0 = file.defaultHairWidth();
  MeshChannel& widths = channels.add();
  // Without usable widths each point gets the default as it stands; unlike a stored diameter, it
  // is not halved.
  if (!readWidths(widths, strands, time, w0)) {
    const std::vector<float> constant(static_cast<size_t>(pointCount), w0);
    fillBuildChannel(widths, ChannelId::kHairWidths, ChannelId::kHairStrandCounts, MeshChannel::kVertexLike, constant.data(),
                     static_cast<uint32_t>(constant.size()));
  }
  // Kept outside the list until the read succeeds, so a failed read leaves no empty record in the
  // finished voxel.
  MeshChannel velocities;
  std::vector<Vector> perSecond;
  if (readVelocities(velocities, positions, time, step, &perSecond)) {
    channels.push(velocities);
    addVelocityAlias(channels, *this, velocities);
    // Points of a changing topology are those of the chosen sample: they
    // move on along their velocities by the time from it (whatever the
    // step, which may be 0).
    if (!(flags & kHomogeneousTopology) && !perSecond.empty()) {
      // Done after readVelocities, which needs the points as sampled. With an alpha of 0.25, a
      // point at 1 moving at 8 per second goes to 3. The motion channel stays valid, since it
      // holds displacements.
      for (uint32_t i = 0; i < positions.numElements; ++i) {
        const Vector p = channelVector(positions, i), v = perSecond[i];
        setChannelVector(positions, i,
                  {static_cast<float>(std::fma(choice.alpha, double{v.x}, double{p.x})),
                   static_cast<float>(std::fma(choice.alpha, double{v.y}, double{p.y})),
                   static_cast<float>(std::fma(choice.alpha, double{v.z}, double{p.z}))});
      }
    }
  }
  fillIntChannel(channels.add(), 20, defaultObjectId);
  const std::vector<int32_t> bases(static_cast<size_t>(strandCount), materialIdBase);
  // One material base per strand, all equal to the voxel's own.
  fillBuildChannel(channels.add(), 21, 0, MeshChannel::kStrandArray, bases.data(), static_cast<uint32_t>(bases.size()));
  for (const CharString& name : sharedData()->uvChannels) {
    MeshChannel channel;
    if (readMapChannel(channel, name, strands, time)) channels.push(channel);
  }
  // Named channels per point, or per strand spread over its points.
  const ICompoundProperty params = schema.getArbGeomParams();
  for (int32_t j = 0; j < getMapChannelCount(); ++j) {
    const int32_t c = file.getMapChannelIndex(getMapChannelName(j).ptr(), 1);
    const auto id = static_cast<uint16_t>(ChannelId::kMapVertices + c);
    // A negative c would wrap in the cast, so c is tested before id is looked up. An id already
    // taken is skipped: UV sets and the velocity alias were added first and win over a named
    // channel of the same number.
    if (c < 0 || c >= ChannelId::kMaxMapChannels || channels.has(id)) continue;
    std::vector<Vector> values;
    IUInt32ArrayProperty indices;
    int32_t scope = 127;
    if (!readNamedValues(*this, params, j, time, values, indices, scope)) continue;
    std::vector<Vector> perPoint;
    // The number of values alone decides how they are spread: per point first, then per strand,
    // and any other number drops the attribute.
    if (values.size() == static_cast<size_t>(pointCount)) {
      perPoint = std::move(values);
    } else if (values.size() == static_cast<size_t>(strandCount)) {
      for (int32_t s = 0; s < strandCount; ++s)
        for (int32_t p = 0; p < countsOf(strands)[s] && perPoint.size() < static_cast<size_t>(pointCount); ++p)
          perPoint.push_back(values[static_cast<size_t>(s)]);
      // Points beyond the last strand get zeros, so the channel always has pointCount entries: 10
      // points with counts of 4 and 4 end in two zeros.
      perPoint.resize(static_cast<size_t>(pointCount), Vector{0, 0, 0});
    } else {
      continue;
    }
    fillBuildChannel(channels.add(), id, ChannelId::kHairStrandCounts, MeshChannel::kVertexLike, perPoint.data(),
                     static_cast<uint32_t>(perPoint.size()));
  }
  return finishBuiltVoxel(channels, *this, index);
}

int32_t AlembicHair::getPrimitiveCount(double time) {
  const IInt32ArrayProperty& counts = curves_.getSchema().getNumVerticesProperty();
  if (!counts.valid() || counts.getNumSamples() == 0) return 0;
  Alembic::Util::Dimensions dims;
  // Reads only the size of the counts array, so it works before a build and leaves strandCount
  // alone.
  counts.getDimensions(dims, chooseCurveSamples(time).first);
  return static_cast<int32_t>(std::min<uint64_t>(dims.numPoints(), static_cast<uint64_t>(kMaxAbcCount)));
}

MeshBox AlembicHair::transformedSelfBounds(double time) const {
  const ICurvesSchema& schema = curves_.getSchema();
  return storedWorldBounds(*this, schema, schema.getTimeSampling(), schema.getNumSamples(), time);
}

// Reads the points as build does, boxes them at both ends of the span and grows the box by the
// largest width. It goes through the same readers, so it also sets pointCount and strandCount; the
// scratch list frees the channels on every return.
MeshBox AlembicHair::computeExactBounds(double time, float span) {
  MeshBox box = kEmptyMeshBox;
  BuildChannels scratch;
  MeshChannel& positions = scratch.add();
  if (!readVertices(positions, time)) return box;
  const TraceTransform w0 = voxelTransformAt(*this, time), w1 = voxelTransformAt(*this, time + span);
  const uint32_t n = positions.numElements;
  MeshChannel& motion = scratch.add();
  std::vector<Vector> perSecond;
  if (readVelocities(motion, positions, time, span, &perSecond)) {
    const double lead = chooseCurveSamples(time).alpha;
    for (uint32_t i = 0; i < n; ++i) {
      Vector p = channelVector(positions, i);
      const Vector d = channelVector(motion, i);
      // The same shift as in build, so that the box surrounds the points where build puts them.
      if (!(flags & kHomogeneousTopology) && !perSecond.empty()) {
        const Vector v = perSecond[i];
        p = {static_cast<float>(std::fma(lead, double{v.x}, double{p.x})),
             static_cast<float>(std::fma(lead, double{v.y}, double{p.y})),
             static_cast<float>(std::fma(lead, double{v.z}, double{p.z}))};
      }
      if (!isFinite(p)) continue;
      addToBox(box, transformPoint(w0, p));
      // The end of the motion takes the transform at the end of the span, so movement of both the
      // points and the object is covered.
      addToBox(box, transformPoint(w1, p + d));
    }
  } else {
    CountedHandle<VectorSampler> later;
    // No motion could be read, so the end positions are sampled directly where the topology stays
    // and the points are not static. If they are missing or differ in number, the start point is
    // used under the later transform.
    if (velocitySource != 1 && (flags & kHomogeneousTopology) && !(flags & kStaticPositions)) {
      createVectorSampler(&sampleMode, time + span, curves_.getSchema().getPositionsProperty(), 1, later);
      if (later->size() != n) later.reset(nullptr);
    }
    for (uint32_t i = 0; i < n; ++i) {
      const Vector p = channelVector(positions, i);
      if (isFinite(p)) addToBox(box, transformPoint(w0, p));
      Vector q = p;
      if (later) {
        const Imath::V3f v = later->value(static_cast<int32_t>(i));
        q = {v.x, v.y, v.z};
      }
      if (isFinite(q)) addToBox(box, transformPoint(w1, q));
    }
  }
  const IInt32ArrayProperty& countProperty = curves_.getSchema().getNumVerticesProperty();
  MeshChannel& strands = scratch.add();
  // build gives no voxel for such counts either, so the box is returned without room for widths.
  if (!countProperty.valid() || countProperty.getNumSamples() == 0 ||
      !readStrandCounts(strands, countProperty.getValue(chooseCurveSamples(time).first)))
    return box;
  const float scale = owner().defaultHairWidth();
  MeshChannel& widths = scratch.add();
  float r = scale;
  if (readWidths(widths, strands, time, scale)) {
    const auto* values = reinterpret_cast<const float*>(widths.data);
    // readWidths has already scaled and halved: diameters of 2 and 6 at a scale of 1 give an r of
    // 3. Negative widths cannot shrink the box.
    r = std::max(0.0f, *std::max_element(values, values + widths.numElements));
  }
  for (int axis = 0; axis < 3; ++axis) {
    box[axis] -= r;
    box[axis + 3] += r;
  }
  return box;
}

MeshBox AlembicHair::getBounds(double time, float span) {
  // Turns -0.0 into 0.0, so that both zeros share one cache entry.
  const auto key = std::make_pair(time == 0.0 ? 0.0 : time, span == 0.0f ? 0.0f : span);
  if (const auto found = boundsCache_.find(key); found != boundsCache_.end()) return found->second;
  const float w0 = owner().defaultHairWidth();
  MeshBox box;
  // Stored bounds know nothing of the default width that multiplies the file's widths, so any
  // factor other than 1 needs the points themselves, as does bit 0 of the file's setting.
  if ((owner().boundsFromPoints() & 1) || ((flags & kHasWidths) && w0 != 1.0f)) {
    box = computeExactBounds(time, span);
  } else {
    box = transformedSelfBounds(time);
    // The second box is skipped only when points and transforms are both static; if either moves,
    // the end of the span can lie outside the first.
    if ((flags & (kStaticPositions | kStaticTransforms)) != (kStaticPositions | kStaticTransforms))
      box = uniteBoxes(box, transformedSelfBounds(time + span));
    if (!(flags & kHasWidths))
      for (int axis = 0; axis < 3; ++axis) {
        // Strands without widths are built at the default width, so the stored box is padded by
        // it.
        box[axis] -= w0;
        box[axis + 3] += w0;
      }
  }
  if (owner().hairBoundsGrowth() != 0)
    for (int axis = 0; axis < 3; ++axis) {
      // The extent is taken before either side moves: an axis from 0 to 10 becomes -0.5 to 10.5.
      const float e = (box[axis + 3] - box[axis]) * 0.05f;
      box[axis] -= e;
      box[axis + 3] += e;
    }
  // Stored after the growth, so a cache hit returns the final box and is not grown twice.
  boundsCache_.emplace(key, box);
  return box;
}

}  // namespace KUtils
