/*
 * Builds an instance's matrix in steps: scale and the three rotations gather in a local matrix,
 * the normal and tangent give a frame, and an active look-at adds turns to the local matrix.
 * Matrices act on column vectors, so each new step is multiplied on the left and the order of the
 * mul calls is the order in which the model undergoes them. rangeValue supplies scale, angles and
 * translation from random and map values held in the instance, so equal input gives an equal
 * matrix.
 */
#include "scatter/engine/instance_transform.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "harnel/stop_exception.h"
#include "scatter/engine/vector_helpers.h"

namespace Harnel::Scatter {

namespace {

// A 3 by 3 matrix as rows.
using Mat3 = std::array<Dir, 3>;

Mat3 identity3() { return {Dir{1, 0, 0}, Dir{0, 1, 0}, Dir{0, 0, 1}}; }

// Inlined, as the helpers below: a scatter's placement works out each of
// a million copies' transforms through them.
[[gnu::always_inline]] inline Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

[[gnu::always_inline]] inline Dir applyMat(const Mat3& m, Dir v) { return {dot(m[0], v), dot(m[1], v), dot(m[2], v)}; }




// The inverse from the adjugate and the determinant.
Mat3 inverse(const Mat3& m) {
  const Dir c0 = cross(m[1], m[2]), c1 = cross(m[2], m[0]), c2 = cross(m[0], m[1]);
  const float det = dot(m[0], c0);
  // A singular matrix yields all zeros instead of infinities.
  const float s = det != 0 ? 1.0f / det : 0.0f;
  return {Dir{c0.x * s, c1.x * s, c2.x * s}, Dir{c0.y * s, c1.y * s, c2.y * s}, Dir{c0.z * s, c1.z * s, c2.z * s}};
}

// The rotation taking unit `a` onto unit `b` with k = a·b: I + [v]x + [v]x² / (1 + k).
Mat3 rotationOnto(Dir a, Dir b, float k) {
  const Dir v = cross(a, b);
  const Mat3 vx{Dir{0, -v.z, v.y}, Dir{v.z, 0, -v.x}, Dir{-v.y, v.x, 0}};
  const Mat3 vx2 = mul(vx, vx);
  // The divisor vanishes for opposite vectors, so lookAt picks another matrix when k is below
  // -0.9999.
  const float f = 1.0f / (1.0f + k);
  Mat3 r = identity3();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] += vx[i][j] + vx2[i][j] * f;
  return r;
}

Mat3 scaled(float s) { return {Dir{s, 0, 0}, Dir{0, s, 0}, Dir{0, 0, s}}; }

// Picks one of the whole steps that fit in the span, both ends included. From 0 with span 10, step
// 3 and q 0.5 there are 4 values, and the third, 6, is chosen. The cap on j keeps q = 1 at 9, a
// negative span counts downwards, and a span shorter than one step always gives `from`.
float stepped(float from, float span, float stepSize, float q) {
  const float k = std::trunc(span / stepSize);
  if (k == 0) return from;
  const float n = std::fabs(k) + 1;
  const float j = std::min(std::floor(n * q), n - 1);
  return from + j * stepSize * (k < 0 ? -1.0f : 1.0f);
}

[[gnu::always_inline]] inline Dir sample(const RangeCachedConfig& r, Dir q) {
  Dir v;
  for (int axis = 0; axis < 3; ++axis) {
    v[axis] = r.from[axis] + r.span[axis] * q[axis];
    if (r.stepSize > 0 && r.stepAxes[static_cast<size_t>(axis)]) {
      v[axis] = stepped(r.from[axis], r.span[axis], r.stepSize, q[axis]);
    }
  }
  return v;
}

// Turns the model's axes toward the focus (changes `l`).
void lookAt(Mat3& l, Dir up, Pos p, const Mat3& frame, const LookAtCachedConfig& c) {
  const bool bound = c.directionType == LookAtDirectionType::BoundVector;
  // For BoundVector the focus is a point to aim at; otherwise it is itself the direction.
  const Dir h = bound ? c.focus - p : c.focus;
  if (isZero(h)) return;
  const float d = std::sqrt(lengthSquared(h));
  const Dir o = h * (1.0f / d);
  const bool falloff = bound && c.falloffDistance > 0;
  const float j = falloff ? std::clamp(c.falloffCurve(d / c.falloffDistance), 0.0f, 1.0f) : 0.0f;
  // l is applied before the frame, so world directions must be brought into the frame's space
  // before they can be compared with the model's axes.
  const Mat3 frameInverse = inverse(frame);
  const auto blend = [&](Dir from, Dir toward) {
    // j is the share of the turn to carry out. Opposite directions mixed half and half would
    // cancel to a zero vector, so in that case the full target direction is used.
    if (falloff && (dot(toward, from) > -0.999999f || std::fabs(0.5f - j) > 1e-6f)) {
      return normalised(from * (1 - j) + toward * j);
    }
    return toward;
  };

  Dir u = normalised(applyMat(l, c.horizontalAxis));
  const float e = dot(o, up);
  const float z = u.z;
  Mat3 m1 = identity3();
  // The first turn is about the frame's z axis. If the focus lies along up, or the model's axis
  // along z, there is no direction left in the plane to turn to, so only identity or a flip is
  // chosen.
  if (e >= 0.9999f || std::fabs(z) > 0.999999f) {
    if ((z < -0.999999f && e > 0) || dot(normalised(applyMat(frameInverse, o)), u) < -0.9999f) m1 = scaled(-1);
  } else {
    if (z != 0) u = normalised(u - Dir{0, 0, z});
    const Dir dir = blend(u, normalised(applyMat(frameInverse, o - up * e)));
    const float k = dot(dir, u);
    if (k >= 0.999999f) {
      m1 = identity3();
    } else if (k >= -0.9999f) {
      m1 = rotationOnto(u, dir, k);
    } else {
      // A half turn about z, for the opposite directions that rotationOnto cannot handle.
      m1 = {Dir{-1, 0, 0}, Dir{0, -1, 0}, Dir{0, 0, 1}};
    }
  }
  l = mul(m1, l);

  if (c.horizontal) return;
  // Measured after the first turn has gone into l; this second turn tilts the orientation axis
  // towards the focus itself.
  const Dir a = normalised(applyMat(l, c.orientation));
  const Dir dir = blend(a, normalised(applyMat(frameInverse, h)));
  const float k = dot(a, dir);
  l = mul(k >= -0.9999f ? rotationOnto(a, dir, k) : scaled(-1), l);
}

}  // namespace

Dir rangeValue(const RangeCachedConfig& range, Dir q, const Optional<Dir>& m, float neutral, bool uniform) {
  Dir v = sample(range, q);
  if (m) {
    Dir w;
    switch (range.mapMode) {
      case TransformMapMode::MapFixed: {
        // Caps map values at the largest float below 1, so a map value of 1 is sampled like the
        // top of a half-open random range.
        const float top = std::nextafter(1.0f, 0.0f);
        w = sample(range, {std::clamp(m->x, 0.0f, top), std::clamp(m->y, 0.0f, top), std::clamp(m->z, 0.0f, top)});
        break;
      }
      case TransformMapMode::RandomAmount:
        // Moves from neutral towards the random value: neutral 1, value 3 and map amount 0.25 give
        // 1.5.
        for (int axis = 0; axis < 3; ++axis) w[axis] = neutral + std::clamp((*m)[axis], 0.0f, 1.0f) * (v[axis] - neutral);
        break;
      case TransformMapMode::Legacy:
        for (int axis = 0; axis < 3; ++axis) w[axis] = (*m)[axis] * v[axis];
        break;
      default:
        throwStopException("ScatterCore/ScatterCore", 301);
    }
    for (int axis = 0; axis < 3; ++axis) {
      if (range.mapAxes[static_cast<size_t>(axis)]) v[axis] = w[axis];
    }
  }
  // Runs after the mapping, so the x value, mapped or not, decides all three axes.
  if (uniform) v = {v.x, v.x, v.x};
  return v;
}

AffineTm computeInstanceTransform(const InstanceData& instance, const TransformsCachedConfig& c,
                                  const AffineTm& pivotTm) {
  const Dir s = rangeValue(c.scale, instance.scaleRandom, instance.scaleMapValue, 1, c.uniform);
  Mat3 l{Dir{instance.scaleFactor.x * s.x, 0, 0}, Dir{0, instance.scaleFactor.y * s.y, 0},
         Dir{0, 0, instance.scaleFactor.z * s.z}};

  const Dir angles = rangeValue(c.rotation, instance.rotationRandom, instance.rotationMapValue, 0, false);
  float sa, ca, sb, cb, sg, cg;
  sincos(angles.x, sa, ca);
  sincos(angles.y, sb, cb);
  sincos(angles.z, sg, cg);
  // Rotations follow in the order x, y, z, each with the sign that takes local x to -y for a z
  // angle of a quarter turn.
  l = mul(Mat3{Dir{1, 0, 0}, Dir{0, ca, sa}, Dir{0, -sa, ca}}, l);
  l = mul(Mat3{Dir{cb, 0, -sb}, Dir{0, 1, 0}, Dir{sb, 0, cb}}, l);
  l = mul(Mat3{Dir{cg, sg, 0}, Dir{-sg, cg, 0}, Dir{0, 0, 1}}, l);

  const Dir t = rangeValue(c.translation, instance.translationRandom, instance.translationMapValue, 0, false);

  // Alignment 0 keeps the surface normal, 1 gives +z and -1 gives -z. A downward normal at 0.5
  // cancels to zero, which the next line replaces with +z.
  Dir up = instance.normal * (1 - std::fabs(c.normalAlignment)) + Dir{0, 0, c.normalAlignment};
  if (lengthSquared(up) <= 1e-4f) up = {0, 0, 0.001f};
  up = normalised(up);

  Dir reference = instance.tangent;
  // A tangent parallel to up cannot span a plane with it, so the normal takes its place.
  if (isZero(cross(up, reference))) reference = instance.normal;
  const Dir x = normalised(cross(up, reference));
  const Dir y = normalised(cross(x, up));
  // Columns: local x to Y, local y to X, local z to U.
  const Mat3 frame{Dir{y.x, x.x, up.x}, Dir{y.y, x.y, up.y}, Dir{y.z, x.z, up.z}};
  const Dir offset = applyMat(frame, t);

  const LookAtCachedConfig& look = c.lookAt;
  if (look.active) {
    const Pos p = instance.position + offset;
    const Dir toFocus = look.focus - p;
    // Past the falloff distance the look-at is skipped altogether, so the curve is not read beyond
    // a ratio of 1.
    const bool beyond = look.directionType == LookAtDirectionType::BoundVector && look.falloffDistance > 0 &&
                        std::sqrt(lengthSquared(toFocus)) > look.falloffDistance;
    if (!beyond) lookAt(l, up, p, frame, look);
  }

  const Mat3 linear = mul(frame, l);
  AffineTm a;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) a.rows[r][k] = linear[r][k];
    a.rows[r][3] = offset[r];
  }
  AffineTm result = a * pivotTm;
  // Added after the pivot product, so the scale and turns act on the pivot's translation but not
  // on the instance's position.
  for (int r = 0; r < 3; ++r) result.rows[r][3] += instance.position[r];
  return result;
}

}  // namespace Harnel::Scatter
