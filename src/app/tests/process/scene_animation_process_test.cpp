// A scene file's animation reaches a headless image sequence: each frame
// shows the keyed node and camera where the keys put them at that frame, as
// a still of the same frame does, and a texture of an image file list shows
// that frame's image alone.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>

#include "free_ports.h"
#include "keyed_quad_scene.h"
#include "pellorn_process.h"

namespace {

class SceneAnimationRender : public PellornProcess {
 protected:
  void writeScene() {
    QFile file(home.filePath("keyed.klscene"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kKeyedScene);
  }
  // Renders `frames` of the scene file `scene` into `name` at 48 x 48 with
  // `samples` samples; the output of the run.
  QByteArray render(const QString& scene, const QString& name, const QString& frames, int samples = 4) {
    QByteArray out;
    EXPECT_EQ(run(console(),
                  freePortOptions() + QStringList{"-headless", "-sceneFile", home.filePath(scene),
                   "-outputFile", home.filePath(name), "-outputWidth=48", "-outputHeight=48",
                   "-samples=" + QString::number(samples), "-frameRange=" + frames},
                  &out, nullptr, 4 * runLimitMs),
              0)
        << out.toStdString();
    return out;
  }
};

TEST_F(SceneAnimationRender, KeyedNodeAndCameraMoveAcrossTheFrameRange) {
  ASSERT_NO_FATAL_FAILURE(writeScene());
  const QByteArray out = render("keyed.klscene", "seq.png", "0,3,7,10");
  std::vector<RedQuad> frames;
  for (const int f : {0, 3, 7, 10}) {
    const QImage image(home.filePath(QStringLiteral("seq.%1.png").arg(f, 5, 10, QLatin1Char('0'))));
    ASSERT_FALSE(image.isNull()) << "frame " << f << "\n" << out.toStdString();
    frames.push_back(redQuad(image));
  }
  // The quad crosses from the left half to the right half while the camera
  // backs away: it moves right from frame to frame and shrinks.
  EXPECT_LT(frames.front().column, 0.3);
  EXPECT_GT(frames.back().column, 0.6);
  for (size_t f = 1; f < frames.size(); ++f) {
    SCOPED_TRACE(f);
    EXPECT_GT(frames[f].column, frames[f - 1].column);
    EXPECT_LT(frames[f].share, frames[f - 1].share);
  }
  // Twice as far, a quarter of the area.
  EXPECT_NEAR(frames.back().share / frames.front().share, 0.25, 0.07);

  // A still of frame 7 shows what frame 7 of the sequence shows (its size
  // give or take the shading of the quad's edge pixels).
  render("keyed.klscene", "still.png", "7");
  const RedQuad still = redQuad(QImage(home.filePath("still.png")));
  EXPECT_NEAR(still.column, frames[2].column, 0.02);
  EXPECT_NEAR(still.share / frames[2].share, 1.0, 0.25);
}

// A scene that names its range by anim_start and anim_end alone, without a
// frame list, is animated over that range: the keyed quad moves right from
// frame to frame of the sequence.
TEST_F(SceneAnimationRender, ARangeWithoutAFrameListAnimatesTheKeyedScene) {
  QByteArray text(kKeyedScene);
  const QByteArray listed = R"("frames": {"list": [{"list": [0, 10]}]})";
  ASSERT_TRUE(text.contains(listed));
  text.replace(listed, R"("anim_start": 0, "anim_end": 10)");
  QFile file(home.filePath("ranged.klscene"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  file.close();
  const QByteArray out = render("ranged.klscene", "ranged.png", "0-10");
  std::vector<double> columns;
  for (const int f : {0, 5, 10}) {
    const QImage image(home.filePath(QStringLiteral("ranged.%1.png").arg(f, 5, 10, QLatin1Char('0'))));
    ASSERT_FALSE(image.isNull()) << "frame " << f << "\n" << out.toStdString();
    columns.push_back(redQuad(image).column);
  }
  EXPECT_LT(columns[0], 0.3);
  EXPECT_GT(columns[1], columns[0] + 0.1);
  EXPECT_GT(columns[2], columns[1] + 0.1);
}

// A quad filling the view, painted with the image file list "colours.ifl"
// (frame 0 red, 1 green, 2 blue) under a white sky; frames 0 to 2.
constexpr char kListScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 48, "img_height": 48, "frames_per_second": 24, "frames": {"list": [{"list": [0, 2]}]}}},
{"type": "RenderView", "name": "camera", "params": {"fov": 0.5, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BitmapBuffer", "name": "frames", "params": {"file": "colours.ifl"}},
{"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "frames"}}},
{"type": "BRDFDiffuse", "name": "paint", "params": {"color_tex": {"plugin": "bitmap"}}},
{"type": "MtlSingleBRDF", "name": "painted", "params": {"brdf": {"plugin": "paint"}}},
{"type": "GeomStaticMesh", "name": "quad", "params": {"vertices": {"vectors": [[-9, -9, 0], [9, -9, 0], [9, 9, 0], [-9, 9, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "painted_quad", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "painted"}}}
]}
)";

TEST_F(SceneAnimationRender, AnImageFileListShowsEachFramesImageAlone) {
  const std::pair<const char*, QColor> images[] = {
      {"red.png", QColor(230, 10, 10)}, {"green.png", QColor(10, 230, 10)}, {"blue.png", QColor(10, 10, 230)}};
  for (const auto& [name, colour] : images) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(home.filePath(QString::fromLatin1(name))));
  }
  for (const auto& [name, text] : {std::pair{"colours.ifl", "red.png\ngreen.png\nblue.png\n"},
                                   std::pair{"listed.klscene", kListScene}}) {
    QFile file(home.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  const QByteArray out = render("listed.klscene", "list.png", "0-2", 8);
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    const QImage image(home.filePath(QStringLiteral("list.%1.png").arg(f, 5, 10, QLatin1Char('0'))));
    ASSERT_FALSE(image.isNull()) << out.toStdString();
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    const int own[] = {centre.red(), centre.green(), centre.blue()};
    // The frame's own channel stands far above the other two: nothing of an
    // earlier frame's image is left in it.
    for (int c = 0; c < 3; ++c)
      if (c != f) {
        EXPECT_GT(own[f], 3 * own[c]) << centre.name().toStdString();
      }
  }
}

}  // namespace
