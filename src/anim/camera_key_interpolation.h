#pragma once
// The pose between two recorded camera poses: rotations blended through
// their Euler angles the short way round, positions and lens values in a
// straight line.

#include <array>
#include <vector>

// A camera pose as camera slots record it: a 3x3 rotation by rows (floats
// 0-8), the position (9-11), the roll angle, the focal length, the
// orthographic width and the time in milliseconds.
using CameraPoseKey = std::array<float, 16>;
// A 3x3 matrix by rows.
using KeyMatrix = std::array<float, 9>;

// Euler angles in radians about x, y and z.
struct EulerAngles {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Wraps into [0, 2 pi].
void normalizeAngle(float& angle);
// The rows of `m` made orthonormal in turn (each less its parts along the
// rows before, then divided by its length; the last one turned round for a
// mirroring matrix), in single precision. A row too short to divide stops
// it: the later rows stay as they are and `complete` is false.
KeyMatrix orthonormalRows(const KeyMatrix& m, bool* complete = nullptr);
// The sum of the squared once-wrapped differences of the three angles.
float eulerPairDistance(const EulerAngles& a, const EulerAngles& b);
// Rx(-x) * Ry(-y) * Rz(-z).
KeyMatrix matrixFromEuler(float x, float y, float z);
// The angles matrixFromEuler turns back into `m` (an orthonormal matrix),
// each in [0, 2 pi]: the solution with the smaller sum of angles first, the
// other one in `second` when given.
EulerAngles eulerFromMatrix(const KeyMatrix& m, EulerAngles* second = nullptr);
// The rotation at `t` between the rotations of `a` and `b` (made orthonormal
// first), through the pair of Euler solutions that lie closest; with
// `withScale`, times the blend of the two matrices' scale and shear.
KeyMatrix interpolateMatrices(const KeyMatrix& a, const KeyMatrix& b, double t, bool withScale);
// The pose at `t` between two keys: `k0`'s or `k1`'s own rotation at exactly
// 0 and 1; the time field is left 0.
CameraPoseKey interpolateKeys(const CameraPoseKey& k0, const CameraPoseKey& k1, double t);
// The pose of recorded keys at `seconds` from the recording's start: the
// first key up to its time, the last after its time, else the pose between
// the keys on either side.
CameraPoseKey sampleKeys(const std::vector<CameraPoseKey>& keys, double seconds);
