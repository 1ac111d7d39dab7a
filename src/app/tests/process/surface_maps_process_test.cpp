// Headless renders of surfaces whose maps shape the traced image: a card cut
// by a checker opacity bitmap, one cut by an opacity its shading graph
// computes, a floor whose bump heights tilt it towards or away from a
// light, and layered materials stacked or added.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "headless_scene_render.h"

namespace {

constexpr int kMapsSize = 32;
constexpr int kWide = 64;

// The scene's plug-ins after its units, a camera straight down from
// (0, 0, `height`) and a diffuse floor material "grey".
QByteArray sceneOf(float height, const QString& plugins) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, %1]}, "fov": 0.5}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
%2
]}
)")
      .arg(static_cast<double>(height))
      .arg(plugins)
      .toUtf8();
}

// A square of side 2 `half` at height `z` facing up, with UVs from 0 to 1
// across it, of material `material`.
QString square(const QString& name, float half, float z, const QString& material) {
  return QStringLiteral(R"({"type": "GeomStaticMesh", "name": "%1_mesh", "params": {"vertices": {"vectors": [[-%2, -%2, %3], [%2, -%2, %3], [%2, %2, %3], [-%2, %2, %3]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
 "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "%1", "params": {"geometry": {"plugin": "%1_mesh"}, "material": {"plugin": "%4"}}})")
      .arg(name)
      .arg(static_cast<double>(half))
      .arg(static_cast<double>(z))
      .arg(material);
}

QString lamp(float x, float y, float z, float intensity) {
  return QStringLiteral(R"({"type": "LightOmni", "name": "lamp", "params": {"intensity": %4, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %1, %2, %3]}}})")
      .arg(static_cast<double>(x))
      .arg(static_cast<double>(y))
      .arg(static_cast<double>(z))
      .arg(static_cast<double>(intensity));
}

std::array<int, 3> colourAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p)};
}

class SurfaceMaps : public HeadlessSceneRender {
 protected:
};

// A red card whose opacity is a black and white checker bitmap, over a grey
// floor: one diagonal of its squares shows the card, the other the floor;
// the same whether the bitmap reads the default UVs or names their map
// channel 1 through a UV generator, as scene files usually do.
TEST_F(SurfaceMaps, ACheckerOpacityBitmapCutsTheCardInSquares) {
  QImage checker(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) checker.setPixel(x, y, (x / 4 + y / 4) % 2 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  }
  const QString file = home.filePath("checker.png");
  ASSERT_TRUE(checker.save(file));
  for (const char* generator : {"", R"(, "uvwgen": {"plugin": "card_uvw"})"}) {
    SCOPED_TRACE(generator);
    const QString plugins =
        QStringLiteral(R"({"type": "BitmapBuffer", "name": "checker_file", "params": {"color_space": 0, "file": "%1"}},
{"type": "UVWGenChannel", "name": "card_uvw", "params": {"uvw_channel": 1}},
{"type": "TexBitmap", "name": "checker", "params": {"bitmap": {"plugin": "checker_file"}%2}},
{"type": "BRDFKeloMtl", "name": "card_brdf", "params": {"diffuse": {"acolor": [1, 0.1, 0.1, 1]}, "opacity": {"plugin": "checker"}}},
{"type": "MtlSingleBRDF", "name": "card", "params": {"brdf": {"plugin": "card_brdf"}}},
)")
            .arg(file, QString::fromUtf8(generator)) +
        square("floor", 20, 0, "grey") + ",\n" + square("card_node", 1, 2, "card") + ",\n" + lamp(0.1f, 0.1f, 6, 60);
    const QImage image = rendered(sceneOf(10, plugins), 8, kMapsSize);
    ASSERT_EQ(image.size(), QSize(kMapsSize, kMapsSize));
    // The card spans the image's middle half: a pixel inside each square,
    // one diagonal first.
    const std::array<std::array<int, 2>, 4> squares{{{11, 11}, {20, 20}, {11, 20}, {20, 11}}};
    const auto red = [](const std::array<int, 3>& c) { return c[0] > 100 && c[0] > 2 * c[1]; };
    const auto grey = [](const std::array<int, 3>& c) { return c[1] > 40 && std::abs(c[0] - c[1]) < 20; };
    const bool firstOpaque = red(colourAt(image, squares[0][0], squares[0][1]));
    for (size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const std::array<int, 3> c = colourAt(image, squares[k][0], squares[k][1]);
      EXPECT_TRUE((k < 2) == firstOpaque ? red(c) : grey(c)) << c[0] << ", " << c[1] << ", " << c[2];
    }
  }
}

// A checker shading graph whose UV generator names map channel 2 follows
// that channel's coordinates, not the default set's: on a card whose
// channel 2 runs u the other way, every square shows the other colour than
// with the generator naming channel 1.
TEST_F(SurfaceMaps, AGraphUVGeneratorReadsTheMapChannelItNames) {
  const auto shot = [&](int channel) {
    const QString plugins =
        QStringLiteral(R"({"type": "UVWGenChannel", "name": "card_uvw", "params": {"uvw_channel": %1}},
{"type": "TexChecker", "name": "checker", "params": {"uvwgen": {"plugin": "card_uvw"}, "white_color": {"acolor": [1, 1, 1, 1]}, "black_color": {"acolor": [0, 0, 0, 1]}}},
{"type": "BRDFKeloMtl", "name": "card_brdf", "params": {"diffuse": {"plugin": "checker"}}},
{"type": "MtlSingleBRDF", "name": "card", "params": {"brdf": {"plugin": "card_brdf"}}},
{"type": "GeomStaticMesh", "name": "card_mesh", "params": {"vertices": {"vectors": [[-1, -1, 2], [1, -1, 2], [1, 1, 2], [-1, 1, 2]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
 "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]},
                           {"list": [2, {"vectors": [[1, 0, 0], [0, 0, 0], [0, 1, 0], [1, 1, 0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "card_node", "params": {"geometry": {"plugin": "card_mesh"}, "material": {"plugin": "card"}}},
)")
            .arg(channel) +
        square("floor", 20, 0, "grey") + ",\n" + lamp(0.1f, 0.1f, 6, 60);
    const QImage image = rendered(sceneOf(10, plugins), 4, kMapsSize);
    EXPECT_EQ(image.size(), QSize(kMapsSize, kMapsSize));
    return image;
  };
  const QImage first = shot(1), second = shot(2);
  // A pixel inside each of the card's four squares.
  for (const std::array<int, 2> at : {std::array<int, 2>{11, 11}, {20, 20}, {11, 20}, {20, 11}}) {
    SCOPED_TRACE(at[0] * 100 + at[1]);
    const int a = colourAt(first, at[0], at[1])[1], b = colourAt(second, at[0], at[1])[1];
    EXPECT_GT(std::abs(a - b), 60) << a << " and " << b;
  }
}

// Bump heights rising along the floor's u and v (its +x and +y) tilt it
// towards -x and -y: a light off that way lights it more than the flat
// floor, one off the other way less.
TEST_F(SurfaceMaps, BumpHeightsTiltTheFloorTowardsOrAwayFromALight) {
  const auto centre = [&](bool bumped, float side) {
    const QString bump = bumped ? QStringLiteral(R"(, "bump_type": 0, "bump_amount": 4000, "bump_map": {"plugin": "ramp"})")
                                : QString();
    const QString plugins =
        QStringLiteral(R"({"type": "UVWGenChannel", "name": "floor_uvw", "params": {"uvw_channel": 1}},
{"type": "TexUVW", "name": "ramp", "params": {"uvwgen": {"plugin": "floor_uvw"}}},
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {"diffuse": {"acolor": [0.5, 0.5, 0.5, 1]}%1}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
)")
            .arg(bump) +
        square("floor", 20, 0, "floor_mtl") + ",\n" + lamp(20 * side, 20 * side, 20, 2000);
    const QImage image = rendered(sceneOf(4, plugins), 4, kMapsSize);
    EXPECT_EQ(image.size(), QSize(kMapsSize, kMapsSize));
    return colourAt(image, kMapsSize / 2, kMapsSize / 2)[1];
  };
  for (const float side : {1.0f, -1.0f}) {
    SCOPED_TRACE(side);
    const int flat = centre(false, side), bumped = centre(true, side);
    ASSERT_GT(flat, 20);
    ASSERT_LT(flat, 235);
    if (side > 0) {
      EXPECT_LT(bumped, flat - 15);
    } else {
      EXPECT_GT(bumped, flat + 15);
    }
  }
}

// A red card whose opacity is its own u coordinate, a procedural texture
// only the shading graph computes, high over a grey floor and lit from the
// side: towards u = 0 it lets the floor show and the light through, towards
// u = 1 it shows itself and casts its shadow.
TEST_F(SurfaceMaps, AnOpacityTheGraphComputesCutsTheCardAndItsShadow) {
  const auto render = [&](bool card) {
    QString plugins = QStringLiteral(R"({"type": "UVWGenChannel", "name": "card_uvw", "params": {"uvw_channel": 1}},
{"type": "TexUVW", "name": "across", "params": {"uvwgen": {"plugin": "card_uvw"}}},
{"type": "BRDFKeloMtl", "name": "card_brdf", "params": {"diffuse": {"acolor": [1, 0.1, 0.1, 1]}, "opacity_source": 1, "opacity_color": {"plugin": "across"}}},
{"type": "MtlSingleBRDF", "name": "card", "params": {"brdf": {"plugin": "card_brdf"}}},
)") + square("floor", 20, 0, "grey") + ",\n" + lamp(-8, 0, 6, 300);
    if (card) plugins += ",\n" + square("card_node", 1, 2, "card");
    return rendered(sceneOf(20, plugins), 16, kWide);
  };
  const QImage cut = render(true), bare = render(false);
  ASSERT_EQ(cut.size(), QSize(kWide, kWide));
  ASSERT_EQ(bare.size(), QSize(kWide, kWide));
  // The image spans 9 across the card's plane and 10 across the floor's;
  // which way +x runs the card tells: its opaque side is red.
  const auto column = [](float x, float across) {
    return static_cast<int>(std::floor(kWide / 2 + x * kWide / across));
  };
  const auto redness = [&](float x) {
    double r = 0;
    for (int y = kWide / 2 - 2; y < kWide / 2 + 2; ++y) {
      r += qRed(cut.pixel(column(x, 9), y)) - qGreen(cut.pixel(column(x, 9), y));
    }
    return r / 4;
  };
  // u about 0.9 and 0.1 on the card.
  const bool plusRight = redness(0.8f) > redness(-0.8f);
  const double opaque = std::max(redness(0.8f), redness(-0.8f)), clear = std::min(redness(0.8f), redness(-0.8f));
  EXPECT_GT(opaque, 60) << "the opaque side shows the card";
  EXPECT_LT(clear, opaque / 3) << "the clear side shows the floor";
  // The shadow from the lamp at x = -8: the card's u = 0.05 falls at
  // x = 2.65, u = 0.7 at 4.6; the floor there against the floor without
  // the card.
  const auto floorAt = [&](const QImage& image, float x) {
    const int at = column(plusRight ? x : -x, 10);
    double g = 0;
    for (int y = kWide / 2 - 2; y < kWide / 2 + 2; ++y) g += qGreen(image.pixel(at, y));
    return g / 4;
  };
  const double through = floorAt(cut, 2.65f) / floorAt(bare, 2.65f);
  const double shadowed = floorAt(cut, 4.6f) / floorAt(bare, 4.6f);
  EXPECT_GT(through, 0.8) << "light through the clear side";
  EXPECT_LT(shadowed, 0.7) << "the opaque side's shadow";
  EXPECT_LT(shadowed, through - 0.2);
}

// A layered card of a glowing red layer at weight one half over a glowing
// green base: stacked, the red covers half the green; with "additive_mode"
// the two add up, the green whole.
TEST_F(SurfaceMaps, LayeredMaterialsStackTheirLayersUnlessAdditive) {
  const auto centre = [&](int additive) {
    const QString plugins =
        QStringLiteral(R"({"type": "BRDFKeloMtl", "name": "red", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": [1, 0, 0, 1]}}},
{"type": "BRDFKeloMtl", "name": "green", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "self_illumination": {"acolor": [0, 1, 0, 1]}}},
{"type": "TexAColor", "name": "half", "params": {"texture": {"acolor": [0.5, 0.5, 0.5, 1]}}},
{"type": "BRDFLayered", "name": "layers", "params": {"brdfs": {"plugins": ["red", "green"]}, "weights": {"plugins": ["half"]}, "additive_mode": %1}},
)")
            .arg(additive) +
        square("card_node", 20, 0, "layers");
    const QImage image = rendered(sceneOf(4, plugins), 4, kMapsSize);
    EXPECT_EQ(image.size(), QSize(kMapsSize, kMapsSize));
    return colourAt(image, kMapsSize / 2, kMapsSize / 2);
  };
  // Linear one half is 188 in the image's sRGB.
  const std::array<int, 3> stacked = centre(0), added = centre(1);
  EXPECT_NEAR(stacked[0], 188, 12);
  EXPECT_NEAR(stacked[1], 188, 12);
  EXPECT_NEAR(added[0], 188, 12);
  EXPECT_GT(added[1], 245);
  EXPECT_LT(stacked[2], 10);
}

// A floor whose diffuse colour is a black and white noise over its UVs, in
// cells a tenth of its width (its middle values spread over the whole
// range), under an even white dome: the image shows
// the noise's light and dark patches, not the even grey a noise reading
// nothing gives.
TEST_F(SurfaceMaps, ANoiseTextureColoursTheFloorInPatches) {
  const QString plugins =
      QStringLiteral(R"({"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "UVWGenChannel", "name": "floor_uvw", "params": {"uvw_channel": 1}},
{"type": "TexNoiseMax", "name": "noise", "params": {"uvwgen": {"plugin": "floor_uvw"}, "size": 0.1,
  "low": 0.4, "high": 0.6, "color1": {"acolor": [1, 1, 1, 1]}, "color2": {"acolor": [0, 0, 0, 1]}}},
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {"diffuse": {"plugin": "noise"}}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
)") + square("floor", 1, 0, "floor_mtl");
  const QImage image = rendered(sceneOf(4, plugins), 4, kMapsSize);
  ASSERT_EQ(image.size(), QSize(kMapsSize, kMapsSize));
  // The floor fills the image's middle; its greys over the middle half.
  int darkest = 255, lightest = 0;
  for (int y = kMapsSize / 4; y < 3 * kMapsSize / 4; ++y) {
    for (int x = kMapsSize / 4; x < 3 * kMapsSize / 4; ++x) {
      darkest = std::min(darkest, qGreen(image.pixel(x, y)));
      lightest = std::max(lightest, qGreen(image.pixel(x, y)));
    }
  }
  EXPECT_GT(lightest - darkest, 120) << darkest << " to " << lightest;
}

// A white bitmap on a floor, its UVW generator drawing it twice its size in
// u and the bitmap placed in a region of its own (a crop of its left half,
// or a place over twice the square): with crop_u on, the floor's right half
// lies off the generator's square and shows the bitmap's red nouvw_color;
// with it off, the bitmap repeats and the whole floor is white.
TEST_F(SurfaceMaps, APlacedBitmapShowsItsNoUvwColourOffItsCropOnlyWhenCropped) {
  QImage white(4, 4, QImage::Format_RGB32);
  white.fill(Qt::white);
  const QString file = home.filePath("white.png");
  ASSERT_TRUE(white.save(file));
  struct PlacedCase {
    int placement;
    float w;
    int crop;
  };
  for (const PlacedCase& c : {PlacedCase{1, 0.5f, 1}, PlacedCase{1, 0.5f, 0}, PlacedCase{2, 2.0f, 1},
                              PlacedCase{2, 2.0f, 0}}) {
    SCOPED_TRACE(QStringLiteral("placement %1, crop %2").arg(c.placement).arg(c.crop).toStdString());
    const QString plugins =
        QStringLiteral(R"({"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BitmapBuffer", "name": "white_file", "params": {"color_space": 0, "file": "%1"}},
{"type": "UVWGenChannel", "name": "floor_uvw", "params": {"uvw_channel": 1, "crop_u": %2,
  "uvw_transform": {"transform": [2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "TexBitmap", "name": "placed", "params": {"bitmap": {"plugin": "white_file"}, "uvwgen": {"plugin": "floor_uvw"},
  "placement_type": %3, "u": 0, "v": 0, "w": %4, "h": 1, "nouvw_color": {"acolor": [1, 0, 0, 1]}}},
{"type": "BRDFKeloMtl", "name": "floor_brdf", "params": {"diffuse": {"plugin": "placed"}}},
{"type": "MtlSingleBRDF", "name": "floor_mtl", "params": {"brdf": {"plugin": "floor_brdf"}}},
)")
            .arg(file)
            .arg(c.crop)
            .arg(c.placement)
            .arg(static_cast<double>(c.w)) +
        square("floor", 1, 0, "floor_mtl");
    const QImage image = rendered(sceneOf(4, plugins), 4, kMapsSize);
    ASSERT_EQ(image.size(), QSize(kMapsSize, kMapsSize));
    // The floor fills the image's middle half; its left and right quarters
    // of the image, away from the middle column.
    int redLeft = 0, redRight = 0, whiteLeft = 0, whiteRight = 0;
    for (int y = 10; y < 22; ++y) {
      for (int x = 10; x < 22; ++x) {
        if (x == 15 || x == 16) continue;
        const std::array<int, 3> p = colourAt(image, x, y);
        const bool red = p[0] > p[1] + 60;
        const bool white = p[1] > 60 && std::abs(p[0] - p[1]) < 30;
        (x < 16 ? redLeft : redRight) += red;
        (x < 16 ? whiteLeft : whiteRight) += white;
      }
    }
    EXPECT_EQ(redLeft, 0);
    EXPECT_EQ(whiteLeft, 5 * 12);
    EXPECT_EQ(redRight, c.crop ? 5 * 12 : 0);
    EXPECT_EQ(whiteRight, c.crop ? 0 : 5 * 12);
  }
}

}  // namespace
