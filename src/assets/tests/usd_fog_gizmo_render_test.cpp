// A USD mesh bound to a material whose volume is an environment fog fills
// its inside with the fog, rendered headless through the Hydra translation:
// the lights the prim lists are the only ones its fog scatters, and its
// fade-out radius thins the fog towards its surface, read from the prim's
// "kelo:EnvFogMeshGizmo_" attributes as a scene file's gizmo has them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <string>

#include "console_render.h"

namespace {

constexpr int kUsdFogBlock = 8;
constexpr int kUsdFogBlocksAcross = 64 / kUsdFogBlock;

// A camera ten metres in front of the origin looking along +Y at a box of
// half width `half` holding the fog, the box's attributes `attributes`; the
// fog scatters with colour `colour` and glows with `emission`. A red and a
// green sphere light of intensity `intensity` stand inside it, 3 m left and
// right of the middle. Nothing else: the background is black.
std::string usdFogBoxStage(const std::string& attributes, const std::string& colour, const std::string& emission,
                           int half, int intensity) {
  const std::string h = std::to_string(half), i = std::to_string(intensity);
  const auto light = [&](const char* name, const char* rgb, int x) {
    return std::string("    def SphereLight \"") + name + "\"\n    {\n        color3f inputs:color = (" + rgb +
           ")\n        float inputs:intensity = " + i +
           "\n        float inputs:radius = 0.1\n        double3 xformOp:translate = (" + std::to_string(x) +
           ", 0, 0)\n        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n    }\n";
  };
  return "#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n)\n\ndef Xform \"World\"\n{\n"
         "    def Camera \"Cam\"\n    {\n        float focalLength = 20\n        float horizontalAperture = 36\n"
         "        float verticalAperture = 24\n        float2 clippingRange = (0.1, 1000)\n"
         "        double3 xformOp:translate = (0, -10, 0)\n        float3 xformOp:rotateXYZ = (90, 0, 0)\n"
         "        uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]\n    }\n"
         "    def Material \"FogMtl\"\n    {\n        token outputs:volume.connect = </World/FogMtl/Fog.outputs:out>\n"
         "        def Shader \"Fog\"\n        {\n            uniform token info:id = \"kelo:EnvironmentFog\"\n"
         "            color3f inputs:color = (" + colour + ")\n            color3f inputs:emission = (" + emission +
         ")\n            float inputs:distance = 10\n            float inputs:height = 100\n"
         "            int inputs:max_steps = 10\n            float inputs:step_size = 1\n"
         "            bool inputs:affect_gi = 0\n            token outputs:out\n        }\n    }\n"
         "    def Mesh \"FogBox\"\n    {\n        rel material:binding = </World/FogMtl>\n"
         "        uniform token subdivisionScheme = \"none\"\n        " + attributes +
         "\n        point3f[] points = [(-" + h + ", -" + h + ", -" + h + "), (" + h + ", -" + h + ", -" + h + "), (" +
         h + ", " + h + ", -" + h + "), (-" + h + ", " + h + ", -" + h + "), (-" + h + ", -" + h + ", " + h + "), (" +
         h + ", -" + h + ", " + h + "), (" + h + ", " + h + ", " + h + "), (-" + h + ", " + h + ", " + h + ")]\n"
         "        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]\n"
         "        int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]\n"
         "    }\n" +
         light("Red", "1, 0, 0", -3) + light("Green", "0, 1, 0", 3) + "}\n";
}

// The mean of channel `channel` (0 red, 1 green) over each block of the
// image's third block row, which holds the lights.
std::array<double, kUsdFogBlocksAcross> usdFogRowMeans(const QImage& image, int channel) {
  std::array<double, kUsdFogBlocksAcross> means{};
  for (int y = 2 * kUsdFogBlock; y < 3 * kUsdFogBlock; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      means[static_cast<size_t>(x / kUsdFogBlock)] +=
          (channel == 0 ? qRed(p) : qGreen(p)) / double(kUsdFogBlock * kUsdFogBlock);
    }
  }
  return means;
}

class UsdFogGizmoRender : public console_test::ConsoleRender {
 protected:
  QImage rendered(const std::string& usda, const char* name) {
    const QString scene = home.filePath("fog.usda");
    writeText(scene, QByteArray::fromStdString(usda));
    const QString image = home.filePath(QString(name) + ".png");
    QByteArray out;
    EXPECT_EQ(render(scene, image, out), 0) << out.toStdString();
    keep(image, (std::string("usd_fog_gizmo_") + name + ".png").c_str());
    return QImage(image);
  }
};

// Listing no lights, the box's fog glows red by the red light and green by
// the green one; listing one by its prim path (a path list or a single
// path), only that one, the other passing through.
TEST_F(UsdFogGizmoRender, APrimsLightsAreTheOnlyOnesItsFogScatters) {
  struct LightCase {
    const char* name;
    const char* attribute;
    bool red, green;
  };
  const LightCase cases[] = {
      {"all", "", true, true},
      {"green", R"(string[] kelo:EnvFogMeshGizmo_lights = ["/World/Green"])", false, true},
      {"red", R"(string kelo:EnvFogMeshGizmo_lights = "/World/Red")", true, false},
  };
  // Next to the red light and next to the green one.
  constexpr size_t kRedBlock = 2, kGreenBlock = 5;
  for (const LightCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = rendered(usdFogBoxStage(c.attribute, "1, 1, 1", "0, 0, 0", 5, 1000), c.name);
    ASSERT_EQ(image.size(), QSize(64, 48));
    const auto red = usdFogRowMeans(image, 0), green = usdFogRowMeans(image, 1);
    if (c.red) {
      EXPECT_GT(red[kRedBlock], 60);
    } else {
      EXPECT_LT(red[kRedBlock], 3);
      EXPECT_LT(red[kGreenBlock], 3);
    }
    if (c.green) {
      EXPECT_GT(green[kGreenBlock], 60);
    } else {
      EXPECT_LT(green[kRedBlock], 3);
      EXPECT_LT(green[kGreenBlock], 3);
    }
  }
}

// A glowing fog in a box eight metres wide: with a fade-out radius of half
// its width the glow falls off towards the box's silhouette, so that the
// blocks near its edge keep less of the middle's glow than without it.
TEST_F(UsdFogGizmoRender, AFadeOutRadiusSoftensTheBoxsEdge) {
  const auto edgeShare = [&](const std::string& attribute, const char* name) {
    const QImage image = rendered(usdFogBoxStage(attribute, "0, 0, 0", "6, 6, 6", 4, 0), name);
    EXPECT_EQ(image.size(), QSize(64, 48));
    const auto glow = usdFogRowMeans(image, 1);
    // Block 1 sees the box near its silhouette; blocks 3 and 4 through its
    // middle.
    const double middle = (glow[3] + glow[4]) / 2;
    EXPECT_GT(middle, 40) << "the box glows";
    return glow[1] / middle;
  };
  const double sharp = edgeShare("", "sharp");
  const double faded = edgeShare("float kelo:EnvFogMeshGizmo_fade_out_radius = 4", "faded");
  EXPECT_LT(faded, sharp - 0.3) << "sharp " << sharp << ", faded " << faded;
}

}  // namespace
