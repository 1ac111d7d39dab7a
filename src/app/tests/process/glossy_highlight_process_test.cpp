// Headless stills without a denoiser of a glossy metal floor that mirrors
// a square light the camera does not see: the floor's reflections that meet
// the light's body count it, weighed against the light's samples, so the
// highlight at 16 samples stands close to the one at 64 (5 % apart)
// instead of breaking into the few large samples that find the sharp lobe
// (about 80 % apart while the light samples alone found the light).

#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfInputFile.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "exr_channels.h"
#include "headless_scene_render.h"

namespace {

constexpr int kHighlightSize = 32;

// z up; the camera 3 above the floor at y = -4, looking down at the
// origin at 36.9 degrees; the light 3 above y = 4, facing down, out of the
// camera's view, its mirror image in the middle of it.
constexpr char kGlossyFloorScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 0.6, 0.8, 0, -0.8, 0.6, 0, -4, 3]}, "fov": 0.5}},
{"type": "LightRectangle", "name": "square", "params": {"transform": {"transform": [0.8, 0, 0, 0, 0.8, 0, 0, 0, 1, 0, 4, 3]}, "intensity": 20}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-100, -100, 0], [100, -100, 0], [100, 100, 0], [-100, 100, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "BRDFKeloMtl", "name": "gold_brdf", "params": {"diffuse": {"acolor": [1.0, 0.72, 0.3, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "reflect_glossiness": 0.88, "metalness": 1, "fresnel": true}},
{"type": "MtlSingleBRDF", "name": "gold", "params": {"brdf": {"plugin": "gold_brdf"}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "gold"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}}]})";

class GlossyHighlight : public HeadlessSceneRender {
 protected:
  // The green channel of the floor's still at `samples`.
  std::vector<float> still(int samples) {
    const QString scene = sceneFile(kGlossyFloorScene);
    const QString exr = home.filePath(QStringLiteral("floor%1.exr").arg(samples));
    QByteArray out;
    EXPECT_EQ(renderInto(scene, exr, samples, {"-denoiser=0"}, &out, kHighlightSize, kHighlightSize), 0)
        << out.toStdString();
    int width = 0, height = 0;
    std::map<std::string, std::vector<float>> channels = exrChannels(exr, width, height);
    EXPECT_EQ(width, kHighlightSize);
    EXPECT_EQ(height, kHighlightSize);
    return channels["G"];
  }
};

TEST_F(GlossyHighlight, AMirroredLightsHighlightIsQuietAtFewSamples) {
  const std::vector<float> converged = still(64), few = still(16);
  ASSERT_EQ(converged.size(), static_cast<size_t>(kHighlightSize * kHighlightSize));
  ASSERT_EQ(few.size(), converged.size());
  float brightest = 0;
  for (const float v : converged) brightest = std::max(brightest, v);
  ASSERT_GT(brightest, 1.0f) << "the light's mirror image lies in the view";
  // The relative RMS difference over the highlight's inside: the pixels
  // above half its peak.
  double squares = 0;
  int pixels = 0;
  for (size_t k = 0; k < converged.size(); ++k) {
    if (!(converged[k] > brightest / 2)) continue;
    squares += std::pow((few[k] - converged[k]) / converged[k], 2);
    ++pixels;
  }
  ASSERT_GT(pixels, 20);
  const double noise = std::sqrt(squares / pixels);
  EXPECT_LT(noise, 0.1) << "over " << pixels << " pixels";
}

}  // namespace
