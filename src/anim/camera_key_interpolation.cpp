/*
 * Blends recorded camera poses. sampleKeys finds the two keys around a time and interpolateKeys
 * blends them. The rotation goes through interpolateMatrices, which makes both matrices
 * orthonormal, turns each into its two Euler solutions, blends the closest pair and builds a
 * matrix again. eulerFromMatrix and matrixFromEuler must keep the same signs and order, since each
 * undoes the other. Angles leave eulerFromMatrix wrapped to one turn, which lets a single wrap
 * suffice when two of them are compared.
 */
#include "anim/camera_key_interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "kldx/gizmos/gizmo_frame.h"

namespace {

// The single-precision values the angle arithmetic is defined with.
constexpr float kKeyPi = 3.1415927f;
constexpr float kKeyTwoPi = 6.2831855f;
constexpr float kKeyHalfPi = 1.5707964f;

KeyMatrix keyProduct(const KeyMatrix& a, const KeyMatrix& b) {
  KeyMatrix result{};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j)
      for (size_t k = 0; k < 3; ++k) result[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return result;
}

// A matrix as an orthonormal one times the lower-triangular matrix of the
// coefficients that made it so (row i of the input is sum_j s[i][j] * row j
// of the orthonormal one), by rows in single precision. A row too short to
// divide stops the process: the later rows stay, and the coefficients all
// count as 0.
struct Orthonormalised {
  KeyMatrix rows;
  KeyMatrix s{};
  bool complete = false;
};

Orthonormalised orthonormalised(const KeyMatrix& m) {
  using Row = std::array<float, 3>;
  const auto row = [&m](size_t i) { return Row{m[i * 3], m[i * 3 + 1], m[i * 3 + 2]}; };
  const auto dot = [](const Row& a, const Row& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const auto minus = [](const Row& a, float k, const Row& b) { return Row{a[0] - k * b[0], a[1] - k * b[1], a[2] - k * b[2]}; };
  // The rows start as the input, so a row that is not stored later stays as it was given.
  Orthonormalised out{m, {}};
  std::array<Row, 3> unit{row(0), row(1), row(2)};
  KeyMatrix s{};
  // Divides row i by its length into s[i][i]; false when it is too short.
  const auto divide = [&](size_t i) {
    Row& r = unit[i];
    const float length = std::sqrt(dot(r, r));
    const float largest = std::max({std::fabs(r[0]), std::fabs(r[1]), std::fabs(r[2])});
    // The negated comparison also rejects a zero row, as 0 > 0 is false, and a NaN length; neither
    // may be divided by.
    if (!(length * 1e18f > largest)) return false;
    for (float& v : r) v /= length;
    s[i * 3 + i] = length;
    return true;
  };
  const auto store = [&](size_t rows) {
    for (size_t i = 0; i < rows; ++i) std::copy(unit[i].begin(), unit[i].end(), out.rows.begin() + static_cast<std::ptrdiff_t>(i * 3));
  };
  if (!divide(0)) return out;
  s[3] = dot(unit[1], unit[0]);
  unit[1] = minus(unit[1], s[3], unit[0]);
  if (!divide(1)) {
    store(1);
    return out;
  }
  const Row input2 = row(2);
  s[6] = dot(input2, unit[0]);
  s[7] = dot(input2, unit[1]);
  unit[2] = minus(minus(input2, s[6], unit[0]), s[7], unit[1]);
  if (!divide(2)) {
    store(2);
    return out;
  }
  const auto d = [&m](size_t i) { return static_cast<double>(m[i]); };
  const double determinant = d(0) * (d(4) * d(8) - d(5) * d(7)) - d(1) * (d(3) * d(8) - d(5) * d(6)) +
                             d(2) * (d(3) * d(7) - d(4) * d(6));
  // A negative determinant marks a mirroring matrix. Turning the third row and its coefficient
  // together keeps the product equal to the input: for diag(1, 1, -1) the row becomes (0, 0, 1)
  // and s[8] becomes -1.
  if (determinant < 0.0) {
    for (float& v : unit[2]) v = -v;
    s[8] = -s[8];
  }
  store(3);
  out.s = s;
  out.complete = true;
  return out;
}

// b - a, wrapped once toward (-pi, pi].
float onceWrappedAngleDifference(float a, float b) {
  float d = b - a;
  // From 0.1 to 6.2 the difference 6.1 becomes about -0.18. One step is enough for angles that are
  // at most a turn apart.
  if (d > kKeyPi) d -= kKeyTwoPi;
  if (d < -kKeyPi) d += kKeyTwoPi;
  return d;
}

void normalizeEuler(EulerAngles& angles) {
  normalizeAngle(angles.x);
  normalizeAngle(angles.y);
  normalizeAngle(angles.z);
}

}  // namespace

void normalizeAngle(float& angle) { angle = kldx::wrapToTurn(angle); }

KeyMatrix orthonormalRows(const KeyMatrix& m, bool* complete) {
  const Orthonormalised o = orthonormalised(m);
  if (complete) *complete = o.complete;
  return o.rows;
}

float eulerPairDistance(const EulerAngles& a, const EulerAngles& b) {
  const float dx = onceWrappedAngleDifference(a.x, b.x), dy = onceWrappedAngleDifference(a.y, b.y),
              dz = onceWrappedAngleDifference(a.z, b.z);
  return dx * dx + dy * dy + dz * dz;
}

KeyMatrix matrixFromEuler(float x, float y, float z) {
  // With these signs, element 2 of the product is -sin y, elements 0 and 1 are cos y times cos z
  // and sin z, and elements 8 and 5 are cos y times cos x and sin x. eulerFromMatrix reads the
  // angles off these.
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
  // With y at a quarter turn cos y is 0 and x and z turn about the same axis. Only their
  // difference here, or their sum in the next branch, can be read, so one of the two is set to 0.
  if (std::fabs(m02 + 1.0f) < 1e-6f) {
    first = {std::atan2(m10, m20), kKeyHalfPi, 0.0f};
    other = first;
  } else if (std::fabs(m02 - 1.0f) < 1e-6f) {
    first = {0.0f, -kKeyHalfPi, std::atan2(-m10, -m20)};
    other = first;
  } else {
    const auto solution = [&](float y) {
      // The second solution, pi - y, has a cosine of the opposite sign; dividing by it puts each
      // atan2 in the right quadrant.
      const float c = std::cos(y);
      return EulerAngles{std::atan2(m12 / c, m22 / c), y, std::atan2(m01 / c, m00 / c)};
    };
    const float y1 = -std::asin(m02);
    first = solution(y1);
    other = solution(kKeyPi - y1);
    const auto size = [](const EulerAngles& a) { return std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z); };
    // Compared before wrapping, because -0.1 becomes about 6.18 afterwards and would count as a
    // large angle.
    if (size(other) < size(first)) std::swap(first, other);
  }
  normalizeEuler(first);
  normalizeEuler(other);
  if (second) *second = other;
  return first;
}

KeyMatrix interpolateMatrices(const KeyMatrix& a, const KeyMatrix& b, double t, bool withScale) {
  const Orthonormalised oa = orthonormalised(a), ob = orthonormalised(b);
  EulerAngles a2, b2;
  const EulerAngles a1 = eulerFromMatrix(oa.rows, &a2);
  const EulerAngles b1 = eulerFromMatrix(ob.rows, &b2);
  const float u = eulerPairDistance(a1, b1), v = eulerPairDistance(a1, b2), w = eulerPairDistance(a2, b1),
              x = eulerPairDistance(a2, b2);
  std::pair<EulerAngles, EulerAngles> pair{a1, b1};
  // Another pair is taken only when it is strictly closer than the first, so a tie with the first
  // keeps a1 and b1.
  if (u > v && w >= v && x >= v)
    pair = {a1, b2};
  else if (u > w && v >= w && x >= w)
    pair = {a2, b1};
  else if (u > x && v >= x && w >= x)
    pair = {a2, b2};
  // From 0.1 to 6.2, the target becomes about -0.083, and halfway gives about 0.008 instead of
  // 3.15.
  const auto blend = [t](float from, float to) {
    // The short way round: the larger angle comes down by a turn.
    if (std::fabs(to - from) > kKeyPi) (to > from ? to : from) -= kKeyTwoPi;
    return static_cast<float>((1.0 - t) * from + t * to);
  };
  const auto& [from, to] = pair;
  const KeyMatrix r = matrixFromEuler(blend(from.x, to.x), blend(from.y, to.y), blend(from.z, to.z));
  if (!withScale) return r;
  KeyMatrix s;
  const auto tf = static_cast<float>(t);
  for (size_t i = 0; i < s.size(); ++i) s[i] = oa.s[i] + (ob.s[i] - oa.s[i]) * tf;
  // The coefficients go on the left because an input matrix equals s times its orthonormal rows.
  return keyProduct(s, r);
}

CameraPoseKey interpolateKeys(const CameraPoseKey& k0, const CameraPoseKey& k1, double t) {
  CameraPoseKey result{};
  KeyMatrix m0, m1;
  std::copy_n(k0.begin(), 9, m0.begin());
  std::copy_n(k1.begin(), 9, m1.begin());
  // At exactly 0 and 1 the matrix is copied along with any scale it holds; in between it is a pure
  // rotation.
  const KeyMatrix m = t == 0.0 ? m0 : t == 1.0 ? m1 : interpolateMatrices(m0, m1, t, false);
  std::copy(m.begin(), m.end(), result.begin());
  const auto w0 = static_cast<float>(1.0 - t), w1 = static_cast<float>(t);
  for (size_t i = 9; i < 12; ++i) result[i] = w0 * k0[i] + w1 * k1[i];
  for (size_t i = 12; i < 15; ++i)
    result[i] = static_cast<float>((1.0 - t) * static_cast<double>(k0[i]) + t * static_cast<double>(k1[i]));
  return result;
}

CameraPoseKey sampleKeys(const std::vector<CameraPoseKey>& keys, double seconds) {
  constexpr size_t kKeyTime = 15;
  if (keys.empty()) return {};
  if (keys.size() < 2) return keys.front();
  const double ms = seconds * 1000.0;
  // The search needs the keys in ascending time order. With keys at 0, 1000 and 2000 ms, 1.5 s
  // finds the key at 2000 and u becomes 0.5. Blended poses have a time field of 0, while the first
  // and last key come back with their own.
  const auto found = std::partition_point(keys.begin(), keys.end(), [ms](const CameraPoseKey& key) {
    return ms > static_cast<double>(key[kKeyTime]);
  });
  if (found == keys.end()) return keys.back();
  if (found == keys.begin()) return keys.front();
  const CameraPoseKey& previous = *(found - 1);
  const double tk = static_cast<double>((*found)[kKeyTime]) * 0.001;
  const double tp = static_cast<double>(previous[kKeyTime]) * 0.001;
  const double u = tk > tp ? (seconds - tp) / (tk - tp) : 0.0;
  return interpolateKeys(previous, *found, u);
}
