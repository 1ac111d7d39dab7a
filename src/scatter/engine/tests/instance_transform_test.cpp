// Instance transforms: ranges with stepping and map modes, the frame with
// normal alignment, the look-at turn, against an independent composition
// of 4 by 4 matrices in double precision.
#include "scatter/engine/instance_transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "harnel/stop_exception.h"
#include "scatter/engine/vector_helpers.h"

namespace {

using namespace Harnel;
using namespace Harnel::Scatter;

using M4 = std::array<std::array<double, 4>, 4>;

M4 eye() {
  M4 m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1;
  return m;
}

// Vectors are columns, so in a * b the right factor acts first. The sums rely on r starting at
// zero.
M4 operator*(const M4& a, const M4& b) {
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// Needs a vector of non-zero length: a zero vector divides 0 by 0 and gives NaN in all three
// parts.
std::array<double, 3> unit(std::array<double, 3> v) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

std::array<double, 3> crossD(std::array<double, 3> a, std::array<double, 3> b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The transform written out: translate(position) · [F | F·t] · Rz · Ry · Rx · S · pivot.
M4 expectedTransform(const InstanceData& i, Dir scale, Dir angles, Dir t, float alignment, const M4& pivot) {
  M4 s = eye();
  // The cast comes before the product, so the two scales are multiplied in double. s[3][3] stays 1
  // and keeps the translation unscaled.
  for (int a = 0; a < 3; ++a) s[a][a] = static_cast<double>(i.scaleFactor[a]) * scale[a];
  const auto rot = [](int axis, double angle) {
    M4 r = eye();
    const double c = std::cos(angle), sn = std::sin(angle);
    // The other two axes in cyclic order, which gives Ry its opposite sign pattern: axis 1 has p =
    // 2 and q = 0, so +sin lands in r[2][0] and -sin in r[0][2].
    const int p = (axis + 1) % 3, q = (axis + 2) % 3;
    r[p][p] = c;
    r[q][q] = c;
    // Rx: [[1,0,0],[0,c,s],[0,-s,c]]; Ry: [[c,0,-s],[0,1,0],[s,0,c]]; Rz: [[c,s,0],[-s,c,0],[0,0,1]].
    r[p][q] = sn;
    r[q][p] = -sn;
    return r;
  };
  const std::array<double, 3> n{i.normal.x, i.normal.y, i.normal.z};
  // Blends the normal with world z. Alignment 0.4 gives 0.6 n + (0, 0, 0.4), and -0.6 gives 0.4 n
  // + (0, 0, -0.6). A normal of (0, 0, -1) with alignment 0.5 would cancel to zero and turn the
  // frame into NaN.
  const double k = 1 - std::fabs(alignment);
  const std::array<double, 3> up = unit({k * n[0], k * n[1], k * n[2] + alignment});
  // The tangent need not be perpendicular to up, but must not be parallel to it, or the cross
  // product is zero. The second cross product yields the tangent with its part along up removed:
  // for up (0, 0, 1) and tangent (1, 0, 0), x is (0, 1, 0) and y is (1, 0, 0).
  const std::array<double, 3> x = unit(crossD(up, {i.tangent.x, i.tangent.y, i.tangent.z}));
  const std::array<double, 3> y = unit(crossD(x, up));
  M4 f = eye();
  for (int r = 0; r < 3; ++r) {
    f[r][0] = y[static_cast<size_t>(r)];
    f[r][1] = x[static_cast<size_t>(r)];
    f[r][2] = up[static_cast<size_t>(r)];
    // The translation is measured along the frame's axes, not the world's, and is neither rotated
    // by the angles nor scaled.
    f[r][3] = i.position[r] + y[static_cast<size_t>(r)] * t.x + x[static_cast<size_t>(r)] * t.y +
              up[static_cast<size_t>(r)] * t.z;
  }
  return f * rot(2, angles.z) * rot(1, angles.y) * rot(0, angles.x) * s * pivot;
}

TransformsCachedConfig rangesFrom(Dir scaleFrom, Dir scaleTo, Dir rotFrom, Dir rotTo, Dir moveFrom, Dir moveTo) {
  TransformsData data;
  data.scale.from = scaleFrom;
  data.scale.to = scaleTo;
  // The axes must vary separately, because the expected scale in MatchesTheComposedMatrices uses a
  // different random value on each.
  data.scale.uniform = false;
  data.rotation.from = rotFrom;
  data.rotation.to = rotTo;
  data.translation.from = moveFrom;
  data.translation.to = moveTo;
  return makeTransformsCachedConfig(data);
}

TEST(ScatterInstanceTransform, MatchesTheComposedMatrices) {
  const TransformsCachedConfig c = rangesFrom({0.5f, 1, 2}, {1.5f, 3, 2.5f}, {0, 0.2f, -1}, {1, 0.7f, 2},
                                              {-1, 0, 0.5f}, {1, 2, 1});
  InstanceData instance;
  instance.position = {3, -2, 1};
  // Unit length, as 0.09 + 0.04 + 0.87 = 1, but its dot product with the tangent is 0.12, so the
  // frame has to be made orthogonal.
  instance.normal = {0.3f, -0.2f, 0.9327379f};
  instance.tangent = {0.8f, 0.6f, 0};
  instance.scaleFactor = {1, 2, 0.5f};
  instance.scaleRandom = {0.25f, 0.5f, 0.75f};
  instance.rotationRandom = {0.1f, 0.9f, 0.4f};
  instance.translationRandom = {0.6f, 0.3f, 0.2f};
  AffineTm pivot = AffineTm::translation({0.1f, 0.2f, -0.3f});
  // A shear entry makes the pivot more than a shift, so multiplying it in the wrong place or
  // dropping its linear part shows up.
  pivot.rows[0][1] = 0.25f;
  M4 pivotD = eye();
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) pivotD[r][k] = pivot.rows[r][k];
  for (const float alignment : {0.0f, 0.4f, -0.6f}) {
    TransformsCachedConfig config = c;
    config.normalAlignment = alignment;
    const AffineTm got = computeInstanceTransform(instance, config, pivot);
    // Each value is from + random * (to - from): scale x is 0.5 + 0.25 * 1 = 0.75, angle y is 0.2
    // + 0.9 * 0.5 = 0.65 and translation x is -1 + 0.6 * 2 = 0.2.
    const Dir scale{0.75f, 2, 2.375f}, angles{0.1f, 0.65f, 0.2f}, t{0.2f, 0.6f, 0.6f};
    const M4 expected = expectedTransform(instance, scale, angles, t, alignment, pivotD);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got.rows[r][k], expected[r][k], 2e-5) << alignment << " " << r << k;
  }
}

TEST(ScatterInstanceTransform, NormalAlignmentStandsOnTheNormalOrOnWorldZ) {
  InstanceData instance;
  instance.normal = {1, 0, 0};
  instance.tangent = {0, 1, 0};
  // The normal lies along x, at right angles to world z, so the two possible up directions can't
  // be confused. At 1 and -1 the normal's weight is 0 and the sign alone picks up or down.
  const struct {
    float alignment;
    Dir up;
  } cases[] = {{0, {1, 0, 0}}, {1, {0, 0, 1}}, {-1, {0, 0, -1}}};
  for (const auto& c : cases) {
    TransformsCachedConfig config = makeTransformsCachedConfig(TransformsData{});
    config.rotation.span = {};
    config.normalAlignment = c.alignment;
    const Dir up = computeInstanceTransform(instance, config, {}).transformDir({0, 0, 1});
    EXPECT_NEAR(up.x, c.up.x, 1e-6);
    EXPECT_NEAR(up.y, c.up.y, 1e-6);
    EXPECT_NEAR(up.z, c.up.z, 1e-6);
  }
}

TEST(ScatterRangeValue, SteppingGivesWholeStepsOnly) {
  RangeCachedConfig r;
  r.from = {0, 0, 0};
  r.span = {1, 1, 1};
  r.stepSize = 0.25f;
  r.stepAxes = {true, true, false};
  // Exact floats are collected on purpose: quarters have no rounding error, so a value slightly
  // off a step would add a sixth entry. The largest draw is 0.999, yet the upper end 1 must still
  // be reached.
  std::set<float> seen;
  for (int k = 0; k < 1000; ++k) {
    const float q = static_cast<float>(k) / 1000;
    const Dir v = rangeValue(r, {q, q, q}, std::nullopt, 0, false);
    seen.insert(v.x);
    EXPECT_EQ(v.z, q);  // not stepped
  }
  EXPECT_EQ(seen, (std::set<float>{0, 0.25f, 0.5f, 0.75f, 1}));
  // A span below one step keeps `from`; no step size: continuous.
  r.span = {0.2f, 0.2f, 0.2f};
  // 0.9 * 0.2 = 0.18 is nearer to 0.25 than to 0, so rounding to the nearest step would leave the
  // range. No whole step fits, and the result stays at 0.
  EXPECT_EQ(rangeValue(r, {0.9f, 0.9f, 0.9f}, std::nullopt, 0, false).x, 0.0f);
  r.stepSize = 0;
  EXPECT_FLOAT_EQ(rangeValue(r, {0.5f, 0.5f, 0.5f}, std::nullopt, 0, false).x, 0.1f);
}

TEST(ScatterRangeValue, MapModes) {
  RangeCachedConfig r;
  r.from = {1, 1, 1};
  r.span = {2, 2, 2};
  r.mapAxes = {true, true, false};
  const Dir q{0.5f, 0.5f, 0.5f};
  // The random value alone gives 1 + 0.5 * 2 = 2, which z keeps since it isn't mapped. MapFixed
  // puts the map in place of the random value, held just below 1. RandomAmount moves from the
  // neutral value by the map, held to at most 1: 1 + (2 - 1) * 0.5 = 1.5. Legacy multiplies
  // without a limit: 2 * 3 = 6.
  const struct {
    TransformMapMode mode;
    Dir map;
    Dir expected;
  } cases[] = {
      {TransformMapMode::MapFixed, {1, 0, 1}, {3 - 2 * 5.96e-8f, 1, 2}},
      {TransformMapMode::RandomAmount, {0.5f, 2, 0}, {1.5f, 2, 2}},  // neutral 1, v = 2
      {TransformMapMode::Legacy, {0.5f, 3, 0}, {1, 6, 2}},
  };
  for (const auto& c : cases) {
    r.mapMode = c.mode;
    const Dir v = rangeValue(r, q, c.map, 1, false);
    EXPECT_FLOAT_EQ(v.x, c.expected.x) << static_cast<int>(c.mode);
    EXPECT_FLOAT_EQ(v.y, c.expected.y) << static_cast<int>(c.mode);
    EXPECT_FLOAT_EQ(v.z, c.expected.z) << static_cast<int>(c.mode);
  }
  r.mapMode = TransformMapMode::MapFixed;
  // EXPECT_FLOAT_EQ accepts a few units of rounding, so the table would not notice a result just
  // above the range's end. This check does.
  EXPECT_LE(rangeValue(r, q, Dir{1, 1, 1}, 1, false).x, 3.0f);
  r.stepSize = 0.5f;
  r.stepAxes = {true, true, true};
  EXPECT_EQ(rangeValue(r, q, Dir{1, 1, 1}, 1, false).x, 3.0f);  // the last of five steps
  // No case in the table has this value. The mode must end in a stop, not fall through to some
  // default result.
  r.mapMode = static_cast<TransformMapMode>(9);
  try {
    rangeValue(r, q, Dir{1, 1, 1}, 1, false);
    FAIL() << "no stop";
  } catch (const StopException& stop) {
    EXPECT_EQ(stop.line(), 301);
  }
  // Without a map the mode is never read.
  EXPECT_FLOAT_EQ(rangeValue(r, q, std::nullopt, 1, true).y, 2.0f);
}

TEST(ScatterLookAt, TurnsTowardTheFocusWithinTheFalloffDistance) {
  TransformsData data;
  data.rotation.to = {0, 0, 0};
  data.rotation.lookAt.enabled = true;
  data.rotation.lookAt.orientation = {1, 0, 0};
  data.rotation.lookAt.focusDirection = {0, 10, 0};
  data.rotation.lookAt.falloffDistance = 10;
  // A constant 1 asks for the full turn right up to the falloff distance, so the cases have no
  // partial turns.
  data.rotation.lookAt.falloffCurve = Curve({{0, 1}, {1, 1}}, 0);
  const TransformsCachedConfig c = makeTransformsCachedConfig(data);
  // If the look-at were inactive, the unturned case would pass without testing anything.
  ASSERT_TRUE(c.lookAt.active);
  InstanceData instance;
  instance.normal = {0, 0, 1};
  instance.tangent = {1, 0, 0};
  // The distances to (0, 10, 0) are 10, 10.5 and about 6.7 against a falloff distance of 10, so
  // the limit itself still turns.
  const struct {
    Pos position;
    bool turned;
  } cases[] = {{{0, 0, 0}, true}, {{0, -0.5f, 0}, false}, {{3, 4, 0}, true}};
  for (const auto& k : cases) {
    instance.position = k.position;
    const Dir axis = computeInstanceTransform(instance, c, {}).transformDir({1, 0, 0});
    // focusDirection acts as a point here, so the expected axis depends on the position: from (3,
    // 4, 0) it is (-3, 6, 0) normalised, about (-0.447, 0.894, 0).
    const Dir toFocus = normalised(Dir{0, 10, 0} - k.position);
    if (k.turned) {
      EXPECT_NEAR(dot(axis, toFocus), 1.0f, 1e-5) << k.position.x << " " << k.position.y;
    } else {
      // Beyond the distance the unturned frame stays: local x is the frame's Y.
      EXPECT_NEAR(dot(axis, Dir{1, 0, 0}), 1.0f, 1e-5);
    }
  }
}

}  // namespace
