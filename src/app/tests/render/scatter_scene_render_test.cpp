// The user's road for scatter: a scene file whose scatter plug-in places a
// hidden red model over a grey ground, rendered headless by the console
// program; the scattered copies show in the image.
#include <sys/stat.h>

#include <QColor>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "headless_scene_render.h"
#include "proxy_mesh_files.h"
#include "test_paths.h"

namespace {

class ScatterSceneRender : public HeadlessSceneRender {
 protected:
  // `extra` adds settings to the scatter plug-in, each followed by a comma.
  static QByteArray scene(int count, int seed, const QString& extra = {}) {
    return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 48, "img_height": 48}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 12.0]}, "fov": 1.2}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.9, 0.05, 0.05]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-5.0, -5.0, 0.0], [5.0, -5.0, 0.0], [5.0, 5.0, 0.0], [-5.0, 5.0, 0.0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "GeomStaticMesh", "name": "box", "params": {"vertices": {"vectors": [[-0.2, -0.2, 0.0], [0.2, -0.2, 0.0], [-0.2, 0.2, 0.0], [0.2, 0.2, 0.0], [-0.2, -0.2, 0.8], [0.2, -0.2, 0.8], [-0.2, 0.2, 0.8], [0.2, 0.2, 0.8]]}, "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}, "material": {"plugin": "grey"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "Node", "name": "stone", "params": {"geometry": {"plugin": "box"}, "material": {"plugin": "red"}, "visible": 0, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 30.0]}}},
{"type": "GeomScatter", "name": "stones", "params": {%3"targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]}, "scatter_type": 1, "seed": %2, "surface_scatter_mode": 0, "surface_random_count": %1}},
{"type": "GeomInstancer", "name": "stonesInstancer", "params": {"instances_generator": {"plugin": "stones"}}},
{"type": "Node", "name": "stonesNode", "params": {"geometry": {"plugin": "stonesInstancer"}}}
]}
)")
        .arg(count)
        .arg(seed)
        .arg(extra)
        .toUtf8();
  }

  // The pixels where red stands clearly above green.
  static std::vector<bool> redPixels(const QImage& image) {
    std::vector<bool> red;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        red.push_back(c.red() > c.green() + 40);
      }
    }
    return red;
  }
  // The red pixels of the columns from `first` to `last`.
  static int redInColumns(const QImage& image, int first, int last) {
    const std::vector<bool> red = redPixels(image);
    int n = 0;
    for (size_t i = 0; i < red.size(); ++i) {
      const int x = static_cast<int>(i) % image.width();
      n += red[i] && x >= first && x <= last;
    }
    return n;
  }
  // The program's log of the runs so far.
  QByteArray debugLog() const {
    QFile file(settingsFolder() + "/debug_log.txt");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static int count(const std::vector<bool>& pixels) {
    int n = 0;
    for (const bool p : pixels) n += p;
    return n;
  }
  // 300 copies over the ground's planar coordinates, their density the
  // bitmap `file` through a UVW generator of `placeParams`, tiled, with
  // `extraBitmapParams` after its tiling.
  static QByteArray bitmapDensityScene(const QString& file, const QString& placeParams, const QString& extraBitmapParams) {
    QByteArray text = scene(300, 5, R"("surface_random_density_map": {"plugin": "density_texture"}, "surface_map_planar": 1, )");
    text.replace(R"({"type": "GeomScatter")", QStringLiteral(R"({"type": "BitmapBuffer", "name": "density_bitmap", "params": {"file": "%1"}},
{"type": "UVWGenChannel", "name": "density_place", "params": {%2}},
{"type": "TexBitmap", "name": "density_texture", "params": {"bitmap": {"plugin": "density_bitmap"}, "uvwgen": {"plugin": "density_place"}, "tile": 1%3}},
{"type": "GeomScatter")").arg(file, placeParams, extraBitmapParams).toUtf8());
    return text;
  }

  // A 256 x 4 image, black on its left half and white on its right: wide
  // enough that the device's bilinear filter, which blends the repeated
  // image's edges into each other, leaves no copy at the ground's rim.
  static QImage leftBlackMap() {
    QImage map(256, 4, QImage::Format_RGB32);
    for (int x = 0; x < map.width(); ++x) {
      for (int y = 0; y < map.height(); ++y) map.setPixelColor(x, y, x < 128 ? Qt::black : Qt::white);
    }
    return map;
  }

  // The red pixels left and right of a band of eight columns around the
  // image's middle, where copies standing at the ground's middle may
  // reach either way.
  static std::pair<int, int> redSides(const QImage& image) {
    const std::vector<bool> red = redPixels(image);
    std::pair<int, int> sides;
    for (size_t i = 0; i < red.size(); ++i) {
      const int x = static_cast<int>(i) % image.width();
      if (!red[i] || std::abs(2 * x + 1 - image.width()) < 8) continue;
      (2 * x < image.width() ? sides.first : sides.second) += 1;
    }
    return sides;
  }
};

TEST_F(ScatterSceneRender, ScatteredCopiesOfAHiddenModelShowOnTheGround) {
  const QImage none = rendered(scene(0, 5), 2, 48);
  const QImage many = rendered(scene(300, 5), 2, 48);
  const QImage other = rendered(scene(300, 6), 2, 48);
  ASSERT_FALSE(none.isNull());
  ASSERT_FALSE(many.isNull());
  ASSERT_FALSE(other.isNull());
  // The model itself is hidden: without instances nothing is red.
  EXPECT_EQ(count(redPixels(none)), 0);
  // 300 copies of a 0.4 by 0.4 box over 100 square units cover about a
  // seventh of the ground seen from above, more with their sides.
  const std::vector<bool> placed = redPixels(many);
  EXPECT_GT(count(placed), 48 * 48 / 10);
  // Another seed puts them elsewhere.
  const std::vector<bool> moved = redPixels(other);
  int differing = 0;
  for (size_t i = 0; i < placed.size(); ++i) differing += placed[i] != moved[i];
  EXPECT_GT(differing, 48 * 48 / 20);
}

TEST_F(ScatterSceneRender, CollisionSpacingAndASlopeLimitThinTheCopies) {
  // Boxes three times their size apart: about one copy in ten survives.
  const QImage spaced = rendered(scene(300, 5, R"("avoid_collisions": 1, "avoid_collisions_spacing": 3.0, )"), 2, 48);
  // Only ground steeper than the flat plane is allowed: nothing survives.
  const QImage steep = rendered(
      scene(300, 5, R"("surface_slope_limit_mode": 1, "surface_slope_limit_min": 1.0, "surface_slope_limit_max": 1.5, )"),
      2, 48);
  ASSERT_FALSE(spaced.isNull());
  ASSERT_FALSE(steep.isNull());
  const int kept = count(redPixels(spaced));
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 48 * 48 / 20);
  EXPECT_EQ(count(redPixels(steep)), 0);
}

// A density map whose left half is black and right half white, over the
// ground's planar coordinates: copies stand only where it is white. Its
// UVW generator's offset of half the image in u, tiled, swaps the halves.
// The maps' renders, a suite of their own so that each suite's renders fit
// one test process's time on a slow machine.
class ScatterMapRender : public ScatterSceneRender {};

TEST_F(ScatterMapRender, ADensityMapKeepsTheCopiesWhereItIsWhite) {
  const QString file = home.filePath("density.png");
  ASSERT_TRUE(leftBlackMap().save(file));
  const auto mapped = [&](float offset) {
    return rendered(bitmapDensityScene(file, QStringLiteral(R"("uvw_transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %1, 0, 0]})").arg(offset), {}), 2, 48);
  };
  const QImage plain = mapped(0.0f);
  const QImage moved = mapped(0.5f);
  ASSERT_FALSE(plain.isNull());
  ASSERT_FALSE(moved.isNull());
  const auto [left, right] = redSides(plain);
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 48 * 20 / 5);
  // Moved, the image's middle falls on the ground's right edge, where the
  // nearest pixel may be white again.
  const auto [movedLeft, movedRight] = redSides(moved);
  EXPECT_GT(movedLeft, 48 * 20 / 5);
  EXPECT_LT(movedRight, movedLeft / 20);
}

// A scene file whose scatter asks its copies scaled up to 1e30: the scale
// takes its default with a warning naming it, and the copies stand where
// the unscaled scatter's do, drawn, rather than placed too large to draw.
TEST_F(ScatterSceneRender, AScaleBeyondReachTakesItsDefaultAndTheCopiesAreDrawn) {
  const QImage plain = rendered(scene(300, 5), 2, 48);
  const QImage huge = rendered(scene(300, 5, R"("transforms_scale_to": {"vector": [1e30, 1e30, 1e30]}, )"), 2, 48);
  ASSERT_FALSE(plain.isNull());
  ASSERT_FALSE(huge.isNull());
  const std::vector<bool> placed = redPixels(plain), scaled = redPixels(huge);
  EXPECT_GT(count(scaled), 48 * 48 / 10);
  int differing = 0;
  for (size_t i = 0; i < placed.size(); ++i) differing += placed[i] != scaled[i];
  EXPECT_LT(differing, 48 * 48 / 100) << count(placed) << " red pixels unscaled, " << count(scaled) << " scaled";
  const QByteArray text = debugLog();
  for (const char* axis : {"x", "y", "z"}) {
    const QByteArray said = QByteArray("Scatter setting 'transforms.scale.to.") + axis +
                            "' is 1e+30, beyond the 1e7 a copy may reach: its default is taken";
    EXPECT_EQ(text.count(said), 1) << axis << "\n" << text.toStdString();
  }
}

// A scatter asking for more copies than its limit places the limit and
// says so once, with both counts.
TEST_F(ScatterSceneRender, ACountCutByTheLimitIsLoggedWithBothCounts) {
  const QImage image = rendered(scene(300, 5, R"("instance_count_limit": 100, )"), 2, 48);
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(count(redPixels(image)), 0);
  const QByteArray text = debugLog();
  EXPECT_EQ(text.count("300 instances asked for, 100 placed: at most 100 are placed (ceiling 2000000)."), 1)
      << text.toStdString();
}

// Files a colleague's scene may name that are no image files: a pipe that
// no program writes, as a scatter's density map and as the bitmap of the
// ground's material. Each is refused with its reason and the run ends with
// its image: the copies placed as without a map, the ground drawn without
// its texture.
TEST_F(ScatterMapRender, APipeNamedAsAMapOrBitmapIsRefusedWithoutBlocking) {
  const QString pipe = home.filePath("map.png");
  ASSERT_EQ(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
  QByteArray textured = scene(300, 5);
  textured.replace(R"({"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}, "material": {"plugin": "grey"})",
                   QStringLiteral(R"({"type": "BitmapBuffer", "name": "ground_file", "params": {"file": "%1"}},
{"type": "TexBitmap", "name": "ground_texture", "params": {"bitmap": {"plugin": "ground_file"}}},
{"type": "BRDFKeloMtl", "name": "ground_brdf", "params": {"diffuse": {"plugin": "ground_texture"}}},
{"type": "MtlSingleBRDF", "name": "ground_mtl", "params": {"brdf": {"plugin": "ground_brdf"}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}, "material": {"plugin": "ground_mtl"})")
                       .arg(pipe)
                       .toUtf8());
  struct Case {
    const char* name;
    QByteArray scene;
  };
  const Case cases[] = {{"density map", bitmapDensityScene(pipe, {}, {})}, {"material bitmap", textured}};
  for (const Case& c : cases) {
    const QImage image = rendered(c.scene, 2, 48);
    ASSERT_FALSE(image.isNull()) << c.name;
    EXPECT_GT(count(redPixels(image)), 48 * 48 / 10) << c.name;
    // Each run's log says why the file was not read.
    EXPECT_TRUE(debugLog().contains("not a regular file")) << c.name << debugLog().toStdString();
  }
}

// A white bitmap density map drawn at twice its size in u by its UVW
// generator: cropped, it covers only the ground's left half, and its black
// colour without a valid uvw keeps the right half empty; uncropped, the
// bitmap's tiling makes it white over the whole ground.
TEST_F(ScatterMapRender, ACroppedDensityMapKeepsTheCopiesInsideItsCrop) {
  QImage map(4, 4, QImage::Format_RGB32);
  map.fill(Qt::white);
  const QString file = home.filePath("white.png");
  ASSERT_TRUE(map.save(file));
  const auto mapped = [&](int crop) {
    const QString place =
        QStringLiteral(R"("uvw_transform": {"transform": [2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}, "crop_u": %1)").arg(crop);
    return rendered(bitmapDensityScene(file, place, R"(, "nouvw_color": {"acolor": [0, 0, 0, 1]})"), 2, 48);
  };
  const QImage cropped = mapped(1);
  const QImage whole = mapped(0);
  ASSERT_FALSE(cropped.isNull());
  ASSERT_FALSE(whole.isNull());
  const auto [left, right] = redSides(cropped);
  EXPECT_GT(left, 48 * 20 / 5);
  EXPECT_EQ(right, 0);
  const auto [wholeLeft, wholeRight] = redSides(whole);
  EXPECT_GT(wholeLeft, 48 * 20 / 5);
  EXPECT_GT(wholeRight, 48 * 20 / 5);
}

// A procedural density map: a checker of two by two cells through a UVW
// generator over the ground's planar coordinates. Copies stand on its white
// cells only, the lower left and upper right quarters of the image (the
// view looks down on the ground, +y up), and the generator's offset of one
// cell in u moves them to the other two.
TEST_F(ScatterMapRender, AProceduralDensityMapAndItsUVWOffsetPlaceTheCopies) {
  const auto checkered = [&](float offset) {
    QByteArray text = scene(300, 5, R"("surface_random_density_map": {"plugin": "checks"}, "surface_map_planar": 1, )");
    text.replace(R"({"type": "GeomScatter")", QStringLiteral(R"({"type": "UVWGenChannel", "name": "place", "params": {"uvw_transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %1, 0, 0]}}},
{"type": "TexChecker", "name": "checks", "params": {"uvwgen": {"plugin": "place"}, "white_color": {"acolor": [1, 1, 1, 1]}, "black_color": {"acolor": [0, 0, 0, 1]}}},
{"type": "GeomScatter")").arg(offset).toUtf8());
    return rendered(text, 2, 48);
  };
  // The red pixels of the image's quarters, upper left, upper right, lower
  // left, lower right, leaving out a band of six pixels along the middles
  // where copies at a cell's edge may reach over it.
  const auto quarters = [](const QImage& image) {
    const std::vector<bool> red = redPixels(image);
    std::vector<int> n(4, 0);
    for (size_t i = 0; i < red.size(); ++i) {
      const int x = static_cast<int>(i) % image.width(), y = static_cast<int>(i) / image.width();
      if (!red[i] || std::abs(2 * x + 1 - image.width()) < 6 || std::abs(2 * y + 1 - image.height()) < 6) continue;
      n[static_cast<size_t>((2 * y < image.height() ? 0 : 2) + (2 * x < image.width() ? 0 : 1))] += 1;
    }
    return n;
  };
  const QImage plain = checkered(0.0f);
  const QImage moved = checkered(0.5f);
  ASSERT_FALSE(plain.isNull());
  ASSERT_FALSE(moved.isNull());
  const std::vector<int> before = quarters(plain), after = quarters(moved);
  EXPECT_EQ(before[0], 0);
  EXPECT_EQ(before[3], 0);
  EXPECT_GT(before[1], 40);
  EXPECT_GT(before[2], 40);
  EXPECT_EQ(after[1], 0);
  EXPECT_EQ(after[2], 0);
  EXPECT_GT(after[0], 40);
  EXPECT_GT(after[3], 40);
}

// The scatter generates once after the load, and that generation already
// reads its procedural density map: a checker whose generator flattens v
// onto its first row is white over the ground's left half and black over
// its right half, and the one still of the run has copies on the left only.
TEST_F(ScatterMapRender, TheFirstGenerationAfterTheLoadReadsAProceduralDensityMap) {
  QByteArray text = scene(300, 5, R"("surface_random_density_map": {"plugin": "checks"}, "surface_map_planar": 1, )");
  text.replace(R"({"type": "GeomScatter")", R"({"type": "UVWGenChannel", "name": "place", "params": {"uvw_transform": {"transform": [1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "TexChecker", "name": "checks", "params": {"uvwgen": {"plugin": "place"}, "white_color": {"acolor": [1, 1, 1, 1]}, "black_color": {"acolor": [0, 0, 0, 1]}}},
{"type": "GeomScatter")");
  const QImage image = rendered(text, 2, 48);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(debugLog().count("Scatter \"stonesNode\": "), 1);
  const auto [left, right] = redSides(image);
  EXPECT_GT(left, 48 * 20 / 5);
  EXPECT_EQ(right, 0);
}

// An exclude polygon over the ground's left half leaves it empty.
TEST_F(ScatterSceneRender, AnExcludeAreaLeavesItsRegionEmpty) {
  const QImage excluded = rendered(scene(300, 5, R"("area_modifiers_vertices": {"vectors": [[-6, -6, 0], [0, -6, 0], [0, 6, 0], [-6, 6, 0], [-6, -6, 0]]}, "area_modifiers_vertex_counts": {"ints": [5]}, "area_modifiers_operation": {"ints": [1]}, "area_modifiers_axis": {"ints": [2]}, )"), 2, 48);
  ASSERT_FALSE(excluded.isNull());
  const auto [left, right] = redSides(excluded);
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 48 * 20 / 10);
}

// An exclude area traced as a comb: a strip over the ground's lower left
// and 2,000 thin spikes side by side above it, 8,000 corners whose long
// ears each hold many neighbours' corners. The strip's part of the ground
// stays empty; the same part on the right keeps its copies.
TEST_F(ScatterSceneRender, AnExcludeAreaOfManySpikesSideBySideLeavesItsStripEmpty) {
  constexpr int kSpikes = 2000;
  constexpr double kPitch = 6.0 / kSpikes;
  QString corners = QStringLiteral("[-6, -6, 0], [0, -6, 0]");
  for (int k = kSpikes - 1; k >= 0; --k) {
    const double x = -6.0 + k * kPitch;
    for (const auto& [cx, cy] : {std::pair{x + 0.75 * kPitch, -0.5}, std::pair{x + 0.75 * kPitch, 6.0},
                                 std::pair{x + 0.25 * kPitch, 6.0}, std::pair{x + 0.25 * kPitch, -0.5}})
      corners += QStringLiteral(", [%1, %2, 0]").arg(cx, 0, 'g', 17).arg(cy);
  }
  corners += QStringLiteral(", [-6, -6, 0]");
  const QImage image = rendered(scene(300, 5, QStringLiteral(R"("area_modifiers_vertices": {"vectors": [%1]}, "area_modifiers_vertex_counts": {"ints": [%2]}, "area_modifiers_operation": {"ints": [1]}, "area_modifiers_axis": {"ints": [2]}, )")
                                                   .arg(corners)
                                                   .arg(4 * kSpikes + 3)),
                                2, 48);
  ASSERT_FALSE(image.isNull());
  // The ground spans about 29 of the 48 columns and rows around the middle:
  // x from -5 to -1.5 (or 1.5 to 5) and y from -5 to -1.5 fall in these.
  const std::vector<bool> red = redPixels(image);
  const auto redIn = [&](int firstColumn, int lastColumn) {
    int n = 0;
    for (int y = 29; y <= 38; ++y) {
      for (int x = firstColumn; x <= lastColumn; ++x) n += red[static_cast<size_t>(y * image.width() + x)];
    }
    return n;
  };
  EXPECT_EQ(redIn(10, 19), 0);
  EXPECT_GT(redIn(28, 37), 10);
}

// An exclude area of three loops: a square over the ground's lower left, a
// slightly smaller one over its upper right that overlaps it in the middle,
// and a small square inside the overlap. The larger square loses the
// overlap, so the small square is a hole of the smaller one only: copies
// stand in it and beside the squares, none in either square.
TEST_F(ScatterSceneRender, ASmallLoopInTheOverlapOfTwoExcludeLoopsKeepsItsCopies) {
  const auto loop = [](double x0, double y0, double x1, double y1) {
    return QStringLiteral("[%1, %2, 0], [%3, %2, 0], [%3, %4, 0], [%1, %4, 0], [%1, %2, 0]").arg(x0).arg(y0).arg(x1).arg(y1);
  };
  const QString corners = loop(-5, -5, 2, 2) + ", " + loop(-2, -2, 4.8, 4.8) + ", " + loop(-1.5, -1.5, 1.5, 1.5);
  const QImage image = rendered(scene(1000, 5, QStringLiteral(R"("area_modifiers_vertices": {"vectors": [%1]}, "area_modifiers_vertex_counts": {"ints": [15]}, "area_modifiers_operation": {"ints": [1]}, "area_modifiers_axis": {"ints": [2]}, )")
                                                    .arg(corners)),
                                2, 48);
  ASSERT_FALSE(image.isNull());
  // About 2.9 pixels a unit from the image's middle, y up; the copies'
  // tops lean away from the middle.
  const std::vector<bool> red = redPixels(image);
  const auto redIn = [&](int firstColumn, int lastColumn, int firstRow, int lastRow) {
    int n = 0;
    for (int y = firstRow; y <= lastRow; ++y) {
      for (int x = firstColumn; x <= lastColumn; ++x) n += red[static_cast<size_t>(y * image.width() + x)];
    }
    return n;
  };
  EXPECT_GT(redIn(21, 27, 21, 27), 10) << "x and y from -1.1 to 1.1: the small square in the overlap";
  EXPECT_GT(redIn(32, 37, 32, 37), 10) << "x from 2.5 to 4.5, y from -4.5 to -2.5: beside both squares";
  EXPECT_EQ(redIn(11, 16, 32, 37), 0) << "x and y from -4.5 to -2.5: the larger square";
  EXPECT_EQ(redIn(32, 35, 13, 16), 0) << "x and y from 2.5 to 4: the smaller square";
}

// A voxel of boxes, each from its low corner to its high one, in order.
std::unique_ptr<KUtils::MeshVoxel> boxesVoxel(const std::vector<std::pair<KUtils::Vector, KUtils::Vector>>& boxes) {
  std::vector<float> corners;
  std::vector<int32_t> faces;
  for (const auto& [lo, hi] : boxes) {
    const std::unique_ptr<KUtils::MeshVoxel> box = proxy_test::boxVoxel(lo, hi);
    const auto first = static_cast<int32_t>(corners.size() / 3);
    const KUtils::MeshChannel* points = box->getChannel(KUtils::ChannelId::kVertices);
    const KUtils::MeshChannel* triangles = box->getChannel(KUtils::ChannelId::kTriangles);
    std::vector<float> p(3 * size_t{points->numElements});
    std::memcpy(p.data(), points->data, p.size() * sizeof(float));
    corners.insert(corners.end(), p.begin(), p.end());
    std::vector<int32_t> t(3 * size_t{triangles->numElements});
    std::memcpy(t.data(), triangles->data, t.size() * sizeof(int32_t));
    for (const int32_t corner : t) faces.push_back(first + corner);
  }
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  proxy_test::addChannel(*voxel, KUtils::ChannelId::kVertices, corners, 3, 0, KUtils::MeshChannel::kVertexLike);
  proxy_test::addChannel(*voxel, KUtils::ChannelId::kTriangles, faces, 3, 0, KUtils::MeshChannel::kTriangles);
  voxel->sortChannels();
  return voxel;
}

// A model of two geometries (the voxels of a mesh file), each a box 0.45
// beside the model's middle and one 5 away on the same side, the first
// geometry's to the left near box first, the second's to the right far box
// first. Scattered with edge trimming over a ground 4 wide, the far boxes
// always overhang its edge: both geometries lose them, and keep their near
// boxes.
TEST_F(ScatterSceneRender, TrimmingHidesTheOverhangingPiecesOfEachGeometryOfAModel) {
  const auto box = [](float x0, float x1) {
    return std::pair<KUtils::Vector, KUtils::Vector>{{x0, -0.2f, 0.0f}, {x1, 0.2f, 0.3f}};
  };
  proxy_test::VoxelSource source;
  source.add(boxesVoxel({box(-0.65f, -0.25f), box(-5.2f, -4.8f)}), {-5.2f, -0.2f, 0.0f, -0.25f, 0.2f, 0.3f});
  source.add(boxesVoxel({box(4.8f, 5.2f), box(0.25f, 0.65f)}), {0.25f, -0.2f, 0.0f, 5.2f, 0.2f, 0.3f});
  const QString file = home.filePath("pair.klmesh");
  ASSERT_FALSE(source.saveMeshFile(file.toUtf8().constData()));
  const auto withPair = [&](bool trimming) {
    QByteArray text = scene(60, 5, QStringLiteral(R"("edge_trimming_enabled": %1, "transforms_rotation_from": {"vector": [0, 0, 0]}, "transforms_rotation_to": {"vector": [0, 0, 0]}, )")
                                        .arg(trimming ? 1 : 0));
    text.replace(R"({"type": "Node", "name": "stone")", QStringLiteral(R"({"type": "GeomMeshFile", "name": "pair_file", "params": {"file": "%1"}},
{"type": "Node", "name": "pair", "params": {"geometry": {"plugin": "pair_file"}, "material": {"plugin": "red"}, "visible": 0, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 30.0]}}},
{"type": "Node", "name": "stone")").arg(file).toUtf8());
    text.replace(R"("models": {"plugins": ["stone"]})", R"("models": {"plugins": ["pair"]})");
    text.replace("[[-5.0, -5.0, 0.0], [5.0, -5.0, 0.0], [5.0, 5.0, 0.0], [-5.0, 5.0, 0.0]]",
                 "[[-2.0, -2.0, 0.0], [2.0, -2.0, 0.0], [2.0, 2.0, 0.0], [-2.0, 2.0, 0.0]]");
    return rendered(text, 2, 48);
  };
  const QImage whole = withPair(false);
  const QImage trimmed = withPair(true);
  ASSERT_FALSE(whole.isNull());
  ASSERT_FALSE(trimmed.isNull());
  // The view is 16.4 wide at the ground, whose 4 units span columns 18 to
  // 29; the far boxes stand 3 to 7 off the middle, left in columns 3 to
  // 15, right in 32 to 44.
  EXPECT_GT(redInColumns(whole, 0, 16), 30);
  EXPECT_GT(redInColumns(whole, 31, 47), 30);
  EXPECT_EQ(redInColumns(trimmed, 0, 16), 0);
  EXPECT_EQ(redInColumns(trimmed, 31, 47), 0);
  // Both geometries keep their near boxes: left and right of the copies'
  // places the ground shows as much red as without trimming, but for
  // copies near its edges.
  const int nearWhole = redInColumns(whole, 17, 30), nearTrimmed = redInColumns(trimmed, 17, 30);
  EXPECT_GT(nearWhole, 60);
  EXPECT_GT(nearTrimmed, nearWhole * 7 / 10);
}

// A model of one smoothed mesh of two boxes, one 0.45 beside the model's
// middle and one 5 away, scattered with edge trimming over a ground 4
// wide: the copies' structure is refined (16 triangles for each of the
// mesh's), and they lose their far boxes and keep their near ones.
TEST_F(ScatterSceneRender, TrimmingHidesTheOverhangingPiecesOfASubdividedModel) {
  const auto withBoxes = [&](bool trimming) {
    QByteArray text = scene(60, 5, QStringLiteral(R"("edge_trimming_enabled": %1, "transforms_rotation_from": {"vector": [0, 0, 0]}, "transforms_rotation_to": {"vector": [0, 0, 0]}, )")
                                        .arg(trimming ? 1 : 0));
    text.replace(R"({"type": "Node", "name": "stone")", R"({"type": "GeomStaticMesh", "name": "two_boxes", "params": {"vertices": {"vectors": [[0.25, -0.2, 0.0], [0.65, -0.2, 0.0], [0.25, 0.2, 0.0], [0.65, 0.2, 0.0], [0.25, -0.2, 0.3], [0.65, -0.2, 0.3], [0.25, 0.2, 0.3], [0.65, 0.2, 0.3], [4.8, -0.2, 0.0], [5.2, -0.2, 0.0], [4.8, 0.2, 0.0], [5.2, 0.2, 0.0], [4.8, -0.2, 0.3], [5.2, -0.2, 0.3], [4.8, 0.2, 0.3], [5.2, 0.2, 0.3]]}, "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 8, 10, 11, 8, 11, 9, 12, 13, 15, 12, 15, 14, 8, 9, 13, 8, 13, 12, 10, 14, 15, 10, 15, 11, 8, 12, 14, 8, 14, 10, 9, 11, 15, 9, 15, 13]}}},
{"type": "GeomStaticSmoothedMesh", "name": "smoothed", "params": {"mesh": {"plugin": "two_boxes"}, "max_subdivs": 4}},
{"type": "Node", "name": "boxes", "params": {"geometry": {"plugin": "smoothed"}, "material": {"plugin": "red"}, "visible": 0, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 30.0]}}},
{"type": "Node", "name": "stone")");
    text.replace(R"("models": {"plugins": ["stone"]})", R"("models": {"plugins": ["boxes"]})");
    text.replace("[[-5.0, -5.0, 0.0], [5.0, -5.0, 0.0], [5.0, 5.0, 0.0], [-5.0, 5.0, 0.0]]",
                 "[[-2.0, -2.0, 0.0], [2.0, -2.0, 0.0], [2.0, 2.0, 0.0], [-2.0, 2.0, 0.0]]");
    return rendered(text, 2, 48);
  };
  const QImage whole = withBoxes(false);
  const QImage trimmed = withBoxes(true);
  ASSERT_FALSE(whole.isNull());
  ASSERT_FALSE(trimmed.isNull());
  EXPECT_TRUE(debugLog().contains("Subdividing geometry took"));
  // The ground spans columns 18 to 29; the far boxes stand 3 to 7 beside
  // their copies, in columns 3 to 15.
  EXPECT_GT(redInColumns(whole, 0, 16), 15);
  EXPECT_EQ(redInColumns(trimmed, 0, 16), 0);
  const int nearWhole = redInColumns(whole, 17, 30), nearTrimmed = redInColumns(trimmed, 17, 30);
  EXPECT_GT(nearWhole, 12);
  EXPECT_GT(nearTrimmed, nearWhole * 7 / 10);
}

// The bundled sample, and the same scene with an instance limit of 0: the
// program logs the copies it placed and the boxes show in the image.
TEST_F(ScatterSceneRender, TheSamplesBoxesReachTheImage) {
  QFile sample(SCATTER_SAMPLE);
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  const QByteArray scene = sample.readAll();
  ASSERT_TRUE(scene.contains("\"instance_count_limit\": 100000"));
  QByteArray none = scene;
  none.replace("\"instance_count_limit\": 100000", "\"instance_count_limit\": 0");

  const QImage boxes = rendered(scene, 4, 64);
  const QByteArray log = debugLog();
  EXPECT_TRUE(log.contains("Scatter \"boxesNode\": 120 of 120 generated instances placed.")) << log.right(3000).toStdString();
  const QImage empty = rendered(none, 4, 64);
  EXPECT_TRUE(debugLog().contains("Scatter \"boxesNode\": 0 of 0 generated instances placed."));
  ASSERT_FALSE(boxes.isNull());
  ASSERT_FALSE(empty.isNull());
  // Red boxes over a grey ground: far more red pixels than noise gives.
  const int withBoxes = count(redPixels(boxes));
  EXPECT_EQ(count(redPixels(empty)), 0);
  EXPECT_GT(withBoxes, 64 * 64 / 8);
}

// Bitmap density maps read as the device reads the bitmap, each a table
// row of the bitmap's generator, its settings and where copies stand (the
// ground spans columns 10 to 38 of the image, its quarters meet at 17, 24
// and 31):
// - repeated twice in u and mirrored in the odd repeat, the black-left map
//   is white over the ground's middle half only;
// - without tiling, an offset of half the image in u still repeats it, as
//   the device's bitmaps always do: the halves swap (the image's middle,
//   filtered half white, falls on the ground's right rim, left out);
// - a black bitmap cropped to the ground's left half: the right half takes
//   the no-uvw colour, here a texture that is white everywhere.
TEST_F(ScatterMapRender, ABitmapDensityMapFollowsTheDevicesMirroringRepeatAndNoUVWColour) {
  const QString halves = home.filePath("density.png");
  ASSERT_TRUE(leftBlackMap().save(halves));
  QImage black(4, 4, QImage::Format_RGB32);
  black.fill(Qt::black);
  const QString dark = home.filePath("black.png");
  ASSERT_TRUE(black.save(dark));
  struct Case {
    const char* name;
    QString file;
    const char* generator;
    QString placeParams;
    int tile;
    QString bitmapParams;
    // Columns where copies stand, and where none may.
    std::pair<int, int> full;
    std::vector<std::pair<int, int>> empty;
  };
  const Case cases[] = {
      {"mirrored repeat", halves, "UVWGenMayaPlace2dTexture", R"("repeat_u": 2, "repeat_v": 1, "mirror_u": 1)", 1, {},
       {19, 29}, {{0, 14}, {34, 47}}},
      {"untiled offset", halves, "UVWGenChannel", R"("uvw_transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0, 0]})",
       0, {}, {10, 20}, {{28, 35}}},
      {"textured no-uvw colour", dark, "UVWGenChannel",
       R"("uvw_transform": {"transform": [2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}, "crop_u": 1)", 1,
       R"(, "nouvw_color": {"plugin": "white_checks"})", {28, 38}, {{0, 20}}},
  };
  for (const Case& c : cases) {
    QByteArray text = bitmapDensityScene(c.file, c.placeParams, c.bitmapParams);
    text.replace(R"({"type": "UVWGenChannel", "name": "density_place")",
                 QStringLiteral(R"({"type": "TexChecker", "name": "white_checks", "params": {"white_color": {"acolor": [1, 1, 1, 1]}, "black_color": {"acolor": [1, 1, 1, 1]}}},
{"type": "%1", "name": "density_place")").arg(c.generator).toUtf8());
    text.replace(R"("tile": 1)", QStringLiteral(R"("tile": %1)").arg(c.tile).toUtf8());
    const QImage image = rendered(text, 2, 48);
    ASSERT_FALSE(image.isNull()) << c.name;
    EXPECT_GT(redInColumns(image, c.full.first, c.full.second), 48 * 10 / 5) << c.name;
    for (const auto& [first, last] : c.empty) EXPECT_EQ(redInColumns(image, first, last), 0) << c.name << " " << first;
  }
}

// A scale map whose left half is black and right half white, over the
// ground's planar coordinates, picks each copy's scale between 0.05 (black)
// and 1 (white): the copies on the left shrink out of sight. Without the
// map each copy's scale is random in that range, and both halves show them.
TEST_F(ScatterMapRender, AScaleMapShrinksTheCopiesWhereItIsBlack) {
  const QString file = home.filePath("scale.png");
  ASSERT_TRUE(leftBlackMap().save(file));
  QByteArray mapped = bitmapDensityScene(file, {}, {});
  const QByteArray density = R"("surface_random_density_map": {"plugin": "density_texture"}, )";
  ASSERT_TRUE(mapped.contains(density));
  mapped.replace(density, R"("transforms_scale_map": {"plugin": "density_texture"}, "transforms_scale_from": {"vector": [0.05, 0.05, 0.05]}, "transforms_scale_uniform": 1, )");
  QByteArray plain = mapped;
  plain.replace(R"("transforms_scale_map": {"plugin": "density_texture"}, )", "");

  const QImage scaled = rendered(mapped, 2, 48);
  const QImage whole = rendered(plain, 2, 48);
  ASSERT_FALSE(scaled.isNull());
  ASSERT_FALSE(whole.isNull());
  const auto [left, right] = redSides(scaled);
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 48 * 20 / 5);
  // Without the map each copy takes a random scale of the range.
  const auto [wholeLeft, wholeRight] = redSides(whole);
  EXPECT_GT(wholeLeft, 48 * 20 / 20);
  EXPECT_GT(wholeRight, 48 * 20 / 20);
}

}  // namespace

// A strip of ground a unit wide moved along the scene's up axis, its pivot
// 2 above its own origin, and an altitude band on the copies: measured from
// the pivot, the band keeps or drops every copy whatever the ground's place;
// measured in the world, it sees where the ground stands.
TEST_F(ScatterSceneRender, AnAltitudeBandFromTheTargetsPivotHoldsWhereverTheTargetIsMoved) {
  struct Band {
    int mode;
    float from, to, lift;
    bool kept;
  };
  const Band bands[] = {{0, -3, -1, 3, true}, {0, -1, 1, -2, false}, {1, 2, 4, 3, true}};
  for (const Band& band : bands) {
    QByteArray text = scene(300, 5, QStringLiteral(R"("surface_altitude_limit_enabled": 1, "surface_altitude_limit_mode": %1, "surface_altitude_limit_min": %2, "surface_altitude_limit_max": %3, )")
                                        .arg(band.mode)
                                        .arg(band.from)
                                        .arg(band.to));
    text.replace("[[-5.0, -5.0, 0.0], [5.0, -5.0, 0.0], [5.0, 5.0, 0.0], [-5.0, 5.0, 0.0]]",
                 "[[-5.0, -0.5, 0.0], [5.0, -0.5, 0.0], [5.0, 0.5, 0.0], [-5.0, 0.5, 0.0]]");
    text.replace(R"("material": {"plugin": "grey"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]})",
                 QStringLiteral(R"("material": {"plugin": "grey"}, "pivot_offset": {"vector": [0, 2, 0]}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, %1, 0]})")
                     .arg(band.lift)
                     .toUtf8());
    const QImage image = rendered(text, 2, 48);
    ASSERT_FALSE(image.isNull());
    const int red = count(redPixels(image));
    if (band.kept) {
      EXPECT_GT(red, 20) << band.mode << " " << band.from << " " << band.lift;
    } else {
      EXPECT_EQ(red, 0) << band.mode << " " << band.from << " " << band.lift;
    }
  }
}
