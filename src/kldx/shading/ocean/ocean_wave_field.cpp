/*
 * Builds a random wave spectrum from the wind and turns it into heights and horizontal
 * displacements at a given time. resize sets the grids and marks them dirty, generate fills h0,
 * and computeHeightField derives h from h0 without changing it, so a new time needs no new
 * generation. computeDisplacement runs in the middle of that step because it needs h while it is
 * still a spectrum. The cell index j + i × nx requires nx and ny to be equal.
 */
#include "ocean_wave_field.h"

#include <cmath>

namespace kldx {

namespace {

constexpr double kTwoPi = 6.2831854820251465;
constexpr double kOceanGravity = 9.8100004196167;

bool oceanNear(float a, float b) { return std::fabs(a - b) < 1e-6f; }

// -1 for the cells of a checkerboard that puts the grid's centre on the
// origin of the transform.
float oceanCheckerSign(int32_t i, int32_t j) { return (i + j) % 2 != 0 ? -1.0f : 1.0f; }

// A uniform value in [-1, 1) from the top 53 bits of one engine output.
double oceanUniform(std::mt19937_64& engine) {
  const auto u = static_cast<float>(static_cast<double>(engine() >> 11) * 0x1p-53);
  return 2.0 * static_cast<double>(u) - 1.0;
}

}  // namespace

void OceanSpectrum::resize(int32_t newNx, int32_t newNy) {
  nx = newNx;
  ny = newNy;
  const auto cells = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  for (std::vector<Complex>* grid : {&h0, &h, &dx, &dz}) grid->assign(cells, Complex{});
  dirty = true;
}

// Index nx / 2 is the zero wave: with nx 32 and Lx 128, i = 16 gives 0 and i = 0 gives about
// -0.785.
std::pair<float, float> OceanSpectrum::waveVector(int32_t i, int32_t j) const {
  return {static_cast<float>((i - nx * 0.5) * kTwoPi / Lx), static_cast<float>((j - ny * 0.5) * kTwoPi / Lz)};
}

bool OceanSpectrum::generate(Wind wind, float directionMult, std::mt19937_64& engine) {
  if (!dirty && oceanNear(directionMult, lastDirectionMult_) && oceanNear(wind.x, lastWind_.x) && oceanNear(wind.y, lastWind_.y) &&
      oceanNear(Lx, lastLx_) && oceanNear(Lz, lastLz_)) {
    return false;
  }
  dirty = false;
  lastWind_ = wind;
  lastLx_ = Lx;
  lastLz_ = Lz;
  lastDirectionMult_ = directionMult;
  const double w2 = static_cast<double>(wind.x) * wind.x + static_cast<double>(wind.y) * wind.y;
  const double L = w2 / kOceanGravity;
  const float halfRoot = 1.0f / std::sqrt(2.0f);
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) {
      const auto [kx, kz] = waveVector(i, j);
      const double k2 = static_cast<double>(kx) * kx + static_cast<double>(kz) * kz;
      double P = 0;
      // The centre cell has a zero wave vector and a calm wind has no direction; both would put
      // zero or nearly zero in a divisor below, so P stays 0.
      if (k2 != 0 && w2 >= 1e-6) {
        const double d = static_cast<double>(kz) * wind.y + static_cast<double>(kx) * wind.x;
        // The last factor is 1 + (cos² - 1) × directionMult, for the angle between wave and wind:
        // at 0.25 a wave across the wind keeps 0.75 of its energy, and one along it keeps the
        // whole.
        P = std::exp(-std::sqrt(k2)) * std::exp(-1.0 / (L * L * k2)) / (k2 * k2) * 0.0081 *
            ((d * d / (w2 * k2) - 1.0) * directionMult + 1.0);
      }
      // Drawn even where P is 0, so that the numbers the other cells get do not depend on it.
      const auto [a, b] = gaussianPair(engine);
      const double scale = std::sqrt(P) * halfRoot;
      h0[static_cast<size_t>(j + i * nx)] = {static_cast<float>(a * scale), static_cast<float>(b * scale)};
    }
  }
  return true;
}

std::pair<float, float> OceanSpectrum::gaussianPair(std::mt19937_64& engine) {
  double u1 = 0;
  double u2 = 0;
  double s = 0;
  // A pair on the origin has no direction: it is drawn again like one
  // outside the unit disc.
  do {
    u1 = oceanUniform(engine);
    u2 = oceanUniform(engine);
    s = u1 * u1 + u2 * u2;
  } while (s >= 1.0 || s == 0.0);
  // s lies between 0 and 1 here, so the logarithm is negative and the root real: for u1 0.6 and u2
  // 0, s is 0.36 and the first value about 1.43.
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  return {static_cast<float>(f * u1), static_cast<float>(f * u2)};
}

void OceanSpectrum::computeHeightField(float t, float rate, KUtils::ThreadManager* threadManager) {
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) {
      const auto [kx, kz] = waveVector(i, j);
      const float omega = std::sqrt(9.81f * std::sqrt(kx * kx + kz * kz));
      const float phi = -t * rate * omega;
      const auto c = static_cast<size_t>(j + i * nx);
      h[c] = h0[c] * Complex{std::cos(phi), std::sin(phi)};
    }
  }
  computeDisplacement(threadManager);
  if (!fft2D(h.data(), nx, ny, threadManager)) return;
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) {
      Complex& c = h[static_cast<size_t>(j + i * nx)];
      c.real(c.real() * oceanCheckerSign(i, j));
    }
  }
}

void OceanSpectrum::computeDisplacement(KUtils::ThreadManager* threadManager) {
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) {
      const auto [kx, kz] = waveVector(i, j);
      const float k = std::sqrt(kx * kx + kz * kz);
      const auto c = static_cast<size_t>(j + i * nx);
      dx[c] = k != 0 ? Complex{0, -kx / k * h[c].imag()} : Complex{};
      dz[c] = k != 0 ? Complex{0, -kz / k * h[c].imag()} : Complex{};
    }
  }
  if (!fft2D(dx.data(), nx, ny, threadManager) || !fft2D(dz.data(), nx, ny, threadManager)) return;
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) {
      const float scale = 0.29f * oceanCheckerSign(i, j);
      const auto c = static_cast<size_t>(j + i * nx);
      dx[c] *= scale;
      dz[c] *= scale;
    }
  }
}

}  // namespace kldx
