// The sliders of the object panels in the program's own look, on a private
// X display: made with the outliner's create buttons over the bundled
// sample, a fur and a water surface show each
// slider's track standing off the box it lies on, not a lone knob.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/browsers/scene_outliner.h"
#include "gui/widgets/values/slider.h"
#include "test_paths.h"
#include "window_program_look_fixture.h"

namespace {

class WindowSliderTracksTest : public WindowProgramLookTest {
 protected:
  // How far, in grey levels, the track of `slider` right of its knob
  // stands off the box a few pixels above it, as the window shows it.
  int trackContrast(const QWidget& slider, QPoint centre, int radius) const {
    const QImage shot = window->grab(QRect(slider.mapTo(window, QPoint(0, 0)), slider.size()))
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    const int y = centre.y() * shot.height() / std::max(1, slider.height());
    const int above = std::max(0, y - radius - 2);
    int most = 0;
    for (int x = centre.x() + radius + 4; x < shot.width() - 4; ++x)
      most = std::max(most, std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x, above))));
    return most;
  }
};

TEST_F(WindowSliderTracksTest, EachPanelsSliderTracksStandOffTheirBox) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  clickRightTab(QStringLiteral("Objects"));
  TirselSceneOutlinerWidget* outliner = window->sceneOutliner();
  ASSERT_NE(outliner, nullptr);
  const std::vector<QToolButton*>& create = outliner->createButtons();
  ASSERT_EQ(create.size(), 7u);
  const struct {
    int button;
    const char* name;
  } cases[] = {{1, "fur"}, {6, "water"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clickOn(*create[static_cast<size_t>(c.button)]);
    runFor(300);
    QWidget* panel = outliner->detailsPanel();
    ASSERT_NE(panel, nullptr);
    int measured = 0;
    const auto measure = [&](const auto& sliders) {
      for (const auto* slider : sliders) {
        // A knob at the right end leaves no empty track to see.
        if (!slider->isVisible() || slider->visibleRegion().isEmpty() ||
            slider->handleCentre().x() + slider->handleRadius() + 12 > slider->width())
          continue;
        ++measured;
        const int contrast = trackContrast(*slider, slider->handleCentre(), slider->handleRadius());
        std::printf("[ track ] %s: %d grey levels\n", c.name, contrast);
        EXPECT_GE(contrast, 12) << c.name << ": a slider's track is not seen on its box";
      }
    };
    measure(panel->findChildren<TirselSliderT<double, TirselDoubleSliderBase>*>());
    measure(panel->findChildren<TirselSliderT<int, TirselIntSliderBase>*>());
    const std::filesystem::path shots(PELLORN_SHOTS_DIR);
    std::filesystem::create_directories(shots);
    window->grab().save(QString::fromStdString((shots / (std::string("slider_tracks_") + c.name + ".png")).string()));
    EXPECT_GT(measured, 0) << c.name << " shows no slider";
  }
}

}  // namespace
