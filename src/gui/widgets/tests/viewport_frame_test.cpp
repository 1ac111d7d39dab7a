#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTest>
#include <QWheelEvent>

#include <vector>

#include "gui/widgets/ratio_frame_widget.h"
#include "gui/widgets/resolution_widget.h"
#include "gui/widgets/viewport_widget.h"

namespace {

struct RecordedViewportEvents final : ViewportEvents {
  void viewportMouse(const QMouseEvent& event) override { mice.push_back(event.type()); }
  void viewportWheel(const QWheelEvent& event) override { wheels.push_back(event.angleDelta().y()); }
  void viewportResized(QSize size) override { sizes.push_back(size); }
  std::vector<QEvent::Type> mice;
  std::vector<int> wheels;
  std::vector<QSize> sizes;
};

TEST(ViewportWidgetTest, HandsPointerWheelAndSizeOn) {
  RecordedViewportEvents events;
  QComboBox presets;
  TirselResolutionWidget editor(&presets, {}, {});
  TirselViewportWidget viewport;
  viewport.setEvents(&events);
  viewport.resolutionWidget = &editor;
  EXPECT_EQ(viewport.sizeHint(), QSize(1280, 720));
  EXPECT_EQ(viewport.minimumSizeHint(), QSize(128, 128));
  QTest::mousePress(&viewport, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  QTest::mouseRelease(&viewport, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  EXPECT_EQ(events.mice, (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease}));
  QWheelEvent wheel(QPointF(3, 3), QPointF(3, 3), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  EXPECT_TRUE(QApplication::sendEvent(&viewport, &wheel));
  EXPECT_TRUE(wheel.isAccepted());
  EXPECT_EQ(events.wheels, std::vector<int>{120});

  // An empty size reaches the resolution editor, not the swap chain.
  for (QSize size : {QSize(640, 360), QSize(0, 0)}) {
    QResizeEvent resize(size, QSize());
    QApplication::sendEvent(&viewport, &resize);
    EXPECT_EQ(editor.viewportSize, size);
  }
  EXPECT_EQ(events.sizes, std::vector<QSize>{QSize(640, 360)});
}

TEST(ViewportWidgetTest, ShowsTheFrameCentred) {
  TirselViewportWidget viewport;
  viewport.resize(40, 20);
  QImage frame(10, 10, QImage::Format_RGB32);
  frame.fill(QColor(200, 10, 10));
  viewport.setFrame(frame);
  const QImage shot = viewport.grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 10), QColor(200, 10, 10));
  EXPECT_NE(shot.pixelColor(2, 2), QColor(200, 10, 10));
}

struct StretchCase {
  QSize size;
  std::array<int, 3> columns, rows;
};

TEST(AspectRatioWidgetTest, StretchesTheSidesAroundTheAspect) {
  const StretchCase cases[] = {
      {{1600, 900}, {200, 1200, 200}, {0, 0, 0}},
      {{800, 900}, {0, 0, 0}, {150, 600, 150}},
  };
  for (const StretchCase& c : cases) {
    auto* child = new QWidget;
    AspectRatioWidget frame(child, 4, 3);
    frame.resize(c.size);
    frame.show();
    QApplication::processEvents();
    auto* grid = static_cast<QGridLayout*>(frame.layout());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(grid->columnStretch(i), c.columns[i]) << c.size.width();
      EXPECT_EQ(grid->rowStretch(i), c.rows[i]) << c.size.width();
    }
  }
}

}  // namespace
