// The empty scene on a private X display, made with File > New Scene from
// the menu bar after a scene was open: the viewport shows its sky, bluer
// than red, above a ground that is not, rather than a plain white stand-in.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <filesystem>

#include "gui/widgets/render/viewport_widget.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowEmptySceneTest : public WindowAppTest {
 protected:
  // The mean colour of the frame's rows from `top` to `bottom` (fractions
  // of its height).
  static QColor meanOfRows(const QImage& frame, double top, double bottom) {
    double r = 0.0, g = 0.0, b = 0.0;
    int count = 0;
    for (int y = static_cast<int>(top * frame.height()); y < static_cast<int>(bottom * frame.height()); ++y)
      for (int x = 0; x < frame.width(); x += 4) {
        const QColor c = frame.pixelColor(x, y);
        r += c.red();
        g += c.green();
        b += c.blue();
        ++count;
      }
    if (count == 0) return {};
    return QColor(static_cast<int>(r / count), static_cast<int>(g / count), static_cast<int>(b / count));
  }

  // Waits for the view to show a sky above; a failure names `when`.
  void expectSkyOverGround(const char* when) {
  QColor sky, ground;
  const QDeadlineTimer deadline(15000);
  while (!deadline.hasExpired()) {
    runFor(200);
    const QImage frame = window->viewport()->frame();
    if (!manyColours(frame)) continue;
    sky = meanOfRows(frame, 0.0, 0.1);
    ground = meanOfRows(frame, 0.9, 1.0);
    if (sky.blue() > sky.red() + 8) break;
  }
  const std::filesystem::path shots(PELLORN_SHOTS_DIR);
  std::filesystem::create_directories(shots);
  window->grab().save(QString::fromStdString((shots / (std::string("empty_scene_") + when + ".png")).string()));
  EXPECT_GT(sky.blue(), sky.red() + 8) << when << ": the top of the view is no sky: " << sky.name().toStdString();
  EXPECT_LE(ground.blue(), ground.red()) << when << ": the bottom of the view is no ground: "
                                         << ground.name().toStdString();
  EXPECT_LT(sky.lightness(), 250) << when << ": a white view";
  }
};

// The empty scene the program starts with, and the one File > New Scene
// makes after a scene was open.
TEST_F(WindowEmptySceneTest, TheEmptyScenesViewShowsItsSkyOverTheGround) {
  expectSkyOverGround("at_start");
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(500);
  trigger("File", "New Scene");
  expectSkyOverGround("new_scene");
}

}  // namespace
