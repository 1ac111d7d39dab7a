// The readout's font atlas drawn in DejaVu Sans on the offscreen platform:
// glyph pixels only inside the glyph table's rectangles, every character
// drawn, blanks empty, and the panel frame at (240, 240).
#include "kldx/gizmos/readout_font_atlas.h"

#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_paths.h"

namespace {

class ReadoutFontAtlasTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "pellorn_kldx_gizmos_tests";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) application = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() { application.reset(); }

  static int coveredIn(const QImage& atlas, const kldx::ReadoutGlyph& g) {
    int covered = 0;
    for (int y = static_cast<int>(g.y); y < static_cast<int>(g.y + g.height); ++y) {
      for (int x = static_cast<int>(g.x); x < static_cast<int>(g.x + g.width); ++x) {
        covered += qAlpha(atlas.pixel(x, y)) >= 128;
      }
    }
    return covered;
  }

  static inline std::unique_ptr<QGuiApplication> application;
};

TEST_F(ReadoutFontAtlasTest, EveryGlyphIsDrawnInsideItsRectangleAndTheFrameInItsCorner) {
  const kldx::GizmoReadout readout;
  const QImage atlas = kldx::drawReadoutFontAtlas(readout);
  ASSERT_EQ(atlas.width(), 256);
  ASSERT_EQ(atlas.height(), 256);
  EXPECT_TRUE(atlas.save(QString(PELLORN_GIZMO_TEST_OUTPUT_DIR) + "/readout_font_atlas.png"));
  // White glyphs on black, four times the size, for a person to read.
  QImage onBlack(256, 256, QImage::Format_RGBA8888);
  onBlack.fill(Qt::black);
  {
    QPainter painter(&onBlack);
    painter.drawImage(0, 0, atlas);
  }
  EXPECT_TRUE(onBlack.scaled(1024, 1024).save(QString(PELLORN_GIZMO_TEST_OUTPUT_DIR) + "/readout_font_atlas_x4.png"));
  std::vector<bool> inside(256 * 256, false);
  for (const auto& [c, g] : readout.glyphs) {
    const int covered = coveredIn(atlas, g);
    if (c == ' ' || c == kldx::GizmoReadout::kSpacer || c == '\n') {
      EXPECT_EQ(covered, 0) << static_cast<int>(c);
    } else {
      EXPECT_GE(covered, 2) << c;
    }
    for (int y = static_cast<int>(g.y); y < static_cast<int>(g.y + g.height); ++y) {
      for (int x = static_cast<int>(g.x); x < static_cast<int>(g.x + g.width); ++x) {
        inside[static_cast<size_t>(y * 256 + x)] = true;
      }
    }
  }
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 256; ++x) {
      if (!inside[static_cast<size_t>(y * 256 + x)]) {
        ASSERT_EQ(qAlpha(atlas.pixel(x, y)), 0) << x << " " << y;
      }
    }
  }
  // A capital fills more of its cell than a full stop.
  EXPECT_GT(coveredIn(atlas, readout.glyphs.at('M')), 3 * coveredIn(atlas, readout.glyphs.at('.')));
  // The frame: a light border round a dark, nearly opaque inside.
  EXPECT_EQ(qAlpha(atlas.pixel(240, 240)), 255);
  EXPECT_GT(qRed(atlas.pixel(240, 248)), 150);
  EXPECT_LT(qRed(atlas.pixel(248, 248)), 60);
  EXPECT_GT(qAlpha(atlas.pixel(248, 248)), 180);
}

}  // namespace
