/*
 * Computes the camera pose at a time between recorded keys. sampleKeys finds the two keys around
 * the time and interpolateKeys mixes them, numbers linearly and rotations through
 * interpolateMatrices. That makes both matrices orthonormal, reads each as two equivalent sets of
 * Euler angles, blends the closest pair the short way round and builds a matrix again.
 * matrixFromEuler and eulerFromMatrix therefore have to agree on axis order and signs: a change to
 * one needs the matching change in the other.
 */
#include "app/camera_key_interpolation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The single-precision values the angle arithmetic is defined with.
constexpr float kKeyPi = 3.1415927f;
constexpr float kKeyTwoPi = 6.2831855f;
constexpr float kKeyHalfPi = 1.5707964f;

using KeyRow = std::array<float, 3>;

KeyRow keyRow(const KeyMatrix& m, int row) {
  const auto at = static_cast<size_t>(row) * 3;
  return {m[at], m[at + 1], m[at + 2]};
}

void setKeyRow(KeyMatrix& m, int row, const KeyRow& value) {
  std::copy(value.begin(), value.end(), m.begin() + row * 3);
}

float keyDot(const KeyRow& a, const KeyRow& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Subtracts s times b. With a unit b and s = a . b, this removes the part of a that lies along b.
KeyRow keyAxpy(const KeyRow& a, float s, const KeyRow& b) { return {a[0] - s * b[0], a[1] - s * b[1], a[2] - s * b[2]}; }

KeyMatrix keyProduct(const KeyMatrix& a, const KeyMatrix& b) {
  KeyMatrix result{};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j)
      for (size_t k = 0; k < 3; ++k) result[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return result;
}

// Only the sign is used, to tell a mirroring matrix; double precision keeps it reliable when the
// products nearly cancel.
double keyDeterminant(const KeyMatrix& m) {
  const auto e = [&m](size_t i) { return static_cast<double>(m[i]); };
  return e(0) * (e(4) * e(8) - e(5) * e(7)) - e(1) * (e(3) * e(8) - e(5) * e(6)) + e(2) * (e(3) * e(7) - e(4) * e(6));
}

// Divides a row by its length unless it is too short to have a direction.
bool normaliseKeyRow(KeyRow& row) {
  const float length = std::sqrt(keyDot(row, row));
  const float largest = std::max({std::fabs(row[0]), std::fabs(row[1]), std::fabs(row[2])});
  // Written as a negated comparison so that a NaN fails too. A zero row fails as 0 > 0, and so
  // does one so small that its squares underflow to zero. The row is then left unchanged.
  if (!(length * 1e18f > largest)) return false;
  for (float& value : row) value /= length;
  return true;
}

// Gram-Schmidt by rows; a row without direction stops it there. A mirroring
// matrix keeps its third row reversed.
KeyMatrix orthonormalKeyMatrix(const KeyMatrix& m) {
  // Starting from a copy means that an early return leaves the remaining rows as they were given.
  KeyMatrix result = m;
  KeyRow row0 = keyRow(m, 0);
  if (!normaliseKeyRow(row0)) return result;
  setKeyRow(result, 0, row0);
  KeyRow row1 = keyAxpy(keyRow(m, 1), keyDot(keyRow(m, 1), row0), row0);
  if (!normaliseKeyRow(row1)) return result;
  setKeyRow(result, 1, row1);
  const KeyRow input2 = keyRow(m, 2);
  KeyRow row2 = keyAxpy(keyAxpy(input2, keyDot(input2, row0), row0), keyDot(input2, row1), row1);
  if (!normaliseKeyRow(row2)) return result;
  // Euler angles cannot express a mirror, so the third row is turned to make a proper rotation:
  // the diagonal 1, 1, -1 becomes the identity.
  if (keyDeterminant(m) < 0.0)
    for (float& value : row2) value = -value;
  setKeyRow(result, 2, row2);
  return result;
}

// b - a, wrapped once into (-pi, pi].
float onceWrappedDifference(float a, float b) {
  // One turn is enough because both angles come normalised to 0 to 2 pi: from 0.1 to 6.2 is 6.1,
  // which wraps to about -0.18.
  float d = b - a;
  if (d > kKeyPi) d -= kKeyTwoPi;
  if (d < -kKeyPi) d += kKeyTwoPi;
  return d;
}

// Squared, which is enough for ranking the pairs in interpolateMatrices.
float eulerDistance(const EulerAngles& a, const EulerAngles& b) {
  const float dx = onceWrappedDifference(a.x, b.x), dy = onceWrappedDifference(a.y, b.y),
              dz = onceWrappedDifference(a.z, b.z);
  return dx * dx + dy * dy + dz * dz;
}

void normalizeEuler(EulerAngles& angles) {
  normalizeAngle(angles.x);
  normalizeAngle(angles.y);
  normalizeAngle(angles.z);
}

}  // namespace

// Brings the angle into 0 to 2 pi, both ends included: -0.5 becomes about 5.78.
void normalizeAngle(float& angle) {
  while (angle > kKeyTwoPi) angle -= kKeyTwoPi;
  while (angle < 0.0f) angle += kKeyTwoPi;
}

// The product Rx Ry Rz of the negated angles. Its entry m02 is -sin y, m12 and m22 are sin x cos y
// and cos x cos y, and m01 and m00 are sin z cos y and cos z cos y; eulerFromMatrix reads the
// angles back from these.
KeyMatrix matrixFromEuler(float x, float y, float z) {
  const float cx = std::cos(-x), sx = std::sin(-x), cy = std::cos(-y), sy = std::sin(-y), cz = std::cos(-z),
              sz = std::sin(-z);
  const KeyMatrix rx{1, 0, 0, 0, cx, -sx, 0, sx, cx};
  const KeyMatrix ry{cy, 0, sy, 0, 1, 0, -sy, 0, cy};
  const KeyMatrix rz{cz, -sz, 0, sz, cz, 0, 0, 0, 1};
  return keyProduct(keyProduct(rx, ry), rz);
}

EulerAngles eulerFromMatrix(const KeyMatrix& m, EulerAngles* second) {
  EulerAngles first;
  EulerAngles other;
  const float m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[3], m12 = m[5], m20 = m[6], m22 = m[8];
  // At y = pi/2, x and z turn about the same axis and only their combination is known, so z is set
  // to 0. At -pi/2 below, x is. Taking these cases first also keeps an m02 rounded slightly past 1
  // away from asin.
  if (std::fabs(m02 + 1.0f) < 1e-6f) {
    first = {std::atan2(m10, m20), kKeyHalfPi, 0.0f};
    other = first;
  } else if (std::fabs(m02 - 1.0f) < 1e-6f) {
    first = {0.0f, -kKeyHalfPi, std::atan2(-m10, -m20)};
    other = first;
  } else {
    const auto solution = [&](float y) {
      // The second solution has a negative cosine; dividing by it restores the signs atan2 needs
      // to choose the quadrant.
      const float c = std::cos(y);
      return EulerAngles{std::atan2(m12 / c, m22 / c), y, std::atan2(m01 / c, m00 / c)};
    };
    const float y1 = -std::asin(m02);
    first = solution(y1);
    // pi - y has the same sine as y, so it fits m02 equally well.
    other = solution(kKeyPi - y1);
    const auto size = [](const EulerAngles& a) { return std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z); };
    // The smaller triple goes first. This has to precede normalising, after which a slight -0.1
    // would count as about 6.18.
    if (size(other) < size(first)) std::swap(first, other);
  }
  normalizeEuler(first);
  normalizeEuler(other);
  if (second) *second = other;
  return first;
}

KeyMatrix interpolateMatrices(const KeyMatrix& a, const KeyMatrix& b, double t) {
  EulerAngles a2, b2;
  const EulerAngles a1 = eulerFromMatrix(orthonormalKeyMatrix(a), &a2);
  const EulerAngles b1 = eulerFromMatrix(orthonormalKeyMatrix(b), &b2);
  const float u = eulerDistance(a1, b1), v = eulerDistance(a1, b2), w = eulerDistance(a2, b1),
              x = eulerDistance(a2, b2);
  // The first solutions stay paired unless another pair is strictly closer, so ties keep them.
  std::pair<EulerAngles, EulerAngles> pair{a1, b1};
  if (u > v && w >= v && x >= v)
    pair = {a1, b2};
  else if (u > w && v >= w && x >= w)
    pair = {a2, b1};
  else if (u > x && v >= x && w >= x)
    pair = {a2, b2};
  const auto blend = [t](float from, float to) {
    // The short way round: the larger angle comes down by a turn.
    if (std::fabs(to - from) > kKeyPi) (to > from ? to : from) -= kKeyTwoPi;
    return static_cast<float>((1.0 - t) * from + t * to);
  };
  const auto& [from, to] = pair;
  return matrixFromEuler(blend(from.x, to.x), blend(from.y, to.y), blend(from.z, to.z));
}

CameraPoseKey interpolateKeys(const CameraPoseKey& k0, const CameraPoseKey& k1, double t) {
  CameraPoseKey result{};
  KeyMatrix m0, m1;
  std::copy_n(k0.begin(), 9, m0.begin());
  std::copy_n(k1.begin(), 9, m1.begin());
  // At either end the recorded matrix is returned exactly, without being made orthonormal or
  // passing through angles.
  const KeyMatrix m = t == 0.0 ? m0 : t == 1.0 ? m1 : interpolateMatrices(m0, m1, t);
  std::copy(m.begin(), m.end(), result.begin());
  const auto w0 = static_cast<float>(1.0 - t), w1 = static_cast<float>(t);
  for (size_t i = 9; i < 12; ++i) result[i] = w0 * k0[i] + w1 * k1[i];
  for (size_t i = 12; i < 15; ++i)
    result[i] = static_cast<float>((1.0 - t) * static_cast<double>(k0[i]) + t * static_cast<double>(k1[i]));
  // Entry 15, the key's time, is not interpolated and stays zero.
  return result;
}

// Keys must be sorted by time. No keys give an all-zero pose, and a single key holds at every
// time.
CameraPoseKey sampleKeys(const std::vector<CameraPoseKey>& keys, double seconds) {
  constexpr size_t kKeyTime = 15;
  if (keys.empty()) return {};
  if (keys.size() < 2) return keys.front();
  const double ms = seconds * 1000.0;
  // Finds the first key at or after the time: with keys at 0, 1000 and 2000 ms, 1.5 seconds finds
  // the last, and u below is (1.5 - 1) / (2 - 1) = 0.5.
  const auto found = std::partition_point(keys.begin(), keys.end(), [ms](const CameraPoseKey& key) {
    return ms > static_cast<double>(key[kKeyTime]);
  });
  // Times outside the keys hold the nearest end. Returning for the first key also makes the step
  // back to the previous one valid.
  if (found == keys.end()) return keys.back();
  if (found == keys.begin()) return keys.front();
  const CameraPoseKey& previous = *(found - 1);
  const double tk = static_cast<double>((*found)[kKeyTime]) * 0.001;
  const double tp = static_cast<double>(previous[kKeyTime]) * 0.001;
  // Keys without a gap between their times would divide by zero; the earlier one is used then.
  const double u = tk > tp ? (seconds - tp) / (tk - tp) : 0.0;
  return interpolateKeys(previous, *found, u);
}
