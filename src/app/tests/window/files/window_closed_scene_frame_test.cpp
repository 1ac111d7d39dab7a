// A closed scene's last frame goes with it, on a private X display: with the
// sample's picture in the viewport, File > Open Scene... of another scene
// and File > New Scene close the sample, and from then on no painted frame
// of the viewport shows the sample's picture, neither while the next scene
// loads nor before its own first image.
#include <gtest/gtest.h>

#include <QPaintEvent>

#include <cstdlib>
#include <string>

#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// The mean difference of the two images' channels, on a scale of 0-255; 255
// for images of different sizes.
double meanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 255.0;
  const QImage x = a.convertToFormat(QImage::Format_RGBX8888);
  const QImage y = b.convertToFormat(QImage::Format_RGBX8888);
  double sum = 0.0;
  for (int row = 0; row < x.height(); ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int i = 0; i < x.width() * 4; ++i)
      if (i % 4 != 3) sum += std::abs(int(p[i]) - int(q[i]));
  }
  return sum / (3.0 * x.width() * x.height());
}

// Watches the viewport's paints once the scene open when it was made has
// closed (the open file's name changed): how many showed that scene's
// picture.
class PaintedFrameWatch : public QObject {
 public:
  PaintedFrameWatch(TirselApp& app, TirselViewportWidget& viewport, QImage old)
      : app_(app), viewport_(viewport), old_(std::move(old)), scene_(app.sceneProps().filenameScene()) {
    viewport_.installEventFilter(this);
  }
  ~PaintedFrameWatch() override { viewport_.removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &viewport_ || event->type() != QEvent::Paint) return false;
    if (app_.sceneProps().filenameScene() != scene_) closed_ = true;
    if (!closed_) return false;
    ++paints;
    if (showsOld(viewport_.frame())) ++oldPictures;
    return false;
  }
  bool showsOld(const QImage& image) const { return meanDifference(image, old_) < kSamePicture; }
  int paints = 0;
  int oldPictures = 0;

 private:
  // Below this the two pictures are one (noise between frames of one view
  // stays far under it).
  static constexpr double kSamePicture = 3.0;
  TirselApp& app_;
  TirselViewportWidget& viewport_;
  const QImage old_;
  const QString scene_;
  bool closed_ = false;
};

class WindowClosedSceneFrameTest : public WindowAppTest {
 protected:
  // A picture of a scene: not the empty or black viewport of none (the new
  // scene's sky may be of one colour).
  static bool drawn(const QImage& image) {
    if (image.isNull()) return false;
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4)
        if ((image.pixel(x, y) & 0xffffffu) != 0) return true;
    return false;
  }
};

TEST_F(WindowClosedSceneFrameTest, NoFrameAfterTheCloseShowsTheClosedScenesPicture) {
  struct Case {
    const char* entry;
    std::string next;
  };
  for (const Case& c : {Case{"Open Scene...", LIVE_LINK_BOX_SCENE}, Case{"New Scene", ""}}) {
    SCOPED_TRACE(c.entry);
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    ASSERT_TRUE(app->editing());
    auto* view = qobject_cast<TirselViewportWidget*>(window->viewport());
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitFor([view] { return manyColours(view->frame()); }, 10000)) << "the sample did not show";
    runFor(200);
    PaintedFrameWatch watch(*app, *view, view->frame().copy());
    if (!c.next.empty()) chooseFile(QString::fromStdString(c.next));
    trigger("File", c.entry);
    // Until the next scene's own picture shows, and a few frames more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn(view->frame()) && !watch.showsOld(view->frame()); }, 5000));
    runFor(200);
    EXPECT_GT(watch.paints, 0);
    EXPECT_EQ(watch.oldPictures, 0) << "of " << watch.paints << " paints";
  }
}

}  // namespace
