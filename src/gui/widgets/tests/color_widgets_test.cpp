/*
 * Checks the conversion between render colours and the encoded colours shown for picking, and the
 * colour button that displays them. A manager holds a mode and two matrices: the default mode just
 * applies the sRGB curve, while a wide render space also passes through the matrices. The
 * unclamped conversion may leave the range 0 to 1, and the clamped and scaled ones bring it back.
 * The button tests then cover the encoded colour in its style sheet and the exchange with its
 * chooser.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/colour/color_manager.h"

namespace {

// A linear render value and the encoded value expected for it.
struct EncodeCase {
  float render;
  float shown;
};

TEST(UIColorManagerTest, EncodesAndDecodesTheSrgbCurve) {
  const UIColorManager identity;
  EXPECT_EQ(identity.mode, 1);
  const EncodeCase cases[] = {{0.0f, 0.0f},
                              {0.002f, 0.002f * 12.92f},
                              {0.0031308f, 0.0031308f * 12.92f},
                              {0.5f, 0.735357f},
                              {1.0f, 1.0f}};
  for (const EncodeCase& c : cases) {
    const PickingColor shown = identity.toPickingSpace({c.render, c.render, c.render});
    EXPECT_NEAR(shown.g, c.shown, 1e-4) << c.render;
    const QColor back = identity.toRenderSpaceClamped(QColor::fromRgbF(shown.r, shown.g, shown.b));
    EXPECT_NEAR(back.greenF(), c.render, 2e-3) << c.render;
  }
}

TEST(UIColorManagerTest, ScaledVariantHalvesOutOfRangeColoursBeforeClamping) {
  const UIColorManager identity;
  // Values outside 0 to 1 survive in the QColor, which switches to its extended format for them;
  // the test depends on that.
  const QColor render = QColor::fromRgbF(1.2f, 0.5f, -0.1f);
  const QColor clamped = identity.toPickingSpaceClamped(render);
  EXPECT_FLOAT_EQ(clamped.redF(), 1.0f);
  EXPECT_FLOAT_EQ(clamped.blueF(), 0.0f);
  const QColor scaled = identity.toPickingSpaceScaled(render, 0.5f);
  // The encoded red is about 1.083, above 1, so each channel is halved: red gives 0.542 and green
  // 0.368. Halving cannot help the negative blue, which is clamped to 0.
  const float encodedRed = 1.055f * std::pow(1.2f, 1.0f / 2.4f) - 0.055f;
  EXPECT_NEAR(scaled.redF(), 0.5f * encodedRed, 1e-3);
  EXPECT_NEAR(scaled.greenF(), 0.5f * 0.735357f, 1e-3);
  EXPECT_FLOAT_EQ(scaled.blueF(), 0.0f);
  // Within range nothing is scaled.
  EXPECT_NEAR(identity.toPickingSpaceScaled(QColor::fromRgbF(0.5f, 0.5f, 0.5f), 0.5f).redF(), 0.735357f, 1e-3);
}

TEST(UIColorManagerTest, WideRenderSpaceGoesThroughTheMatrices) {
  const UIColorManager aces(2);
  EXPECT_NE(aces.mode, 1);
  // Pure AP1 red lies outside sRGB: green and blue go negative.
  const PickingColor red = aces.toPickingSpace({1, 0, 0});
  EXPECT_GT(red.r, 1.0f);
  EXPECT_LT(std::min(red.g, red.b), 0.0f);
  // Equal encoded channels have to come out equal in the render space, or greys would take on a
  // tint.
  const QColor grey = aces.toRenderSpaceClamped(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
  EXPECT_NEAR(grey.redF(), grey.blueF(), 2e-3);  // white stays neutral
}

TEST(UIColorManagerTest, TheCurveIsTheExactPowerOnEitherSideOfItsBend) {
  EXPECT_FLOAT_EQ(UIColorManager::encodeSrgb(0.0031308f), 0.0031308f * 12.92f);
  // The bend itself still belongs to the line; the very next float already takes the power.
  const float above = std::nextafter(0.0031308f, 1.0f);
  EXPECT_FLOAT_EQ(UIColorManager::encodeSrgb(above), 1.055f * std::pow(above, 0.41666666f) - 0.055f);
  EXPECT_FLOAT_EQ(UIColorManager::encodeSrgb(0.5f), 1.055f * std::pow(0.5f, 0.41666666f) - 0.055f);
  // Nothing is clamped here.
  EXPECT_LT(UIColorManager::encodeSrgb(-0.5f), 0.0f);
  EXPECT_GT(UIColorManager::encodeSrgb(2.0f), 1.0f);
}

TEST(UIColorManagerTest, InitStartsOverForAnotherRenderSpace) {
  UIColorManager converter;
  const PickingColor linear = converter.toPickingSpace({0.2f, 0.5f, 0.3f});
  converter.init(2);
  const UIColorManager aces(2);
  const PickingColor wide = converter.toPickingSpace({0.2f, 0.5f, 0.3f});
  EXPECT_EQ(converter.mode, aces.mode);
  // Init has to replace both matrices together with the mode, so the result matches a manager
  // built for that space from the start.
  EXPECT_EQ(converter.toPickingMatrix, aces.toPickingMatrix);
  EXPECT_EQ(converter.toRenderMatrix, aces.toRenderMatrix);
  EXPECT_GT(std::abs(wide.r - linear.r), 0.1f);
  // Raw colours are only encoded, as sRGB ones are.
  for (const int raw : {0, 1}) {
    // The first pass comes from the wide space, so a matrix left over from it would show as a
    // difference from the first result.
    converter.init(raw);
    const PickingColor shown = converter.toPickingSpace({0.2f, 0.5f, 0.3f});
    EXPECT_FLOAT_EQ(shown.r, linear.r) << raw;
    EXPECT_FLOAT_EQ(shown.g, linear.g) << raw;
    EXPECT_FLOAT_EQ(shown.b, linear.b) << raw;
  }
}

TEST(ColorButtonTest, StartsTranslucentBlackAndRestylesOnlyOnChange) {
  TirselColorButton button(nullptr);
  EXPECT_EQ(button.color(), QColor(0, 0, 0, 123));
  EXPECT_EQ(button.size(), QSize(20, 20));
  QSignalSpy changes(&button, &TirselColorButton::colorChanged);
  button.setColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
  ASSERT_EQ(changes.count(), 1);
  const QString style = button.styleSheet();
  // The style holds the encoded colour: 0.5 becomes 0.735357, times 255 is 187.5, rounded to 188
  // or bc. A radius of 10 on a button of 20 makes it round.
  EXPECT_TRUE(style.contains(QStringLiteral("background-color: #bcbcbc"))) << style.toStdString();
  EXPECT_TRUE(style.contains(QStringLiteral("border-radius: 10"))) << style.toStdString();
  // The style is emptied by hand, so that any restyling by the second, equal colour would show.
  button.setStyleSheet(QString());
  button.setColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(button.styleSheet().isEmpty());
}

TEST(ColorButtonTest, AClickTakesThePickedColour) {
  TirselColorButton button(nullptr);
  QColor offered;
  // The chooser is handed the current colour and returns the new one; an invalid colour means that
  // nothing was picked, and the button keeps its own.
  button.setChooser([&offered](const QColor& current) {
    offered = current;
    return QColor(10, 20, 30);
  });
  button.click();
  EXPECT_EQ(offered, QColor(0, 0, 0, 123));
  EXPECT_EQ(button.color(), QColor(10, 20, 30));
  button.setChooser([](const QColor&) { return QColor(); });  // cancelled
  button.click();
  EXPECT_EQ(button.color(), QColor(10, 20, 30));
}

}  // namespace
