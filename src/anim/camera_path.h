#pragma once
// The path a camera transition follows from the end of one shot to the start
// of the next: a key per pose (the shots around the transition, and the
// shots beyond its neighbouring transitions when there are any), a phantom
// key mirrored beyond each end, and between the inner keys Hermite curves
// whose tangents the shots' bendiness scales (0 straight, 0.5 Catmull-Rom).
// Positions and orientations are sampled thirty times a segment, so that
// the eased progress moves along the curve by its arc length and its
// turning angle. Paths are built, evaluated and dropped on every use.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "anim/camera_key_interpolation.h"
#include "kutils/maths/transform_interpolation.h"

// A 3x3 rotation by rows followed by a position: the first twelve floats of
// a camera key.
using PathTransform = std::array<float, 12>;
using PathPoint = std::array<float, 3>;

struct TransitionPathKey {
  double start = 0;     // seconds
  double duration = 0;  // seconds
  PathTransform transform{};
  // The two Euler solutions of the rotation, angles in [-pi, pi].
  EulerAngles solution1, solution2;
  int32_t easing = 0;  // a QEasingCurve type; 0 none
  double bendiness = 0;
};

struct TransitionPathSegment {
  TransitionPathKey key;
  double arcLength = 0;
  std::vector<PathPoint> positions;
  double angleLength = 0;
  std::vector<KUtils::Quaternion> orientations;
};

using TransitionPath = std::vector<TransitionPathSegment>;

struct TransitionPathPose {
  bool valid = false;
  KeyMatrix matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  PathPoint position{};
  double progress = 0;  // the eased progress inside the current segment
};

// `v` moved by whole turns to within pi of `r`; at most 102 turns.
float unwrapNear(float r, float v);
// The two Euler solutions of the transform's rotation, each angle in
// [0, 2 pi]; zeros for both when the matrix is degenerate.
std::pair<EulerAngles, EulerAngles> eulerFromTransform(const PathTransform& transform);

TransitionPathKey makePathKey(double start, double duration, const PathTransform& transform, int32_t easing,
                              double bendiness);
// The segments of the keys with their phantom ends and samples.
TransitionPath buildPathSegments(const std::vector<TransitionPathKey>& keys);
// The pose at `time` seconds.
TransitionPathPose evaluatePath(const TransitionPath& path, double time);
// The length of the path's positions from `t0` to `t1`, over thirty steps.
double pathLength(const TransitionPath& path, double t0, double t1);
