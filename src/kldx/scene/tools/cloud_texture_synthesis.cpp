/*
 * Computes noise maps and atmosphere tables on the CPU in double precision. The noise makers
 * sample a wrapping gradient noise and stretch the results to bytes only at the end, once the full
 * range is known. The atmosphere has a fixed order: transmittance is integrated first, then read
 * back bilinearly for the sunlight reaching each scattering point of the in-scattering and
 * irradiance tables. The texel parameters and the lookup that inverts them have to change
 * together. The two volumes are shared out by slice over threads, each slice writing only its own
 * texels.
 */
#include "kldx/scene/tools/cloud_texture_synthesis.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <thread>

#include "kldx/tables/noise_table.h"
#include "kutils/storage/table.h"

namespace kldx::cloud_textures {
namespace {

struct Vec3 {
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Perlin's gradient noise over the devices' table, repeating every
// `periods` lattice cells along x, y and z so that the textures tile.
class GradientNoise {
 public:
  // The table holds 256 permutation words, then 256 gradients of three floats kept as bit
  // patterns: the y of gradient 2 is word 256 + 3 * 2 + 1 = 263.
  GradientNoise() {
    KUtils::Table<uint32_t> table;
    buildGradientNoiseTable(table);
    for (size_t i = 0; i < 256; ++i) {
      permutation_[i] = table[static_cast<int32_t>(i)] & 255u;
      const auto word = [&](size_t c) { return std::bit_cast<float>(table[static_cast<int32_t>(256 + 3 * i + c)]); };
      gradients_[i] = {word(0), word(1), word(2)};
    }
  }

  // About -1 to 1.
  double operator()(Vec3 p, std::array<int, 3> periods) const {
    const double cell[3] = {std::floor(p.x), std::floor(p.y), std::floor(p.z)};
    const Vec3 f{p.x - cell[0], p.y - cell[1], p.z - cell[2]};
    // C++'s remainder keeps the sign of the dividend, so negative cells need the extra period:
    // with period 4, cell -1 becomes 3, and cell 3 with d = 1 becomes 0. The curl map samples just
    // below 0 and relies on this.
    const auto wrap = [&](int axis, int d) {
      const int period = periods[axis];
      const int i = (static_cast<int>(cell[axis]) + d) % period;
      return static_cast<uint32_t>(i < 0 ? i + period : i);
    };
    double corners[8];
    // Bit 0 of the corner index steps along x, bit 1 along y and bit 2 along z; the interpolation
    // below pairs the corners in that order.
    for (int c = 0; c < 8; ++c) {
      const int dx = c & 1, dy = (c >> 1) & 1, dz = c >> 2;
      const uint32_t hash =
          permutation_[(permutation_[(permutation_[wrap(0, dx) & 255u] + wrap(1, dy)) & 255u] + wrap(2, dz)) & 255u];
      corners[c] = dot(gradients_[hash], {f.x - dx, f.y - dy, f.z - dz});
    }
    // This quintic has zero first and second derivatives at 0 and 1, so neighbouring cells join
    // without visible creases.
    const auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
    const auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    const double u = fade(f.x), v = fade(f.y), w = fade(f.z);
    const double x00 = mix(corners[0], corners[1], u), x10 = mix(corners[2], corners[3], u);
    const double x01 = mix(corners[4], corners[5], u), x11 = mix(corners[6], corners[7], u);
    return 2.0 * mix(mix(x00, x10, v), mix(x01, x11, v), w);
  }

  // `octaves` octaves from `period` cells across the tile, each half as
  // strong and twice as fine; `p` in tiles.
  double fbm(Vec3 p, int period, int octaves) const {
    double sum = 0.0, amplitude = 1.0, norm = 0.0;
    // The wrap period doubles together with the frequency, so every octave still closes at the
    // tile edge. Dividing by the summed amplitudes (1.875 for four octaves) keeps the result in
    // the range of a single octave.
    for (int o = 0; o < octaves; ++o, period *= 2, amplitude *= 0.5) {
      sum += amplitude * (*this)(static_cast<double>(period) * p, {period, period, period});
      norm += amplitude;
    }
    return sum / norm;
  }

 private:
  std::array<uint32_t, 256> permutation_{};
  std::array<Vec3, 256> gradients_{};
};

// Runs `fill(slice)` for every slice below `count`, shared out over the
// machine's threads (the build step's cost is in the volumes).
template <class Fill>
void forEachSlice(uint32_t count, const Fill& fill) {
  // Each thread takes the next free slice from this counter, so slices run in no fixed order and
  // `fill` must be able to run concurrently with itself.
  std::atomic<uint32_t> next{0};
  const auto work = [&] {
    for (uint32_t slice = next++; slice < count; slice = next++) fill(slice);
  };
  // The calling thread works too, hence the minus one; an unknown thread count of 0 is clamped to
  // 1 and starts no workers. Declared after `next` and `work`, the jthreads are joined before
  // either goes away, so all slices are done on return.
  std::vector<std::jthread> workers(std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1);
  for (std::jthread& worker : workers) worker = std::jthread(work);
  work();
}

// Stretches `values` linearly onto 0-255.
std::vector<uint8_t> toBytes(const std::vector<double>& values) {
  // The input must not be empty, as both iterators are dereferenced. A range of -0.5 to 0.5 has
  // scale 255, so 0 lands on lround(127.5) = 128; constant input gets scale 0 and becomes all
  // zeros.
  const auto range = std::minmax_element(values.begin(), values.end());
  const double low = *range.first, high = *range.second;
  const double scale = high > low ? 255.0 / (high - low) : 0.0;
  std::vector<uint8_t> bytes(values.size());
  std::transform(values.begin(), values.end(), bytes.begin(),
                 [low, scale](double v) { return static_cast<uint8_t>(std::lround((v - low) * scale)); });
  return bytes;
}

// A square map whose channels come from `channels(u, v)` (0-1 tile
// coordinates), each stretched over 0-255; alpha opaque.
template <size_t N, class Channels>
MapImage makeMap(uint32_t size, Channels channels) {
  // Values wait in one plane per channel because the stretch needs a channel's minimum and maximum
  // first. Channels are stretched separately, so their relative strengths are not kept.
  std::array<std::vector<double>, N> planes;
  for (auto& plane : planes) plane.resize(size_t{size} * size);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const std::array<double, N> values = channels((x + 0.5) / size, (y + 0.5) / size);
      for (size_t c = 0; c < N; ++c) planes[c][size_t{y} * size + x] = values[c];
    }
  }
  // Filling with 255 sets the alpha, and also any colour channel from N up to blue.
  MapImage image{size, size, std::vector<uint8_t>(size_t{size} * size * 4, 255)};
  for (size_t c = 0; c < N; ++c) {
    const std::vector<uint8_t> bytes = toBytes(planes[c]);
    for (size_t i = 0; i < bytes.size(); ++i) image.rgba[i * 4 + c] = bytes[i];
  }
  return image;
}

// The atmosphere: densities falling off with scale heights, coefficients per
// km for the red, green and blue bands.
constexpr Vec3 kRayleighScattering{5.802e-3, 13.558e-3, 33.1e-3};
constexpr double kRayleighHeight = 8.0;
// Mie extinction exceeds Mie scattering by the part that is absorbed. The asymmetry kMieG has to
// stay below 1, or the phase function divides by zero straight towards the sun.
constexpr double kMieScattering = 3.996e-3, kMieExtinction = 4.44e-3, kMieHeight = 1.2, kMieG = 0.8;

// Rayleigh and Mie densities relative to the ground's.
struct Densities {
  double rayleigh, mie;
};
Densities densitiesAt(double radius) {
  // Rounding can put a point that lies on the ground slightly below it; the clamp keeps densities
  // from exceeding 1.
  const double h = std::max(radius - kGroundRadius, 0.0);
  return {std::exp(-h / kRayleighHeight), std::exp(-h / kMieHeight)};
}
// Rayleigh scattering absorbs nothing, so its scattering coefficients serve as extinction; the Mie
// part is the same in all three bands.
Vec3 extinctionOf(Densities d) {
  const double mie = kMieExtinction * d.mie;
  return d.rayleigh * kRayleighScattering + Vec3{mie, mie, mie};
}

// Distance from radius `r` along a ray of zenith cosine `mu` to the top of
// the atmosphere, or to the ground when the ray meets it.
double rayLength(double r, double mu, bool& hitsGround) {
  // Points on the ray satisfy t * t + 2 * r * mu * t + r * r = R * R. The ground takes the nearer
  // root and the top the farther one: straight up from the ground gives -6360 + 6420 = 60 km, and
  // a level ray from there about 876 km.
  const double discriminantGround = r * r * (mu * mu - 1.0) + kGroundRadius * kGroundRadius;
  // A ray going level or upwards cannot meet the ground from outside it, even though the
  // discriminant may be positive for the sphere behind the viewer.
  hitsGround = mu < 0.0 && discriminantGround >= 0.0;
  if (hitsGround) return std::max(-r * mu - std::sqrt(discriminantGround), 0.0);
  return std::max(-r * mu + std::sqrt(std::max(r * r * (mu * mu - 1.0) + kTopRadius * kTopRadius, 0.0)), 0.0);
}

Vec3 exponential(Vec3 opticalDepth) {
  return {std::exp(-opticalDepth.x), std::exp(-opticalDepth.y), std::exp(-opticalDepth.z)};
}

// Sums the extinction at the midpoints of 64 equal steps. The law of cosines gives each sample's
// radius from the start radius, the distance and `mu`, so no vectors are needed.
Vec3 integratedTransmittance(double r, double mu) {
  bool ground = false;
  const double length = rayLength(r, mu, ground);
  constexpr int kSteps = 64;
  const double dt = length / kSteps;
  Vec3 depth{0, 0, 0};
  for (int i = 0; i < kSteps; ++i) {
    const double t = (i + 0.5) * dt;
    depth = depth + dt * extinctionOf(densitiesAt(std::sqrt(r * r + t * t + 2.0 * r * t * mu)));
  }
  return exponential(depth);
}

// Undoes the square in altitudeRadius: 15 km up is a quarter of the 60 km, and its fraction is
// 0.5.
double altitudeFraction(double r) {
  return std::sqrt(std::clamp((r - kGroundRadius) / (kTopRadius - kGroundRadius), 0.0, 1.0));
}

// Bilinear reads of the transmittance table, inverting its layout.
class TransmittanceTable {
 public:
  // Keeps a reference only, so the texels must outlive this reader and must not be reallocated
  // while it is in use.
  explicit TransmittanceTable(const std::vector<float>& texels) : texels_(texels) {}

  Vec3 operator()(double r, double mu) const {
    // The 0.5 subtracted accounts for texels holding values at their centres: mu = 0 gives 127.5,
    // halfway between texels 127 and 128. Clamping repeats the edge texels beyond the outermost
    // centres.
    const double x = std::clamp((mu + 1.0) * 0.5 * kTransmittanceWidth - 0.5, 0.0, kTransmittanceWidth - 1.0);
    const double y = std::clamp(altitudeFraction(r) * kTransmittanceHeight - 0.5, 0.0, kTransmittanceHeight - 1.0);
    const auto x0 = static_cast<uint32_t>(x), y0 = static_cast<uint32_t>(y);
    const uint32_t x1 = std::min(x0 + 1, kTransmittanceWidth - 1), y1 = std::min(y0 + 1, kTransmittanceHeight - 1);
    const double fx = x - x0, fy = y - y0;
    const auto at = [&](uint32_t tx, uint32_t ty) {
      const float* t = &texels_[(size_t{ty} * kTransmittanceWidth + tx) * 4];
      return Vec3{t[0], t[1], t[2]};
    };
    const auto mix = [](Vec3 a, Vec3 b, double f) { return (1.0 - f) * a + f * b; };
    return mix(mix(at(x0, y0), at(x1, y0), fx), mix(at(x0, y1), at(x1, y1), fx), fy);
  }

 private:
  const std::vector<float>& texels_;
};

struct SingleScattering {
  Vec3 rayleigh{0, 0, 0};
  Vec3 mie{0, 0, 0};
};

// The light of a sun of irradiance 1 in direction `sun` scattered once
// towards a viewer at radius `r` looking along `view` (unit vectors, z up at
// the viewer), without the phase functions.
SingleScattering singleScattering(const TransmittanceTable& sunTransmittance, double r, Vec3 view, Vec3 sun) {
  bool ground = false;
  const double length = rayLength(r, view.z, ground);
  constexpr int kSteps = 12;
  const double dt = length / kSteps;
  SingleScattering result;
  Vec3 viewDepth{0, 0, 0};
  const Vec3 origin{0, 0, r};
  for (int i = 0; i < kSteps; ++i) {
    const Vec3 point = origin + ((i + 0.5) * dt) * view;
    const double radius = std::sqrt(dot(point, point));
    const Densities density = densitiesAt(radius);
    const Vec3 halfStep = (0.5 * dt) * extinctionOf(density);
    // Half of the step's depth is added before the sample and half after it, so the light is
    // dimmed exactly to the midpoint where it scatters.
    viewDepth = viewDepth + halfStep;
    // The zenith direction turns along the ray over a round ground, so the sun's cosine is taken
    // anew at each sample.
    const double muSun = dot(point, sun) / radius;
    bool sunBlocked = false;
    // Only the flag matters here. The table cannot tell a blocked sun, because for rays that meet
    // the ground it stores the transmittance down to the ground rather than zero.
    rayLength(radius, muSun, sunBlocked);
    if (!sunBlocked) {
      const Vec3 seen = exponential(viewDepth);
      const Vec3 sunlit = sunTransmittance(radius, muSun);
      const Vec3 transmitted{seen.x * sunlit.x, seen.y * sunlit.y, seen.z * sunlit.z};
      result.rayleigh = result.rayleigh + (density.rayleigh * dt) * Vec3{transmitted.x * kRayleighScattering.x,
                                                                         transmitted.y * kRayleighScattering.y,
                                                                         transmitted.z * kRayleighScattering.z};
      result.mie = result.mie + (density.mie * dt * kMieScattering) * transmitted;
    }
    viewDepth = viewDepth + halfStep;
  }
  return result;
}

Vec3 directionOf(double mu) { return {std::sqrt(std::max(1.0 - mu * mu, 0.0)), 0.0, mu}; }

// The sun at zenith cosine `muSun` and cosine `nu` to `view`, clamped to the
// directions that exist.
Vec3 sunDirection(Vec3 view, double muSun, double nu) {
  // For a vertical view, `nu` follows from `muSun` alone, and the division below would blow up.
  if (view.x < 1e-6) return directionOf(muSun);
  // Solves dot(view, sun) = nu for the sun's x, which needs a view with y = 0 as directionOf makes
  // it. With a level view, muSun = 0.8 and nu = 1, x would be 1 and is clamped to 0.6, leaving y =
  // 0.
  const double x = (nu - view.z * muSun) / view.x;
  const double sideLimit = std::sqrt(std::max(1.0 - muSun * muSun, 0.0));
  const double cx = std::clamp(x, -sideLimit, sideLimit);
  return {cx, std::sqrt(std::max(1.0 - muSun * muSun - cx * cx, 0.0)), muSun};
}

// Both phase functions integrate to 1 over the sphere, so they redistribute the scattered light
// without adding any.
double rayleighPhase(double nu) { return 3.0 / (16.0 * std::numbers::pi) * (1.0 + nu * nu); }
double miePhase(double nu) {
  const double g2 = kMieG * kMieG;
  return 3.0 / (8.0 * std::numbers::pi) * (1.0 - g2) * (1.0 + nu * nu) /
         ((2.0 + g2) * std::pow(1.0 + g2 - 2.0 * kMieG * nu, 1.5));
}

// The sky's single-scattered light on a horizontal surface, over the upper
// hemisphere.
Vec3 skyIrradiance(const TransmittanceTable& transmittance, double r, double muSun) {
  constexpr int kZenithSteps = 8, kAzimuthSteps = 16;
  const Vec3 sun = directionOf(muSun);
  Vec3 sum{0, 0, 0};
  const double dTheta = std::numbers::pi / 2.0 / kZenithSteps, dPhi = 2.0 * std::numbers::pi / kAzimuthSteps;
  for (int i = 0; i < kZenithSteps; ++i) {
    const double theta = (i + 0.5) * dTheta;
    for (int j = 0; j < kAzimuthSteps; ++j) {
      const double phi = (j + 0.5) * dPhi;
      const Vec3 view{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
      const SingleScattering light = singleScattering(transmittance, r, view, sun);
      const double nu = dot(view, sun);
      // The cosine projects the light onto the horizontal surface, and sine times the two steps is
      // the solid angle. The phase functions must be applied inside this sum, since `nu` differs
      // per direction and is gone from the result.
      const double weight = std::cos(theta) * std::sin(theta) * dTheta * dPhi;
      sum = sum + weight * (rayleighPhase(nu) * light.rayleigh + miePhase(nu) * light.mie);
    }
  }
  return sum;
}

// `texels` must already have its full size; writing in place is what lets threads store different
// slices at once.
void store(std::vector<float>& texels, size_t texel, Vec3 rgb, double fourth) {
  float* t = &texels[texel * 4];
  t[0] = static_cast<float>(rgb.x);
  t[1] = static_cast<float>(rgb.y);
  t[2] = static_cast<float>(rgb.z);
  t[3] = static_cast<float>(fourth);
}

}  // namespace

// Rows sit at centres, so none is exactly at the ground or the top: of 64 rows, the first is about
// 3.7 m up and the last about 59.1 km.
double altitudeRadius(uint32_t index, uint32_t count) {
  const double f = (index + 0.5) / count;
  return kGroundRadius + (kTopRadius - kGroundRadius) * f * f;
}

// Splits low to 1 into `count` equal cells and returns a cell's centre: with 8 cells from -1,
// index 0 gives -0.875 and index 7 gives 0.875.
double cosineOf(uint32_t index, uint32_t count, double low) { return low + (1.0 - low) * (index + 0.5) / count; }

std::vector<uint8_t> makeShapeNoise() {
  const GradientNoise noise;
  std::vector<double> values(size_t{kShapeSize} * kShapeSize * kShapeSize);
  forEachSlice(kShapeSize, [&](uint32_t z) {
    // Each slice computes its own start, 16384 values apart, so threads never share a running
    // index.
    size_t i = size_t{z} * kShapeSize * kShapeSize;
    for (uint32_t y = 0; y < kShapeSize; ++y) {
      for (uint32_t x = 0; x < kShapeSize; ++x) {
        const Vec3 p{(x + 0.5) / kShapeSize, (y + 0.5) / kShapeSize, (z + 0.5) / kShapeSize};
        // Billows: folded octaves, bright where the noise crosses zero.
        values[i++] = 1.0 - std::abs(noise.fbm(p, 4, 4));
      }
    }
  });
  return toBytes(values);
}

// Takes central differences of the potential one texel to each side and turns the gradient by a
// quarter, which gives a flow without sources or sinks before the channels are stretched.
MapImage makeCurlMap() {
  const GradientNoise noise;
  constexpr double kStep = 1.0 / kCurlSize;
  const auto potential = [&](double u, double v) { return noise.fbm({u, v, 0.37}, 4, 3); };
  return makeMap<2>(kCurlSize, [&](double u, double v) {
    const double dx = (potential(u + kStep, v) - potential(u - kStep, v)) / (2.0 * kStep);
    const double dy = (potential(u, v + kStep) - potential(u, v - kStep)) / (2.0 * kStep);
    return std::array<double, 2>{dy, -dx};
  });
}

MapImage makeWeatherMap() {
  const GradientNoise noise;
  return makeMap<2>(kWeatherSize, [&](double u, double v) {
    // The two channels read different z planes of the same noise, and the second starts from twice
    // as many cells, so they do not simply repeat each other.
    return std::array<double, 2>{noise.fbm({u, v, 0.21}, 4, 4), noise.fbm({u, v, 0.73}, 8, 3)};
  });
}

MapImage makeCirrusMap() {
  const GradientNoise noise;
  return makeMap<3>(kCirrusSize, [&](double u, double v) {
    // Four cells across, sixteen down: wisps along x.
    const double value =
        std::abs(noise({4.0 * u, 16.0 * v, 0.5}, {4, 16, 1}) + 0.5 * noise({8.0 * u, 32.0 * v, 0.5}, {8, 32, 1}));
    return std::array<double, 3>{value, value, value};
  });
}

AtmosphereTables makeAtmosphereTables() {
  AtmosphereTables tables;
  tables.transmittance.resize(size_t{kTransmittanceWidth} * kTransmittanceHeight * 4);
  for (uint32_t y = 0; y < kTransmittanceHeight; ++y) {
    for (uint32_t x = 0; x < kTransmittanceWidth; ++x) {
      store(tables.transmittance, size_t{y} * kTransmittanceWidth + x,
            integratedTransmittance(altitudeRadius(y, kTransmittanceHeight), cosineOf(x, kTransmittanceWidth, -1.0)),
            0.0);
    }
  }
  // The remaining tables read this one, so it has to be complete by now and stay unresized.
  const TransmittanceTable transmittance(tables.transmittance);

  constexpr uint32_t kInscatterWidth = kInscatterMuS * kInscatterNu;
  tables.inscatter.resize(size_t{kInscatterWidth} * kInscatterMu * kInscatterAltitudes * 4);
  // The target is sized before the threads start, and they only read the transmittance, so no
  // locking is needed.
  forEachSlice(kInscatterAltitudes, [&](uint32_t z) {
    const double r = altitudeRadius(z, kInscatterAltitudes);
    for (uint32_t y = 0; y < kInscatterMu; ++y) {
      const Vec3 view = directionOf(cosineOf(y, kInscatterMu, -1.0));
      for (uint32_t x = 0; x < kInscatterWidth; ++x) {
        // The sun's zenith varies fastest: x = 70 is nu index 2 and sun index 6, giving nu =
        // -0.375 and muSun = 0.04375.
        const double nu = cosineOf(x / kInscatterMuS, kInscatterNu, -1.0);
        const double muSun = cosineOf(x % kInscatterMuS, kInscatterMuS, -0.2);
        const SingleScattering light = singleScattering(transmittance, r, view, sunDirection(view, muSun, nu));
        store(tables.inscatter, (size_t{z} * kInscatterMu + y) * kInscatterWidth + x, light.rayleigh, light.mie.x);
      }
    }
  });

  tables.irradiance.resize(size_t{kIrradianceWidth} * kIrradianceHeight * 4);
  for (uint32_t y = 0; y < kIrradianceHeight; ++y) {
    for (uint32_t x = 0; x < kIrradianceWidth; ++x) {
      store(tables.irradiance, size_t{y} * kIrradianceWidth + x,
            skyIrradiance(transmittance, altitudeRadius(y, kIrradianceHeight), cosineOf(x, kIrradianceWidth, -0.2)),
            0.0);
    }
  }
  return tables;
}

}  // namespace kldx::cloud_textures
