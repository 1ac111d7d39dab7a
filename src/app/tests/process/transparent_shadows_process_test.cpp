// Headless renders of a floor lit only through a clear pane of glass under a
// lamp: a thin wall and a 2 cm slab. Where the glass says its refraction
// affects shadows and "Transparent shadows" is on, the floor's light
// samples reach the lamp through the pane, so the floor has their grain,
// not the grain of the bounces that happen to pass the pane and meet the
// lamp; its mean stays what those bounces gave. Without the flag, or with
// the option off, the glass stops shadow rays.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "headless_scene_render.h"

namespace {

constexpr int kWidth = 96, kHeight = 48;
constexpr double kCameraHeight = 40, kFov = 0.6;
// The lamp (3 x 3, facing down) and the pane right under it, both centred
// at x = kLampX; the floor is measured about x = kFloorX, seen past the
// pane but lit through it.
constexpr double kLampX = 8, kLampZ = 10, kPaneZ = 9, kFloorX = 3.5;

// A box of half extents hx, hy, hz, its faces turned outwards.
QString boxMesh(double hx, double hy, double hz) {
  QStringList points, faces;
  for (int v = 0; v < 8; ++v) {
    points << QStringLiteral("[%1, %2, %3]").arg(v & 1 ? hx : -hx).arg(v & 2 ? hy : -hy).arg(v & 4 ? hz : -hz);
  }
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) faces << QStringLiteral("%1, %2, %3, %1, %3, %4").arg(q[0]).arg(q[1]).arg(q[2]).arg(q[3]);
  return QStringLiteral(R"({"vertices": {"vectors": [%1]}, "faces": {"ints": [%2]}})").arg(points.join(", "),
                                                                                          faces.join(", "));
}

// The pane: a thin-walled quad, a 2 cm slab, or (`loneFace`) one quad of
// solid glass, a single interface; `glossiness` its refraction's.
QByteArray paneScene(bool thin, bool affectsShadows, bool loneFace = false, double glossiness = 1) {
  const QString pane = thin || loneFace ? QStringLiteral(
                                  R"({"vertices": {"vectors": [[-4, -4, 0], [4, -4, 0], [4, 4, 0], [-4, 4, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}})")
                            : boxMesh(4, 4, 0.01);
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, %1]}, "fov": %2}},
{"type": "LightRectangle", "name": "lamp", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %3, 0, %4]}, "intensity": 5, "u_size": 1.5, "v_size": 1.5}},
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {"diffuse": {"acolor": [0.8, 0.8, 0.8, 1]}}},
{"type": "MtlSingleBRDF", "name": "floor", "params": {"brdf": {"plugin": "floor_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-4, -8, 0], [20, -8, 0], [20, 8, 0], [-4, 8, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor_node", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "floor"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "BRDFKeloMtl", "name": "pane_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "fresnel": true, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5, "refract_glossiness": %9, "refract_thin_walled": %5, "refract_affect_shadows": %6}},
{"type": "MtlSingleBRDF", "name": "pane", "params": {"brdf": {"plugin": "pane_brdf"}}},
{"type": "GeomStaticMesh", "name": "pane_mesh", "params": %7},
{"type": "Node", "name": "pane_node", "params": {"geometry": {"plugin": "pane_mesh"}, "material": {"plugin": "pane"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %3, 0, %8]}}}]})")
      .arg(kCameraHeight)
      .arg(kFov)
      .arg(kLampX)
      .arg(kLampZ)
      .arg(thin ? "true" : "false")
      .arg(affectsShadows ? "true" : "false")
      .arg(pane)
      .arg(kPaneZ)
      .arg(glossiness)
      .toUtf8();
}

// The floor's pixels about kFloorX: their mean and their noise, the
// spread of neighbours' differences (which a smooth change of the light
// over the floor hardly adds to).
struct FloorGrain {
  double mean = 0;
  double noise = 0;
};

class TransparentShadows : public HeadlessSceneRender {
 protected:
  // The floor of `scene` rendered raw with the render options `options`
  // (JSON members).
  FloorGrain floor(const QByteArray& scene, const QString& options, int samples) const {
    const std::vector<float> green = renderedChannels(scene, options, samples, kWidth, kHeight, {"-denoiser=0"})["G"];
    if (green.size() != static_cast<size_t>(kWidth * kHeight)) return {};
    const double scale = (kWidth / 2.0) / std::tan(kFov / 2) / kCameraHeight;
    const int cx = static_cast<int>(kWidth / 2.0 + scale * kFloorX), cy = kHeight / 2;
    double sum = 0, differences = 0;
    int pixels = 0;
    for (int y = cy - 8; y <= cy + 8; ++y) {
      for (int x = cx - 4; x <= cx + 4; ++x) {
        const double v = green[static_cast<size_t>(y * kWidth + x)];
        const double d = v - green[static_cast<size_t>(y * kWidth + x + 1)];
        sum += v;
        differences += d * d;
        ++pixels;
      }
    }
    const double mean = sum / pixels;
    return {mean, std::sqrt(differences / pixels / 2) / mean};
  }
};

struct PaneCase {
  const char* name;
  bool thin;
};

TEST_F(TransparentShadows, AFloorLitThroughClearGlassHasTheGrainOfItsLightSamples) {
  for (const PaneCase& c : {PaneCase{"thin pane", true}, PaneCase{"2 cm slab", false}}) {
    SCOPED_TRACE(c.name);
    const FloorGrain blocked = floor(paneScene(c.thin, false), {}, 64);
    const FloorGrain passed = floor(paneScene(c.thin, true), {}, 64);
    const FloorGrain optionOff = floor(paneScene(c.thin, true), R"("enable_transp_shadows": false)", 64);
    ASSERT_GT(blocked.mean, 0.01);
    // Light samples through the pane: a small part of the bounces' grain,
    // about the same mean.
    EXPECT_LT(passed.noise, 0.25 * blocked.noise) << passed.noise << " against " << blocked.noise;
    EXPECT_NEAR(passed.mean, blocked.mean, 0.04 * blocked.mean);
    // The option off: the glass stops shadow rays again.
    EXPECT_GT(optionOff.noise, 0.6 * blocked.noise);
    EXPECT_NEAR(optionOff.mean, blocked.mean, 0.08 * blocked.mean);
  }
}

// Shadow rays through what does not pass them straight: a frosted thin pane
// spreads its light, so the floor's light samples keep only what stays near
// the straight line and the floor is darker than under the clear pane; one
// face of solid glass leads into a body the ray never leaves, so it stops
// them as an opaque surface would (the floor has the bounces' grain and
// their mean).
TEST_F(TransparentShadows, FrostedPanesAndLoneSolidFacesPassLessThanAClearPane) {
  const FloorGrain clear = floor(paneScene(true, true), {}, 16);
  const FloorGrain frosted = floor(paneScene(true, true, false, 0.7), {}, 16);
  ASSERT_GT(clear.mean, 0.01);
  EXPECT_LT(frosted.mean, 0.8 * clear.mean) << frosted.mean << " against " << clear.mean;
  const FloorGrain blocked = floor(paneScene(false, false, true), {}, 32);
  const FloorGrain lone = floor(paneScene(false, true, true), {}, 32);
  ASSERT_GT(blocked.mean, 0.01);
  EXPECT_GT(lone.noise, 0.6 * blocked.noise) << lone.noise << " against " << blocked.noise;
  EXPECT_NEAR(lone.mean, blocked.mean, 0.08 * blocked.mean);
}

}  // namespace
