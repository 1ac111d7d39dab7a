// The filter's maths is written down beside the declarations in
// gpu/post/svgf_kernels.h.
#include <tbb/blocked_range.h>
#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "avx2.h"
#include "avx512.h"
#include "gpu/kernels.h"
#include "gpu/post/svgf_kernels.h"
#include "gpu/post/svgf_testing.h"
#include "gpu/post/vector_exp.h"
#include "gpu/post/vector_half.h"
#include "gpu/view_readers.h"
#include "range_types.h"
#include "reused_array.h"
#include "round_half_away.h"
#include "vector_exp_avx2.h"
#include "vector_exp_avx512.h"

namespace gpu::shaders {
namespace {
namespace svgf {

constexpr float kMaxHistory = 32.0f;
constexpr float kMinColourAlpha = 0.05f;
constexpr float kMinMomentsAlpha = 0.2f;
constexpr float kFullHistory = 4.0f;

// The uses of reused storage: each keeps its own spare block.
struct LumaStorage;
struct TapIdStorage;
struct TapPlaneStorage;
struct FilteredStorage;

// Whether filters prepared on this thread keep to eight lanes
// (SvgfEightLanesAtMost).
thread_local bool eightLanesAtMost = false;

// Asks for the cache lines of `bytes` bytes from `from` on to come from
// memory, the last one too when `from` starts partway into a line.
void prefetchLines(const BYTE* from, UINT64 bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  for (std::uintptr_t line = start & ~std::uintptr_t{63}; line < start + bytes; line += 64) {
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}

float luminance(const gpu::float4& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// A draw's frame size and pixel indexing.
struct Frame {
  int width;
  int height;

  UINT64 at(int x, int y) const { return static_cast<UINT64>(y) * static_cast<UINT>(width) + static_cast<UINT>(x); }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

Frame frameOf(const ViewReader& sized) {
  const auto [w, h] = sized.textureSize();
  return {static_cast<int>(w), static_cast<int>(h)};
}

std::array<int, 2> svgfPixelOf(const PixelInput& in) {
  return {static_cast<int>(std::floor(in.position[0])), static_cast<int>(std::floor(in.position[1]))};
}

// The temporal pass's inputs, each view resolved once a draw or a pixel.
struct TemporalInputs {
  ViewReader colourHistory, momentsHistory, historyLength, motion, colour, lastNormal, normal, lastId, id;
  // The running sums of an accumulated image's samples and of their squares
  // (pixel_sums.h), unbound they read zeros; and its albedo.
  ViewReader sampleSums, squareSums, albedo;
  // The draw's constants.
  bool enabled, checkerboard;
  UINT sampleIndex;
  bool accumulated;
  // Once a draw, when the colour holds the frame: every pixel's colour
  // luminance, which pixels with short histories read nine times each.
  std::optional<ReusedArray<float, LumaStorage>> lumas;
  // Whether the views of each pixel's own motion, id, normal and colour
  // hold the frame as packed elements, which runs of pixels decode at once.
  bool runs = false;
  // Whether sixteen pixels of such runs reproject at once (temporalSixteen),
  // where the processor has AVX-512 and the lumas are held: the last
  // frame's ids and normals hold the frame as packed elements, the colour
  // history and history lengths hold it as texels of four halves and of one
  // half, the moments history holds it, and every index and byte offset
  // into them fits 31 bits. The two histories' row pitches in bytes.
  bool sixteen = false;
  UINT64 colourPitch = 0, lengthPitch = 0;

  float lumaAt(UINT64 q) const { return lumas ? lumas->get()[q] : luminance(colour.loadHalf4(q)); }

  explicit TemporalInputs(const Bindings& b)
      : colourHistory(b, kSrv, 0),
        momentsHistory(b, kSrv, 1),
        historyLength(b, kSrv, 2),
        motion(b, kSrv, 3),
        colour(b, kSrv, 4),
        lastNormal(b, kSrv, 5),
        normal(b, kSrv, 6),
        lastId(b, kSrv, 7),
        id(b, kSrv, 8),
        sampleSums(b, kSrv, 9),
        squareSums(b, kSrv, 10),
        albedo(b, kSrv, 11),
        enabled(b.constant<UINT>(0, 0) != 0),
        checkerboard(b.constant<UINT>(0, 4) != 0),
        sampleIndex(b.constant<UINT>(0, 8)),
        accumulated(b.constant<UINT>(0, 12) != 0) {}
};

// A pixel's own inputs read from the views as they are reached.
struct ViewPixel {
  const TemporalInputs& t;
  UINT64 p;

  std::array<float, 2> motion() const { return t.motion.load<std::array<float, 2>>(p); }
  uint32_t id() const { return t.id.load<uint32_t>(p); }
  gpu::float4 normal() const { return t.normal.loadHalf4(p); }
  gpu::float4 colour() const { return t.colour.loadHalf4(p); }
  float spatialVariance(const Frame& f, int x, int y) const;
};

// A run of pixels' own inputs, decoded at once; normals and colours four
// values a pixel, decoded for the pixels that read them here (not those
// that sixteen at a time take from their halves in registers).
struct RunInputs {
  std::array<std::array<float, 2>, kMaxRowPixels> motion;
  std::array<uint32_t, kMaxRowPixels> id;
  std::array<float, 4 * kMaxRowPixels> normal, colour;
  // The pixels' spatialVariance, worked out when a pixel first asks: for
  // the sixteen it lies among at once, if they lie in the run and
  // `sixteenVariances`, else for it alone.
  std::array<float, kMaxRowPixels> variance;
  std::array<bool, kMaxRowPixels / 16> sixteenDone{};
  bool sixteenVariances = false;
};

// Pixel i of a run, as ViewPixel gives it.
struct RunPixel {
  const TemporalInputs& t;
  RunInputs& run;
  size_t i;
  std::size_t count;  // the run's pixels

  std::array<float, 2> motion() const { return run.motion[i]; }
  uint32_t id() const { return run.id[i]; }
  gpu::float4 normal() const { return {run.normal[4 * i], run.normal[4 * i + 1], run.normal[4 * i + 2], run.normal[4 * i + 3]}; }
  gpu::float4 colour() const { return {run.colour[4 * i], run.colour[4 * i + 1], run.colour[4 * i + 2], run.colour[4 * i + 3]}; }
  float spatialVariance(const Frame& f, int x, int y) const;
};

// Whether the last frame's pixel q shows the same surface as pixel `own`.
template <class Own>
bool sameSurface(const TemporalInputs& t, const Own& own, UINT64 q) {
  if (own.id() != t.lastId.load<uint32_t>(q)) return false;
  const gpu::float4 now = own.normal();
  const gpu::float4 then = t.lastNormal.loadHalf4(q);
  if (std::fabs(now[3] - then[3]) > 0.1f * std::max(now[3], 1e-4f)) return false;
  return now[0] * then[0] + now[1] * then[1] + now[2] * then[2] > 0.9f;
}

// The luminance variance of the 3 x 3 neighbours on the same surface.
float spatialVariance(const TemporalInputs& t, const Frame& f, int x, int y) {
  const uint32_t id = t.id.load<uint32_t>(f.at(x, y));
  float sum = 0.0f, sumSquares = 0.0f, count = 0.0f;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (!f.inside(x + dx, y + dy) || t.id.load<uint32_t>(f.at(x + dx, y + dy)) != id) continue;
      const float l = t.lumaAt(f.at(x + dx, y + dy));
      sum += l;
      sumSquares += l * l;
      count += 1.0f;
    }
  }
  const float mean = sum / count;
  return std::max(sumSquares / count - mean * mean, 0.0f);
}

float ViewPixel::spatialVariance(const Frame& f, int x, int y) const { return svgf::spatialVariance(t, f, x, y); }

// spatialVariance of pixels x to x + 15 of row y, all inside the frame,
// into out[0..16), from the prepared lumas and ids packed in their view:
// its sums lane by lane in its order, a neighbour outside the frame or on
// another surface leaving them as they are. Runs where avx512Available().
void spatialVariancesOfSixteen(const TemporalInputs& t, const Frame& f, int x, int y, float* out);

float RunPixel::spatialVariance(const Frame& f, int x, int y) const {
  const std::size_t first = i / 16 * 16;
  if (!run.sixteenVariances || first + 16 > count) return svgf::spatialVariance(t, f, x, y);
  if (!std::exchange(run.sixteenDone[i / 16], true)) {
    spatialVariancesOfSixteen(t, f, x - static_cast<int>(i - first), y, run.variance.data() + first);
  }
  return run.variance[i];
}

// A pixel without a sample or a history takes the mean of its horizontal
// neighbours' samples, those inside the frame: `colour` becomes that mean
// unless it has none.
void neighbourMean(const TemporalInputs& t, const Frame& f, int x, int y, gpu::float4& colour) {
  gpu::float4 sum{};
  float count = 0.0f;
  for (const int dx : {-1, 1}) {
    if (!f.inside(x + dx, y)) continue;
    const gpu::float4 c = t.colour.loadHalf4(f.at(x + dx, y));
    for (size_t i = 0; i < 4; ++i) sum[i] += c[i];
    count += 1.0f;
  }
  if (count > 0.0f) {
    for (size_t i = 0; i < 4; ++i) colour[i] = sum[i] / count;
  }
}

// The least albedo the spatial filter divides a colour by.
constexpr float kLeastAlbedo = 0.01f;
// The largest variance the colour history's half float holds: a bright
// pixel over the least albedo would otherwise store an infinite variance,
// which the filter's stops and the pull back to the mean turn into NaN.
constexpr float kLargestVariance = 65504.0f;

// The albedo of an accumulated image's pixel p, a texture or a buffer of
// four halves; white where none is bound.
gpu::float4 accumulatedAlbedo(const TemporalInputs& t, const Frame& f, int x, int y) {
  if (t.albedo.textureSize()[0] > 0) return t.albedo.loadTyped(static_cast<UINT>(x), static_cast<UINT>(y));
  const UINT64 count = static_cast<UINT64>(f.width) * static_cast<UINT64>(f.height);
  if (!t.albedo.holdsElements<std::array<uint16_t, 4>>(count)) return {1, 1, 1, 1};
  return t.albedo.loadHalf4(f.at(x, y));
}

// The luminance variance of one sample of an accumulated pixel's
// illumination (its colour over its albedo, as the spatial filter compares
// them) from its running sums of n samples: each channel's unbiased
// variance, their standard deviations weighed as luminance weighs the
// channels (a path's sample moves all three together).
float sampleLumaVariance(const gpu::float4& sums, const gpu::float4& squares, float n, const gpu::float4& albedo) {
  constexpr std::array<float, 3> kWeights{0.2126f, 0.7152f, 0.0722f};
  float deviation = 0.0f;
  for (size_t i = 0; i < 3; ++i) {
    const float mean = sums[i] / n;
    deviation += kWeights[i] * std::sqrt(std::max(squares[i] / n - mean * mean, 0.0f) * n / (n - 1.0f)) /
                 std::max(albedo[i], kLeastAlbedo);
  }
  return deviation * deviation;
}

// An accumulated image's pixel: its colour already is the mean of every
// sample so far, so it is its own history, of as many samples (a blend with
// the earlier accumulations would weigh the first samples most). Its
// variance is that of the mean, the sample's over n: from the running sums
// where they are bound, else, and for fewer samples than give a variance,
// from its neighbours.
template <class Own>
void accumulatedAt(const TemporalInputs& t, const Frame& f, int x, int y, const Own& own, PixelOutput& out) {
  const UINT64 p = f.at(x, y);
  const gpu::float4 sums = t.sampleSums.load<gpu::float4>(p);
  const float n = std::max(sums[3] > 0.0f ? sums[3] : static_cast<float>(t.sampleIndex), 1.0f);
  gpu::float4 result = own.colour();
  const float l = luminance(result);
  const gpu::float4 albedo = accumulatedAlbedo(t, f, x, y);
  const float albedoLuma = std::max(luminance(albedo), kLeastAlbedo);
  const float sampleVariance = sums[3] >= kFullHistory
                                   ? sampleLumaVariance(sums, t.squareSums.load<gpu::float4>(p), n, albedo)
                                   : own.spatialVariance(f, x, y) / (albedoLuma * albedoLuma);
  result[3] = std::min(sampleVariance / n, kLargestVariance);
  out.colour = {result, gpu::float4{l, l * l, 0, 1}, gpu::float4{std::min(n, kMaxHistory), 0, 0, 1}};
}

// The pass at pixel (x, y) of frame f, its own inputs from `own`.
template <class Own>
void temporalAccumulationAt(const TemporalInputs& t, const Frame& f, int x, int y, const Own& own, PixelOutput& out) {
  if (t.accumulated) return accumulatedAt(t, f, x, y, own, out);
  const bool enabled = t.enabled, checkerboard = t.checkerboard;
  const UINT sampleIndex = t.sampleIndex;

  const auto motion = own.motion();
  const int qx = roundHalfAway(static_cast<float>(x) - motion[0]);
  const int qy = roundHalfAway(static_cast<float>(y) - motion[1]);
  float kept = 0.0f;
  gpu::float4 colourHistory{}, momentsHistory{};
  if (enabled && f.inside(qx, qy) && sameSurface(t, own, f.at(qx, qy))) {
    kept = t.historyLength.loadTyped(static_cast<UINT>(qx), static_cast<UINT>(qy))[0];
    colourHistory = t.colourHistory.loadTyped(static_cast<UINT>(qx), static_cast<UINT>(qy));
    momentsHistory = t.momentsHistory.loadTyped(static_cast<UINT>(qx), static_cast<UINT>(qy));
  }
  const bool sampled = !checkerboard || (static_cast<UINT>(x + y) + sampleIndex) % 2 == 0;
  if (!sampled && kept > 0.0f) {
    out.colour = {colourHistory, momentsHistory, gpu::float4{kept, 0, 0, 0}};
    return;
  }
  gpu::float4 colour = own.colour();
  if (!sampled) neighbourMean(t, f, x, y, colour);
  const float n = std::min(kept + 1.0f, kMaxHistory);
  const float colourAlpha = std::max(1.0f / n, kMinColourAlpha);
  const float momentsAlpha = std::max(1.0f / n, kMinMomentsAlpha);
  const float l = luminance(colour);
  gpu::float4 result{};
  for (size_t i = 0; i < 3; ++i) result[i] = colourHistory[i] + (colour[i] - colourHistory[i]) * colourAlpha;
  const float m1 = momentsHistory[0] + (l - momentsHistory[0]) * momentsAlpha;
  const float m2 = momentsHistory[1] + (l * l - momentsHistory[1]) * momentsAlpha;
  // The per-sample variance over the n samples averaged: the noise left in
  // the accumulated colour, which the spatial filter's luminance test needs.
  result[3] = (n >= kFullHistory ? std::max(m2 - m1 * m1, 0.0f) : own.spatialVariance(f, x, y)) / n;
  out.colour = {result, gpu::float4{m1, m2, 0, 1}, gpu::float4{n, 0, 0, 1}};
}

void temporalAccumulationOver(const TemporalInputs& t, const PixelInput& in, PixelOutput& out) {
  const Frame f = frameOf(t.colourHistory);
  const auto [x, y] = svgfPixelOf(in);
  temporalAccumulationAt(t, f, x, y, ViewPixel{t, f.at(x, y)}, out);
}

// The views resolved once a draw (the kernel's prepare; they refer into the
// draw's bindings), else once a pixel.
void temporalAccumulation(const PixelInput& in, PixelOutput& out) {
  if (in.prepared) return temporalAccumulationOver(*static_cast<const TemporalInputs*>(in.prepared), in, out);
  temporalAccumulationOver(TemporalInputs(in.bindings), in, out);
}

// temporalAccumulationAt of the run's pixels i to i + 15 (columns x to
// x + 15 of row y) into out[0..16), where TemporalInputs::sixteen, their
// normals and colours from their halves at `normals` and `colours`: lane
// by lane its operations in its order, so the same bits. False, writing
// nothing, when a lane's reprojected position lies past the inline
// rounding's range or a colour half, or a kept lane's colour history
// half, is a NaN. A NaN history length needs no such care: it is only
// worked with, never copied (a history is kept as it was only where its
// length is above 0), and arithmetic quietens its payload as the
// processor's conversion does.
bool temporalSixteen(const TemporalInputs& t, const Frame& f, int x, int y, const RunInputs& run, std::size_t i,
                     const BYTE* normals, const BYTE* colours, PixelOutput* out);

// A run inside the frame with the views prepared for runs: the pixels' own
// inputs decoded at once, sixteen pixels reprojected at once where the
// views allow; otherwise pixel by pixel.
void temporalAccumulationRow(const PixelRow& row, PixelOutput* out) {
  const auto* t = static_cast<const TemporalInputs*>(row.prepared);
  const int x = static_cast<int>(row.x), y = static_cast<int>(row.y);
  if (!t || !t->runs || !frameOf(t->colourHistory).inside(x + static_cast<int>(row.count) - 1, y)) {
    return forEachPixelOf(row, out, temporalAccumulation);
  }
  const Frame f = frameOf(t->colourHistory);
  const UINT64 p = f.at(x, y);
  const std::size_t n = row.count;
  RunInputs run;
  std::memcpy(run.motion.data(), t->motion.elementBytes(p, sizeof run.motion[0]), n * sizeof run.motion[0]);
  std::memcpy(run.id.data(), t->id.elementBytes(p, sizeof run.id[0]), n * sizeof run.id[0]);
  // The normals and colours of pixels from `first` on, four values a
  // pixel: for the pixels outside groups of sixteen reprojected at once,
  // which take theirs from the halves in registers, and for a group that
  // falls back to them.
  const BYTE* normals = t->normal.elementBytes(p, kFourHalves);
  const BYTE* colours = t->colour.elementBytes(p, kFourHalves);
  const auto decode = [&](std::size_t first, std::size_t count) {
    halvesToFloats(normals + first * kFourHalves, run.normal.data() + 4 * first, 4 * count);
    halvesToFloats(colours + first * kFourHalves, run.colour.data() + 4 * first, 4 * count);
  };
  const std::size_t grouped = t->sixteen ? n / 16 * 16 : 0;
  decode(grouped, n - grouped);
  run.sixteenVariances = t->lumas && avx512Available();
  std::size_t i = 0;
  const auto pixelsTo = [&](std::size_t end) {
    for (; i < end; ++i) temporalAccumulationAt(*t, f, x + static_cast<int>(i), y, RunPixel{*t, run, i, n}, out[i]);
  };
  if (t->sixteen) {
    // The same run of the next row, which the tile's next run reads
    // (reprojected a few pixels away at most, as a rule): its lines come
    // from memory while this run is worked out.
    if (y + 1 < f.height) {
      const UINT64 next = p + static_cast<UINT>(f.width);
      const auto fetch = [n](const BYTE* from, UINT64 bytes) { prefetchLines(from, bytes * n); };
      const auto row = static_cast<UINT>(y + 1);
      fetch(t->motion.elementBytes(next, sizeof run.motion[0]), sizeof run.motion[0]);
      fetch(t->id.elementBytes(next, sizeof(uint32_t)), sizeof(uint32_t));
      fetch(t->lastId.elementBytes(next, sizeof(uint32_t)), sizeof(uint32_t));
      for (const ViewReader* v : {&t->normal, &t->colour, &t->lastNormal}) {
        fetch(v->elementBytes(next, kFourHalves), kFourHalves);
      }
      fetch(t->colourHistory.rowBytes(row) + UINT64{static_cast<UINT>(x)} * kFourHalves, kFourHalves);
      fetch(t->historyLength.rowBytes(row) + UINT64{static_cast<UINT>(x)} * sizeof(uint16_t), sizeof(uint16_t));
      fetch(t->momentsHistory.rowBytes(row) + UINT64{static_cast<UINT>(x)} * sizeof(uint32_t), sizeof(uint32_t));
      // The row after it too, of the ids and lumas the next run's variances
      // read a row either side.
      if (y + 2 < f.height) {
        fetch(t->id.elementBytes(next + static_cast<UINT>(f.width), sizeof(uint32_t)), sizeof(uint32_t));
        fetch(reinterpret_cast<const BYTE*>(t->lumas->get() + next + static_cast<UINT>(f.width)), sizeof(float));
      }
    }
    while (i < grouped) {
      if (temporalSixteen(*t, f, x + static_cast<int>(i), y, run, i, normals + i * kFourHalves,
                          colours + i * kFourHalves, out + i)) {
        i += 16;
      } else {
        decode(i, 16);
        pixelsTo(i + 16);
      }
    }
  }
  pixelsTo(n);
}

// luminance of sixteen pixels' colours from their four halves each, into
// out[0..16); false, writing nothing, when a half among them is a NaN.
bool lumasOfSixteen(const BYTE* colours, float* out);

std::shared_ptr<const void> prepareTemporalInputs(const Bindings& b) {
  auto t = std::make_shared<TemporalInputs>(b);
  const Frame f = frameOf(t->colourHistory);
  const UINT64 count = static_cast<UINT64>(f.width) * static_cast<UINT64>(f.height);
  using FourHalves = std::array<uint16_t, 4>;
  t->runs = count > 0 && !t->accumulated && t->motion.holdsPackedElements<std::array<float, 2>>(count) &&
            t->id.holdsPackedElements<uint32_t>(count) && t->normal.holdsPackedElements<FourHalves>(count) &&
            t->colour.holdsPackedElements<FourHalves>(count);
  if (count > 0 && t->colour.holdsElements<std::array<uint16_t, 4>>(count)) {
    float* lumas = t->lumas.emplace(count).get();
    // Rows of four halves a pixel decode at once, sixteen pixels at once in
    // registers where the processor has AVX-512 (a group with a NaN half
    // among them as the others).
    const bool halfRows = t->colour.elementStride(kFourHalves) == kFourHalves;
    const bool sixteens = halfRows && avx512Available() && halfConversionAvailable();
    tbb::parallel_for(tbb::blocked_range<int>(0, f.height), [&](const tbb::blocked_range<int>& rows) {
      std::vector<float> row(halfRows ? 4 * static_cast<std::size_t>(f.width) : 0);
      for (int y = rows.begin(); y < rows.end(); ++y) {
        if (!halfRows) {
          for (int x = 0; x < f.width; ++x) lumas[f.at(x, y)] = luminance(t->colour.loadHalf4(f.at(x, y)));
          continue;
        }
        const BYTE* halves = t->colour.elementBytes(f.at(0, y), kFourHalves);
        const auto decoded = [&](int from, int to) {
          const auto first = static_cast<std::size_t>(from);
          halvesToFloats(halves + first * kFourHalves, row.data() + 4 * first, 4 * static_cast<std::size_t>(to - from));
          for (int x = from; x < to; ++x) {
            const auto at = 4 * static_cast<std::size_t>(x);
            lumas[f.at(x, y)] = luminance({row[at], row[at + 1], row[at + 2], row[at + 3]});
          }
        };
        int x = 0;
        for (; sixteens && x + 16 <= f.width; x += 16) {
          if (!lumasOfSixteen(halves + static_cast<std::size_t>(x) * kFourHalves, lumas + f.at(x, y))) {
            decoded(x, x + 16);
          }
        }
        decoded(x, f.width);
      }
    });
  } else {
    // Pixels read their own luminance: no frame's lumas are held meanwhile.
    ReusedArray<float, LumaStorage>::dropSpare();
  }
  constexpr UINT64 kOffsets = UINT64{1} << 31;
  if (t->runs && t->lumas && avx512Available() && halfConversionAvailable() && count * kFourHalves < kOffsets &&
      t->lastId.holdsPackedElements<uint32_t>(count) && t->lastNormal.holdsPackedElements<FourHalves>(count) &&
      t->colourHistory.texelsAreFourHalves() && t->colourHistory.holdsTexels(f.width, f.height) &&
      t->historyLength.texelsAreOneHalf() && t->historyLength.holdsTexels(f.width, f.height) &&
      t->momentsHistory.holdsTexels(f.width, f.height)) {
    const auto pitchOf = [&f](const ViewReader& v) {
      return f.height > 1 ? static_cast<UINT64>(v.rowBytes(1) - v.rowBytes(0)) : UINT64{0};
    };
    t->colourPitch = pitchOf(t->colourHistory);
    t->lengthPitch = pitchOf(t->historyLength);
    const UINT64 pastLastTexel =
        static_cast<UINT64>(f.height - 1) * t->colourPitch + UINT64{static_cast<UINT>(f.width)} * kFourHalves;
    t->sixteen = pastLastTexel < kOffsets;
  }
  return t;
}

// The spatial pass's inputs, each view resolved once a draw or a pixel.
struct SpatialInputs {
  ViewReader colour, normalDepth, id, history, albedo, accumulation;
  // The albedo is a texture or a buffer of four halves for the whole draw.
  bool albedoTexture;
  // Whether the results are held to the accumulated image's means.
  bool heldToAccumulation;

  explicit SpatialInputs(const Bindings& b)
      : colour(b, kSrv, 0),
        normalDepth(b, kSrv, 1),
        id(b, kSrv, 2),
        history(b, kSrv, 3),
        albedo(b, kSrv, 4),
        accumulation(b, kSrv, 7),
        albedoTexture(albedo.textureSize()[0] > 0),
        heldToAccumulation(b.constant<UINT>(0, 24) != 0) {}

  // Inline, as ViewTaps::tap: the prepass reads every pixel through them.
  [[gnu::always_inline]] float4 albedoAt(UINT x, UINT y, UINT width) const {
    return albedoTexture ? albedo.loadTyped(x, y) : albedo.loadHalf4(static_cast<UINT64>(y) * width + x);
  }
};

// The share of an accumulated pixel's sample variance over n that its mean
// errs by, squared: the samples' sequences are stratified, so the mean
// stands far closer to the converged value than independent samples' would
// (on the sample's floor about 0.4 standard deviations of the mean).
constexpr float kMeanErrorShare = 0.15f;

// A filtered pixel of an accumulated image drawn back towards its
// accumulated mean m (`accumulation`, the variance of that mean's
// illumination luminance in alpha, of which the mean's error e² is the
// share kMeanErrorShare): the mean is unbiased, the filtered value nearly
// noiseless but biased by b where its neighbours' light is not its own (a
// highlight, the edge of a shadow). The blend of the two that errs least
// keeps the share e² / (e² + b²) of the filtered value's difference from
// the mean. The difference's square d² stands for b² + e², so b² is
// estimated as d² - e² over the pixel's neighbourhood, where the bias holds
// and the noise averages out: `squaredDifference` and `variance` are the
// neighbourhood's means of d² and of the variance, `ownVariance` the
// pixel's (the lesser of the two is taken off, so that a neighbour far
// noisier than the pixel, across an edge, does not hide its bias).
float heldShare(float squaredDifference, float variance, float ownVariance) {
  const float own = kMeanErrorShare * ownVariance;
  const float bias = std::max(squaredDifference - kMeanErrorShare * std::min(variance, ownVariance), 0.0f);
  return own > 0.0f ? own / (own + bias) : 0.0f;
}

[[gnu::always_inline]] inline float4 demodulated(const float4& colour, const float4& albedo) {
  float4 r = colour;
  for (size_t i = 0; i < 3; ++i) r[i] = colour[i] / std::max(albedo[i], 0.01f);
  return r;
}

// The square of the difference of a filtered pixel from its accumulated
// mean, in the mean's variance's terms: the luminance of their difference
// over the albedo.
float squaredDifference(const float4& filtered, const float4& accumulation, const float4& albedo) {
  const float4 difference{filtered[0] - accumulation[0], filtered[1] - accumulation[1],
                          filtered[2] - accumulation[2], 0.0f};
  const float l = luminance(demodulated(difference, albedo));
  return l * l;
}

// The filtered pixel held to its mean by the share of the filtered value
// kept. Before a pixel's own samples give its variance, it is its
// neighbours': their edges' contrast as well as their noise, no measure of
// the bias, so such a pixel keeps its filtered value.
float4 heldToAccumulation(const float4& filtered, const float4& accumulation, float share, float historyLength) {
  if (historyLength < kFullHistory) return filtered;
  float4 held = filtered;
  for (size_t i = 0; i < 3; ++i) held[i] = accumulation[i] + (filtered[i] - accumulation[i]) * share;
  return held;
}

// The neighbourhood over which a pixel's bias is estimated: the pixels at
// most this far from it in each direction, inside the frame.
constexpr int kBiasReach = 2;

// What a tap reads of a pixel's colour: the illumination (colour over
// albedo), its luminance and the colour's variance (alpha).
struct SpatialTap {
  std::array<float, 3> illumination;
  float luma;
  float variance;
};

// A tap of a pixel of this colour and albedo.
[[gnu::always_inline]] inline SpatialTap tapOf(const float4& colour, const float4& albedo) {
  const float4 illumination = demodulated(colour, albedo);
  return {{illumination[0], illumination[1], illumination[2]}, luminance(illumination), colour[3]};
}

// Taps read from the views as they are reached.
struct ViewTaps {
  const SpatialInputs& in;
  UINT width;

  [[gnu::always_inline]] uint32_t id(UINT64 q) const { return in.id.load<uint32_t>(q); }
  [[gnu::always_inline]] float4 normalDepth(UINT64 q) const { return in.normalDepth.loadHalf4(q); }
  float variance(int x, int y) const { return in.colour.loadTyped(static_cast<UINT>(x), static_cast<UINT>(y))[3]; }
  [[gnu::always_inline]] SpatialTap tap(int x, int y) const {
    return tapOf(in.colour.loadTyped(static_cast<UINT>(x), static_cast<UINT>(y)),
                 in.albedoAt(static_cast<UINT>(x), static_cast<UINT>(y), width));
  }
};

// The spatial pass's root constants: the taps' spacing and the luminance
// stop's strength.
struct SpatialConstants {
  int step;
  float strength;

  explicit SpatialConstants(const Bindings& b)
      : step(1 << std::min(b.constant<UINT>(0, 4), 15u)), strength(b.constant<float>(0, 12)) {}
};

// Every pixel's taps decoded once a draw, one plane per value: each is read
// by up to 25 pixels' filters and 9 variance blurs, and eight neighbouring
// pixels' taps are eight neighbouring values of each plane. The values are
// those ViewTaps gives.
struct PreparedTaps {
  enum Plane : size_t { kNormalX, kNormalY, kNormalZ, kDepth, kIlluminationR, kIlluminationG, kIlluminationB, kLuma,
                        kVariance, kPlanes };

  // The draw's views and constants, resolved once for all its pixels (the
  // views refer into the bindings the prepass was given, which outlive the
  // draw's pixels).
  PreparedTaps(const Bindings& b, UINT w, UINT64 count, bool eight, bool sixteen, bool halves)
      : inputs(b),
        constants(b),
        eightAtOnce(eight),
        sixteenAtOnce(sixteen),
        halfRows(halves),
        sixteenFromHalves(halves && sixteen && halfConversionAvailable()),
        historyHalves(inputs.history.texelsAreOneHalf()),
        width(w),
        planeStride((count + 15) / 16 * 16),
        values(planeStride * kPlanes),
        filtered(count) {
    if (inputs.id.holdsPackedElements<uint32_t>(count)) {
      idBytes = inputs.id.elementBytes(0, sizeof(uint32_t));
      // Nothing copies the ids meanwhile.
      ReusedArray<uint32_t, TapIdStorage>::dropSpare();
    } else {
      idBytes = reinterpret_cast<const BYTE*>(idCopy.emplace(count).get());
    }
  }

  SpatialInputs inputs;
  SpatialConstants constants;
  bool eightAtOnce;  // whether the vector exponential runs
  bool sixteenAtOnce;  // whether its sixteen-lane form runs too
  // Whether colour, albedo and normals are rows of four halves, as the
  // frame path binds them: decoded a row at a time, or sixteen pixels at
  // once in registers where sixteenFromHalves.
  bool halfRows;
  // Whether sixteen pixels at once convert those halves in registers, by
  // the processor's conversion (valuesOfSixteen).
  bool sixteenFromHalves;
  // Whether the history lengths are rows of one half a texel, likewise.
  bool historyHalves;
  UINT width;
  // The values between one plane's first and the next's: whole groups of
  // sixteen, so each plane starts on a cache line as the first does.
  UINT64 planeStride;
  // Left uninitialised when made: the prepass writes every value, on the
  // pool's threads. When the draw's taps go, these arrays (and the ids'
  // copy, where one is made) stay as this thread's spares for the next
  // step's, about 52 bytes a pixel (108 MB at 1920 x 1080; 4 more with the
  // copy), until a step with the filter off is prepared
  // on it: fresh arrays each step cost a frame of the chain some tenth more
  // processor time in first-touch page faults. The planes are dead once
  // filterFrame returns, but giving them up then would only move them to
  // the spare sooner.
  ReusedArray<float, TapPlaneStorage> values;  // the planes one after another
  // The frame's ids: the id view's own words where it holds them one after
  // another, else a copy the prepass makes (copyId).
  std::optional<ReusedArray<uint32_t, TapIdStorage>> idCopy;
  const BYTE* idBytes;
  // Every pixel's filtered colour, made by the prepass after the planes.
  ReusedArray<gpu::float4, FilteredStorage> filtered;

  float* plane(Plane p) const { return values.get() + p * planeStride; }
  uint32_t id(UINT64 q) const {
    uint32_t v;
    std::memcpy(&v, idBytes + q * sizeof v, sizeof v);
    return v;
  }
  const uint32_t* ids() const { return reinterpret_cast<const uint32_t*>(idBytes); }
  float4 normalDepth(UINT64 q) const {
    return {plane(kNormalX)[q], plane(kNormalY)[q], plane(kNormalZ)[q], plane(kDepth)[q]};
  }
  float variance(int x, int y) const { return plane(kVariance)[at(x, y)]; }
  SpatialTap tap(int x, int y) const {
    const UINT64 q = at(x, y);
    return {{plane(kIlluminationR)[q], plane(kIlluminationG)[q], plane(kIlluminationB)[q]}, plane(kLuma)[q],
            plane(kVariance)[q]};
  }
  UINT64 at(int x, int y) const { return static_cast<UINT64>(y) * width + static_cast<UINT>(x); }

  // Only where the ids are copied (idCopy).
  void copyId(UINT64 q, uint32_t id) const { idCopy->get()[q] = id; }
  [[gnu::always_inline]] void put(UINT64 q, const float4& normalDepth, const SpatialTap& tap) const {
    for (size_t i = 0; i < 4; ++i) plane(static_cast<Plane>(kNormalX + i))[q] = normalDepth[i];
    for (size_t i = 0; i < 3; ++i) plane(static_cast<Plane>(kIlluminationR + i))[q] = tap.illumination[i];
    plane(kLuma)[q] = tap.luma;
    plane(kVariance)[q] = tap.variance;
  }
};

// The offsets from -reach to reach whose taps `step` apart from `at` lie in
// [0, size). Being inside is monotone in the offset on each side, so they
// form one run (empty when first > last); looping over it visits the taps
// the per-tap test would keep, in the same order.
struct TapRun {
  int first;
  int last;
};

TapRun tapRun(int at, int step, int size, int reach) {
  TapRun r{-reach, reach};
  while (r.first <= r.last && at + r.first * step < 0) ++r.first;
  while (r.last >= r.first && at + r.last * step >= size) --r.last;
  return r;
}

// The variance blur's weights by |dy| and |dx|.
constexpr float kVarianceWeights[2][2] = {{0.25f, 0.125f}, {0.125f, 0.0625f}};

// The variance at (x, y) blurred over 3 x 3 with weights 1/4, 1/8, 1/16.
template <class Taps>
float blurredVariance(const Taps& taps, const Frame& f, int x, int y) {
  const TapRun rows = tapRun(y, 1, f.height, 1), columns = tapRun(x, 1, f.width, 1);
  float sum = 0.0f, weights = 0.0f;
  for (int dy = rows.first; dy <= rows.last; ++dy) {
    for (int dx = columns.first; dx <= columns.last; ++dx) {
      const float k = kVarianceWeights[std::abs(dy)][std::abs(dx)];
      sum += k * taps.variance(x + dx, y + dy);
      weights += k;
    }
  }
  return sum / weights;
}

// One a-trous step at (x, y): the 5 x 5 taps `step` apart on the same
// surface, weighted by normal, depth and luminance. Gives the filtered
// illumination's sum, weights and variance.
struct SpatialSum {
  float4 sum{};
  float weights = 0.0f;
  float variance = 0.0f;
};

// N pixels' PixelTerms and SpatialSums, one value of every pixel an array,
// pixels in lane order.
template <size_t N>
struct LaneTerms {
  alignas(64) std::array<float, N> luma;
  alignas(64) std::array<float, N> lumaScale;
};

template <size_t N>
struct LaneSums {
  alignas(64) std::array<std::array<float, N>, 3> sum;
  alignas(64) std::array<float, N> weights;
  alignas(64) std::array<float, N> variance;
};

// The B3-spline kernel's weight of tap (dx, dy) at [dy + 2][dx + 2]: the
// product of its two axes' weights, which are exact in binary.
constexpr std::array<std::array<float, 5>, 5> kSpatialTapWeights = [] {
  constexpr float kKernel[3] = {3.0f / 8, 1.0f / 4, 1.0f / 16};
  std::array<std::array<float, 5>, 5> w{};
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) w[dy + 2][dx + 2] = kKernel[dx < 0 ? -dx : dx] * kKernel[dy < 0 ? -dy : dy];
  }
  return w;
}();

// What a pixel's taps are weighed against besides its own normal and depth:
// its luminance and the luminance stop's scale.
struct PixelTerms {
  float luma;
  float lumaScale;
};

// How much a pixel of this history length widens its luminance stop: a
// short history's variance is the less certain.
float widening(float historyLength) {
  const float length = std::max(historyLength, 1.0f);
  return length < kFullHistory ? kFullHistory / length : 1.0f;
}

// The terms of pixel (x, y), whose history length widens its stop by widen.
template <class Taps>
PixelTerms pixelTerms(const Taps& taps, const Frame& f, const SpatialConstants& c, int x, int y, float widen) {
  return {taps.tap(x, y).luma, 8.0f * c.strength * std::sqrt(blurredVariance(taps, f, x, y)) * widen + 1e-4f};
}

template <class Taps>
SpatialSum filterTaps(const Taps& taps, const Frame& f, int x, int y, int step, float l, float lumaScale) {
  const UINT64 p = f.at(x, y);
  const uint32_t id = taps.id(p);
  const float4 normalDepth = taps.normalDepth(p);
  const float depthScale = 0.05f * std::max(normalDepth[3], 1e-4f);
  const TapRun rows = tapRun(y, step, f.height, 2), columns = tapRun(x, step, f.width, 2);
  // First the taps that pass the surface and normal tests, with the
  // exponential's argument, then the exponentials in one run and the sums
  // in tap order: a call amid the sums would spill them around every tap.
  std::array<SpatialTap, 25> kept;
  std::array<float, 25> partial;  // kernel weight x normal weight
  std::array<float, 25> falloff;  // the depth and luminance stops' exponent, then its exponential
  size_t count = 0;
  for (int dy = rows.first; dy <= rows.last; ++dy) {
    const int ty = y + dy * step;
    for (int dx = columns.first; dx <= columns.last; ++dx) {
      const int tx = x + dx * step;
      const UINT64 q = f.at(tx, ty);
      if (taps.id(q) != id) continue;
      const float4 tapNormalDepth = taps.normalDepth(q);
      const float facing = std::max(0.0f, normalDepth[0] * tapNormalDepth[0] + normalDepth[1] * tapNormalDepth[1] +
                                              normalDepth[2] * tapNormalDepth[2]);
      // facing^128 by seven squarings.
      float wNormal = facing;
      for (int i = 0; i < 7; ++i) wNormal *= wNormal;
      if (wNormal == 0.0f) continue;
      kept[count] = taps.tap(tx, ty);
      const float depthStop = std::fabs(normalDepth[3] - tapNormalDepth[3]) / depthScale;
      const float lumaStop = std::fabs(l - kept[count].luma) / lumaScale;
      partial[count] = kSpatialTapWeights[dy + 2][dx + 2] * wNormal;
      falloff[count] = -(depthStop + lumaStop);
      ++count;
    }
  }
  for (size_t i = 0; i < count; ++i) falloff[i] = std::exp(falloff[i]);
  float sum0 = 0.0f, sum1 = 0.0f, sum2 = 0.0f, weights = 0.0f, variance = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    const float weight = partial[i] * falloff[i];
    const SpatialTap& tap = kept[i];
    sum0 += weight * tap.illumination[0];
    sum1 += weight * tap.illumination[1];
    sum2 += weight * tap.illumination[2];
    weights += weight;
    variance += weight * weight * tap.variance;
  }
  return {{sum0, sum1, sum2, 0.0f}, weights, variance};
}

// Eight values of a prepared plane from element q on.
GPU_SHADERS_AVX2 inline __m256 eightOf(const PreparedTaps& taps, PreparedTaps::Plane which, UINT64 q) {
  return _mm256_loadu_ps(taps.plane(which) + q);
}

// Adds the lanes of `term` that `keep` selects to `sum`.
GPU_SHADERS_AVX2 inline void addKept(__m256& sum, __m256 term, __m256 keep) {
  sum = _mm256_blendv_ps(sum, _mm256_add_ps(sum, term), keep);
}

// The taps of eight neighbouring pixels of one row at once, lanes x to
// x + 7, when every tap column lies inside the frame. Each lane runs
// filterTaps' operations in its order (a tap it would skip leaves the sums
// as they are, selected, not added as zero), with the exponentials the
// scalar calls give, so the sums are filterTaps' to the bit.
GPU_SHADERS_AVX2 void filterEightTaps(const PreparedTaps& taps, const Frame& f, int x, int y, int step,
                                      const LaneTerms<8>& terms, LaneSums<8>& out) {
  using P = PreparedTaps;
  const UINT64 p = f.at(x, y);
  const __m256i id = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps.ids() + p));
  const __m256 nx = eightOf(taps, P::kNormalX, p), ny = eightOf(taps, P::kNormalY, p), nz = eightOf(taps, P::kNormalZ, p);
  const __m256 depth = eightOf(taps, P::kDepth, p);
  const __m256 depthScale = _mm256_mul_ps(_mm256_set1_ps(0.05f), _mm256_max_ps(_mm256_set1_ps(1e-4f), depth));
  const __m256 luma = _mm256_load_ps(terms.luma.data()), lumaScale = _mm256_load_ps(terms.lumaScale.data());
  const __m256 zero = _mm256_setzero_ps();
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
  // As in filterTaps: first the taps some lane keeps, with their partial
  // weights and the exponentials' arguments, then the exponentials, then
  // the sums in tap order, which no call amid them spills.
  struct KeptTap {
    __m256 keep, partial, falloff;
    UINT64 q;
  };
  std::array<KeptTap, 25> kept;
  size_t count = 0;
  const TapRun rows = tapRun(y, step, f.height, 2);
  for (int dy = rows.first; dy <= rows.last; ++dy) {
    const int ty = y + dy * step;
    for (int dx = -2; dx <= 2; ++dx) {
      const UINT64 q = f.at(x + dx * step, ty);
      const __m256 sameId = _mm256_castsi256_ps(
          _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps.ids() + q)), id));
      // A tap on other surfaces in every lane is skipped before its normals
      // are read, as it would be after.
      if (_mm256_testz_ps(sameId, sameId)) continue;
      const __m256 facing =
          _mm256_max_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, eightOf(taps, P::kNormalX, q)),
                                                    _mm256_mul_ps(ny, eightOf(taps, P::kNormalY, q))),
                                      _mm256_mul_ps(nz, eightOf(taps, P::kNormalZ, q))),
                        zero);
      __m256 wNormal = facing;
      for (int i = 0; i < 7; ++i) wNormal = _mm256_mul_ps(wNormal, wNormal);
      const __m256 keep = _mm256_and_ps(sameId, _mm256_cmp_ps(wNormal, zero, _CMP_NEQ_UQ));
      if (_mm256_testz_ps(keep, keep)) continue;
      const __m256 depthStop =
          _mm256_div_ps(_mm256_and_ps(_mm256_sub_ps(depth, eightOf(taps, P::kDepth, q)), magnitude), depthScale);
      const __m256 lumaStop = _mm256_div_ps(_mm256_and_ps(_mm256_sub_ps(luma, eightOf(taps, P::kLuma, q)), magnitude), lumaScale);
      // Rejected lanes take exp(0): their sums stay as they are, and an
      // argument of theirs past the fast lanes' range would send all eight
      // through the lane-by-lane path.
      kept[count++] = {keep, _mm256_mul_ps(_mm256_set1_ps(kSpatialTapWeights[dy + 2][dx + 2]), wNormal),
                       _mm256_and_ps(_mm256_xor_ps(_mm256_add_ps(depthStop, lumaStop), sign), keep), q};
    }
  }
  for (size_t i = 0; i < count; ++i) kept[i].falloff = vector_exp::exp8(kept[i].falloff);
  __m256 sum0 = zero, sum1 = zero, sum2 = zero, weights = zero, variance = zero;
  for (size_t i = 0; i < count; ++i) {
    const KeptTap& t = kept[i];
    const __m256 weight = _mm256_mul_ps(t.partial, t.falloff);
    addKept(sum0, _mm256_mul_ps(weight, eightOf(taps, P::kIlluminationR, t.q)), t.keep);
    addKept(sum1, _mm256_mul_ps(weight, eightOf(taps, P::kIlluminationG, t.q)), t.keep);
    addKept(sum2, _mm256_mul_ps(weight, eightOf(taps, P::kIlluminationB, t.q)), t.keep);
    addKept(weights, weight, t.keep);
    addKept(variance, _mm256_mul_ps(_mm256_mul_ps(weight, weight), eightOf(taps, P::kVariance, t.q)), t.keep);
  }
  _mm256_store_ps(out.sum[0].data(), sum0);
  _mm256_store_ps(out.sum[1].data(), sum1);
  _mm256_store_ps(out.sum[2].data(), sum2);
  _mm256_store_ps(out.weights.data(), weights);
  _mm256_store_ps(out.variance.data(), variance);
}

// pixelTerms of lanes x to x + 7 of row y, whose blur columns lie inside
// the frame, with their widening in widen[0..8): the blur's sums lane by
// lane in pixelTerms' order.
GPU_SHADERS_AVX2 void eightPixelTerms(const PreparedTaps& taps, const Frame& f, const SpatialConstants& c, int x,
                                      int y, const float* widen, LaneTerms<8>& out) {
  const TapRun rows = tapRun(y, 1, f.height, 1);
  __m256 sum = _mm256_setzero_ps();
  float weights = 0.0f;
  for (int dy = rows.first; dy <= rows.last; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const float k = kVarianceWeights[std::abs(dy)][std::abs(dx)];
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(k), eightOf(taps, PreparedTaps::kVariance, f.at(x + dx, y + dy))));
      weights += k;
    }
  }
  const __m256 deviation = _mm256_sqrt_ps(_mm256_div_ps(sum, _mm256_set1_ps(weights)));
  const __m256 scale = _mm256_add_ps(
      _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(8.0f * c.strength), deviation), _mm256_loadu_ps(widen)),
      _mm256_set1_ps(1e-4f));
  _mm256_store_ps(out.lumaScale.data(), scale);
  _mm256_store_ps(out.luma.data(), eightOf(taps, PreparedTaps::kLuma, f.at(x, y)));
}

// Pixels a and a + 4 of eight, four values each from `in` on, as the two
// halves of a register.
GPU_SHADERS_AVX2 inline __m256 pairOf(const float* in, int a) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in + 4 * a)), _mm_loadu_ps(in + 4 * (a + 4)), 1);
}

// Eight pixels' four values from `in` on into out[0..4), one value of
// every pixel a register, pixels in lane order.
GPU_SHADERS_AVX2 inline void valuesOfEight(const float* in, __m256* out) {
  const __m256 a0 = pairOf(in, 0), a1 = pairOf(in, 1), a2 = pairOf(in, 2), a3 = pairOf(in, 3);
  const __m256 low01 = _mm256_unpacklo_ps(a0, a1), low23 = _mm256_unpacklo_ps(a2, a3);
  const __m256 high01 = _mm256_unpackhi_ps(a0, a1), high23 = _mm256_unpackhi_ps(a2, a3);
  out[0] = _mm256_shuffle_ps(low01, low23, 0x44);
  out[1] = _mm256_shuffle_ps(low01, low23, 0xEE);
  out[2] = _mm256_shuffle_ps(high01, high23, 0x44);
  out[3] = _mm256_shuffle_ps(high01, high23, 0xEE);
}

// filteredColour of eight pixels from their decoded colours and albedos
// (four values a pixel) and the sums' lanes `first` to `first` + 7, into
// out[0..8): its operations lane by lane, so the same bits. max(0.01,
// albedo) keeps a NaN albedo as std::max(albedo, 0.01f) does.
template <size_t N>
GPU_SHADERS_AVX2 void filteredColoursOfEight(const float* colour, const float* albedo, const LaneSums<N>& sums,
                                             size_t first, gpu::float4* out) {
  __m256 c[4], a[4];
  valuesOfEight(colour, c);
  valuesOfEight(albedo, a);
  const __m256 weights = _mm256_load_ps(sums.weights.data() + first);
  const __m256 counted = _mm256_cmp_ps(weights, _mm256_setzero_ps(), _CMP_GT_OQ);
  alignas(32) std::array<std::array<float, 8>, 4> result;
  for (size_t i = 0; i < 3; ++i) {
    const __m256 filtered = _mm256_mul_ps(_mm256_div_ps(_mm256_load_ps(sums.sum[i].data() + first), weights),
                                          _mm256_max_ps(_mm256_set1_ps(0.01f), a[i]));
    _mm256_store_ps(result[i].data(), _mm256_blendv_ps(c[i], filtered, counted));
  }
  const __m256 variance =
      _mm256_div_ps(_mm256_load_ps(sums.variance.data() + first), _mm256_mul_ps(weights, weights));
  _mm256_store_ps(result[3].data(), _mm256_blendv_ps(c[3], variance, counted));
  for (size_t k = 0; k < 8; ++k) out[k] = {result[0][k], result[1][k], result[2][k], result[3][k]};
}

GPU_AVX512_BEGIN

// Lanes j of sixteen whose column first + j lies in [0, width).
inline __mmask16 lanesInside(int first, int width) {
  const int from = std::clamp(-first, 0, 16), to = std::clamp(width - first, 0, 16);
  return from < to ? static_cast<__mmask16>((1u << to) - (1u << from)) : __mmask16{0};
}

// Where a prepared plane's value (or, of `first`, a value of the same
// size) of the pixel at column `column` of row `row` lies. The column may
// lie left or right of the frame, for lanes that are masked (not read),
// so the address is formed as an integer: it may lie before the plane's
// first value or past its last.
template <class T>
inline const void* valueAddress(const T* first, UINT width, int column, int row) {
  const auto at = static_cast<std::intptr_t>(row) * static_cast<std::intptr_t>(width) + column;
  return reinterpret_cast<const void*>(reinterpret_cast<std::intptr_t>(first) +
                                       at * static_cast<std::intptr_t>(sizeof(T)));
}

// Sixteen values of a prepared plane from the pixel at column `column` of
// row `row` on, those of the lanes of `lanes`, the others 0.
GPU_SHADERS_AVX512 inline __m512 sixteenOf(const PreparedTaps& taps, PreparedTaps::Plane which, int column, int row,
                                           __mmask16 lanes) {
  const void* from = valueAddress(taps.plane(which), taps.width, column, row);
  // A masked load costs more than a plain one: most taps have every lane.
  return lanes == 0xFFFF ? _mm512_loadu_ps(from) : _mm512_maskz_loadu_ps(lanes, from);
}

// pixelTerms of lanes x to x + 15 of row y, all inside the frame, with
// their widening in widen[0..16): the blur's sums lane by lane in
// pixelTerms' order, a lane's columns outside the frame skipped as there.
// kInterior: every lane's blur columns lie inside the frame (no masks).
template <bool kInterior>
GPU_SHADERS_AVX512 void sixteenPixelTerms(const PreparedTaps& taps, const Frame& f, const SpatialConstants& c, int x,
                                          int y, const float* widen, LaneTerms<16>& out) {
  const TapRun rows = tapRun(y, 1, f.height, 1);
  __m512 sum = _mm512_setzero_ps(), weights = _mm512_setzero_ps();
  for (int dy = rows.first; dy <= rows.last; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const __mmask16 inside = kInterior ? __mmask16{0xFFFF} : lanesInside(x + dx, f.width);
      const __m512 k = _mm512_set1_ps(kVarianceWeights[std::abs(dy)][std::abs(dx)]);
      sum = _mm512_mask_add_ps(sum, inside, sum,
                               _mm512_mul_ps(k, sixteenOf(taps, PreparedTaps::kVariance, x + dx, y + dy, inside)));
      weights = _mm512_mask_add_ps(weights, inside, weights, k);
    }
  }
  const __m512 deviation = _mm512_sqrt_ps(_mm512_div_ps(sum, weights));
  const __m512 scale = _mm512_add_ps(
      _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(8.0f * c.strength), deviation), _mm512_loadu_ps(widen)),
      _mm512_set1_ps(1e-4f));
  _mm512_store_ps(out.lumaScale.data(), scale);
  _mm512_store_ps(out.luma.data(), sixteenOf(taps, PreparedTaps::kLuma, x, y, 0xFFFF));
}

// filterTaps of sixteen neighbouring pixels of one row at once, lanes x to
// x + 15, all inside the frame: each lane runs filterTaps' operations in
// its order, a tap it would skip (its column outside the frame too) leaving
// the sums as they are, with the exponentials the scalar calls give, so
// the sums are filterTaps' to the bit. kInterior: every lane's tap columns
// lie inside the frame, as they do away from its sides, so no load is
// masked (the masks cost a seventh of the time).
template <bool kInterior>
GPU_SHADERS_AVX512 void filterSixteenTaps(const PreparedTaps& taps, const Frame& f, int x, int y, int step,
                                          const LaneTerms<16>& terms, LaneSums<16>& out) {
  using P = PreparedTaps;
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512i id = _mm512_loadu_si512(taps.ids() + f.at(x, y));
  const __m512 nx = sixteenOf(taps, P::kNormalX, x, y, kAll), ny = sixteenOf(taps, P::kNormalY, x, y, kAll),
               nz = sixteenOf(taps, P::kNormalZ, x, y, kAll);
  const __m512 depth = sixteenOf(taps, P::kDepth, x, y, kAll);
  const __m512 depthScale = _mm512_mul_ps(_mm512_set1_ps(0.05f), _mm512_max_ps(_mm512_set1_ps(1e-4f), depth));
  const __m512 luma = _mm512_load_ps(terms.luma.data()), lumaScale = _mm512_load_ps(terms.lumaScale.data());
  const __m512 zero = _mm512_setzero_ps();
  const __m512 sign = _mm512_castsi512_ps(_mm512_set1_epi32(static_cast<int>(0x80000000u)));
  // As filterEightTaps: the kept taps' partial weights and exponentials'
  // arguments, then the sums in tap order, each tap's exponential worked
  // out as it is reached (with thirty-two registers the sums stay in theirs
  // around it, and its steps overlap the previous tap's loads and sums).
  struct KeptTap {
    __m512 partial, falloff;
    __mmask16 keep, inside;
    int column, row;
  };
  std::array<KeptTap, 25> kept;
  size_t count = 0;
  const TapRun rows = tapRun(y, step, f.height, 2);
  for (int dy = rows.first; dy <= rows.last; ++dy) {
    const int ty = y + dy * step;
    for (int dx = -2; dx <= 2; ++dx) {
      const int tx = x + dx * step;
      const __mmask16 inside = kInterior ? kAll : lanesInside(tx, f.width);
      if (inside == 0) continue;
      const void* ids = valueAddress(taps.ids(), taps.width, tx, ty);
      const __mmask16 sameId = _mm512_mask_cmpeq_epi32_mask(
          inside, inside == 0xFFFF ? _mm512_loadu_si512(ids) : _mm512_maskz_loadu_epi32(inside, ids), id);
      // A tap on other surfaces in every lane is skipped before its normals
      // are read, as it would be after.
      if (sameId == 0) continue;
      const __m512 facing = _mm512_max_ps(
          _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(nx, sixteenOf(taps, P::kNormalX, tx, ty, inside)),
                                      _mm512_mul_ps(ny, sixteenOf(taps, P::kNormalY, tx, ty, inside))),
                        _mm512_mul_ps(nz, sixteenOf(taps, P::kNormalZ, tx, ty, inside))),
          zero);
      __m512 wNormal = facing;
      for (int i = 0; i < 7; ++i) wNormal = _mm512_mul_ps(wNormal, wNormal);
      const __mmask16 keep = _mm512_mask_cmp_ps_mask(sameId, wNormal, zero, _CMP_NEQ_UQ);
      if (keep == 0) continue;
      const __m512 depthStop =
          _mm512_div_ps(_mm512_abs_ps(_mm512_sub_ps(depth, sixteenOf(taps, P::kDepth, tx, ty, inside))), depthScale);
      const __m512 lumaStop =
          _mm512_div_ps(_mm512_abs_ps(_mm512_sub_ps(luma, sixteenOf(taps, P::kLuma, tx, ty, inside))), lumaScale);
      // Rejected lanes take exp(0), as in filterEightTaps. (The sums read
      // these taps' illumination and variance later:
      // fetching their lines here costs more than it saves, as the block's
      // taps are in the core's cache already; see filterFrame.)
      kept[count++] = {_mm512_mul_ps(_mm512_set1_ps(kSpatialTapWeights[dy + 2][dx + 2]), wNormal),
                       _mm512_maskz_xor_ps(keep, _mm512_add_ps(depthStop, lumaStop), sign), keep, inside, tx, ty};
    }
  }
  __m512 sum0 = zero, sum1 = zero, sum2 = zero, weights = zero, variance = zero;
  for (size_t i = 0; i < count; ++i) {
    const KeptTap& t = kept[i];
    const __m512 weight = _mm512_mul_ps(t.partial, vector_exp::exp16(t.falloff));
    const auto values = [&t, &taps](P::Plane which) GPU_SHADERS_AVX512 {
      return sixteenOf(taps, which, t.column, t.row, kInterior ? kAll : t.inside);
    };
    sum0 = _mm512_mask_add_ps(sum0, t.keep, sum0, _mm512_mul_ps(weight, values(P::kIlluminationR)));
    sum1 = _mm512_mask_add_ps(sum1, t.keep, sum1, _mm512_mul_ps(weight, values(P::kIlluminationG)));
    sum2 = _mm512_mask_add_ps(sum2, t.keep, sum2, _mm512_mul_ps(weight, values(P::kIlluminationB)));
    weights = _mm512_mask_add_ps(weights, t.keep, weights, weight);
    variance = _mm512_mask_add_ps(variance, t.keep, variance,
                                  _mm512_mul_ps(_mm512_mul_ps(weight, weight), values(P::kVariance)));
  }
  _mm512_store_ps(out.sum[0].data(), sum0);
  _mm512_store_ps(out.sum[1].data(), sum1);
  _mm512_store_ps(out.sum[2].data(), sum2);
  _mm512_store_ps(out.weights.data(), weights);
  _mm512_store_ps(out.variance.data(), variance);
}

// Where each of sixteen pixels' four halves lies in the two registers that
// hold them (pixel i's value v at 4i + v): the first value of every pixel,
// then the second; the third, then the fourth.
alignas(64) constexpr std::array<std::array<uint16_t, 32>, 2> kHalvesByValue = [] {
  std::array<std::array<uint16_t, 32>, 2> at{};
  for (uint16_t i = 0; i < 16; ++i) {
    for (uint16_t v = 0; v < 4; ++v) at[v / 2][16 * (v % 2) + i] = static_cast<uint16_t>(4 * i + v);
  }
  return at;
}();

// Whether none of thirty-two halves is a NaN, whose payload the
// processor's conversion would quieten where fromHalf keeps it.
GPU_SHADERS_AVX512 inline bool halvesAreNumbers(__m512i halves) {
  return _mm512_cmpgt_epu16_mask(_mm512_and_si512(halves, _mm512_set1_epi16(0x7FFF)), _mm512_set1_epi16(0x7C00)) == 0;
}

// Sixteen pixels' four halves, pixels 0 to 7 in `low` and 8 to 15 in
// `high`, as floats by the processor's conversion, one value of every pixel
// a register, pixels in lane order.
GPU_SHADERS_AVX512 inline void halvesByValue(__m512i low, __m512i high, __m512 out[4]) {
  for (size_t pair = 0; pair < 2; ++pair) {
    const __m512i halves = _mm512_permutex2var_epi16(low, _mm512_load_si512(kHalvesByValue[pair].data()), high);
    out[2 * pair] = _mm512_cvtph_ps(_mm512_castsi512_si256(halves));
    out[2 * pair + 1] = _mm512_cvtph_ps(_mm512_extracti64x4_epi64(halves, 1));
  }
}

// Sixteen pixels' four halves from `in` on as floats, one value of every
// pixel a register, pixels in lane order, by the processor's conversion;
// false, with `out` unset, when a half among them is a NaN, whose payload
// the conversion would quieten where fromHalf keeps it.
GPU_SHADERS_AVX512 inline bool valuesOfSixteen(const BYTE* in, __m512 out[4]) {
  const __m512i low = _mm512_loadu_si512(in), high = _mm512_loadu_si512(in + 64);
  if (!halvesAreNumbers(low) || !halvesAreNumbers(high)) return false;
  halvesByValue(low, high, out);
  return true;
}

GPU_SHADERS_AVX512 void spatialVariancesOfSixteen(const TemporalInputs& t, const Frame& f, int x, int y,
                                                  float* out) {
  const auto* ids = reinterpret_cast<const uint32_t*>(t.id.elementBytes(0, sizeof(uint32_t)));
  const float* lumas = t.lumas->get();
  const auto width = static_cast<UINT>(f.width);
  const __m512i id = _mm512_loadu_si512(valueAddress(ids, width, x, y));
  const __m512 one = _mm512_set1_ps(1.0f);
  __m512 sum = _mm512_setzero_ps(), sumSquares = sum, count = sum;
  for (int dy = -1; dy <= 1; ++dy) {
    if (y + dy < 0 || y + dy >= f.height) continue;
    for (int dx = -1; dx <= 1; ++dx) {
      const __mmask16 inside = lanesInside(x + dx, f.width);
      const __m512i neighbours = _mm512_maskz_loadu_epi32(inside, valueAddress(ids, width, x + dx, y + dy));
      const __mmask16 same = _mm512_mask_cmpeq_epi32_mask(inside, neighbours, id);
      const __m512 l = _mm512_maskz_loadu_ps(same, valueAddress(lumas, width, x + dx, y + dy));
      sum = _mm512_mask_add_ps(sum, same, sum, l);
      sumSquares = _mm512_mask_add_ps(sumSquares, same, sumSquares, _mm512_mul_ps(l, l));
      count = _mm512_mask_add_ps(count, same, count, one);
    }
  }
  const __m512 mean = _mm512_div_ps(sum, count);
  // max(0, v) gives v when v is a NaN, as std::max(v, 0.0f) does.
  _mm512_storeu_ps(out, _mm512_max_ps(_mm512_setzero_ps(), _mm512_sub_ps(_mm512_div_ps(sumSquares, count),
                                                                         _mm512_mul_ps(mean, mean))));
}

// luminance of sixteen values of each channel at once, in its order.
GPU_SHADERS_AVX512 inline __m512 luminanceOfSixteen(__m512 r, __m512 g, __m512 b) {
  const __m512 rg = _mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(0.2126f), r), _mm512_mul_ps(_mm512_set1_ps(0.7152f), g));
  return _mm512_add_ps(rg, _mm512_mul_ps(_mm512_set1_ps(0.0722f), b));
}

// Sixteen pixels' four values, one value of every pixel a register, into
// to[0..64) four values a pixel: pixels 4k to 4k + 3 in each 128-bit lane
// k, then the lanes transposed.
GPU_SHADERS_AVX512 inline void storeByPixel(const __m512 v[4], float* to) {
  const __m512 low01 = _mm512_unpacklo_ps(v[0], v[1]), high01 = _mm512_unpackhi_ps(v[0], v[1]);
  const __m512 low23 = _mm512_unpacklo_ps(v[2], v[3]), high23 = _mm512_unpackhi_ps(v[2], v[3]);
  const __m512 p0 = _mm512_shuffle_ps(low01, low23, 0x44), p1 = _mm512_shuffle_ps(low01, low23, 0xEE);
  const __m512 p2 = _mm512_shuffle_ps(high01, high23, 0x44), p3 = _mm512_shuffle_ps(high01, high23, 0xEE);
  const __m512 q0 = _mm512_shuffle_f32x4(p0, p1, 0x44), q1 = _mm512_shuffle_f32x4(p2, p3, 0x44);
  const __m512 q2 = _mm512_shuffle_f32x4(p0, p1, 0xEE), q3 = _mm512_shuffle_f32x4(p2, p3, 0xEE);
  _mm512_storeu_ps(to, _mm512_shuffle_f32x4(q0, q1, 0x88));
  _mm512_storeu_ps(to + 16, _mm512_shuffle_f32x4(q0, q1, 0xDD));
  _mm512_storeu_ps(to + 32, _mm512_shuffle_f32x4(q2, q3, 0x88));
  _mm512_storeu_ps(to + 48, _mm512_shuffle_f32x4(q2, q3, 0xDD));
}

// roundHalfAway of sixteen values into `out`; false when one of them lies
// outside its inline range (or is a NaN), where it calls the library.
GPU_SHADERS_AVX512 inline bool roundedHalfAway(__m512 v, __m512i& out) {
  if (_mm512_cmp_ps_mask(_mm512_abs_ps(v), _mm512_set1_ps(0x1p30f), _CMP_LT_OQ) != 0xFFFF) return false;
  const __m512i truncated = _mm512_cvttps_epi32(v);
  const __m512 fraction = _mm512_sub_ps(v, _mm512_cvtepi32_ps(truncated));
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i up = _mm512_mask_add_epi32(truncated, _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(0.5f), _CMP_GE_OQ),
                                           truncated, one);
  out = _mm512_mask_sub_epi32(up, _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(-0.5f), _CMP_LE_OQ), truncated, one);
  return true;
}

GPU_SHADERS_AVX512 bool temporalSixteen(const TemporalInputs& t, const Frame& f, int x, int y, const RunInputs& run,
                                        std::size_t i, const BYTE* normals, const BYTE* colours, PixelOutput* out) {
  __m512 colour[4];
  if (!valuesOfSixteen(colours, colour)) return false;
  // Each pixel's reprojection, p - motion to the nearest pixel.
  const __m512 m0 = _mm512_loadu_ps(run.motion[i].data()), m1 = _mm512_loadu_ps(run.motion[i + 8].data());
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512 columns = _mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(x), lane));
  __m512i qx, qy;
  if (!roundedHalfAway(_mm512_sub_ps(columns, _mm512_permutex2var_ps(m0, even, m1)), qx) ||
      !roundedHalfAway(_mm512_sub_ps(_mm512_set1_ps(static_cast<float>(y)), _mm512_permutex2var_ps(m0, odd, m1)), qy)) {
    return false;
  }
  const __m512i zero = _mm512_setzero_si512();
  __mmask16 inside = t.enabled ? __mmask16{0xFFFF} : __mmask16{0};
  inside &= _mm512_cmpge_epi32_mask(qx, zero) & _mm512_cmpge_epi32_mask(qy, zero) &
            _mm512_cmplt_epi32_mask(qx, _mm512_set1_epi32(f.width)) &
            _mm512_cmplt_epi32_mask(qy, _mm512_set1_epi32(f.height));
  // The reprojected pixels' byte offsets into elements of four and eight
  // bytes and into the colour history's texels. Where they are the sixteen
  // after the first lane's (a shift of the whole group, as smooth motion
  // gives), one after another, the elements are read by masked loads,
  // which do not touch the lanes left out, else gathered.
  const __m512i q = _mm512_add_epi32(_mm512_mullo_epi32(qy, _mm512_set1_epi32(f.width)), qx);
  const __m512i colourAt = _mm512_add_epi32(
      _mm512_mullo_epi32(qy, _mm512_set1_epi32(static_cast<int>(t.colourPitch))), _mm512_slli_epi32(qx, 3));
  const int firstColumn = _mm_cvtsi128_si32(_mm512_castsi512_si128(qx));
  const int firstRow = _mm_cvtsi128_si32(_mm512_castsi512_si128(qy));
  const bool shifted = _mm512_cmpeq_epi32_mask(qy, _mm512_set1_epi32(firstRow)) == 0xFFFF &&
                       _mm512_cmpeq_epi32_mask(qx, _mm512_add_epi32(_mm512_set1_epi32(firstColumn), lane)) == 0xFFFF;
  const auto firstAt = [](const BYTE* base, std::intptr_t offset) {
    return reinterpret_cast<const void*>(reinterpret_cast<std::intptr_t>(base) + offset);
  };
  const std::intptr_t firstPixel = static_cast<std::intptr_t>(firstRow) * f.width + firstColumn;
  const auto quads = [&](const BYTE* base, __m512i at, std::intptr_t first, __mmask16 lanes, __m512i out[2])
                         GPU_SHADERS_AVX512 {
    const auto low = static_cast<__mmask8>(lanes), high = static_cast<__mmask8>(lanes >> 8);
    if (shifted) {
      // A masked load costs more than a plain one: most groups keep all.
      const void* lowAt = firstAt(base, first);
      const void* highAt = firstAt(base, first + 64);
      out[0] = low == 0xFF ? _mm512_loadu_si512(lowAt) : _mm512_maskz_loadu_epi64(low, lowAt);
      out[1] = high == 0xFF ? _mm512_loadu_si512(highAt) : _mm512_maskz_loadu_epi64(high, highAt);
      return;
    }
    out[0] = _mm512_mask_i32gather_epi64(zero, low, _mm512_castsi512_si256(at), base, 1);
    out[1] = _mm512_mask_i32gather_epi64(zero, high, _mm512_extracti64x4_epi64(at, 1), base, 1);
  };

  // sameSurface: the same id, then depths within 10%, then normals within
  // about 25 degrees (a NaN half compares as the decoded NaN would).
  const BYTE* lastIds = t.lastId.elementBytes(0, sizeof(uint32_t));
  const __m512i lastId =
      shifted ? _mm512_maskz_loadu_epi32(inside, firstAt(lastIds, firstPixel * std::intptr_t{sizeof(uint32_t)}))
              : _mm512_mask_i32gather_epi32(zero, inside, _mm512_slli_epi32(q, 2), lastIds, 1);
  __mmask16 kept = _mm512_mask_cmpeq_epi32_mask(inside, lastId, _mm512_loadu_si512(run.id.data() + i));
  __m512i lastNormals[2];
  quads(t.lastNormal.elementBytes(0, kFourHalves), _mm512_slli_epi32(q, 3), firstPixel * std::intptr_t{kFourHalves},
        kept, lastNormals);
  __m512 now[4], then[4];
  halvesByValue(lastNormals[0], lastNormals[1], then);
  halvesByValue(_mm512_loadu_si512(normals), _mm512_loadu_si512(normals + 64), now);
  kept &= ~_mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(now[3], then[3])),
                              _mm512_mul_ps(_mm512_set1_ps(0.1f), _mm512_max_ps(_mm512_set1_ps(1e-4f), now[3])),
                              _CMP_GT_OQ);
  const __m512 facing = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(now[0], then[0]), _mm512_mul_ps(now[1], then[1])),
                                      _mm512_mul_ps(now[2], then[2]));
  kept &= _mm512_cmp_ps_mask(facing, _mm512_set1_ps(0.9f), _CMP_GT_OQ);

  // The kept pixels' histories: colour and length from their halves, the
  // moments as their view decodes them.
  __m512i colourHalves[2];
  quads(t.colourHistory.rowBytes(0), colourAt,
        static_cast<std::intptr_t>(firstRow) * static_cast<std::intptr_t>(t.colourPitch) +
            std::intptr_t{firstColumn} * std::intptr_t{kFourHalves},
        kept, colourHalves);
  alignas(64) std::array<int, 16> columnsAt, rowsAt;
  _mm512_store_si512(columnsAt.data(), qx);
  _mm512_store_si512(rowsAt.data(), qy);
  alignas(32) std::array<uint16_t, 16> lengthHalves{};
  if (shifted) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lengthHalves.data()),
                       _mm256_maskz_loadu_epi16(kept, firstAt(t.historyLength.rowBytes(0),
                                                              static_cast<std::intptr_t>(firstRow) *
                                                                      static_cast<std::intptr_t>(t.lengthPitch) +
                                                                  std::intptr_t{firstColumn} * 2)));
  }
  alignas(64) std::array<std::array<float, 16>, 4> moments{};
  for (unsigned lanes = kept; lanes != 0; lanes &= lanes - 1) {
    const auto k = static_cast<size_t>(std::countr_zero(lanes));
    const auto column = static_cast<UINT>(columnsAt[k]), row = static_cast<UINT>(rowsAt[k]);
    if (!shifted) {
      std::memcpy(&lengthHalves[k], t.historyLength.rowBytes(row) + UINT64{column} * sizeof(uint16_t),
                  sizeof(uint16_t));
    }
    const gpu::float4 m = t.momentsHistory.loadTyped(column, row);
    for (size_t v = 0; v < 4; ++v) moments[v][k] = m[v];
  }
  const __m256i lengths = _mm256_load_si256(reinterpret_cast<const __m256i*>(lengthHalves.data()));
  if (!halvesAreNumbers(colourHalves[0]) || !halvesAreNumbers(colourHalves[1])) return false;
  __m512 history[4], momentsHistory[4];
  halvesByValue(colourHalves[0], colourHalves[1], history);
  for (size_t v = 0; v < 4; ++v) momentsHistory[v] = _mm512_load_ps(moments[v].data());
  const __m512 length = _mm512_cvtph_ps(lengths);

  // Which pixels took a sample; those without one keep a history they have
  // as it was, or take their neighbours' mean colour.
  const bool evenFirst = (static_cast<UINT>(x + y) + t.sampleIndex) % 2 == 0;
  const __mmask16 sampled = !t.checkerboard ? __mmask16{0xFFFF} : evenFirst ? __mmask16{0x5555} : __mmask16{0xAAAA};
  const __mmask16 keptAsItWas =
      static_cast<__mmask16>(~sampled & _mm512_cmp_ps_mask(length, _mm512_setzero_ps(), _CMP_GT_OQ));
  if (const auto meanLanes = static_cast<unsigned>(~sampled & ~keptAsItWas & 0xFFFF)) {
    alignas(64) std::array<std::array<float, 16>, 4> mean;
    for (size_t v = 0; v < 4; ++v) _mm512_store_ps(mean[v].data(), colour[v]);
    for (unsigned lanes = meanLanes; lanes != 0; lanes &= lanes - 1) {
      const auto k = static_cast<size_t>(std::countr_zero(lanes));
      gpu::float4 c{mean[0][k], mean[1][k], mean[2][k], mean[3][k]};
      neighbourMean(t, f, x + static_cast<int>(k), y, c);
      for (size_t v = 0; v < 4; ++v) mean[v][k] = c[v];
    }
    for (size_t v = 0; v < 4; ++v) colour[v] = _mm512_load_ps(mean[v].data());
  }

  // The blend, lane by lane as temporalAccumulationAt has it.
  const __m512 n = _mm512_min_ps(_mm512_set1_ps(kMaxHistory), _mm512_add_ps(length, _mm512_set1_ps(1.0f)));
  const __m512 inverse = _mm512_div_ps(_mm512_set1_ps(1.0f), n);
  const __m512 colourAlpha = _mm512_max_ps(_mm512_set1_ps(kMinColourAlpha), inverse);
  const __m512 momentsAlpha = _mm512_max_ps(_mm512_set1_ps(kMinMomentsAlpha), inverse);
  const __m512 l = luminanceOfSixteen(colour[0], colour[1], colour[2]);
  __m512 result[4];
  for (size_t v = 0; v < 3; ++v) {
    result[v] = _mm512_add_ps(history[v], _mm512_mul_ps(_mm512_sub_ps(colour[v], history[v]), colourAlpha));
  }
  const __m512 moment1 =
      _mm512_add_ps(momentsHistory[0], _mm512_mul_ps(_mm512_sub_ps(l, momentsHistory[0]), momentsAlpha));
  const __m512 moment2 = _mm512_add_ps(
      momentsHistory[1], _mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(l, l), momentsHistory[1]), momentsAlpha));
  const __mmask16 full = _mm512_cmp_ps_mask(n, _mm512_set1_ps(kFullHistory), _CMP_GE_OQ);
  __m512 variance = _mm512_max_ps(_mm512_setzero_ps(), _mm512_sub_ps(moment2, _mm512_mul_ps(moment1, moment1)));
  if (full != 0xFFFF) {
    alignas(64) std::array<float, 16> spatial;
    spatialVariancesOfSixteen(t, f, x, y, spatial.data());
    variance = _mm512_mask_load_ps(variance, static_cast<__mmask16>(~full), spatial.data());
  }
  result[3] = _mm512_div_ps(variance, n);

  // Each pixel's three targets: a kept history as it was, else the blend.
  const __m512 one = _mm512_set1_ps(1.0f), none = _mm512_setzero_ps();
  for (size_t v = 0; v < 4; ++v) result[v] = _mm512_mask_mov_ps(result[v], keptAsItWas, history[v]);
  const __m512 blendedMoments[4] = {moment1, moment2, none, one};
  const __m512 lengthsOut[4] = {_mm512_mask_mov_ps(n, keptAsItWas, length), none, none,
                                _mm512_mask_mov_ps(one, keptAsItWas, none)};
  __m512 momentsOut[4];
  for (size_t v = 0; v < 4; ++v) momentsOut[v] = _mm512_mask_mov_ps(blendedMoments[v], keptAsItWas, momentsHistory[v]);
  alignas(64) std::array<std::array<gpu::float4, 16>, 3> targets;
  storeByPixel(result, targets[0].data()->data());
  storeByPixel(momentsOut, targets[1].data()->data());
  storeByPixel(lengthsOut, targets[2].data()->data());
  for (size_t k = 0; k < 16; ++k) {
    auto& colours = out[k].colour;
    for (size_t target = 0; target < 3; ++target) colours[target] = targets[target][k];
    _mm512_storeu_ps(colours[3].data(), none);
    _mm_storeu_ps(colours[7].data(), _mm_setzero_ps());
  }
  return true;
}

// widening of sixteen history lengths of one half each into out[0..16), by
// the processor's conversion: a NaN length, whatever its payload, widens by
// 1 as the decoded NaN does.
GPU_SHADERS_AVX512 void wideningsOfSixteen(const BYTE* lengths, float* out) {
  const __m512 one = _mm512_set1_ps(1.0f), full = _mm512_set1_ps(kFullHistory);
  const __m512 length =
      _mm512_max_ps(one, _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lengths))));
  _mm512_storeu_ps(out, _mm512_mask_div_ps(one, _mm512_cmp_ps_mask(length, full, _CMP_LT_OQ), full, length));
}

GPU_SHADERS_AVX512 bool lumasOfSixteen(const BYTE* colours, float* out) {
  __m512 c[4];
  if (!valuesOfSixteen(colours, c)) return false;
  _mm512_storeu_ps(out, luminanceOfSixteen(c[0], c[1], c[2]));
  return true;
}

// filteredColoursOfEight of sixteen pixels from their colours and albedos
// as four halves a pixel, into out[0..16); false, writing nothing, when a
// half among them is a NaN.
GPU_SHADERS_AVX512 bool filteredColoursOfSixteen(const BYTE* colour, const BYTE* albedo, const LaneSums<16>& sums,
                                                 gpu::float4* out) {
  __m512 c[4], a[4];
  if (!valuesOfSixteen(colour, c) || !valuesOfSixteen(albedo, a)) return false;
  const __m512 weights = _mm512_load_ps(sums.weights.data());
  const __mmask16 counted = _mm512_cmp_ps_mask(weights, _mm512_setzero_ps(), _CMP_GT_OQ);
  __m512 r[4];
  for (size_t i = 0; i < 3; ++i) {
    r[i] = _mm512_mask_mul_ps(c[i], counted, _mm512_div_ps(_mm512_load_ps(sums.sum[i].data()), weights),
                              _mm512_max_ps(_mm512_set1_ps(0.01f), a[i]));
  }
  r[3] = _mm512_mask_div_ps(c[3], counted, _mm512_load_ps(sums.variance.data()), _mm512_mul_ps(weights, weights));
  storeByPixel(r, out->data());
  return true;
}

GPU_AVX512_END

// The filtered colour of a pixel of this colour and albedo from its taps'
// sums.
float4 filteredColour(const float4& colour, const float4& albedo, const SpatialSum& r) {
  float4 result = colour;
  if (r.weights > 0.0f) {
    for (size_t i = 0; i < 3; ++i) result[i] = r.sum[i] / r.weights * std::max(albedo[i], 0.01f);
    result[3] = r.variance / (r.weights * r.weights);
  }
  return result;
}

// The same, pixel (x, y)'s colour and albedo read from the views (the
// albedo only when a tap counted).
float4 filteredColour(const SpatialInputs& s, const Frame& f, int x, int y, const SpatialSum& r) {
  const float4 colour = s.colour.loadTyped(static_cast<UINT>(x), static_cast<UINT>(y));
  if (!(r.weights > 0.0f)) return colour;
  return filteredColour(colour, s.albedoAt(static_cast<UINT>(x), static_cast<UINT>(y), static_cast<UINT>(f.width)), r);
}

template <class Taps>
float4 filteredPixel(const Taps& taps, const SpatialInputs& s, const Frame& f, const SpatialConstants& c, int x, int y) {
  const PixelTerms t =
      pixelTerms(taps, f, c, x, y, widening(s.history.loadTyped(static_cast<UINT>(x), static_cast<UINT>(y))[0]));
  return filteredColour(s, f, x, y, filterTaps(taps, f, x, y, c.step, t.luma, t.lumaScale));
}

// Pixels x0 to x0 + count - 1 (count at most kMaxRowPixels) of row y,
// inside the frame, filtered into out[0..count): sixteen at a time where
// the sixteen-lane exponential runs, then eight at a time where the
// eight-lane one runs and their taps' columns lie inside, the rest one by
// one. The run's history lengths are decoded at once first, and its
// colours and albedos too, but for the groups of sixteen that convert
// theirs from the halves in registers (sixteenFromHalves).
void filterRun(const PreparedTaps& taps, const Frame& f, int x0, int y, int count, gpu::float4* out) {
  const SpatialInputs& s = taps.inputs;
  const SpatialConstants& c = taps.constants;
  const auto x = static_cast<UINT>(x0), row = static_cast<UINT>(y), n = static_cast<UINT>(count);
  const BYTE* colourRow = nullptr;
  const BYTE* albedoRow = nullptr;
  if (taps.halfRows) {
    colourRow = s.colour.rowBytes(row) + UINT64{x} * kFourHalves;
    albedoRow = s.albedoTexture ? s.albedo.rowBytes(row) + UINT64{x} * kFourHalves
                                : s.albedo.elementBytes(f.at(x0, y), kFourHalves);
    // The same run of the next row, which the block's next pass reads: its
    // lines come from memory while this run is filtered.
    if (row + 1 < static_cast<UINT>(f.height)) {
      const auto fetch = [n](const BYTE* from, UINT64 bytes) { prefetchLines(from, bytes * n); };
      fetch(s.colour.rowBytes(row + 1) + UINT64{x} * kFourHalves, kFourHalves);
      fetch(s.albedoTexture ? s.albedo.rowBytes(row + 1) + UINT64{x} * kFourHalves
                            : s.albedo.elementBytes(f.at(x0, y + 1), kFourHalves),
            kFourHalves);
      if (taps.historyHalves) fetch(s.history.rowBytes(row + 1) + UINT64{x} * sizeof(UINT16), sizeof(UINT16));
    }
  }
  // Pixels `from` to `from` + k - 1's colours and albedos, four values a
  // pixel, decoded where sixteen at once do not take them from the halves.
  std::array<float, 4 * kMaxRowPixels> colours, albedos;
  const auto decode = [&](UINT from, UINT k) {
    if (taps.halfRows) {
      halvesToFloats(colourRow + UINT64{from} * kFourHalves, colours.data() + 4 * from, 4 * std::size_t{k});
      halvesToFloats(albedoRow + UINT64{from} * kFourHalves, albedos.data() + 4 * from, 4 * std::size_t{k});
      return;
    }
    for (UINT i = from; i < from + k; ++i) {
      const gpu::float4 colour = s.colour.loadTyped(x + i, row), albedo = s.albedoAt(x + i, row, taps.width);
      std::copy(colour.begin(), colour.end(), colours.begin() + 4 * i);
      std::copy(albedo.begin(), albedo.end(), albedos.begin() + 4 * i);
    }
  };
  const UINT fromHalves = taps.sixteenFromHalves ? n / 16 * 16 : 0;
  decode(fromHalves, n - fromHalves);
  // The pixels' luminance stop widening, from the history lengths.
  std::array<float, kMaxRowPixels> widen;
  if (taps.historyHalves) {
    const BYTE* lengths = s.history.rowBytes(row) + UINT64{x} * sizeof(UINT16);
    const UINT sixteens = taps.sixteenAtOnce ? n / 16 * 16 : 0;
    for (UINT i = 0; i < sixteens; i += 16) wideningsOfSixteen(lengths + UINT64{i} * sizeof(UINT16), widen.data() + i);
    halvesToFloats(lengths + UINT64{sixteens} * sizeof(UINT16), widen.data() + sixteens, n - sixteens);
    for (UINT i = sixteens; i < n; ++i) widen[i] = widening(widen[i]);
  } else {
    for (UINT i = 0; i < n; ++i) widen[i] = widening(s.history.loadTyped(x + i, row)[0]);
  }
  const auto pixel = [](const std::array<float, 4 * kMaxRowPixels>& values, size_t i) {
    return gpu::float4{values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]};
  };
  const int margin = 2 * c.step;
  for (int i = 0; i < count;) {
    const auto at = static_cast<size_t>(i);
    const int px = x0 + i;
    if (taps.sixteenAtOnce && i + 16 <= count) {
      // Sixteen at once wherever they lie, edge columns included.
      LaneTerms<16> terms;
      if (px >= 1 && px + 16 < f.width) {
        sixteenPixelTerms<true>(taps, f, c, px, y, widen.data() + at, terms);
      } else {
        sixteenPixelTerms<false>(taps, f, c, px, y, widen.data() + at, terms);
      }
      LaneSums<16> sums;
      if (px >= margin && px + 15 + margin < f.width) {
        filterSixteenTaps<true>(taps, f, px, y, c.step, terms, sums);
      } else {
        filterSixteenTaps<false>(taps, f, px, y, c.step, terms, sums);
      }
      i += 16;
      if (taps.sixteenFromHalves &&
          filteredColoursOfSixteen(colourRow + at * kFourHalves, albedoRow + at * kFourHalves, sums, out + at)) {
        continue;
      }
      if (taps.sixteenFromHalves) decode(static_cast<UINT>(at), 16);
      for (size_t half = 0; half < 16; half += 8) {
        filteredColoursOfEight(colours.data() + 4 * (at + half), albedos.data() + 4 * (at + half), sums, half,
                               out + at + half);
      }
    } else if (taps.eightAtOnce && i + 8 <= count && px >= margin && px + 7 + margin < f.width) {
      LaneTerms<8> terms;
      eightPixelTerms(taps, f, c, px, y, widen.data() + at, terms);
      LaneSums<8> sums;
      filterEightTaps(taps, f, px, y, c.step, terms, sums);
      filteredColoursOfEight(colours.data() + 4 * at, albedos.data() + 4 * at, sums, 0, out + at);
      i += 8;
    } else {
      const PixelTerms t = pixelTerms(taps, f, c, px, y, widen[at]);
      out[at] =
          filteredColour(pixel(colours, at), pixel(albedos, at), filterTaps(taps, f, px, y, c.step, t.luma, t.lumaScale));
      ++i;
    }
  }
}

// Every pixel of the prepared frame filtered into its `filtered`, in
// blocks of kFilterBlock x kFilterBlock pixels (fewer at the right and
// bottom), each worked down row by row on one thread. A block's taps (its
// pixels' and two steps around them) stay in that core's cache while its
// rows pass over them; the draw's own order, rows of tiles across the whole
// frame, brings each row of taps from memory again for each of the five
// rows of taps that read it. Whole blocks keep a row's runs in groups of
// sixteen.
constexpr int kFilterBlock = 128;

void filterFrame(const PreparedTaps& taps) {
  const Frame f = frameOf(taps.inputs.colour);
  const auto blocks = [](int size) { return (size + kFilterBlock - 1) / kFilterBlock; };
  tbb::parallel_for(
      tbb::blocked_range2d<int>(0, blocks(f.height), 1, 0, blocks(f.width), 1),
      [&](const tbb::blocked_range2d<int>& range) {
        for (int by = range.rows().begin(); by < range.rows().end(); ++by) {
          for (int bx = range.cols().begin(); bx < range.cols().end(); ++bx) {
            const int right = std::min(f.width, (bx + 1) * kFilterBlock);
            for (int y = by * kFilterBlock; y < std::min(f.height, (by + 1) * kFilterBlock); ++y) {
              for (int x = bx * kFilterBlock; x < right; x += static_cast<int>(kMaxRowPixels)) {
                const int count = std::min(static_cast<int>(kMaxRowPixels), right - x);
                filterRun(taps, f, x, y, count, taps.filtered.get() + f.at(x, y));
              }
            }
          }
        }
      },
      tbb::simple_partitioner());
}

// PreparedTaps::put's planes for pixels q to q + 7 from their decoded
// colours, albedos and normals (four values a pixel): tapOf's operations
// lane by lane, so the same bits. max(0.01, albedo) keeps a NaN albedo as
// std::max(albedo, 0.01f) does.
GPU_SHADERS_AVX2 void putEight(const PreparedTaps& taps, UINT64 q, const float* colour, const float* albedo,
                               const float* normalDepth) {
  using P = PreparedTaps;
  __m256 c[4], a[4], n[4];
  valuesOfEight(colour, c);
  valuesOfEight(albedo, a);
  valuesOfEight(normalDepth, n);
  for (size_t i = 0; i < 4; ++i) _mm256_storeu_ps(taps.plane(static_cast<P::Plane>(P::kNormalX + i)) + q, n[i]);
  const __m256 least = _mm256_set1_ps(0.01f);
  __m256 illumination[3];
  for (size_t i = 0; i < 3; ++i) {
    illumination[i] = _mm256_div_ps(c[i], _mm256_max_ps(least, a[i]));
    _mm256_storeu_ps(taps.plane(static_cast<P::Plane>(P::kIlluminationR + i)) + q, illumination[i]);
  }
  const __m256 luma = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.2126f), illumination[0]),
                                                  _mm256_mul_ps(_mm256_set1_ps(0.7152f), illumination[1])),
                                    _mm256_mul_ps(_mm256_set1_ps(0.0722f), illumination[2]));
  _mm256_storeu_ps(taps.plane(P::kLuma) + q, luma);
  _mm256_storeu_ps(taps.plane(P::kVariance) + q, c[3]);
}

GPU_AVX512_BEGIN

// PreparedTaps::put's planes for pixels q to q + 15 from their colours,
// albedos and normals as four halves a pixel, as putEight makes them;
// false, writing nothing, when a half among them is a NaN.
GPU_SHADERS_AVX512 bool putSixteen(const PreparedTaps& taps, UINT64 q, const BYTE* colour, const BYTE* albedo,
                                   const BYTE* normalDepth) {
  using P = PreparedTaps;
  __m512 c[4], a[4], n[4];
  if (!valuesOfSixteen(colour, c) || !valuesOfSixteen(albedo, a) || !valuesOfSixteen(normalDepth, n)) return false;
  for (size_t i = 0; i < 4; ++i) _mm512_storeu_ps(taps.plane(static_cast<P::Plane>(P::kNormalX + i)) + q, n[i]);
  const __m512 least = _mm512_set1_ps(0.01f);
  __m512 illumination[3];
  for (size_t i = 0; i < 3; ++i) {
    illumination[i] = _mm512_div_ps(c[i], _mm512_max_ps(least, a[i]));
    _mm512_storeu_ps(taps.plane(static_cast<P::Plane>(P::kIlluminationR + i)) + q, illumination[i]);
  }
  _mm512_storeu_ps(taps.plane(P::kLuma) + q, luminanceOfSixteen(illumination[0], illumination[1], illumination[2]));
  _mm512_storeu_ps(taps.plane(P::kVariance) + q, c[3]);
  return true;
}

GPU_AVX512_END

// The pixels at most this far from a pixel in each direction whose means
// its held value is scaled to (keepLocalMeans).
constexpr int kMeanReach = 4;

// The sums of `values` over the frame's boxes of kMeanReach about each
// pixel, those inside the frame: across each row, then down the columns.
std::vector<float> boxSums(const std::vector<float>& values, const Frame& f) {
  std::vector<float> across(values.size()), box(values.size());
  const auto rows = [&](const auto& body) {
    tbb::parallel_for(tbb::blocked_range<int>(0, f.height), [&](const tbb::blocked_range<int>& r) {
      for (int y = r.begin(); y < r.end(); ++y) body(y);
    });
  };
  rows([&](int y) {
    for (int x = 0; x < f.width; ++x) {
      const TapRun run = tapRun(x, 1, f.width, kMeanReach);
      float sum = 0.0f;
      for (int dx = run.first; dx <= run.last; ++dx) sum += values[f.at(x + dx, y)];
      across[f.at(x, y)] = sum;
    }
  });
  rows([&](int y) {
    const TapRun run = tapRun(y, 1, f.height, kMeanReach);
    for (int x = 0; x < f.width; ++x) {
      float sum = 0.0f;
      for (int dy = run.first; dy <= run.last; ++dy) sum += across[f.at(x, y + dy)];
      box[f.at(x, y)] = sum;
    }
  });
  return box;
}

// The held pixels of full history scaled so that the luminance of each box
// of kMeanReach about a pixel is the accumulation's. The filter's luminance
// stop weighs a pixel's neighbours by how near its own light theirs is, so
// where a few samples are far brighter than the rest (light through glass,
// a lamp found by bounces alone) it keeps to the many dark ones and darkens
// the surface by some per cent, too little against the noise for the hold
// to see pixel by pixel; over a box the accumulation's noise has averaged
// out and its mean is the surface's. The scale is held within [1/2, 2]; a
// box whose sums are not finite keeps its held values.
void keepLocalMeans(const PreparedTaps& prepared, const std::vector<gpu::float4>& accumulated, const Frame& f) {
  const SpatialInputs& s = prepared.inputs;
  gpu::float4* held = prepared.filtered.get();
  std::vector<float> accumulatedLuma(accumulated.size()), heldLuma(accumulated.size());
  for (size_t q = 0; q < accumulated.size(); ++q) {
    accumulatedLuma[q] = luminance(accumulated[q]);
    heldLuma[q] = luminance(held[q]);
  }
  const std::vector<float> accumulatedBoxes = boxSums(accumulatedLuma, f), heldBoxes = boxSums(heldLuma, f);
  tbb::parallel_for(tbb::blocked_range<int>(0, f.height), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      for (int x = 0; x < f.width; ++x) {
        const UINT64 q = f.at(x, y);
        if (s.history.loadTyped(static_cast<UINT>(x), static_cast<UINT>(y))[0] < kFullHistory ||
            !(heldBoxes[q] > 0.0f)) {
          continue;
        }
        const float ratio = accumulatedBoxes[q] / heldBoxes[q];
        if (!std::isfinite(ratio)) continue;
        for (size_t i = 0; i < 3; ++i) held[q][i] *= std::clamp(ratio, 0.5f, 2.0f);
      }
    }
  });
}

// Every filtered pixel of the prepared frame held to its accumulated mean
// (heldToAccumulation), its bias estimated over its neighbourhood: first
// each pixel's squared difference and variance, then their means over
// kBiasReach around it, in rows on the pool's threads; then the local means
// kept (keepLocalMeans).
void holdFrameToAccumulation(const PreparedTaps& prepared, UINT w, UINT h) {
  const SpatialInputs& s = prepared.inputs;
  const UINT64 count = UINT64{w} * h;
  std::vector<float> differences(count), variances(count);
  std::vector<gpu::float4> accumulated(count);
  tbb::parallel_for(tbb::blocked_range<UINT>(0, h), [&](const tbb::blocked_range<UINT>& rows) {
    for (UINT y = rows.begin(); y < rows.end(); ++y) {
      for (UINT x = 0; x < w; ++x) {
        const UINT64 q = UINT64{y} * w + x;
        accumulated[q] = s.accumulation.loadTyped(x, y);
        differences[q] = squaredDifference(prepared.filtered.get()[q], accumulated[q], s.albedoAt(x, y, w));
        variances[q] = std::max(accumulated[q][3], 0.0f);
      }
    }
  });
  const Frame f{static_cast<int>(w), static_cast<int>(h)};
  tbb::parallel_for(tbb::blocked_range<int>(0, f.height), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      const TapRun down = tapRun(y, 1, f.height, kBiasReach);
      for (int x = 0; x < f.width; ++x) {
        const TapRun across = tapRun(x, 1, f.width, kBiasReach);
        float difference = 0.0f, variance = 0.0f;
        for (int dy = down.first; dy <= down.last; ++dy) {
          for (int dx = across.first; dx <= across.last; ++dx) {
            difference += differences[f.at(x + dx, y + dy)];
            variance += variances[f.at(x + dx, y + dy)];
          }
        }
        const auto taken = static_cast<float>((down.last - down.first + 1) * (across.last - across.first + 1));
        const UINT64 q = f.at(x, y);
        gpu::float4& filtered = prepared.filtered.get()[q];
        filtered = heldToAccumulation(filtered, accumulated[q],
                                      heldShare(difference / taken, variance / taken, variances[q]),
                                      s.history.loadTyped(static_cast<UINT>(x), static_cast<UINT>(y))[0]);
      }
    }
  });
  keepLocalMeans(prepared, accumulated, f);
}

// Null (each pixel reads for itself) when the filter is off or a view does
// not hold the whole frame, so no read the prepass makes could fall outside
// a view where the pixels' own reads would not. Otherwise every pixel's
// taps are decoded, in rows on the pool's threads, and every pixel
// filtered (filterFrame); the draw's pixels take their results.
std::shared_ptr<const void> prepareSpatialTaps(const Bindings& b) {
  if (b.constant<UINT>(0, 0) == 0) {
    // The filter is off: the frames' planes are not wanted until it is on.
    ReusedArray<uint32_t, TapIdStorage>::dropSpare();
    ReusedArray<float, TapPlaneStorage>::dropSpare();
    ReusedArray<gpu::float4, FilteredStorage>::dropSpare();
    return nullptr;
  }
  const SpatialInputs s(b);
  const UINT w = s.colour.textureSize()[0], h = s.colour.textureSize()[1];
  const UINT64 count = UINT64{w} * h;
  if (count == 0 || !s.colour.holdsTexels(w, h) || !s.normalDepth.holdsElements<std::array<uint16_t, 4>>(count) ||
      !s.id.holdsElements<uint32_t>(count) || !s.history.holdsTexels(w, h) ||
      !(s.albedoTexture ? s.albedo.holdsTexels(w, h) : s.albedo.holdsElements<std::array<uint16_t, 4>>(count))) {
    return nullptr;
  }
  const bool halfRows = s.colour.texelsAreFourHalves() && s.normalDepth.elementStride(kFourHalves) == kFourHalves &&
                        (s.albedoTexture ? s.albedo.texelsAreFourHalves()
                                         : s.albedo.elementStride(kFourHalves) == kFourHalves);
  auto prepared = std::make_shared<PreparedTaps>(b, w, count, vectorExpAvailable(),
                                                 vectorExp16Available() && !eightLanesAtMost, halfRows);
  const ViewTaps views{s, w};
  // Sixteen pixels' taps at once, converted from their halves in
  // registers, where the processor has AVX-512 and the lanes are not
  // capped; else eight at once where it has AVX2, from rows decoded first.
  const bool sixteenFromHalves = prepared->sixteenFromHalves;
  const bool putsEight = avx2Available();
  tbb::parallel_for(tbb::blocked_range<UINT>(0, h), [&](const tbb::blocked_range<UINT>& rows) {
    // A row's colour, albedo and normal-and-depth values, four a pixel.
    std::vector<float> colour, albedo, normalDepth;
    if (halfRows && !sixteenFromHalves) {
      colour.resize(4 * std::size_t{w});
      albedo.resize(colour.size());
      normalDepth.resize(colour.size());
    }
    const auto pixel = [](const std::vector<float>& row, UINT x) {
      return gpu::float4{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    };
    for (UINT y = rows.begin(); y < rows.end(); ++y) {
      const UINT64 first = UINT64{y} * w;
      if (prepared->idCopy) {
        for (UINT x = 0; x < w; ++x) prepared->copyId(first + x, views.id(first + x));
      }
      if (!halfRows) {
        for (UINT x = 0; x < w; ++x) {
          prepared->put(first + x, views.normalDepth(first + x), views.tap(static_cast<int>(x), static_cast<int>(y)));
        }
        continue;
      }
      if (sixteenFromHalves) {
        const BYTE* colourRow = s.colour.rowBytes(y);
        const BYTE* albedoRow = s.albedoTexture ? s.albedo.rowBytes(y) : s.albedo.elementBytes(first, kFourHalves);
        const BYTE* normalRow = s.normalDepth.elementBytes(first, kFourHalves);
        for (UINT x = 0; x < w; x += 16) {
          const UINT64 at = UINT64{x} * kFourHalves;
          if (x + 16 <= w && putSixteen(*prepared, first + x, colourRow + at, albedoRow + at, normalRow + at)) continue;
          // A row's last pixels, and sixteen with a NaN half among them.
          for (UINT i = x; i < std::min(w, x + 16); ++i) {
            const UINT64 from = UINT64{i} * kFourHalves;
            gpu::float4 c, a, n;
            fourHalvesInto(colourRow + from, c.data());
            fourHalvesInto(albedoRow + from, a.data());
            fourHalvesInto(normalRow + from, n.data());
            prepared->put(first + i, n, tapOf(c, a));
          }
        }
        continue;
      }
      halvesToFloats(s.colour.rowBytes(y), colour.data(), colour.size());
      halvesToFloats(s.albedoTexture ? s.albedo.rowBytes(y) : s.albedo.elementBytes(first, kFourHalves), albedo.data(),
                     albedo.size());
      halvesToFloats(s.normalDepth.elementBytes(first, kFourHalves), normalDepth.data(), normalDepth.size());
      UINT x = 0;
      for (; putsEight && x + 8 <= w; x += 8) {
        putEight(*prepared, first + x, colour.data() + 4 * x, albedo.data() + 4 * x, normalDepth.data() + 4 * x);
      }
      for (; x < w; ++x) {
        prepared->put(first + x, pixel(normalDepth, x), tapOf(pixel(colour, x), pixel(albedo, x)));
      }
    }
  });
  filterFrame(*prepared);
  if (s.heldToAccumulation) holdFrameToAccumulation(*prepared, w, h);
  return prepared;
}

void spatialFilter(const PixelInput& in, PixelOutput& out) {
  // The prepared results cover the colour texture's texels only: a pixel
  // of the draw outside it reads through the views, which report the read.
  // They are made only while the filter is on.
  const auto [x, y] = svgfPixelOf(in);
  if (const auto* prepared = static_cast<const PreparedTaps*>(in.prepared)) {
    const Frame f = frameOf(prepared->inputs.colour);
    if (f.inside(x, y)) {
      out.colour[0] = prepared->filtered.get()[f.at(x, y)];
      return;
    }
  }
  const SpatialInputs s(in.bindings);
  const Frame f = frameOf(s.colour);
  if (in.bindings.constant<UINT>(0, 0) == 0) {
    out.colour[0] = s.colour.loadTyped(static_cast<UINT>(x), static_cast<UINT>(y));
    return;
  }
  out.colour[0] = filteredPixel(ViewTaps{s, static_cast<UINT>(f.width)}, s, f, SpatialConstants(in.bindings), x, y);
  if (s.heldToAccumulation) {
    // Read pixel by pixel, the neighbours' filtered values are not at hand:
    // the pixel's bias is estimated from its own difference alone.
    const auto ux = static_cast<UINT>(x), uy = static_cast<UINT>(y);
    const float4 accumulation = s.accumulation.loadTyped(ux, uy);
    const float variance = std::max(accumulation[3], 0.0f);
    const float difference =
        squaredDifference(out.colour[0], accumulation, s.albedoAt(ux, uy, static_cast<UINT>(f.width)));
    out.colour[0] = heldToAccumulation(out.colour[0], accumulation, heldShare(difference, variance, variance),
                                       s.history.loadTyped(ux, uy)[0]);
  }
}

void spatialFilterRow(const PixelRow& row, PixelOutput* out) {
  const int x = static_cast<int>(row.x), y = static_cast<int>(row.y), count = static_cast<int>(row.count);
  if (const auto* prepared = static_cast<const PreparedTaps*>(row.prepared)) {
    const Frame f = frameOf(prepared->inputs.colour);
    if (f.inside(x + count - 1, y)) {
      const gpu::float4* filtered = prepared->filtered.get() + f.at(x, y);
      // The same run of the next row, which the tile's next run reads.
      if (y + 1 < f.height) {
        prefetchLines(reinterpret_cast<const BYTE*>(filtered + f.width), sizeof(gpu::float4) * static_cast<UINT64>(count));
      }
      for (int i = 0; i < count; ++i) out[i].colour[0] = filtered[i];
      return;
    }
  }
  forEachPixelOf(row, out, spatialFilter);
}

GraphicsKernel pixelKernel(const char* name, UINT inputs, bool (*body)(const PixelInput&, PixelOutput&)) {
  GraphicsKernel k;
  k.name = name;
  k.varyingCount = 2;
  // One binding a register: each view is resolved once a draw, where an
  // array's elements are looked up under a lock on every read.
  k.bindings = {{kCbv, 0}};
  for (UINT reg = 0; reg < inputs; ++reg) k.bindings.push_back({kSrv, reg});
  k.pixel = body;
  k.readsDerivatives = false;
  k.readsVaryings = false;
  return k;
}

struct SvgfTokens {
  std::string temporal, spatial;
};

const SvgfTokens& svgfTokens() {
  static const SvgfTokens made = [] {
    GraphicsKernel temporal =
        pixelKernel("Temporal Accumulation PSMain", 12, [](const PixelInput& in, PixelOutput& out) {
          temporalAccumulation(in, out);
          return true;
        });
    temporal.prepare = prepareTemporalInputs;
    temporal.row = temporalAccumulationRow;
    temporal.rowColourTargets = 8;  // its pixels set every colour entry
    registerGraphicsKernel(std::move(temporal));
    GraphicsKernel spatial = pixelKernel("Spatial Filter PSMain", 8, [](const PixelInput& in, PixelOutput& out) {
      spatialFilter(in, out);
      return true;
    });
    spatial.prepare = prepareSpatialTaps;
    spatial.row = spatialFilterRow;
    spatial.rowColourTargets = 1;
    registerGraphicsKernel(std::move(spatial));
    return SvgfTokens{kernelToken("Temporal Accumulation PSMain"), kernelToken("Spatial Filter PSMain")};
  }();
  return made;
}

}  // namespace svgf
}  // namespace

const std::string& svgfTemporalAccumulationToken() { return svgf::svgfTokens().temporal; }
const std::string& svgfSpatialFilterToken() { return svgf::svgfTokens().spatial; }

SvgfEightLanesAtMost::SvgfEightLanesAtMost() : capped_(std::exchange(svgf::eightLanesAtMost, true)) {}
SvgfEightLanesAtMost::~SvgfEightLanesAtMost() { svgf::eightLanesAtMost = capped_; }

}  // namespace gpu::shaders
