// The sample's sphere in the window on a private X display at three window
// shapes: framed at the centre of the view, it shows as a disc as wide as
// it is high, whatever the window's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowRoundSphereTest : public WindowAppTest {
 protected:
  kldx::Scene& scene() {
    auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
    return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->core().scene).scene();
  }
  int32_t sphereObject() const { return sceneObjectNamed("sphere"); }
  // The width and height of the render pixels that show `object`, as the
  // scene's id picking finds them: from their spread about their centre
  // (a disc of diameter d spreads d / 4 each way), which a pixel grid
  // measures finer than their outermost pixels.
  QSizeF extentOf(int32_t object, QSize render) {
    std::vector<int32_t> ids(static_cast<size_t>(render.width()) * static_cast<size_t>(render.height()), -1);
    EXPECT_TRUE(scene().pickObjectsInRect(std::span<int32_t>(ids), 0, render.width() - 1, 0, render.height() - 1,
                                          render.width()));
    double count = 0, sumX = 0, sumY = 0, sumXX = 0, sumYY = 0;
    for (int y = 0; y < render.height(); ++y)
      for (int x = 0; x < render.width(); ++x) {
        if (ids[static_cast<size_t>(y) * static_cast<size_t>(render.width()) + static_cast<size_t>(x)] != object)
          continue;
        count += 1;
        sumX += x;
        sumY += y;
        sumXX += static_cast<double>(x) * x;
        sumYY += static_cast<double>(y) * y;
      }
    if (count == 0) return {};
    const double spreadX = sumXX / count - (sumX / count) * (sumX / count);
    const double spreadY = sumYY / count - (sumY / count) * (sumY / count);
    return {4.0 * std::sqrt(spreadX), 4.0 * std::sqrt(spreadY)};
  }
};

TEST_F(WindowRoundSphereTest, TheSphereIsRoundAtEveryWindowShape) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  const int32_t sphere = sphereObject();
  ASSERT_GE(sphere, 0);
  clickOutlinerRow(sphere);
  ASSERT_EQ(app->editing()->objects().selectedObjects(), std::vector<int32_t>{sphere});
  trigger("View", "Frame Selected/Scene");
  // The camera glides to the framed view: the sphere is at the centre once
  // it is there (on a busy machine, well after a fixed wait), off the
  // view's axis and taller before.
  const QDeadlineTimer framed(20000);
  while (app->cameraMoving() && !framed.hasExpired()) runFor(20);
  ASSERT_FALSE(app->cameraMoving()) << "the camera did not reach the framed view";
  app->deselectAllWithUndo();
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  for (const QSize shape : {QSize(1500, 950), QSize(1000, 950), QSize(1500, 620)}) {
    SCOPED_TRACE(std::to_string(shape.width()) + "x" + std::to_string(shape.height()));
    window->resize(shape);
    runFor(300);
    // The frame shown follows the viewport's new size a few frames later.
    const QDeadlineTimer settled(10000);
    while (window->viewport()->frame().size() != window->viewport()->size() && !settled.hasExpired()) runFor(50);
    runFor(300);
    const QSize render = app->interactiveResolution();
    const QSize shown = window->viewport()->frame().size();
    ASSERT_FALSE(render.isEmpty());
    ASSERT_FALSE(shown.isEmpty());
    // The view shows the render at its own aspect, to the pixel of rounding.
    EXPECT_NEAR(shown.width(), static_cast<double>(shown.height()) * render.width() / render.height(), 1.0)
        << "render " << render.width() << "x" << render.height() << " shown " << shown.width() << "x"
        << shown.height();
    const QSizeF disc = extentOf(sphere, render);
    ASSERT_GT(disc.width(), 8) << "the sphere is not in view";
    // The disc as the viewport shows it: the render scaled to the frame.
    // Within a hundredth of its size (two pixels of a disc of 200): the
    // sphere, a little off the view's axis, projects a trace taller, and the
    // frame scales a render of a quarter of its size; a stretched view is
    // off by a third and more.
    const double across = disc.width() * static_cast<double>(shown.width()) / render.width();
    const double down = disc.height() * static_cast<double>(shown.height()) / render.height();
    const double pixel = 0.01 * std::max(across, down);
    EXPECT_NEAR(across, down, pixel) << "render " << render.width() << "x" << render.height() << " shown "
                                     << shown.width() << "x" << shown.height();
    window->grab().save((QString(PELLORN_SHOTS_DIR) + "/window_round_sphere_%1x%2.png")
                            .arg(shape.width())
                            .arg(shape.height()));
  }
}

}  // namespace
