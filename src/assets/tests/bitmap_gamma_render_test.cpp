// A bitmap file of a gamma ("color_space" 1) is read with its buffer's
// "gamma" as the exponent's inverse, as a material's texture slot reads
// it: a file of grey 128 with "gamma" 0.5 shows the light of a linear
// file of grey 64 (0.5 squared), two squares side by side alike.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "console_render.h"
#include "grey_squares_scene.h"

namespace {

class BitmapGammaRender : public console_test::ConsoleRender {
 protected:
  struct GammaSide {
    int grey;
    int colorSpace;
    float gamma;
  };

  // The picture of the two squares, left and right.
  QImage render(const GammaSide& left, const GammaSide& right) {
    const auto buffer = [&](const char* name, const GammaSide& side) {
      return QString(R"({"type": "BitmapBuffer", "name": "%1", "params": {"file": "%2", "color_space": %3, "gamma": %4}},)")
          .arg(name, console_test::greyFile(home, side.grey))
          .arg(side.colorSpace)
          .arg(side.gamma);
    };
    const QString scene = home.filePath("gammas.klscene");
    const QString textures = buffer("left_file", left) + buffer("right_file", right) + R"(
{"type": "TexBitmap", "name": "left_bitmap", "params": {"bitmap": {"plugin": "left_file"}}},
{"type": "TexBitmap", "name": "right_bitmap", "params": {"bitmap": {"plugin": "right_file"}}},)";
    writeText(scene, console_test::greySquaresScene(textures, "left_bitmap", "right_bitmap", 4).toUtf8());
    const QString image = home.filePath("gammas.png");
    QByteArray out;
    EXPECT_EQ(ConsoleRender::render(scene, image, out), 0) << out.toStdString();
    return QImage(image);
  }
};

TEST_F(BitmapGammaRender, AGammaFileShowsTheLightOfItsLinearTwin) {
  const QImage same = render({128, 1, 0.5f}, {64, 0, 1.0f});
  ASSERT_EQ(same.size(), QSize(64, 48));
  keep(home.filePath("gammas.png"), "bitmap_gammas.png");
  const auto [gamma, linear] = console_test::squareGreys(same);
  EXPECT_GT(linear, 20) << "the squares are lit";
  EXPECT_NEAR(gamma, linear, 4);

  // The same gamma on a linear file changes nothing.
  const QImage kept = render({128, 0, 0.5f}, {128, 0, 1.0f});
  ASSERT_EQ(kept.size(), QSize(64, 48));
  const auto [ignored, plain] = console_test::squareGreys(kept);
  EXPECT_NEAR(ignored, plain, 4);
  EXPECT_GT(plain, linear + 10);
}

}  // namespace
