// Intensity lookups of a read IES profile: the direction's angles in the
// profile's photometric system, then nearest, bilinear or smooth
// interpolation in the candela table, and the power over the whole sphere.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ies_profile.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"

namespace KUtils {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegrees = 180.0f / kPi;

// The arc tangent of y / x by quadrant with a cubic correction: the baked
// textures carry its values. Its constants put the +x axis a hair below 0,
// which the caller's wrap would turn into a full turn: the upper half keeps
// its true range [0, pi].
float fastAtan2(float y, float x) {
  const float s = std::fabs(y) + 1e-10f;
  const bool left = x < 0;
  const float r = left ? (x + s) / (s - x) : (x - s) / (x + s);
  const float a = std::max((left ? 3 * kPi / 4 : kPi / 4) + (0.1963f * r * r - 0.9817f) * r, 0.0f);
  return y < 0 ? -a : a;
}

float polyAsin(float v) {
  const float q = v * v;
  const float p = ((0.04533422f * q - 0.01122621f) * q * q + (0.02633428f * q + 0.02059633f)) * q * q * q * q +
                  (0.03058204f * q + 0.04463053f) * q * q + (0.07500036f * q + 0.1666666f);
  return v + v * q * p;
}

float polyAcos(float t) {
  const float u = std::fabs(t);
  const float r = u > 0.5625f ? 2 * polyAsin(std::sqrt((1 - u) / 2)) : kPi / 2 - polyAsin(u);
  return t < 0 ? kPi - r : r;
}

float clampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

float mod360(float a) { return a - 360.0f * std::floor(a / 360.0f); }

// The share of `num` in `den`, kept inside [0, 1] so that angles beyond the
// table take its edge values; 0 for an empty interval.
float fraction(float num, float den) { return den <= 1e-6f ? 0.0f : std::clamp(num / den, 0.0f, 1.0f); }

struct Point {
  float x;
  float y;
};

// The curve through four points evaluated between the middle two.
float curve(Point p0, Point p1, Point p2, Point p3, float x) {
  if (p2.x - p1.x < 1e-5f) return p1.y;
  x = std::clamp(x, p1.x, p2.x);
  const float k = (p2.x - p1.x) / ((p3.x - p1.x) + (p2.x - p0.x));
  const float a = p1.x + k * (p2.x - p0.x);
  const float b = p2.x - k * (p3.x - p1.x);
  const float c = p1.x + p2.x - a - b;
  const float g = (a + b) / 2 - p1.x;
  float m = 0;
  if (std::fabs(c) <= 1e-5f) {
    if (std::fabs(g) <= 1e-5f) return p1.y;
    m = (x - p1.x) / (2 * g);
  } else {
    const float root = g * g - (p1.x - x) * c;
    if (root < 0) return p1.y;
    m = (std::sqrt(root) - g) / c;
  }
  const float f = p2.y - k * (p3.y - p1.y);
  const float e = p1.y + k * m * (p2.y - p0.y);
  return ((p2.y - f) * m + f - e) * m + e;
}

struct Neighbour {
  int index;
  float angle;
};

// Horizontal position k of the list continued on both sides: below 0 the
// list mirrored about 0; beyond the end mirrored about the last angle when it
// is a quarter, half, three-quarter or full turn, else wrapped round to 360.
Neighbour horizontalAt(const std::vector<float>& h, int k) {
  const int n = static_cast<int>(h.size());
  if (n == 1) return {0, h[0]};
  if (k < 0) {
    const int i = std::min(-k, n - 1);
    return {i, -h[static_cast<size_t>(i)]};
  }
  if (k < n) return {k, h[static_cast<size_t>(k)]};
  const float last = h.back();
  const int beyond = k - (n - 1);
  for (const float turn : {90.0f, 180.0f, 270.0f, 360.0f}) {
    if (std::fabs(last - turn) < 1e-6f) {
      const int i = std::max(n - 1 - beyond, 0);
      return {i, 2 * last - h[static_cast<size_t>(i)]};
    }
  }
  const int i = std::min(beyond - 1, n - 1);
  return {i, beyond == 1 ? 360.0f : h[static_cast<size_t>(i)] + 360.0f};
}

// Bilinear blend of v00 at (i, j), v10 at (next, j), v01 at (i, j + 1) and
// v11 at (next, j + 1).
float bilinear(float v00, float v10, float v01, float v11, float fh, float fv) {
  const float lower = v00 + (v10 - v00) * fh;
  const float upper = v01 + (v11 - v01) * fh;
  return lower + (upper - lower) * fv;
}

}  // namespace

int IESProfile::findIndex(const std::vector<float>& angles, float value) {
  // A binary search that keeps inside the list whatever its order.
  int low = 0;
  int high = static_cast<int>(angles.size());  // first index known above value
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (angles[static_cast<size_t>(mid)] <= value)
      low = mid + 1;
    else
      high = mid;
  }
  return std::max(low - 1, 0);
}

float IESProfile::evaluate(const Vector& d, int mode) const {
  if (candela_.empty()) return 1.0f;
  float x = d.x;
  float y = d.y;
  const float z = d.z;
  if (rotateXY_) {
    const float t = x;
    x = y;
    y = -t;
  }
  float phi = 0;
  float theta = 0;
  switch (photometricType()) {
    case kTypeC:
      if (!(flags_ & kRotationallySymmetric)) {
        if (flags_ & kMirrorY) y = std::fabs(y);
        if (flags_ & kMirrorX) x = std::fabs(x);
        phi = fastAtan2(y, x) + horizontalOffset_;
        if (phi < 0) phi += 2 * kPi;
      }
      theta = polyAcos(clampUnit(-z));
      break;
    case kTypeB:
      theta = std::asin(clampUnit(x));
      phi = std::atan2((flags_ & kMirrorY) ? std::fabs(y) : y, -z);
      if (phi < -kPi / 2 || phi > kPi / 2) return 0.0f;
      break;
    case kTypeA:
      theta = std::asin(clampUnit(y));
      phi = std::atan2(x, (flags_ & kMirrorY) ? -std::fabs(z) : -z);
      if (phi < -kPi / 2 || phi > kPi / 2) return 0.0f;
      break;
    default:
      return 1.0f;
  }
  const float v = interpolate(phi * kDegrees, theta * kDegrees, mode);
  // Tables of any order may make the curves meet an empty interval: nothing
  // but a finite, positive intensity leaves here.
  return v > 0 && std::isfinite(v) ? v / kPi : 0.0f;
}

float IESProfile::interpolate(float phi, float theta, int mode) const {
  const int i = findIndex(horizontal_, phi);
  const int j = findIndex(vertical_, theta);
  if (mode == kNearest) return value(i, j);
  if (mode == kSmooth && (horizontal_.size() >= 4 || vertical_.size() >= 4)) return smooth(phi, theta, i, j);

  const Neighbour next = horizontalAt(horizontal_, i + 1);
  const int j1 = std::min(j + 1, static_cast<int>(vertical_.size()) - 1);
  const float hi = horizontal_[static_cast<size_t>(i)];
  const float vj = vertical_[static_cast<size_t>(j)];
  const float fh = fraction(phi - hi, next.angle - hi);
  const float fv = fraction(theta - vj, vertical_[static_cast<size_t>(j1)] - vj);
  return bilinear(value(i, j), value(next.index, j), value(i, j1), value(next.index, j1), fh, fv);
}

float IESProfile::smooth(float phi, float theta, int i, int j) const {
  const int lastV = static_cast<int>(vertical_.size()) - 1;
  const Neighbour prev = horizontalAt(horizontal_, i - 1);
  const Neighbour next = horizontalAt(horizontal_, i + 1);
  const Neighbour next2 = horizontalAt(horizontal_, i + 2);
  const float hi = horizontal_[static_cast<size_t>(i)];

  // Along the horizontal angles, relative to the previous one, at column jj.
  const auto across = [&](int jj) {
    const auto rel = [&](float angle) { return mod360(angle - prev.angle); };
    return curve({0.0f, value(prev.index, jj)}, {rel(hi), value(i, jj)}, {rel(next.angle), value(next.index, jj)},
                 {rel(next2.angle), value(next2.index, jj)}, rel(phi));
  };
  const auto along = [&](auto&& atColumn) {
    const int c[4] = {std::max(j - 1, 0), j, std::min(j + 1, lastV), std::min(j + 2, lastV)};
    const float base = vertical_[static_cast<size_t>(c[0])];
    Point p[4];
    for (int k = 0; k < 4; ++k) p[k] = {vertical_[static_cast<size_t>(c[k])] - base, atColumn(c[k])};
    return curve(p[0], p[1], p[2], p[3], theta - base);
  };

  if (vertical_.size() < 4) {
    const int j1 = std::min(j + 1, lastV);
    const float vj = vertical_[static_cast<size_t>(j)];
    const float fv = fraction(theta - vj, vertical_[static_cast<size_t>(j1)] - vj);
    const float a = across(j);
    return a + (across(j1) - a) * fv;
  }
  if (horizontal_.size() >= 4) return along(across);
  const float fh = fraction(mod360(phi - hi), mod360(next.angle - hi));
  return along([&](int jj) { return value(i, jj) + (value(next.index, jj) - value(i, jj)) * fh; });
}

namespace {

// One row of the sphere's sample grid per item; each row keeps its own sum.
class PowerRows final : public MultiThreadedFor {
 public:
  static constexpr int kSize = 1000;

  explicit PowerRows(const IESProfile& profile) : profile_(profile), rowSums_(kSize, 0.0) {}

  void processItem(int32_t row, std::atomic<int32_t>*, uint32_t, int32_t) override {
    const double z = 2.0 * row / kSize - 1.0;
    const double radius = std::sqrt(1.0 - z * z);
    double sum = 0;
    for (int c = 0; c < kSize; ++c) {
      const double p = 2.0 * std::numbers::pi * c / kSize;
      const Vector d{static_cast<float>(std::cos(p) * radius), static_cast<float>(std::sin(p) * radius),
                     static_cast<float>(z)};
      sum += profile_.evaluate(d, IESProfile::kBilinear);
    }
    rowSums_[static_cast<size_t>(row)] = sum;
  }
  const char* getName() const override { return "MultiThreadForBake"; }

  double total() const {
    double sum = 0;
    for (const double s : rowSums_) sum += s;
    return sum;
  }

 private:
  const IESProfile& profile_;
  std::vector<double> rowSums_;
};

}  // namespace

float IESProfile::getIntegratedLightPower(ThreadManager* pool) {
  if (integratedPower_ >= 0) return integratedPower_;
  PowerRows rows(*this);
  runMultiThreaded(&rows, pool, PowerRows::kSize, pool ? getDefaultNumThreads() : 1, nullptr, 0);
  const double samples = double{PowerRows::kSize} * PowerRows::kSize;
  integratedPower_ = static_cast<float>(rows.total() / samples * 4 * std::numbers::pi * std::numbers::pi);
  return integratedPower_;
}

}  // namespace KUtils
