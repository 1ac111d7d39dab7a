// Transform chains, transform blending and stored bounds.
#include "alembic/abc_transforms.h"

#include <algorithm>
#include <cmath>

#include "alembic/abc_samplers.h"
#include "alembic/alembic_triangles.h"

namespace KUtils {
namespace {

using Alembic::AbcGeom::XformOperationType;
using Alembic::AbcGeom::XformSample;

// Matrix translations or rotations this close (squared) agree.
constexpr double kAgreement = 9.999999974752427e-07;

// Boxes hold the minimum x, y, z and then the maximum. One inverted axis makes the box empty; a
// flat box with equal minimum and maximum does not count as empty.
bool isEmpty(const MeshBox& box) { return box[0] > box[3] || box[1] > box[4] || box[2] > box[5]; }

// Rows 0-2 of a matrix channel list orthonormalised; false for a zero row.
bool orthonormalRows(const Alembic::AbcGeom::XformOp& op, Imath::V3d rows[3]) {
  // The channels hold the 4×4 matrix row by row, so the rows start at channels 0, 4 and 8 and the
  // fourth element of each is left out.
  for (int r = 0; r < 3; ++r)
    rows[r] = Imath::V3d(op.getChannelValue(4 * r), op.getChannelValue(4 * r + 1), op.getChannelValue(4 * r + 2));
  // Taken before the loop below overwrites the rows, because its sign tells whether the matrix
  // mirrors.
  const double determinant = rows[0].dot(rows[1].cross(rows[2]));
  for (int r = 0; r < 3; ++r) {
    // Gram-Schmidt: the earlier rows already have unit length here, so the dot product is directly
    // the amount to remove along them.
    for (int q = 0; q < r; ++q) rows[r] -= rows[q] * rows[r].dot(rows[q]);
    const double length = rows[r].length();
    const double largest = std::max({std::fabs(rows[r].x), std::fabs(rows[r].y), std::fabs(rows[r].z)});
    // The negated comparison also turns away a NaN length, which a plain length <= 0 would let
    // through.
    if (!(length > 0) || largest >= 1e18 * length) return false;
    rows[r] /= length;
  }
  // A mirroring matrix becomes a pure rotation. For diagonal 1, 1, -2 the determinant is -2, row 2
  // normalises to (0, 0, -1) and is flipped to (0, 0, 1).
  if (determinant < 0) rows[2] = -rows[2];
  return true;
}

// The result applies `inner` first and `outer` second, so swapping the arguments gives a different
// transform.
TraceTransform compose(const TraceTransform& outer, const TraceTransform& inner) {
  TraceTransform result;
  for (int c = 0; c < 3; ++c) {
    const Vector& column = inner.m[c];
    result.m[c] = outer.m.c0 * column.x + outer.m.c1 * column.y + outer.m.c2 * column.z;
  }
  const double* o = inner.offset;
  for (int r = 0; r < 3; ++r) {
    const auto row = [&](int c) { return static_cast<double>(r == 0 ? outer.m[c].x : r == 1 ? outer.m[c].y : outer.m[c].z); };
    // The inner offset goes through the outer 3×3 part before the outer offset is added: scale 2
    // and offset 1 around offset 3 give 2 * 3 + 1 = 7. Working in doubles keeps large translations
    // precise.
    result.offset[r] = row(0) * o[0] + row(1) * o[1] + row(2) * o[2] + outer.offset[r];
  }
  return result;
}

}  // namespace

TraceTransform toVoxelTransform(const Imath::M44d& matrix) {
  TraceTransform transform;
  for (int c = 0; c < 3; ++c)
    transform.m[c] = {static_cast<float>(matrix[c][0]), static_cast<float>(matrix[c][1]), static_cast<float>(matrix[c][2])};
  // The translation stays in double precision although the 3×3 part narrows to float.
  for (int r = 0; r < 3; ++r) transform.offset[r] = matrix[3][r];
  return transform;
}

bool xformSamplesCompatible(const XformSample& a, const XformSample& b) {
  if (a.getNumOps() != b.getNumOps()) return false;
  // The stage records what came last: 1 translation, 2 rotation, 3 scale, 4 matrix. It may not
  // fall, so translate, rotate, rotate, scale passes as 1, 2, 2, 3, while scale then translate
  // fails.
  int stage = 0;
  for (size_t i = 0; i < a.getNumOps(); ++i) {
    const auto& opA = a.getOp(i);
    const auto& opB = b.getOp(i);
    if (opA.getType() != opB.getType() || opA.getType() > Alembic::AbcGeom::kRotateZOperation) return false;
    switch (opA.getType()) {
      case Alembic::AbcGeom::kScaleOperation:
        if (stage > 3) return false;
        stage = 3;
        break;
      case Alembic::AbcGeom::kTranslateOperation:
        if ((opA.getHint() >= 1 && opA.getHint() <= 4) || (opB.getHint() >= 1 && opB.getHint() <= 4) || stage > 1)
          return false;
        stage = 1;
        break;
      case Alembic::AbcGeom::kMatrixOperation: {
        // A matrix may follow translations but nothing else, and stage 4 then makes any further
        // operation fail.
        if (stage > 1) return false;
        const Imath::V3d ta(opA.getChannelValue(12), opA.getChannelValue(13), opA.getChannelValue(14));
        const Imath::V3d tb(opB.getChannelValue(12), opB.getChannelValue(13), opB.getChannelValue(14));
        // Agreeing translations are enough and the rotations are then not compared. The limit is
        // on the squared distance, so it allows a gap of about 0.001.
        if ((ta - tb).length2() > kAgreement) {
          Imath::V3d ra[3], rb[3];
          if (!orthonormalRows(opA, ra) || !orthonormalRows(opB, rb)) return false;
          for (int r = 0; r < 3; ++r)
            if ((ra[r] - rb[r]).length2() > kAgreement) return false;
        }
        stage = 4;
        break;
      }
      default:  // the rotations
        if (stage > 2) return false;
        stage = 2;
    }
  }
  return true;
}

TraceTransform blendXformSamples(const XformSample& a, const XformSample& b, double weight) {
  if (xformSamplesCompatible(a, b)) {
    // Operation by operation: the channels (translations, angles, scales)
    // blend, then the matrix is built from them.
    XformSample blended;
    // Blending angles keeps a rotation rigid: halfway from 0 to 90 degrees gives 45. Blending the
    // matrix elements instead would shrink those axes to about 0.71.
    for (size_t i = 0; i < a.getNumOps(); ++i) {
      auto op = a.getOp(i);
      for (size_t c = 0; c < op.getNumChannels(); ++c)
        op.setChannelValue(c, (1 - weight) * a.getOp(i).getChannelValue(c) + weight * b.getOp(i).getChannelValue(c));
      blended.addOp(op);
    }
    return toVoxelTransform(blended.getMatrix());
  }
  const TraceTransform ta = toVoxelTransform(a.getMatrix()), tb = toVoxelTransform(b.getMatrix());
  TraceTransform result;
  const float w = static_cast<float>(weight);
  for (int c = 0; c < 3; ++c) result.m[c] = ta.m[c] * (1 - w) + tb.m[c] * w;
  for (int r = 0; r < 3; ++r) result.offset[r] = (1 - weight) * ta.offset[r] + weight * tb.offset[r];
  return result;
}

TraceTransform worldTransform(const AbcObjectTables& tables, int32_t transformIndex, double time, int32_t sampleMode) {
  TraceTransform world;
  world.m = Matrix::identity();
  // Parent indices always point to earlier transforms, so the walk ends.
  for (int32_t at = transformIndex; at >= 0 && at < static_cast<int32_t>(tables.transforms.size());) {
    const AbcTransformObject& transform = tables.transforms[static_cast<size_t>(at)];
    const size_t samples = transform.schema.getNumSamples();
    // A parent index that is not below this one counts as no parent, so `at` falls with each step
    // and a cycle in the table cannot loop.
    const int32_t parent = transform.parentIndex < at ? transform.parentIndex : -1;
    if (samples < 1 || samples > static_cast<size_t>(kMaxAbcCount)) {
      at = parent;
      continue;
    }
    const SampleChoice choice = makeSampleChoice(sampleMode, time, true, transform.schema.getTimeSampling(), samples);
    const XformSample first = transform.schema.getValue(choice.first);
    bool inherits = first.getInheritsXforms();
    TraceTransform local;
    if (choice.blends(true)) {
      const XformSample second = transform.schema.getValue(choice.second);
      local = blendXformSamples(first, second, choice.alpha);
      // The chain ends here only when neither of the blended samples inherits.
      inherits = inherits || second.getInheritsXforms();
    } else {
      local = toVoxelTransform(first.getMatrix());
    }
    // Parents go on the outside of what is gathered so far. This comes before the inherit test, so
    // a transform that ends the chain still contributes.
    world = compose(local, world);
    if (!inherits) break;
    at = parent;
  }
  return world;
}

Vector transformPoint(const TraceTransform& transform, const Vector& p) {
  const Vector moved = transform.m.c0 * p.x + transform.m.c1 * p.y + transform.m.c2 * p.z;
  return {moved.x + static_cast<float>(transform.offset[0]), moved.y + static_cast<float>(transform.offset[1]),
          moved.z + static_cast<float>(transform.offset[2])};
}

MeshBox readSelfBounds(const Alembic::AbcGeom::IGeomBaseSchema& schema, int32_t sampleMode, double time, bool blend,
                       const Alembic::Abc::TimeSamplingPtr& timeSampling, size_t count) {
  const Alembic::Abc::IBox3dProperty& property = schema.getSelfBoundsProperty();
  if (!property.valid() || property.getNumSamples() == 0) return kEmptyMeshBox;
  // The sample indices come from the caller's time sampling and count, so the property needs a
  // sample at the chosen indices.
  const SampleChoice choice = makeSampleChoice(sampleMode, time, blend, timeSampling, count);
  Imath::Box3d box = property.getValue(choice.first);
  // Below this weight the second box would hardly change the result, so it is not read.
  if (choice.blends(blend) && choice.alpha >= 1e-6) {
    const Imath::Box3d other = property.getValue(choice.second);
    box.min = box.min * (1 - choice.alpha) + other.min * choice.alpha;
    box.max = box.max * (1 - choice.alpha) + other.max * choice.alpha;
  }
  return {static_cast<float>(box.min.x), static_cast<float>(box.min.y), static_cast<float>(box.min.z),
          static_cast<float>(box.max.x), static_cast<float>(box.max.y), static_cast<float>(box.max.z)};
}

MeshBox transformBox(const MeshBox& box, const TraceTransform& transform) {
  // The corners of an inverted box would span an ordinary box, so emptiness has to be settled
  // first.
  if (isEmpty(box)) return kEmptyMeshBox;
  MeshBox out = kEmptyMeshBox;
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 pick the maximum of x, y and z: corner 5 takes maximum x, minimum y, maximum
    // z. A rotation can make any corner the extreme one, so eight are tried.
    const Vector p = transformPoint(transform, {box[corner & 1 ? 3 : 0], box[corner & 2 ? 4 : 1], box[corner & 4 ? 5 : 2]});
    const float values[3] = {p.x, p.y, p.z};
    for (int axis = 0; axis < 3; ++axis) {
      out[axis] = std::min(out[axis], values[axis]);
      out[axis + 3] = std::max(out[axis + 3], values[axis]);
    }
  }
  return out;
}

}  // namespace KUtils
