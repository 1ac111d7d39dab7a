#pragma once
// World transforms of Alembic voxels through their transform chains, the
// blending of transform samples, and stored bounds in world space.
#include <Alembic/AbcGeom/All.h>

#include "alembic/abc_archive.h"
#include "kutils/maths/vector.h"
#include "meshfiles/mesh_interface.h"

namespace KUtils {

// The 3×3 part as column vectors (the rows of Alembic's row-vector
// matrix) and the translation.
TraceTransform toVoxelTransform(const Imath::M44d& matrix);

// Whether two samples of one transform blend by their operations rather
// than element by element: translations, then rotations, then scales, or
// translations then one matrix whose translation or rotation agrees.
bool xformSamplesCompatible(const Alembic::AbcGeom::XformSample& a, const Alembic::AbcGeom::XformSample& b);

// The transform between two samples at weight `a` of the second.
TraceTransform blendXformSamples(const Alembic::AbcGeom::XformSample& a, const Alembic::AbcGeom::XformSample& b,
                                 double weight);

// The world transform at `time` of an object whose parent transform is
// `transformIndex` in the tables: its chain composed object first, a
// transform without samples skipped, one that does not inherit ending it.
TraceTransform worldTransform(const AbcObjectTables& tables, int32_t transformIndex, double time,
                              int32_t sampleMode);

// A point through a voxel transform.
Vector transformPoint(const TraceTransform& transform, const Vector& p);

// The schema's stored bounds at a time (".selfBnds"), the two samples'
// boxes blended when `blend` and they differ, narrowed to floats.
MeshBox readSelfBounds(const Alembic::AbcGeom::IGeomBaseSchema& schema, int32_t sampleMode, double time, bool blend,
                       const Alembic::Abc::TimeSamplingPtr& timeSampling, size_t count);

// A box's eight corners through a transform; the empty box stays empty.
MeshBox transformBox(const MeshBox& box, const TraceTransform& transform);

}  // namespace KUtils
