// Headless renders of a card whose diffuse colour is a bitmap stored as a
// klimg file the program wrote itself, and of the same scene with the file
// damaged, which is refused by name like any unreadable image.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <string>

#include "headless_scene_render.h"
#include "kutils/imgfiles/klimg_bmp_buffer.h"

namespace {

constexpr int kKLImgShotSize = 32;

// A camera 10 above a card of side 2 at height 2 over a grey floor, lit
// from above; the card's diffuse colour is the bitmap at `file`.
QByteArray klimgCardScene(const QString& file) {
  return QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10]}, "fov": 0.5}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BitmapBuffer", "name": "card_file", "params": {"color_space": 0, "file": "%1"}},
{"type": "TexBitmap", "name": "card_tex", "params": {"bitmap": {"plugin": "card_file"}}},
{"type": "BRDFKeloMtl", "name": "card_brdf", "params": {"diffuse": {"plugin": "card_tex"}}},
{"type": "MtlSingleBRDF", "name": "card", "params": {"brdf": {"plugin": "card_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "grey"}}},
{"type": "GeomStaticMesh", "name": "card_mesh", "params": {"vertices": {"vectors": [[-1, -1, 2], [1, -1, 2], [1, 1, 2], [-1, 1, 2]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
 "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "card_node", "params": {"geometry": {"plugin": "card_mesh"}, "material": {"plugin": "card"}}},
{"type": "LightOmni", "name": "lamp", "params": {"intensity": 60, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0.1, 0.1, 6]}}}
]}
)")
      .arg(file)
      .toUtf8();
}

class KLImgTextureRender : public HeadlessSceneRender {
 protected:
  // A green image written as "<name>.png" and converted by the program's own
  // klimg writer; the klimg file's path.
  QString greenKLImg(const QString& name) const {
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(qRgb(20, 200, 30));
    const QString png = home.filePath(name + ".png");
    EXPECT_TRUE(green.save(png));
    char written[1024];
    KUtils::ErrorCode out;
    EXPECT_FALSE(KUtils::convertToKLImg(png.toLocal8Bit().constData(), out, written, sizeof written));
    return QString::fromLocal8Bit(written);
  }
  // The last run's log, where texture loads report what they refused.
  QByteArray lastRunLog() const {
    QFile log(settingsFolder() + "/debug_log.txt");
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  }
};

// The card shows the klimg file's green where it covers the image's middle.
TEST_F(KLImgTextureRender, ASceneTextureNamingAKLImgFileShowsItsColour) {
  const QString klimg = greenKLImg("green");
  ASSERT_TRUE(QFile::exists(klimg));
  QByteArray out;
  const QString image = home.filePath("green_shot.png");
  ASSERT_EQ(renderInto(sceneFile(klimgCardScene(klimg)), image, 8, {}, &out, kKLImgShotSize, kKLImgShotSize), 0)
      << out.toStdString();
  const QByteArray log = lastRunLog();
  ASSERT_FALSE(log.isEmpty());
  EXPECT_FALSE(log.contains("failed ! Error")) << log.toStdString();
  const QImage shot(image);
  ASSERT_EQ(shot.size(), QSize(kKLImgShotSize, kKLImgShotSize));
  for (const int at : {12, 16, 19}) {
    SCOPED_TRACE(at);
    const QRgb p = shot.pixel(at, at);
    EXPECT_GT(qGreen(p), 60);
    EXPECT_GT(qGreen(p), 2 * qRed(p));
    EXPECT_GT(qGreen(p), 2 * qBlue(p));
  }
}

// A klimg file cut short is refused with its name and what is wrong, and
// the run ends as one whose PNG texture is cut short does.
TEST_F(KLImgTextureRender, ADamagedKLImgTextureIsRefusedByNameLikeADamagedImage) {
  const QString klimg = greenKLImg("cut");
  const QString png = home.filePath("cut.png");
  int exits[2] = {-1, -1};
  const QString files[2] = {klimg, png};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(files[k].toStdString());
    QFile file(files[k]);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() * 3 / 5));
    file.close();
    QByteArray out;
    exits[k] = renderInto(sceneFile(klimgCardScene(files[k])), home.filePath(QStringLiteral("cut%1.png").arg(k)), 2, {},
                          &out, kKLImgShotSize, kKLImgShotSize);
    const std::string refusal = "Loading '" + files[k].toStdString() + "' failed ! Error : ";
    const QByteArray log = lastRunLog();
    EXPECT_TRUE(log.contains(refusal.c_str())) << log.toStdString();
    if (k == 0) {
      EXPECT_TRUE(log.contains((refusal + "error in file format: ").c_str())) << log.toStdString();
    }
  }
  EXPECT_EQ(exits[0], exits[1]);
}

}  // namespace
