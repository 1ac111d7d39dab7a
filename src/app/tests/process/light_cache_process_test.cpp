// Headless stills of a closed box lit through a slit in its ceiling, whose
// light is mostly indirect, with the light cache on and off: the cache
// keeps the image's mean and lowers its error at equal samples; off, by the
// command line, it changes nothing else; a larger cell smooths the image
// within bounds; retracing changes the image near the box's corners most;
// two devices share the cache.

#include <gtest/gtest.h>

#include <QFile>

#include <array>
#include <cmath>
#include <vector>

#include "headless_scene_render.h"

namespace light_cache_process_test {
namespace {

constexpr int kWidth = 48, kHeight = 36;

// A box of side 1 (z up) with its faces turned inwards, a slit across the
// ceiling at 0.45 < x < 0.55 and a rectangle light above it shining down;
// the camera, just under the ceiling, looks down at the floor.
QByteArray slitBoxScene() {
  const std::vector<std::vector<std::array<double, 3>>> faces = {
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},          {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}},
      {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},          {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}},
      {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},          {{0, 0, 1}, {0, 1, 1}, {0.45, 1, 1}, {0.45, 0, 1}},
      {{0.55, 0, 1}, {0.55, 1, 1}, {1, 1, 1}, {1, 0, 1}}};
  QStringList points, indices;
  int base = 0;
  for (const auto& face : faces) {
    for (const auto& p : face) points << QStringLiteral("[%1, %2, %3]").arg(p[0]).arg(p[1]).arg(p[2]);
    indices << QStringLiteral("%1, %2, %3, %1, %3, %4").arg(base).arg(base + 1).arg(base + 2).arg(base + 3);
    base += 4;
  }
  return QStringLiteral(
             R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0.5, 0.97]}, "fov": 1.8}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [0.05, 0, 0, 0, 0.5, 0, 0, 0, 1, 0.5, 0.5, 1.05]}, "intensity": 40}},
{"type": "GeomStaticMesh", "name": "box_mesh", "params": {"vertices": {"vectors": [%1]}, "faces": {"ints": [%2]}}},
{"type": "BRDFDiffuse", "name": "wall", "params": {"color": {"color": [0.75, 0.6, 0.45]}}},
{"type": "MtlSingleBRDF", "name": "wall_mtl", "params": {"brdf": {"plugin": "wall"}}},
{"type": "Node", "name": "box", "params": {"geometry": {"plugin": "box_mesh"}, "material": {"plugin": "wall_mtl"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}}]})")
      .arg(points.join(", "), indices.join(", "))
      .toUtf8();
}

// The luminance of a still, row by row.
struct Still {
  std::vector<float> grey;

  double mean() const {
    double sum = 0;
    for (const float g : grey) sum += g;
    return grey.empty() ? 0 : sum / static_cast<double>(grey.size());
  }
  // The root mean square difference from `other`.
  double error(const Still& other) const {
    double sum = 0;
    for (size_t i = 0; i < grey.size() && i < other.grey.size(); ++i) sum += std::pow(grey[i] - other.grey[i], 2);
    return grey.empty() ? 0 : std::sqrt(sum / static_cast<double>(grey.size()));
  }
  // The mean difference of neighbouring pixels across, over the mean: how
  // grainy the image is.
  double grain() const {
    double sum = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 1; x < kWidth; ++x) sum += std::fabs(grey[y * kWidth + x] - grey[y * kWidth + x - 1]);
    }
    return sum / (kHeight * (kWidth - 1)) / mean();
  }
};

class LightCacheProcess : public HeadlessSceneRender {
 protected:
  // The still the console renders of the slit box at `samples` with four
  // GI bounces (most of the light the box holds comes from beyond the
  // first), the renderer options `options` (JSON members) and the extra
  // arguments.
  Still rendered(int samples, const QString& options, const QStringList& extra = {}) const {
    const QString all = QStringLiteral(R"("num_gi_bounces": 4)") + (options.isEmpty() ? QString() : ", " + options);
    auto channels = renderedChannels(slitBoxScene(), all, samples, kWidth, kHeight, QStringList{"-denoiser=0"} + extra);
    Still still;
    const std::vector<float>&r = channels["R"], &g = channels["G"], &b = channels["B"];
    if (r.size() != g.size() || r.size() != b.size()) return still;
    for (size_t i = 0; i < r.size(); ++i) still.grey.push_back((r[i] + g[i] + b[i]) / 3);
    EXPECT_EQ(still.grey.size(), static_cast<size_t>(kWidth * kHeight));
    return still;
  }
};

constexpr int kSamples = 32;

TEST_F(LightCacheProcess, CacheKeepsTheMeanAndLowersTheErrorAtEqualSamples) {
  const Still reference = rendered(512, "", {"-lightCache=0"});
  const Still off = rendered(kSamples, "", {"-lightCache=0"});
  const Still on = rendered(kSamples, "", {"-lightCache=1"});
  ASSERT_GT(reference.mean(), 0.1);
  EXPECT_NEAR(on.mean(), off.mean(), 0.02 * off.mean());
  EXPECT_NEAR(on.mean(), reference.mean(), 0.02 * reference.mean());
  EXPECT_LT(on.error(reference), 0.9 * off.error(reference));
}

// The switch changes the picture (before the cache was read, on and off
// gave the same image bit for bit); off is the image of the bundled
// sample's reference test (headless_still_reference_test.cpp).
TEST_F(LightCacheProcess, TheSwitchChangesTheImage) {
  EXPECT_NE(rendered(kSamples, "", {"-lightCache=1"}).grey, rendered(kSamples, "", {"-lightCache=0"}).grey);
}

TEST_F(LightCacheProcess, TenTimesLargerCellsSmoothTheImageWithinBounds) {
  const Still off = rendered(kSamples, "", {"-lightCache=0"});
  const Still fine = rendered(kSamples, "", {"-lightCache=1"});
  const Still coarse = rendered(kSamples, R"("lc_cell_size": 0.4)", {"-lightCache=1"});
  EXPECT_LT(coarse.grain(), 0.9 * fine.grain());
  EXPECT_NEAR(coarse.mean(), off.mean(), 0.1 * off.mean());
}

TEST_F(LightCacheProcess, RetracingChangesTheImageMostNearCorners) {
  const Still never = rendered(kSamples, R"("lc_retrace_threshold": 0)", {"-lightCache=1"});
  const Still near = rendered(kSamples, R"("lc_retrace_threshold": 4)", {"-lightCache=1"});
  // The floor's edges, where it meets the walls, against its middle: the
  // camera sees the floor as a square of about 0.42 of the view's width.
  double edge = 0, middle = 0;
  int edges = 0, middles = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double u = (x + 0.5) / kWidth - 0.5, v = (y + 0.5) / kHeight - 0.5;
      const double r = std::max(std::fabs(u) * 2, std::fabs(v) * 2 * kHeight / kWidth);
      const double d = std::fabs(never.grey[y * kWidth + x] - near.grey[y * kWidth + x]);
      if (r > 0.34 && r < 0.5) edge += d, ++edges;
      if (r < 0.25) middle += d, ++middles;
    }
  }
  ASSERT_GT(edges, 0);
  ASSERT_GT(middles, 0);
  EXPECT_GT(edge / edges, 1.5 * middle / middles);
}

TEST_F(LightCacheProcess, TwoDevicesShareTheCache) {
  const Still one = rendered(kSamples, "", {"-lightCache=1"});
  useTwoAdapters();
  const Still two = rendered(kSamples, "", {"-lightCache=1", "-device", "0", "-device", "1"});
  EXPECT_NEAR(two.mean(), one.mean(), 0.02 * one.mean());
  const Still twoOff = rendered(kSamples, "", {"-lightCache=0", "-device", "0", "-device", "1"});
  EXPECT_NE(two.grey, twoOff.grey);
  EXPECT_NEAR(two.mean(), twoOff.mean(), 0.02 * twoOff.mean());
}

}  // namespace
}  // namespace light_cache_process_test
