// Proxy mesh files rendered by the program: a `.klmesh` named by a scene's
// mesh-file geometry and one opened on its own show their mesh in the saved
// image; a broken one fails the run with its message.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console_render.h"
#include "proxy_mesh_files.h"

namespace {

// A camera at z = `cameraZ` looking down -z at the origin, a material, a
// light over the camera, a dark sky and `nodes` nodes drawing the proxy,
// whose plug-in takes `settings` (JSON members) besides its file.
QByteArray sceneText(const std::string& proxy, int nodes = 1, const std::string& settings = "",
                     int cameraZ = 6) {
  const std::string text = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,)" +
                           std::to_string(cameraZ) + R"(]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 30}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0.05, 0.05, 0.08, 1]}, "intensity": 0.2}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.8, 0.3, 0.2]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "GeomMeshFile", "name": "proxy", "params": {"file": ")" + proxy + R"(")" + settings + R"(}},
{"type": "Node", "name": "box", "params": {"geometry": {"plugin": "proxy"}, "material": {"plugin": "grey"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}})";
  // Further nodes draw the file again, to the right, each through a proxy
  // plug-in of its own.
  std::string more;
  for (int n = 1; n < nodes; ++n) {
    const std::string name = "proxy" + std::to_string(n);
    more += R"(, {"type": "GeomMeshFile", "name": ")" + name + R"(", "params": {"file": ")" + proxy + R"("}})" +
            R"(, {"type": "Node", "name": "box)" + std::to_string(n) + R"(", "params": {"geometry": {"plugin": ")" +
            name + R"("}, "material": {"plugin": "grey"}, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, )" +
            std::to_string(3 * n) + ",0,0]}}}";
  }
  return QByteArray::fromStdString(text + more + "]}");
}

class ProxyMeshRender : public console_test::ConsoleRender {
 protected:
  std::string writeBox(const char* name, const KUtils::Vector& lo, const KUtils::Vector& hi) const {
    const std::string path = home.filePath(name).toStdString();
    EXPECT_EQ(proxy_test::writeBoxFile(path, lo, hi), "");
    return path;
  }
  // The box covers the middle of the picture and not its edges: the middle
  // differs from the sky at both ends of its row and column.
  static void expectBoxInMiddle(const QImage& png) {
    ASSERT_EQ(png.size(), QSize(64, 48));
    const QRgb middle = png.pixel(32, 24);
    for (const QPoint edge : {QPoint(0, 24), QPoint(63, 24), QPoint(32, 0), QPoint(32, 47)}) {
      EXPECT_NE(middle, png.pixel(edge)) << edge.x() << "," << edge.y();
    }
  }

};

TEST_F(ProxyMeshRender, AScenesMeshFileProxyIsDrawn) {
  const std::string box = writeBox("box.klmesh", {-1, -1, -1}, {1, 1, 1});
  const QString scene = home.filePath("proxy.klscene");
  // Named as scenes name their assets: beside the scene file.
  writeText(scene, sceneText("box.klmesh"));
  const QString image = home.filePath("proxy_scene.png");
  QByteArray out;
  ASSERT_EQ(render(scene, image, out), 0) << out.toStdString();
  const QImage png(image);
  expectBoxInMiddle(png);
  keep(image, "proxy_scene.png");
  EXPECT_TRUE(log().contains(("Loaded '" + box + "' | 8 Unique vertices | 12 Unique faces | 1 Voxels").c_str()))
      << log().toStdString();
}

// A proxy named as on the machine that made the scene is found through the
// asset file map beside the scene, outside the scene's folder, and drawn;
// its load line gives its counts, then the times of its voxel steps.
TEST_F(ProxyMeshRender, TheScenesAssetFileMapFindsAProxyMovedElsewhere) {
  ASSERT_TRUE(QDir(home.path()).mkpath("library"));
  ASSERT_TRUE(QDir(home.path()).mkpath("shot"));
  const std::string box = writeBox("library/box_v3.klmesh", {-1, -1, -1}, {1, 1, 1});
  const QString scene = home.filePath("shot/proxy.klscene");
  writeText(scene, sceneText("D:/render/farm/box.klmesh"));
  writeText(home.filePath("shot/proxy.klfiles"),
            QByteArray::fromStdString(R"({"version": 1, "assets": [{"originalPath": "D:/render/farm/box.klmesh", )"
                                      R"("actualPath": "../library/box_v3.klmesh"}]})"));
  const QString image = home.filePath("proxy_mapped.png");
  QByteArray out;
  ASSERT_EQ(render(scene, image, out), 0) << out.toStdString();
  expectBoxInMiddle(QImage(image));
  keep(image, "proxy_mapped.png");
  const QString lines = QString::fromUtf8(log());
  EXPECT_TRUE(lines.contains("Loaded asset file map (1 items) from " + home.filePath("shot/proxy.klfiles")))
      << lines.toStdString();
  // The path the map gives, taken from the scene's folder.
  const QString loaded = QRegularExpression::escape(QString::fromStdString(box));
  const QRegularExpression line("Loaded '" + loaded +
                                "' \\| 8 Unique vertices \\| 12 Unique faces \\| 1 Voxels getVoxel: \\d+ ms \\| "
                                "voxel addGeomDesc: \\d+ ms \\| releaseVoxel: \\d+ ms \\| (\\r?\\n|$)");
  EXPECT_TRUE(line.match(lines).hasMatch()) << lines.toStdString();
}

TEST_F(ProxyMeshRender, AMeshFileOpenedOnItsOwnIsDrawn) {
  const QString image = home.filePath("proxy_klmesh.png");
  // The file has no camera: the view frames a large box off the origin in
  // the middle of the picture.
  const std::string box = writeBox("box.klmesh", {200, -100, -100}, {400, 100, 100});
  QByteArray out;
  ASSERT_EQ(render(QString::fromStdString(box), image, out), 0) << out.toStdString();
  const QImage png(image);
  expectBoxInMiddle(png);
  keep(image, "proxy_klmesh.png");
  EXPECT_TRUE(log().contains(("Loaded '" + box + "' | 8 Unique vertices | 12 Unique faces | 1 Voxels").c_str()))
      << log().toStdString();
}

// A camera-less cache whose voxel table claims a box of 1e38 units about a
// cube of two: the stored box does not count toward the framing, the render
// takes about as long as the cube's with its true box and the cube fills
// the middle of the picture.
TEST_F(ProxyMeshRender, AStoredBoxBeyondReachDoesNotTakeTheFraming) {
  QByteArray out;
  ASSERT_EQ(render(QString::fromStdString(writeBox("true.klmesh", {-1, -1, -1}, {1, 1, 1})),
                   home.filePath("true.png"), out),
            0)
      << out.toStdString();
  const qint64 trueMs = lastRunMs;
  const std::string path = home.filePath("lying.klmesh").toStdString();
  ASSERT_EQ(proxy_test::writeVoxelFile(path, proxy_test::boxVoxel({-1, -1, -1}, {1, 1, 1}),
                                       {-1e38f, -1e38f, -1e38f, 1e38f, 1e38f, 1e38f}),
            "");
  const QString image = home.filePath("lying.png");
  ASSERT_EQ(render(QString::fromStdString(path), image, out), 0) << out.toStdString();
  expectRunWithin(3, trueMs);
  expectBoxInMiddle(QImage(image));
}

// The scene loads without the file; the run, which would write a picture
// without what the file draws, fails saying which file it lost.
TEST_F(ProxyMeshRender, ABrokenProxyOfASceneIsReportedOnceAndFailsTheRun) {
  writeText(home.filePath("broken.klmesh"), "klmesh but not really");
  const QString scene = home.filePath("broken.klscene");
  writeText(scene, sceneText("broken.klmesh", 2));
  QByteArray out;
  EXPECT_EQ(render(scene, home.filePath("o.png"), out), 1) << out.toStdString();
  const QByteArray lines = log();
  // Both nodes name the file; the second is skipped without another word.
  EXPECT_EQ(lines.count("is missing its geometry or it cannot be loaded"), 1) << lines.toStdString();
  EXPECT_EQ(lines.count("(Failed to read proxy file "), 1) << lines.toStdString();
  const QByteArray failed = "ERROR: Part of the scene \"" + scene.toUtf8() + "\" is not drawn!\n";
  ASSERT_GE(out.indexOf(failed), 0) << out.toStdString();
  EXPECT_TRUE(out.mid(out.indexOf(failed) + failed.size()).split('\n').front().contains(
      "is missing its geometry or it cannot be loaded"))
      << out.toStdString();
  EXPECT_FALSE(QFile::exists(home.filePath("o.png")));
}

TEST_F(ProxyMeshRender, ABrokenMeshFileFailsTheRunWithItsMessage) {
  const QString broken = home.filePath("broken.klmesh");
  writeText(broken, "klmesh but not really");
  QByteArray out;
  EXPECT_NE(render(broken, home.filePath("o.png"), out), 0);
  EXPECT_TRUE(out.contains("ERROR: Failed to load scene file")) << out.toStdString();
  EXPECT_TRUE(log().contains(("Failed to read proxy file " + broken.toStdString()).c_str())) << log().toStdString();
  EXPECT_FALSE(QFile::exists(home.filePath("o.png")));
}

// Mesh caches a colleague may send, opened on their own: one whose normal
// channel holds no normals (as conversions of files without normals wrote
// them) is drawn; one whose triangles name points it does not have fails
// the run with the reason, in the output and the log.
TEST_F(ProxyMeshRender, CraftedMeshFilesAreDrawnOrRefusedWithTheirReason) {
  struct Case {
    const char* name;
    bool drawn;
    const char* logged;
  };
  const Case cases[] = {
      {"empty_normals.klmesh", true, "1 Voxels"},
      {"bad_voxel.klmesh", false, "names vertex 99 of 8"},
      // A vertex channel of a million points (zeros, compressed small) for
      // twelve triangles.
      {"long_channel.klmesh", false, "Mesh channel 0 (vertices) holds 1000000 elements, more than the 12 triangles"},
      // The same for the normals, indexed by the triangles.
      {"long_normals.klmesh", false, "Mesh channel 4 (normals) holds 1000000 elements, more than the 12 triangles"},
  };
  for (const Case& c : cases) {
    const std::string path = home.filePath(c.name).toStdString();
    std::unique_ptr<KUtils::MeshVoxel> box = proxy_test::boxVoxel({-100, -100, -100}, {100, 100, 100});
    if (c.drawn) {
      proxy_test::addChannel(*box, KUtils::ChannelId::kNormals, std::vector<float>{}, 3, KUtils::ChannelId::kTriangles,
                             KUtils::MeshChannel::kVertexLike);
      proxy_test::writeRawVoxelFile(path, *box, {-100, -100, -100, 100, 100, 100});
    } else if (c.name == std::string("bad_voxel.klmesh")) {
      reinterpret_cast<int32_t*>(box->getChannel(KUtils::ChannelId::kTriangles)->data)[4] = 99;
      ASSERT_EQ(proxy_test::writeVoxelFile(path, std::move(box), {-100, -100, -100, 100, 100, 100}), "");
    } else if (c.name == std::string("long_channel.klmesh")) {
      KUtils::MeshChannel& vertices = *box->getChannel(KUtils::ChannelId::kVertices);
      const KUtils::MeshChannel shape = vertices;
      vertices.release();
      vertices.init(shape.elementSize, 1000000, shape.id, shape.indexChannelId, shape.flags, true);
      std::memset(vertices.data, 0, size_t{shape.elementSize} * 1000000);
      ASSERT_EQ(proxy_test::writeVoxelFile(path, std::move(box), {-100, -100, -100, 100, 100, 100}), "");
    } else {
      proxy_test::addChannel(*box, KUtils::ChannelId::kNormals, std::vector<float>(3 * 1000000, 0.0f), 3,
                             KUtils::ChannelId::kTriangles, KUtils::MeshChannel::kVertexLike);
      ASSERT_EQ(proxy_test::writeVoxelFile(path, std::move(box), {-100, -100, -100, 100, 100, 100}), "");
    }
    const QString image = home.filePath("crafted.png");
    QFile::remove(image);
    QByteArray out;
    const int code = render(QString::fromStdString(path), image, out);
    EXPECT_EQ(code == 0, c.drawn) << c.name << out.toStdString();
    EXPECT_EQ(QFile::exists(image), c.drawn) << c.name;
    if (!c.drawn) {
      EXPECT_TRUE(out.contains("ERROR: Failed to load scene file")) << c.name << out.toStdString();
    }
    EXPECT_TRUE(log().contains(c.logged)) << c.name << log().toStdString();
  }
}

// A box cache of three frames under a proxy whose frame settings are no
// number of frames (NaN, infinities, and 1e300, past what a float holds):
// each setting takes its default with a warning naming it, and the box is
// drawn, instead of the frame turning into a table index far out of range.
TEST_F(ProxyMeshRender, FrameSettingsThatAreNoFrameTakeTheirDefaultWithAWarning) {
  struct Case {
    const char* settings;
    const char* named;
  };
  const Case cases[] = {
      {R"("anim_speed": NaN)", "anim_speed"},
      {R"("anim_speed": Infinity)", "anim_speed"},
      {R"("anim_speed": 1e300)", "anim_speed"},
      {R"("anim_offset": -Infinity)", "anim_offset"},
      {R"("anim_offset": NaN, "anim_type": 2)", "anim_offset"},
      {R"("anim_override": 2, "anim_frame": NaN)", "anim_frame"},
      {R"("anim_override": 2, "anim_frame": -1e300)", "anim_frame"},
  };
  const std::unique_ptr<KUtils::MeshVoxel> box = proxy_test::boxVoxel({-1, -1, -1}, {1, 1, 1});
  proxy_test::writeRawVoxelsFile(home.filePath("frames.klmesh").toStdString(),
                                 {proxy_test::RawVoxel{box.get(), {-1, -1, -1, 1, 1, 1}}}, 3);
  for (const Case& c : cases) {
    const QString scene = home.filePath("frames.klscene");
    writeText(scene, sceneText("frames.klmesh", 1, std::string(", ") + c.settings));
    const QString image = home.filePath("frames.png");
    QFile::remove(image);
    QFile::remove(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
    QByteArray out;
    ASSERT_EQ(render(scene, image, out), 0) << c.settings << out.toStdString();
    expectBoxInMiddle(QImage(image));
    const QByteArray warned = QByteArray("Mesh file 'proxy': ") + c.named + " ";
    const qsizetype at = log().indexOf(warned);
    ASSERT_GE(at, 0) << c.settings << log().toStdString();
    EXPECT_TRUE(log().mid(at).split('\n').front().contains("is out of range; ")) << c.settings;
  }
}

// An OBJ without normals, converted as "Convert and Import" converts it,
// is drawn from its cache, and so is the cache of the same file converted
// with smoothed normals.
TEST_F(ProxyMeshRender, AnOBJWithoutNormalsIsDrawnFromItsConvertedCache) {
  const QString obj = home.filePath("cube.obj");
  writeText(obj, "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                 "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
  for (const QStringList& options : {QStringList{}, QStringList{"-smoothNormals", "-smoothAngle", "30"}}) {
    const QString cache = home.filePath("cube.klmesh");
    QProcess converter;
    converter.start(QString(PELLORN_BIN_DIR) + "/ply2klmesh", QStringList{obj, cache} + options);
    ASSERT_TRUE(converter.waitForFinished(kRunLimitMs));
    ASSERT_EQ(converter.exitCode(), 0) << converter.readAll().toStdString();
    const QString scene = home.filePath("cube.klscene");
    writeText(scene, sceneText("cube.klmesh"));
    const QString image = home.filePath("cube.png");
    QByteArray out;
    ASSERT_EQ(render(scene, image, out), 0) << out.toStdString();
    expectBoxInMiddle(QImage(image));
    EXPECT_GT(qGray(QImage(image).pixel(32, 24)), 50) << options.join(' ').toStdString();
    keep(image, "proxy_converted_obj.png");
  }
}

// A textured OBJ converted as "Convert and Import" converts it and opened
// from its cache keeps its materials: the face in view shows its texture,
// red on the left and green on the right as the image and the UVs lay it
// (the faces of the file's other material, which is blue, are not in view).
TEST_F(ProxyMeshRender, ATexturedOBJIsDrawnWithItsTextureFromItsConvertedCache) {
  QImage paint(8, 8, QImage::Format_RGB32);
  paint.fill(QColor(20, 200, 20));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) paint.setPixelColor(x, y, QColor(230, 20, 20));
  ASSERT_TRUE(paint.save(home.filePath("paint.png")));
  writeText(home.filePath("room.mtl"), "newmtl painted\nKd 1 1 1\nmap_Kd paint.png\nnewmtl plain\nKd 0.1 0.1 0.9\n");
  // A painted floor of the cache's Z-up scene, seen from above and in
  // front (-y), its u running to the right along x; under it, facing down
  // and out of view, a plain one.
  const QString obj = home.filePath("room.obj");
  writeText(obj, "mtllib room.mtl\n"
                 "v -300 -300 0\nv 300 -300 0\nv 300 300 0\nv -300 300 0\n"
                 "v -300 -300 -10\nv 300 -300 -10\nv 300 300 -10\nv -300 300 -10\n"
                 "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl painted\n"
                 "f 1/1 2/2 3/3 4/4\nusemtl plain\nf 5/1 8/4 7/3 6/2\n");
  const QString cache = home.filePath("room.klmesh");
  QProcess converter;
  converter.start(QString(PELLORN_BIN_DIR) + "/ply2klmesh", QStringList{obj, cache});
  ASSERT_TRUE(converter.waitForFinished(kRunLimitMs));
  ASSERT_EQ(converter.exitCode(), 0) << converter.readAll().toStdString();
  const QString image = home.filePath("room.png");
  QByteArray out;
  ASSERT_EQ(render(cache, image, out), 0) << out.toStdString();
  const QImage png(image);
  const QColor left = png.pixelColor(26, 24), right = png.pixelColor(38, 24);
  EXPECT_GT(left.red(), 2 * left.green()) << left.name().toStdString();
  EXPECT_GT(right.green(), 2 * right.red()) << right.name().toStdString();
  keep(image, "proxy_textured_obj.png");
}

// A plug-in that asks for its meshes subdivided draws the coarse box round:
// its corners are cut off, and the log counts the refined faces (twelve
// triangles of three quads each, each quad split into four per level and
// drawn as two triangles).
TEST_F(ProxyMeshRender, ASubdividedProxyIsDrawnRound) {
  struct Case {
    std::string settings;
    bool cornerCovered;
    const char* counts;
  };
  const std::string box = writeBox("box.klmesh", {-1, -1, -1}, {1, 1, 1});
  const Case cases[] = {
      {R"(, "subdiv_all_meshes": 0, "subdiv_level": 2)", true, "8 Unique vertices | 12 Unique faces"},
      {R"(, "subdiv_all_meshes": 1, "subdiv_level": 2)", false, "146 Unique vertices | 288 Unique faces"},
  };
  for (const Case& c : cases) {
    const QString scene = home.filePath("round.klscene");
    writeText(scene, sceneText("box.klmesh", 1, c.settings));
    const QString image = home.filePath("round.png");
    QByteArray out;
    ASSERT_EQ(render(scene, image, out), 0) << out.toStdString();
    const QImage png(image);
    expectBoxInMiddle(png);
    // The lit box is bright against the dark sky; near the corners of its
    // front face the round one leaves the sky.
    for (const QPoint corner : {QPoint(20, 12), QPoint(44, 12), QPoint(20, 35), QPoint(44, 35)}) {
      EXPECT_EQ(qGray(png.pixel(corner)) > 50, c.cornerCovered) << c.settings << corner.x() << "," << corner.y();
    }
    EXPECT_GT(qGray(png.pixel(32, 24)), 50) << c.settings;
    EXPECT_TRUE(log().contains(("Loaded '" + box + "' | " + c.counts).c_str())) << log().toStdString();
    if (!c.cornerCovered) keep(image, "proxy_subdivided.png");
  }
}

// A multi-resolution file is read at the detail the camera's distance asks:
// the fine level close by, the coarse one from afar.
TEST_F(ProxyMeshRender, TheCameraDistanceChoosesTheLevelOfAMultiResolutionFile) {
  const std::string square = home.filePath("levels.klmesh").toStdString();
  ASSERT_EQ(proxy_test::writeVoxelFile(square, proxy_test::levelledSquareVoxel(0.5f), {-1, -1, 0, 1, 1, 0}), "");
  for (const auto& [cameraZ, counts] :
       {std::pair{6, "9 Unique vertices | 8 Unique faces"}, std::pair{6000, "4 Unique vertices | 2 Unique faces"}}) {
    const QString scene = home.filePath("levels.klscene");
    writeText(scene, sceneText("levels.klmesh", 1, "", cameraZ));
    const QString image = home.filePath("levels.png");
    QByteArray out;
    ASSERT_EQ(render(scene, image, out), 0) << out.toStdString();
    EXPECT_TRUE(log().contains(("Loaded '" + square + "' | " + counts).c_str())) << cameraZ << log().toStdString();
    if (cameraZ == 6) expectBoxInMiddle(QImage(image));
  }
}

}  // namespace

// The detail is chosen for the camera as it sees the file where its node
// puts it: scaled up a thousand times and seen from a thousand times
// farther, the file is read as finely as close by; moved far away from a
// close camera, as coarsely as from afar.
TEST_F(ProxyMeshRender, TheLevelOfAMultiResolutionFileFollowsItsNodesPlaceAndScale) {
  struct Placed {
    const char* file;
    int cameraZ;
    const char* transform;
    const char* counts;
  };
  const Placed placings[] = {
      {"scaled.klmesh", 6000, "1000,0,0, 0,1000,0, 0,0,1000, 0,0,0", "9 Unique vertices | 8 Unique faces"},
      {"moved.klmesh", 6, "1,0,0, 0,1,0, 0,0,1, 0,0,-5994", "4 Unique vertices | 2 Unique faces"}};
  for (const Placed& placed : placings) {
    const std::string square = home.filePath(placed.file).toStdString();
    ASSERT_EQ(proxy_test::writeVoxelFile(square, proxy_test::levelledSquareVoxel(0.5f), {-1, -1, 0, 1, 1, 0}), "");
    QByteArray text = sceneText(placed.file, 1, "", placed.cameraZ);
    ASSERT_EQ(text.count("0,0,1, 0,0,0]}}}"), 1);
    text.replace("1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}", QByteArray(placed.transform) + "]}}}");
    const QString scene = home.filePath("placed.klscene");
    writeText(scene, text);
    const QString image = home.filePath("placed.png");
    QByteArray out;
    ASSERT_EQ(render(scene, image, out), 0) << out.toStdString();
    EXPECT_TRUE(log().contains(("Loaded '" + square + "' | " + placed.counts).c_str())) << placed.file
                                                                                       << log().toStdString();
  }
}
