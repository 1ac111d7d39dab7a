/*
 * Sends pointer, wheel and resize events straight to a viewport and compares what comes out on the
 * other side, then lays out a framed child at several window sizes. The recorder stands at the
 * receiving end of the viewport and keeps plain values in arrival order, so whole lists can be
 * compared. No window has to be shown for the viewport checks; the layout checks do show one,
 * since they read geometry that a layout has set.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTest>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "gui/widgets/layout/ratio_frame_widget.h"
#include "gui/widgets/render/resolution_widget.h"
#include "gui/widgets/render/viewport_widget.h"

namespace {

// Copies the interesting value out of an event during the call: the events are passed by reference
// and live on the sender's stack, so a stored pointer would dangle.
struct RecordedViewportEvents final : ViewportEvents {
  void viewportMouse(const QMouseEvent& event) override { mice.push_back(event.type()); }
  void viewportWheel(const QWheelEvent& event) override { wheels.push_back(event.angleDelta().y()); }
  void viewportResized(QSize size) override { sizes.push_back(size); }
  std::vector<QEvent::Type> mice;
  std::vector<int> wheels;
  std::vector<QSize> sizes;
};

TEST(ViewportWidgetTest, HandsPointerWheelAndSizeOn) {
  // Recorder and editor are declared before the viewport, which is given their addresses, so they
  // are destroyed after it.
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
  // One notch of an ordinary wheel is 120. The pixel delta stays empty, so the value recorded can
  // come from the angle delta alone.
  QWheelEvent wheel(QPointF(3, 3), QPointF(3, 3), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  EXPECT_TRUE(QApplication::sendEvent(&viewport, &wheel));
  EXPECT_TRUE(wheel.isAccepted());
  EXPECT_EQ(events.wheels, std::vector<int>{120});

  // An empty size reaches the resolution editor, not the swap chain.
  for (QSize size : {QSize(640, 360), QSize(0, 0)}) {
    // The event is sent by hand, without resizing the widget, so an exact size, even 0x0, arrives
    // at once.
    QResizeEvent resize(size, QSize());
    QApplication::sendEvent(&viewport, &resize);
    EXPECT_EQ(editor.viewportSize, size);
  }
  EXPECT_EQ(events.sizes, std::vector<QSize>{QSize(640, 360)});
}

TEST(ViewportWidgetTest, ShowsTheFrameCentred) {
  TirselViewportWidget viewport;
  // A 10x10 frame centred unscaled covers x 15 to 24 and y 5 to 14; fitted to the height it would
  // cover x 10 to 29. Point (20, 10) is inside and (2, 2) outside either way.
  viewport.resize(40, 20);
  QImage frame(10, 10, QImage::Format_RGB32);
  frame.fill(QColor(200, 10, 10));
  viewport.setFrame(frame);
  const QImage shot = viewport.grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 10), QColor(200, 10, 10));
  EXPECT_NE(shot.pixelColor(2, 2), QColor(200, 10, 10));
}

struct FitCase {
  QSize size;
  int line;  // the child's frame line, inside which it shows its content
  QSize aspect;
  QRect child;
  QSize shown;
};

// The child's content keeps the aspect within a pixel, centred: a frame line
// around it stays outside the aspect, and an odd pixel of room goes to a side.
TEST(AspectRatioWidgetTest, CentresTheChildsContentAtTheAspect) {
  // Fourth row: lines of 2 leave 500 of 504 pixels in height, 500 * 16 / 9 rounds to 889, and the
  // lines bring the child to 893. Of the 607 pixels left over, 303 go to the left and 304 to the
  // right.
  const FitCase cases[] = {
      {{1600, 900}, 0, {4, 3}, {200, 0, 1200, 900}, {1200, 900}},
      {{800, 900}, 0, {4, 3}, {0, 150, 800, 600}, {800, 600}},
      {{1601, 900}, 0, {4, 3}, {200, 0, 1200, 900}, {1200, 900}},
      {{1500, 504}, 2, {16, 9}, {303, 0, 893, 504}, {889, 500}},
      {{896, 800}, 2, {16, 9}, {0, 147, 896, 506}, {892, 502}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
    auto* child = new QFrame;
    child->setFrameStyle(c.line > 0 ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    child->setLineWidth(c.line);
    child->setMinimumSize(1, 1);
    AspectRatioWidget frame(child, static_cast<float>(c.aspect.width()), static_cast<float>(c.aspect.height()));
    frame.resize(c.size);
    frame.show();
    // Lets pending show and layout events run; before that the child's geometry need not be the
    // final one.
    QApplication::processEvents();
    EXPECT_EQ(child->geometry(), c.child);
    EXPECT_EQ(child->contentsRect().size(), c.shown);
  }
}

}  // namespace
