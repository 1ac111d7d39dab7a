// Image nodes read their files in the colour space their file's
// "__colorspace__" names: two squares side by side, each coloured by an
// image node, one reading an sRGB-encoded file of grey 188 as
// "srgb_texture", the other a file of grey 128 (the same light, linear) as
// "lin_srgb", look the same; the linear file read as "srgb_texture" is
// darker than read as "lin_srgb".
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>

#include "console_render.h"
#include "grey_squares_scene.h"

namespace {

class ImageColourSpaceRender : public console_test::ConsoleRender {
 protected:
  struct ImageSide {
    int grey;
    const char* space;
  };

  // The picture of the two squares, left and right.
  QImage render(const ImageSide& left, const ImageSide& right) {
    const QString scene = home.filePath("spaces.klscene");
    const auto node = [&](const char* name, const ImageSide& side) {
      return QString(R"({"type": "ND_image_color3", "name": "%1", "params": {"file": "%2", "file__colorspace__": "%3"}},)")
          .arg(name, console_test::greyFile(home, side.grey), side.space);
    };
    writeText(scene, console_test::greySquaresScene(node("left_image", left) + node("right_image", right),
                                                    "left_image", "right_image", 2)
                         .toUtf8());
    const QString image = home.filePath("spaces.png");
    QByteArray out;
    EXPECT_EQ(ConsoleRender::render(scene, image, out), 0) << out.toStdString();
    return QImage(image);
  }
};

TEST_F(ImageColourSpaceRender, AnSrgbAndALinearFileOfTheSameLightLookTheSame) {
  // Image nodes are unwrapped with the experimental features on.
  ASSERT_EQ(::setenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1", 1), 0);
  struct Unset {
    ~Unset() { ::unsetenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES"); }
  } unset;
  const QImage same = render({188, "srgb_texture"}, {128, "lin_srgb"});
  ASSERT_EQ(same.size(), QSize(64, 48));
  keep(home.filePath("spaces.png"), "image_colour_spaces.png");
  const auto [srgb, linear] = console_test::squareGreys(same);
  EXPECT_GT(linear, 20) << "the squares are lit";
  EXPECT_NEAR(srgb, linear, 4);

  const QImage named = render({128, "srgb_texture"}, {128, "lin_srgb"});
  ASSERT_EQ(named.size(), QSize(64, 48));
  const auto [decoded, kept] = console_test::squareGreys(named);
  EXPECT_GT(kept, decoded + 10) << "the linear file read as sRGB is darker";
}

}  // namespace
