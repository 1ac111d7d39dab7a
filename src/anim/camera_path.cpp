/*
 * Turns transition keys into a smooth camera path and reads poses off it. buildPathSegments adds a
 * mirrored phantom key at each end, picks one Euler solution per key so that neighbours agree, and
 * then samples the segments between. evaluatePath finds the segment for a time, eases the progress
 * and evens out the pace by walking the sampled lengths, with a separate walk for the turning.
 * Segment i needs path[i - 1] to path[i + 2], which the phantoms supply at the ends. pathLength
 * adds up distances between positions from evaluatePath.
 */
#include "anim/camera_path.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The single-precision values the angle arithmetic is defined with.
constexpr float kPathPi = 3.1415927f;
constexpr float kPathTwoPi = 6.2831855f;
// A segment has 30 samples and so 29 steps between them; walk divides by the step count.
constexpr int kSamples = 30;
constexpr int kSteps = kSamples - 1;
constexpr int kMostTurns = 102;

// Takes 6.2 to about -0.083. Small turns to either side of 0 then have small magnitudes, which the
// choice of the smaller tilt in buildPathSegments relies on.
void wrapToHalfTurn(float& angle) {
  while (angle > kPathPi) angle -= kPathTwoPi;
  while (angle < -kPathPi) angle += kPathTwoPi;
}

void wrapToHalfTurn(EulerAngles& angles) {
  wrapToHalfTurn(angles.x);
  wrapToHalfTurn(angles.y);
  wrapToHalfTurn(angles.z);
}

KeyMatrix rotationOf(const PathTransform& t) {
  KeyMatrix m;
  std::copy_n(t.begin(), 9, m.begin());
  return m;
}

PathPoint positionOf(const PathTransform& t) { return {t[9], t[10], t[11]}; }
PathPoint positionOf(const TransitionPathSegment& s) { return positionOf(s.key.transform); }

PathTransform transformOf(const KeyMatrix& m, const PathPoint& p) {
  PathTransform t;
  std::copy(m.begin(), m.end(), t.begin());
  std::copy(p.begin(), p.end(), t.begin() + 9);
  return t;
}

float distance(const PathPoint& a, const PathPoint& b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float angleOf(const EulerAngles& e, int axis) { return axis == 0 ? e.x : axis == 1 ? e.y : e.z; }

struct HermiteWeights {
  double h00, h10, h01, h11;
};

// At s = 0 the weights are 1, 0, 0, 0 and at s = 1 they are 0, 0, 1, 0, so the curve meets both
// inner points whatever the tension.
HermiteWeights hermiteWeights(double s) {
  const double s2 = s * s, s3 = s2 * s;
  return {2 * s3 - 3 * s2 + 1, s3 - 2 * s2 + s, 3 * s2 - 2 * s3, s3 - s2};
}

// The curve through p1 and p2 with tangents from their neighbours scaled
// by the tension; weights and tension rounded to single precision.
PathPoint hermitePosition(double s, const PathPoint& p0, const PathPoint& p1, const PathPoint& p2, const PathPoint& p3,
                          double tension) {
  const HermiteWeights w = hermiteWeights(s);
  const auto e = static_cast<float>(tension);
  const auto h00 = static_cast<float>(w.h00), h10 = static_cast<float>(w.h10), h01 = static_cast<float>(w.h01),
             h11 = static_cast<float>(w.h11);
  PathPoint x;
  // The tension scales both tangents, p2 - p0 and p3 - p1: at 0 the curve is the straight line
  // from p1 to p2, at 0.5 a Catmull-Rom curve.
  for (size_t i = 0; i < 3; ++i)
    x[i] = (p2[i] - p0[i]) * e * h10 + p1[i] * h00 + p2[i] * h01 + (p3[i] - p1[i]) * e * h11;
  return x;
}

// The same curve over angles, each unwrapped next to its neighbour so that
// the curve turns the short way.
double hermiteAngle(double s, float a0, float a1, float a2, float a3, double bendA, double bendB) {
  normalizeAngle(a0);
  normalizeAngle(a1);
  normalizeAngle(a2);
  normalizeAngle(a3);
  const float u2 = unwrapNear(a1, a2);
  const float u0 = unwrapNear(a1, a0);
  // a3 is unwrapped next to u2, not a1, so that each angle lies within half a turn of the one
  // beside it.
  const float u3 = unwrapNear(u2, a3);
  const double e = (1 - s) * bendA + s * bendB;
  const HermiteWeights w = hermiteWeights(s);
  return (static_cast<double>(u2) - u0) * e * w.h10 + w.h00 * a1 + w.h01 * u2 + (static_cast<double>(u3) - a1) * e * w.h11;
}

// Reads solution1 of four consecutive keys, so it needs i >= 1 and i + 2 < path.size(). The keys'
// solutions must have been matched to each other before, or the curve would run between unrelated
// angles.
KeyMatrix hermiteRotation(double s, const TransitionPath& path, size_t i) {
  std::array<float, 3> angles;
  for (int axis = 0; axis < 3; ++axis) {
    angles[static_cast<size_t>(axis)] = static_cast<float>(
        hermiteAngle(s, angleOf(path[i - 1].key.solution1, axis), angleOf(path[i].key.solution1, axis),
                     angleOf(path[i + 1].key.solution1, axis), angleOf(path[i + 2].key.solution1, axis),
                     path[i].key.bendiness, path[i + 1].key.bendiness));
  }
  return matrixFromEuler(angles[0], angles[1], angles[2]);
}

KUtils::Quaternion unitQuaternion(const KeyMatrix& m) {
  // Columns of the utility matrix from the rows: the transpose gives the
  // conjugate quaternion, whose dot products with the others are the same.
  const KUtils::Matrix columns{{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}};
  KUtils::Quaternion q = KUtils::matrixToQuaternion(columns);
  const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  // A quaternion of length 0 is left as it is instead of being divided by 0.
  if (n > 0) q = {q.w / n, q.x / n, q.y / n, q.z / n};
  return q;
}

// The angle between two unit orientations.
double turnBetween(const KUtils::Quaternion& a, const KUtils::Quaternion& b) {
  const double d = static_cast<double>(a.w) * b.w + static_cast<double>(a.x) * b.x +
                   static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
  // The dot product is the cosine of half the angle, so 2 * d * d - 1 is the cosine of the whole,
  // the same for q and -q. The clamp keeps rounding from pushing the value out of the range of
  // acos.
  return std::fabs(std::acos(std::clamp(2 * d * d - 1, -1.0, 1.0)));
}

// Walks `target` along the steps: the fraction of the sampled span where it
// ends, or `ranOut` when the steps end first with some target left (0 when
// none is left).
template <typename StepLength>
double walk(double target, StepLength stepLength, double ranOut) {
  double remaining = target;
  for (int k = 0; k < kSteps; ++k) {
    const double step = stepLength(k);
    // With steps of length 1 and a target of 1.5, the first step leaves 0.5 and the second gives
    // (1 + 0.5) / 29, about 0.052. A step too short to divide by yields the fraction at its start.
    if (step >= remaining) return (k + (step > 1e-6 ? remaining / step : 0.0)) / kSteps;
    remaining -= step;
  }
  return remaining > 0 ? ranOut : 0.0;
}

// The rotation mirrored through `a`'s: a's angles less b's differences
// from them, b unwrapped next to a.
KeyMatrix reflectRotation(const TransitionPathKey& a, const TransitionPathKey& b) {
  const auto [a1, a2] = eulerFromTransform(a.transform);
  const auto [b1, b2] = eulerFromTransform(b.transform);
  const EulerAngles& ea = std::fabs(a1.y) < std::fabs(a2.y) ? a1 : a2;
  const EulerAngles& eb = std::fabs(b1.y - ea.y) < std::fabs(b2.y - ea.y) ? b1 : b2;
  // From 1.0 with the other angle at 1.3, the mirrored angle is 0.7.
  const auto mirrored = [](float from, float other) { return from - (unwrapNear(from, other) - from); };
  return matrixFromEuler(mirrored(ea.x, eb.x), mirrored(ea.y, eb.y), mirrored(ea.z, eb.z));
}

PathPoint mirroredPosition(const TransitionPathSegment& at, const TransitionPathSegment& other) {
  const PathPoint p = positionOf(at), q = positionOf(other);
  // With the phantom at 2p - q, the tangent at the end key points straight along its segment: at
  // the path's start, p2 - p0 is then 2 * (p2 - p1).
  return {2 * p[0] - q[0], 2 * p[1] - q[1], 2 * p[2] - q[2]};
}

TransitionPathSegment phantom(const TransitionPathSegment& at, const TransitionPathSegment& other, double start,
                              double duration) {
  TransitionPathSegment s;
  s.key = makePathKey(start, duration, transformOf(reflectRotation(at.key, other.key), mirroredPosition(at, other)), 0,
                      1.0);
  return s;
}

void sampleSegment(TransitionPath& path, size_t i) {
  TransitionPathSegment& segment = path[i];
  const PathPoint p0 = positionOf(path[i - 1]), p1 = positionOf(path[i]), p2 = positionOf(path[i + 1]),
                  p3 = positionOf(path[i + 2]);
  segment.positions.clear();
  segment.orientations.clear();
  for (int k = 0; k < kSamples; ++k) {
    const double s = static_cast<double>(k) / kSteps;
    const double tension = (1 - s) * path[i].key.bendiness + s * path[i + 1].key.bendiness;
    segment.positions.push_back(hermitePosition(s, p0, p1, p2, p3, tension));
    segment.orientations.push_back(unitQuaternion(hermiteRotation(s, path, i)));
  }
  // The lengths add up the same chords and turns that walk steps through in evaluatePath, so a
  // fraction of the total lands at the matching sample.
  segment.arcLength = 0;
  segment.angleLength = 0;
  for (size_t k = 0; k + 1 < segment.positions.size(); ++k) {
    segment.arcLength += distance(segment.positions[k], segment.positions[k + 1]);
    segment.angleLength += turnBetween(segment.orientations[k], segment.orientations[k + 1]);
  }
}

}  // namespace

float unwrapNear(float r, float v) {
  // The count ends the loop for an infinite or huge v, which a turn more or less leaves unchanged.
  // 6.2 near 0.1 takes one pass and gives about -0.083.
  for (int turns = 0; turns < kMostTurns && std::fabs(v - r) > kPathPi; ++turns) v += v > r ? -kPathTwoPi : kPathTwoPi;
  return v;
}

std::pair<EulerAngles, EulerAngles> eulerFromTransform(const PathTransform& transform) {
  bool complete = false;
  const KeyMatrix rows = orthonormalRows(rotationOf(transform), &complete);
  if (!complete) return {};
  EulerAngles second;
  const EulerAngles first = eulerFromMatrix(rows, &second);
  return {first, second};
}

TransitionPathKey makePathKey(double start, double duration, const PathTransform& transform, int32_t easing,
                              double bendiness) {
  TransitionPathKey key;
  key.start = start;
  key.duration = duration;
  key.transform = transform;
  key.easing = easing;
  key.bendiness = bendiness;
  key.solution1 = eulerFromMatrix(orthonormalRows(rotationOf(transform)), &key.solution2);
  wrapToHalfTurn(key.solution1);
  wrapToHalfTurn(key.solution2);
  return key;
}

TransitionPath buildPathSegments(const std::vector<TransitionPathKey>& keys) {
  TransitionPath path;
  for (const TransitionPathKey& key : keys) path.push_back({key, 0, {}, 0, {}});
  if (path.empty()) return path;
  if (path.size() >= 2) {
    // Built as a separate value before the insert, which moves the elements. Two keys at 0 and 2
    // with duration 2 get phantoms at -2 and 4; a single key gets none.
    const TransitionPathSegment leading =
        phantom(path[0], path[1], path[0].key.start - path[1].key.duration, path[1].key.duration);
    path.insert(path.begin(), leading);
    const TransitionPathSegment& last = path.back();
    const TransitionPathSegment& before = path[path.size() - 2];
    path.push_back(phantom(last, before, before.key.start + 2 * before.key.duration, before.key.duration));
  }
  // The first segment takes the solution of the smaller tilt, each later one
  // the solution nearer its predecessor's: from here on solution 1 is the
  // path's.
  TransitionPathKey& first = path.front().key;
  wrapToHalfTurn(first.solution1.y);
  wrapToHalfTurn(first.solution2.y);
  if (std::fabs(first.solution2.y) < std::fabs(first.solution1.y)) std::swap(first.solution1, first.solution2);
  for (size_t i = 1; i < path.size(); ++i) {
    TransitionPathKey& key = path[i].key;
    const EulerAngles& previous = path[i - 1].key.solution1;
    if (eulerPairDistance(key.solution2, previous) < eulerPairDistance(key.solution1, previous))
      std::swap(key.solution1, key.solution2);
  }
  // Sampling comes last because it reads the settled solution1 of four neighbouring keys. The
  // first segment and the last two lack a neighbour and stay unsampled.
  for (size_t i = 1; i + 2 < path.size(); ++i) sampleSegment(path, i);
  return path;
}

TransitionPathPose evaluatePath(const TransitionPath& path, double time) {
  TransitionPathPose pose;
  const size_t n = path.size();
  if (n == 0) return pose;
  pose.valid = true;
  // With three segments or fewer, none has the neighbours a curve needs, so the first key's pose
  // holds at all times.
  if (n <= 3) {
    pose.matrix = rotationOf(path.front().key.transform);
    pose.position = positionOf(path.front());
    return pose;
  }
  size_t j = 1;
  while (j < n - 2 && path[j].key.start <= time) ++j;
  // Back to the last segment that starts by then.
  if (j < n - 2) --j;
  // With segments of duration 2 starting at -4, -2, 0, 2, 4 and 6, time 1 gives j = 2. Time 5
  // gives j = 3, where the progress then stops at 1.
  j = std::clamp<size_t>(j, 1, n - 3);
  const TransitionPathSegment& from = path[j];
  const TransitionPathSegment& to = path[j + 1];

  double f = 0;
  if (from.key.duration > static_cast<double>(1e-6f)) f = std::clamp((time - from.key.start) / from.key.duration, 0.0, 1.0);
  if (from.key.easing != 0) f = QEasingCurve(static_cast<QEasingCurve::Type>(from.key.easing)).valueForProgress(f);
  pose.progress = f;

  // Four segments are two real keys and two phantoms, so there is no outer shot to bend the path.
  const bool straight = (from.key.bendiness == 0 && to.key.bendiness == 0) || n == 4;
  double p = f;
  if (!straight && from.arcLength > 1e-6) {
    // Turns the fraction of the length into the curve parameter. Using f itself would make the
    // camera speed up and slow down with the spacing of the samples.
    p = walk(from.arcLength * f,
             [&from](int k) {
               return static_cast<double>(
                   distance(from.positions[static_cast<size_t>(k)], from.positions[static_cast<size_t>(k) + 1]));
             },
             1.0);
  }
  p = std::clamp(p, 0.0, 1.0);
  const KeyMatrix fromRotation = rotationOf(from.key.transform), toRotation = rotationOf(to.key.transform);
  const PathPoint p1 = positionOf(from), p2 = positionOf(to);
  if (p == 0 || p == 1) {
    pose.matrix = p == 0 ? fromRotation : toRotation;
    pose.position = p == 0 ? p1 : p2;
  } else if (p1 == p2 || straight) {
    pose.matrix = interpolateMatrices(fromRotation, toRotation, f, false);
    const auto w0 = static_cast<float>(1 - f), w1 = static_cast<float>(f);
    pose.position = p1 == p2 ? p1 : PathPoint{w0 * p1[0] + w1 * p2[0], w0 * p1[1] + w1 * p2[1], w0 * p1[2] + w1 * p2[2]};
  } else {
    const double tension = (1 - p) * static_cast<float>(from.key.bendiness) + p * static_cast<float>(to.key.bendiness);
    pose.position = hermitePosition(p, positionOf(path[j - 1]), p1, p2, positionOf(path[j + 2]), tension);
    // A walk that runs out with some turn left ends at the segment's end,
    // as the positions' walk does, not back at its start.
    const double q = walk(from.angleLength * f,
                          [&from](int k) {
                            return turnBetween(from.orientations[static_cast<size_t>(k)],
                                               from.orientations[static_cast<size_t>(k) + 1]);
                          },
                          1.0);
    // The rotation has its own parameter q, so the turning is spread evenly over the segment even
    // where it does not keep step with the distance.
    pose.matrix = hermiteRotation(q, path, j);
  }
  return pose;
}

double pathLength(const TransitionPath& path, double t0, double t1) {
  if (path.size() <= 3) return 0;
  // Thirty steps from t0 itself: a first sample at the first step would
  // leave the first thirtieth out.
  const double step = std::max(t1 - t0, 0.0) / kSamples;
  // A t1 before t0 gives a step of 0, and with it a length of 0.
  double length = 0;
  PathPoint previous = evaluatePath(path, static_cast<float>(t0)).position;
  for (int i = 1; i <= kSamples; ++i) {
    const PathPoint at = evaluatePath(path, static_cast<float>(i * step + t0)).position;
    length += distance(previous, at);
    previous = at;
  }
  return length;
}
