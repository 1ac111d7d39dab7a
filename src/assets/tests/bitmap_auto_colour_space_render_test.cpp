// A bitmap file in the automatic colour space ("color_space" 3) is decoded
// as the file itself is encoded: an 8-bit PNG holds sRGB-encoded values, so
// its square looks like the same file read as sRGB and darker than the file
// read as linear; a file whose name says "_raw" is read as linear.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include "console_render.h"
#include "grey_squares_scene.h"

namespace {

class BitmapAutoColourSpaceRender : public console_test::ConsoleRender {
 protected:
  struct Side {
    const char* file;
    int colorSpace;
  };

  // A 4 x 4 PNG of grey 128 named `name` in the home folder.
  QString greyFile(const char* name) const {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    const QString path = home.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
  }

  // The greens of the two squares' middles, left and right.
  std::pair<int, int> render(const Side& left, const Side& right) {
    const auto buffer = [&](const char* name, const Side& side) {
      return QString(R"({"type": "BitmapBuffer", "name": "%1", "params": {"file": "%2", "color_space": %3}},)")
          .arg(name, greyFile(side.file))
          .arg(side.colorSpace);
    };
    const QString scene = home.filePath("auto.klscene");
    const QString textures = buffer("left_file", left) + buffer("right_file", right) + R"(
{"type": "TexBitmap", "name": "left_bitmap", "params": {"bitmap": {"plugin": "left_file"}}},
{"type": "TexBitmap", "name": "right_bitmap", "params": {"bitmap": {"plugin": "right_file"}}},)";
    writeText(scene, console_test::greySquaresScene(textures, "left_bitmap", "right_bitmap", 4).toUtf8());
    const QString image = home.filePath("auto.png");
    QByteArray out;
    EXPECT_EQ(ConsoleRender::render(scene, image, out), 0) << out.toStdString();
    const QImage picture(image);
    EXPECT_EQ(picture.size(), QSize(64, 48));
    return console_test::squareGreys(picture);
  }
};

TEST_F(BitmapAutoColourSpaceRender, AnEightBitFileIsDecodedAsItsFileIsEncoded) {
  // The automatic file on the left, its twin in a fixed colour space on the
  // right: alike.
  const struct {
    Side automatic;
    Side twin;
  } alike[] = {
      {{"grey.png", 3}, {"grey_copy.png", 2}},
      {{"grey_raw.png", 3}, {"grey_raw_copy.png", 0}},
  };
  for (const auto& pair : alike) {
    SCOPED_TRACE(pair.automatic.file);
    const auto [automatic, twin] = render(pair.automatic, pair.twin);
    EXPECT_GT(twin, 10) << "the squares are lit";
    EXPECT_NEAR(automatic, twin, 4);
  }
  keep(home.filePath("auto.png"), "bitmap_auto_colour_space.png");

  const auto [decoded, linear] = render({"grey.png", 3}, {"grey_copy.png", 0});
  EXPECT_GT(linear, decoded + 10) << "the automatic PNG is decoded from sRGB";
}

}  // namespace
