// USD assets as studios publish them, rendered headless on both translation
// paths: what the USD layer says after the load reaches the program's log,
// scalar primvar readers read their primvar at each face or vertex, node
// graphs nest, and nested point instancers move with the instancer above.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "console_render.h"
#include "image_regions.h"
#include "test_paths.h"

namespace {

// The console's own image is 64 x 48.
const QRect kLeft{8, 20, 8, 8};
const QRect kRight{48, 20, 8, 8};
const QRect kCorner{0, 0, 6, 6};

// A Z-up stage in metres seen by a camera ten metres in front of the origin
// looking along +Y, lit by a sun, over frames 1 and 2.
std::string stage(const std::string& body) {
  return "#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n    startTimeCode = 1\n    endTimeCode = 2\n"
         "    timeCodesPerSecond = 24\n)\n\n"
         "def Camera \"Cam\"\n{\n    float focalLength = 35\n    float horizontalAperture = 36\n"
         "    float verticalAperture = 24\n    float2 clippingRange = (0.1, 1000)\n"
         "    double3 xformOp:translate = (0, -10, 0)\n    float3 xformOp:rotateXYZ = (90, 0, 0)\n"
         "    uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]\n}\n\n"
         "def DistantLight \"Sun\"\n{\n    float inputs:intensity = 3\n"
         "    float3 xformOp:rotateXYZ = (45, 0, 30)\n    uniform token[] xformOpOrder = [\"xformOp:rotateXYZ\"]\n}\n\n" +
         body;
}

// A cube of side 2 named `name` with `ops` (its transform ops) and `extra`.
std::string cube(const std::string& name, const std::string& ops, const std::string& extra = {}) {
  return "def Mesh \"" + name + "\"\n{\n    uniform token subdivisionScheme = \"none\"\n" + ops +
         "    point3f[] points = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), "
         "(1, 1, 1), (-1, 1, 1)]\n    int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]\n"
         "    int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]\n" +
         extra + "}\n";
}

using image_regions::colourDistance;
using image_regions::leadingChannel;

class UsdFidelityRender : public console_test::ConsoleRender {
 protected:
  void SetUp() override {
    ConsoleRender::SetUp();
    added.insert("KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1");
  }
  // Renders `usda` through the chosen path with `options`; the output in
  // `out`, the log in `logged`; the image written to `<path>.png` (or
  // `<path>.0000N.png` for frame ranges).
  QString renderOn(bool hydra, const std::string& usda, QByteArray& out, QByteArray& logged,
                   const QStringList& options = {}) {
    const QString scene = home.filePath("scene.usda");
    writeText(scene, QByteArray::fromStdString(usda));
    added.insert("KELO_USD_HYDRA_TRANSLATOR", hydra ? "1" : "0");
    QFile::remove(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
    const QString image = home.filePath(hydra ? "hydra.png" : "direct.png");
    EXPECT_EQ(render(scene, image, out, options), 0) << (hydra ? "hydra: " : "direct: ") << out.toStdString();
    logged = log();
    return image;
  }
  QImage stillOn(bool hydra, const std::string& usda) {
    QByteArray out, logged;
    const QImage image(renderOn(hydra, usda, out, logged));
    EXPECT_EQ(image.size(), QSize(64, 48)) << (hydra ? "hydra: " : "direct: ") << out.toStdString();
    return image;
  }
};

// A cube whose transform order names an op it does not hold, keyed over two
// frames: the direct walk reads its transform while the frames render,
// after the load. What the USD layer says then reaches the program's log as
// a warning naming the file (it went to standard error), on both paths.
TEST_F(UsdFidelityRender, WhatTheStageSaysAfterTheLoadReachesTheLog) {
  const std::string body =
      cube("Box", "    double3 xformOp:translate.timeSamples = {1: (-3, 0, 0), 2: (3, 0, 0)}\n"
                  "    uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateX\"]\n");
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    QByteArray out, logged;
    renderOn(hydra, stage(body), out, logged, {"-frameRange=1-2"});
    bool said = false;
    for (const QByteArray& line : logged.split('\n'))
      said = said || (line.contains("[Wrn] ") && line.contains("scene.usda: </Box> lists the missing or unknown transform op"));
    EXPECT_TRUE(said) << path << ": " << logged.toStdString();
    EXPECT_FALSE(out.contains("Warning in ")) << path << ": " << out.toStdString();
    EXPECT_FALSE(out.contains("lists the missing")) << path << ": " << out.toStdString();
  }
}

// Two quads of one mesh side by side, the left at x -4.5 to -0.5 and the
// right at 0.5 to 4.5, with `primvar` of `interpolation` holding `values`
// and bound to `material`.
std::string quadPair(const std::string& primvar, const std::string& interpolation, const std::string& values,
                     const std::string& material) {
  return "def Mesh \"Pair\" (\n    prepend apiSchemas = [\"MaterialBindingAPI\"]\n)\n{\n"
         "    uniform token subdivisionScheme = \"none\"\n"
         "    point3f[] points = [(-4.5, 0, -2), (-0.5, 0, -2), (-0.5, 0, 2), (-4.5, 0, 2), "
         "(0.5, 0, -2), (4.5, 0, -2), (4.5, 0, 2), (0.5, 0, 2)]\n"
         "    int[] faceVertexCounts = [4, 4]\n    int[] faceVertexIndices = [0, 1, 2, 3, 4, 5, 6, 7]\n"
         "    " + primvar + " = [" + values + "] (\n        interpolation = \"" + interpolation + "\"\n    )\n"
         "    rel material:binding = </" + material + ">\n}\n\n";
}

// A red card behind the pair.
const std::string kRedCardBehind =
    "def Mesh \"Behind\"\n{\n    uniform token subdivisionScheme = \"none\"\n"
    "    point3f[] points = [(-6, 3, -4), (6, 3, -4), (6, 3, 4), (-6, 3, 4)]\n"
    "    int[] faceVertexCounts = [4]\n    int[] faceVertexIndices = [0, 1, 2, 3]\n"
    "    color3f[] primvars:displayColor = [(0.8, 0.1, 0.1)] (\n        interpolation = \"constant\"\n    )\n}\n\n";

struct ScalarReaderCase {
  const char* name;
  const char* interpolation;
  const char* mask;  // the left quad's values 1, the right one's 0
};

std::ostream& operator<<(std::ostream& out, const ScalarReaderCase& c) { return out << c.name; }

// A green preview surface whose opacity a scalar primvar reader (`type`,
// "float" or "int") reads from a primvar "mask" of the case's
// interpolation: the left quad (1) shows its green, the right one (0) the
// red card behind it, on both paths. Both read only the reader's fallback,
// so both quads were opaque (the integer reader's until it read channels
// too).
class UsdScalarReaderRender : public UsdFidelityRender, public testing::WithParamInterface<ScalarReaderCase> {
 protected:
  void expectEachFacesOwnValue(const std::string& type) {
    const ScalarReaderCase& c = GetParam();
    const std::string material =
        "def Material \"Masked\"\n{\n    token outputs:surface.connect = </Masked/Surface.outputs:surface>\n"
        "    def Shader \"Surface\"\n    {\n        uniform token info:id = \"UsdPreviewSurface\"\n"
        "        color3f inputs:diffuseColor = (0.1, 0.8, 0.1)\n"
        "        float inputs:opacity.connect = </Masked/Read.outputs:result>\n"
        "        token outputs:surface\n    }\n"
        "    def Shader \"Read\"\n    {\n        uniform token info:id = \"UsdPrimvarReader_" + type + "\"\n"
        "        string inputs:varname = \"mask\"\n        " + type + " inputs:fallback = 1\n        " + type +
        " outputs:result\n    }\n}\n\n";
    const std::string usda =
        stage(kRedCardBehind + material + quadPair(type + "[] primvars:mask", c.interpolation, c.mask, "Masked"));
    for (const bool hydra : {true, false}) {
      const char* path = hydra ? "hydra" : "direct";
      const QImage image = stillOn(hydra, usda);
      ASSERT_FALSE(image.isNull()) << path;
      EXPECT_EQ(leadingChannel(image, kLeft), 1) << path << ": the left quad is green";
      // Opaque: none of the card's red shows through it.
      const std::array<double, 3> left = image_regions::meanColour(image, kLeft);
      EXPECT_LT(left[0], 0.5 * left[1]) << path << ": the left quad lets the card through";
      EXPECT_EQ(leadingChannel(image, kRight), 0) << path << ": the card shows through the right quad";
    }
  }
};

TEST_P(UsdScalarReaderRender, AFloatReaderReadsEachFacesOwnValue) { expectEachFacesOwnValue("float"); }

TEST_P(UsdScalarReaderRender, AnIntegerReaderReadsEachFacesOwnValue) { expectEachFacesOwnValue("int"); }

INSTANTIATE_TEST_SUITE_P(
    Interpolations, UsdScalarReaderRender,
    testing::Values(ScalarReaderCase{"Uniform", "uniform", "1, 0"},
                    ScalarReaderCase{"Vertex", "vertex", "1, 1, 1, 1, 0, 0, 0, 0"},
                    ScalarReaderCase{"Varying", "varying", "1, 1, 1, 1, 0, 0, 0, 0"},
                    ScalarReaderCase{"FaceVarying", "faceVarying", "1, 1, 1, 1, 0, 0, 0, 0"}),
    [](const testing::TestParamInfo<ScalarReaderCase>& info) { return std::string(info.param.name); });

// A card across the view bound to `material` (nothing bound when empty).
std::string card(const std::string& material) {
  return "def Mesh \"Card\" (\n    prepend apiSchemas = [\"MaterialBindingAPI\"]\n)\n{\n"
         "    uniform token subdivisionScheme = \"none\"\n"
         "    point3f[] points = [(-4.5, 0, -2), (4.5, 0, -2), (4.5, 0, 2), (-4.5, 0, 2)]\n"
         "    int[] faceVertexCounts = [4]\n    int[] faceVertexIndices = [0, 1, 2, 3]\n" +
         (material.empty() ? std::string() : "    rel material:binding = </" + material + ">\n") + "}\n\n";
}

struct NestedGraphCase {
  const char* name;
  std::string body;  // the stage's own prims
  std::string mtlx;  // a MaterialX document the stage sublayers, when not empty
};

std::ostream& operator<<(std::ostream& out, const NestedGraphCase& c) { return out << c.name; }

class UsdNestedGraphRender : public UsdFidelityRender, public testing::WithParamInterface<NestedGraphCase> {};

// A preview surface whose diffuse colour comes from a node graph's output,
// which reads the output of a node graph inside it, whose node multiplies
// the inner graph's input (fed by the outer graph's red input) by white:
// the card renders red on both paths, written in USD or as a MaterialX
// look (the MaterialX layer left nested graphs out, so the card was grey).
TEST_P(UsdNestedGraphRender, AColourReachesThroughBothGraphs) {
  const NestedGraphCase& c = GetParam();
  std::string usda = stage(c.body);
  if (!c.mtlx.empty()) {
    writeText(home.filePath("look.mtlx"), QByteArray::fromStdString(c.mtlx));
    usda.insert(usda.find("    startTimeCode"), "    subLayers = [@./look.mtlx@]\n");
  }
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = stillOn(hydra, usda);
    ASSERT_FALSE(image.isNull()) << path;
    for (const QRect& region : {kLeft, kRight}) EXPECT_EQ(leadingChannel(image, region), 0) << path << ": the card is red";
  }
}

const std::string kUsdNestedGraphs =
    "def Material \"Nested\"\n{\n    token outputs:surface.connect = </Nested/Surface.outputs:surface>\n"
    "    def Shader \"Surface\"\n    {\n        uniform token info:id = \"UsdPreviewSurface\"\n"
    "        color3f inputs:diffuseColor.connect = </Nested/Outer.outputs:tint>\n        token outputs:surface\n    }\n"
    "    def NodeGraph \"Outer\"\n    {\n        color3f inputs:base = (0.8, 0.1, 0.1)\n"
    "        color3f outputs:tint.connect = </Nested/Outer/Inner.outputs:tint>\n"
    "        def NodeGraph \"Inner\"\n        {\n            color3f inputs:base.connect = </Nested/Outer.inputs:base>\n"
    "            color3f outputs:tint.connect = </Nested/Outer/Inner/Scaled.outputs:out>\n"
    "            def Shader \"Scaled\"\n            {\n                uniform token info:id = \"ND_multiply_color3\"\n"
    "                color3f inputs:in1.connect = </Nested/Outer/Inner.inputs:base>\n"
    "                color3f inputs:in2 = (1, 1, 1)\n                color3f outputs:out\n            }\n"
    "        }\n    }\n}\n\n";

const std::string kMtlxNestedGraphs = R"(<?xml version="1.0"?>
<materialx version="1.38">
  <nodegraph name="NG_Outer">
    <input name="base" type="color3" value="0.8, 0.1, 0.1" />
    <nodegraph name="NG_Inner">
      <input name="base" type="color3" interfacename="base" />
      <multiply name="scaled" type="color3">
        <input name="in1" type="color3" interfacename="base" />
        <input name="in2" type="color3" value="1, 1, 1" />
      </multiply>
      <output name="out" type="color3" nodename="scaled" />
    </nodegraph>
    <output name="out" type="color3" nodegraph="NG_Inner" output="out" />
  </nodegraph>
  <UsdPreviewSurface name="SR_Red" type="surfaceshader">
    <input name="diffuseColor" type="color3" nodegraph="NG_Outer" output="out" />
  </UsdPreviewSurface>
  <surfacematerial name="Red_mat" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="SR_Red" />
  </surfacematerial>
  <look name="Look">
    <materialassign name="ma_red" material="Red_mat" geom="/Card" />
  </look>
</materialx>
)";

INSTANTIATE_TEST_SUITE_P(Documents, UsdNestedGraphRender,
                         testing::Values(NestedGraphCase{"Usd", kUsdNestedGraphs + card("Nested"), ""},
                                         NestedGraphCase{"MaterialX", card(""), kMtlxNestedGraphs}),
                         [](const testing::TestParamInfo<NestedGraphCase>& info) { return std::string(info.param.name); });

// A point instancer inside the prototype of a point instancer whose group
// moves from the left (frame 1) to the right (frame 2): the nested
// instancer's cube moves with it on both paths. The direct walk left it
// where frame 1 put it, and Hydra left out every instancer's transform
// above the nested one.
TEST_F(UsdFidelityRender, ANestedInstancersCopiesMoveWithTheInstancerAbove) {
  const std::string body =
      "def Xform \"Rig\"\n{\n    double3 xformOp:translate.timeSamples = {1: (-3, 0, 0), 2: (3, 0, 0)}\n"
      "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n\n"
      "    def PointInstancer \"Scatter\"\n    {\n        rel prototypes = [</Rig/Scatter/Protos/Inner>]\n"
      "        int[] protoIndices = [0]\n        point3f[] positions = [(0, 0, 0)]\n\n"
      "        def Scope \"Protos\"\n        {\n            def PointInstancer \"Inner\"\n            {\n"
      "                rel prototypes = [</Rig/Scatter/Protos/Inner/P/Box>]\n"
      "                int[] protoIndices = [0]\n                point3f[] positions = [(0, 0, 0)]\n"
      "                def Scope \"P\"\n                {\n" + cube("Box", "") +
      "                }\n            }\n        }\n    }\n}\n\n";
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    QByteArray out, logged;
    renderOn(hydra, stage(body), out, logged, {"-frameRange=1-2"});
    const QImage first(home.filePath(QString("%1.00001.png").arg(path)));
    const QImage last(home.filePath(QString("%1.00002.png").arg(path)));
    ASSERT_EQ(first.size(), QSize(64, 48)) << path << ": " << out.toStdString();
    ASSERT_EQ(last.size(), QSize(64, 48)) << path;
    EXPECT_GT(colourDistance(first, kLeft, first, kCorner), 15.0) << path << ": frame 1 shows the cube at the left";
    EXPECT_LT(colourDistance(first, kRight, first, kCorner), 15.0) << path << ": frame 1 leaves the right empty";
    EXPECT_GT(colourDistance(last, kRight, last, kCorner), 15.0) << path << ": frame 2 shows the cube at the right";
    EXPECT_LT(colourDistance(last, kLeft, last, kCorner), 15.0) << path << ": frame 2 leaves the left empty";
  }
}

}  // namespace
