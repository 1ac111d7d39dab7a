// Interchange and material files read by the program: an OBJ cube with a
// red MTL, a glTF cube textured with an embedded green PNG and a square
// whose material a .klmat file describes show their colours in the middle of
// the saved image, as does a Quake III archive's cube with the texture the
// archive or the main pk3 folder holds; a file Assimp cannot read, or one
// holding faces its post-processing would abort on, fails the run and the
// mesh converter with its message.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "console_render.h"
#include "interchange_files.h"

namespace {

class InterchangeRender : public console_test::ConsoleRender {
 protected:
  QString write(const char* name, const std::string& text) const {
    writeText(home.filePath(name), QByteArray::fromStdString(text));
    return home.filePath(name);
  }
  // The 4 x 4 pixels in the middle of the picture are mostly `channel`
  // (0 red, 1 green), and the corner is not.
  static void expectMiddleIs(const QImage& png, int channel) {
    ASSERT_EQ(png.size(), QSize(64, 48));
    for (int y = 22; y < 26; ++y) {
      for (int x = 30; x < 34; ++x) {
        const QColor c = png.pixelColor(x, y);
        const int main = channel == 0 ? c.red() : c.green();
        const int other = channel == 0 ? std::max(c.green(), c.blue()) : std::max(c.red(), c.blue());
        EXPECT_GT(main, other + 60) << x << "," << y << " " << c.name().toStdString();
      }
    }
    const QColor corner = png.pixelColor(0, 0);
    EXPECT_LT(channel == 0 ? corner.red() - corner.blue() : corner.green() - corner.blue(), 20)
        << corner.name().toStdString();
  }

};

TEST_F(InterchangeRender, AnObjWithARedMaterialIsDrawnRed) {
  write("cube.mtl", "newmtl red\nKd 1 0 0\n");
  const QString obj = write("cube.obj", interchange_test::objCube("cube.mtl", {"red"}));
  const QString image = home.filePath("interchange_obj.png");
  QByteArray out;
  ASSERT_EQ(render(obj, image, out), 0) << out.toStdString();
  expectMiddleIs(QImage(image), 0);
  keep(image, "interchange_obj.png");
  EXPECT_TRUE(log().contains("Scene 'cube.obj' has 2 node(s), 1 mesh(es)")) << log().toStdString();
}

TEST_F(InterchangeRender, AGltfCubeShowsItsEmbeddedTexture) {
  const std::string text = interchange_test::gltf(
      "0", R"("nodes": [{"name": "Box", "mesh": 0}],
"meshes": [{"primitives": [)" + interchange_test::gltfPrimitive(2, 0) + R"(]}],
"materials": [{"name": "leaf", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0}}],
"textures": [{"source": 0}],
"images": [{"uri": "data:image/png;base64,)" + interchange_test::pngBase64(QColor(0, 255, 0)) + R"("}])");
  const QString gltf = write("box.gltf", text);
  const QString image = home.filePath("interchange_gltf.png");
  QByteArray out;
  ASSERT_EQ(render(gltf, image, out), 0) << out.toStdString();
  expectMiddleIs(QImage(image), 1);
  keep(image, "interchange_gltf.png");
  EXPECT_TRUE(log().contains("1 embedded texture(s)")) << log().toStdString();
}

// A camera-less glTF whose second copy of the cube stands 1e37 units out:
// the framing takes what lies within reach, the render takes about as long
// as the near cube's alone and the near cube fills the middle of the
// picture.
TEST_F(InterchangeRender, AFarCopyDoesNotTakeTheFramingOfTheRest) {
  const auto cubes = [](const char* roots, const char* far) {
    return interchange_test::gltf(roots, std::string(R"("nodes": [{"name": "Box", "mesh": 0})") + far + R"(],
"meshes": [{"primitives": [)" + interchange_test::gltfPrimitive(2, 0) + R"(]}],
"materials": [{"name": "red", "pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1], "metallicFactor": 0}}])");
  };
  QByteArray out;
  ASSERT_EQ(render(write("near.gltf", cubes("0", "")), home.filePath("interchange_near.png"), out), 0)
      << out.toStdString();
  const qint64 nearMs = lastRunMs;
  const QString image = home.filePath("interchange_far.png");
  ASSERT_EQ(render(write("far.gltf", cubes("0, 1", R"(, {"name": "Far", "mesh": 0, "translation": [1e37, 0, 0]})")),
                   image, out),
            0)
      << out.toStdString();
  // A ratio: the machine's load lengthens both runs alike.
  EXPECT_LT(lastRunMs, 3 * nearMs) << "the far copy's render took " << lastRunMs << " ms, the near cube's " << nearMs;
  expectMiddleIs(QImage(image), 0);
  keep(image, "interchange_far.png");
}

TEST_F(InterchangeRender, AQuakeArchiveShowsTheTextureItHolds) {
  const std::string pk3 = interchange_test::zipArchive(
      {{"maps/room.bsp", interchange_test::q3CubeMap("textures/base/wall")},
       {"textures/base/wall.png", interchange_test::png(QColor(255, 0, 0))}});
  const QString archive = home.filePath("room.pk3");
  writeText(archive, QByteArray::fromStdString(pk3));
  const QString image = home.filePath("interchange_pk3.png");
  QByteArray out;
  ASSERT_EQ(render(archive, image, out), 0) << out.toStdString();
  expectMiddleIs(QImage(image), 0);
  keep(image, "interchange_pk3.png");
  EXPECT_TRUE(log().contains("1 embedded texture(s)")) << log().toStdString();
}

// The map names a texture the archive does not hold: it comes from the
// main pk3 folder.
TEST_F(InterchangeRender, AQuakeArchiveShowsATextureOfTheMainPk3Folder) {
  const QString mainFolder = home.filePath("baseq3");
  ASSERT_TRUE(QDir().mkpath(mainFolder + "/textures/base"));
  writeText(mainFolder + "/textures/base/wall.png",
            QByteArray::fromStdString(interchange_test::png(QColor(255, 0, 0))));
  ASSERT_EQ(::setenv("KLDX_MAIN_PK3_PATH", mainFolder.toUtf8().constData(), 1), 0);
  struct Unset {
    ~Unset() { ::unsetenv("KLDX_MAIN_PK3_PATH"); }
  } unset;
  const QString archive = home.filePath("bare.pk3");
  writeText(archive, QByteArray::fromStdString(interchange_test::zipArchive(
                         {{"maps/room.bsp", interchange_test::q3CubeMap("textures/base/wall")}})));
  const QString image = home.filePath("interchange_pk3_folder.png");
  QByteArray out;
  ASSERT_EQ(render(archive, image, out), 0) << out.toStdString();
  expectMiddleIs(QImage(image), 0);
  keep(image, "interchange_pk3_folder.png");
  EXPECT_FALSE(log().contains("Cannot find pk3 external texture")) << log().toStdString();
}

TEST_F(InterchangeRender, AMaterialFileNamedByASceneGivesItsValues) {
  write("red.klmat", R"(<mat version="1" category="paint"><plugin name="red_brdf" type="BRDFDiffuse">)"
                     R"(<prop name="color" type="color"><r>1</r><g>0</g><b>0</b></prop></plugin>)"
                     R"(<plugin name="red" type="MtlSingleBRDF"><prop name="brdf" type="plugin">red_brdf</prop>)"
                     R"(</plugin></mat>)");
  const QString scene = write("klmat.klscene", R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 30}},
{"type": "MtlKLmat", "name": "painted", "params": {"filename": "red.klmat", "mtlname": "red"}},
{"type": "GeomStaticMesh", "name": "quad", "params": {
  "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
{"type": "Node", "name": "square", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "painted"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})");
  const QString image = home.filePath("interchange_klmat.png");
  QByteArray out;
  ASSERT_EQ(render(scene, image, out), 0) << out.toStdString();
  expectMiddleIs(QImage(image), 0);
  keep(image, "interchange_klmat.png");
  EXPECT_FALSE(log().contains("Failed to read KLmat material")) << log().toStdString();
}

TEST_F(InterchangeRender, AFileAssimpCannotReadFailsTheRun) {
  const QString broken = write("broken.gltf", "{ \"asset\": not json");
  QByteArray out;
  EXPECT_NE(render(broken, home.filePath("o.png"), out), 0);
  EXPECT_TRUE(out.contains("ERROR: Failed to load scene file")) << out.toStdString();
  const QByteArray lines = log();
  EXPECT_TRUE(lines.contains(("Failed to load " + broken.toStdString() + " !").c_str())) << lines.toStdString();
  EXPECT_TRUE(lines.contains("Asset Import: ")) << lines.toStdString();
  EXPECT_FALSE(QFile::exists(home.filePath("o.png")));
}

// A PLY triangle beside a face of no corners (what a one-line edit of an
// ordinary file gives) and one naming a vertex the file does not have:
// opened as a scene and converted to a mesh cache, each ends with its
// reason and code 1, never on a signal from the importer's own checks.
TEST_F(InterchangeRender, AFaceTheImporterWouldAbortOnFailsTheRunAndTheConversionWithItsReason) {
  struct Case {
    const char* name;
    const char* faces;
    const char* reason;
  };
  const Case cases[] = {
      {"empty_face.ply", "3 0 1 2\n0\n", "mesh 0 face 1 has no corners"},
      {"far_corner.ply", "3 0 1 2\n3 0 1 7\n", "mesh 0 face 1 names vertex 7 of 3"},
  };
  for (const Case& c : cases) {
    const QString ply = write(c.name, std::string("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n") +
                                          "property float y\nproperty float z\nelement face 2\n" +
                                          "property list uchar int vertex_indices\nend_header\n" +
                                          "0 0 0\n1 0 0\n0 1 0\n" + c.faces);
    const QString image = home.filePath("o.png");
    QByteArray out;
    EXPECT_EQ(render(ply, image, out), 1) << c.name << out.toStdString();
    EXPECT_TRUE(out.contains("ERROR: Failed to load scene file")) << c.name << out.toStdString();
    EXPECT_FALSE(QFile::exists(image)) << c.name;
    QProcess converter;
    converter.setProcessChannelMode(QProcess::MergedChannels);
    converter.start(QString(PELLORN_BIN_DIR) + "/ply2klmesh", QStringList{ply, home.filePath("o.klmesh")});
    ASSERT_TRUE(converter.waitForFinished(kRunLimitMs)) << c.name;
    const QByteArray said = converter.readAll();
    EXPECT_EQ(converter.exitStatus(), QProcess::NormalExit) << c.name << said.toStdString();
    EXPECT_EQ(converter.exitCode(), 1) << c.name << said.toStdString();
    EXPECT_TRUE(said.contains("Failed to read " + ply.toUtf8() + ": ")) << c.name << said.toStdString();
    for (const QByteArray& text : {out + log(), said})
      EXPECT_TRUE(text.contains(c.reason) && !text.contains("ai_assert")) << c.name << text.toStdString();
    EXPECT_FALSE(QFile::exists(home.filePath("o.klmesh"))) << c.name;
  }
}

}  // namespace
