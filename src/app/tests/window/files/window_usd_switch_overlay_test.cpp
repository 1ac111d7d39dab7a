// The viewport in the window on a private X display, with the experimental
// features that make USD files scenes: that switch alone draws no
// developer's "Debug textures" window over the picture; the developer's
// own switch beside it does.
#include <gtest/gtest.h>

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "gui/widgets/render/viewport_widget.h"
#include "experimental_features_fixture.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

struct OverlayCase {
  const char* name;
  bool developerSwitch;  // KLDX_ENABLE_DEBUG_TEXTURES set beside the experimental features
};

// The share of the pixels of `area` of `picture` that are dark: the debug
// window's body (near black) where the sample's grey-blue sky shows
// without it.
double darkShare(const QImage& picture, const QRect& area) {
  int dark = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor colour = picture.pixelColor(x, y);
      if (std::max({colour.red(), colour.green(), colour.blue()}) < 60) ++dark;
    }
  return static_cast<double>(dark) / (area.width() * area.height());
}

class WindowUsdSwitchOverlayTest : public WithExperimentalFeatures<WindowAppTest>,
                                   public ::testing::WithParamInterface<OverlayCase> {
 protected:
  void SetUp() override {
    // The program reads the switch at its start, in the fresh process.
    if (GetParam().developerSwitch)
      ::setenv("KLDX_ENABLE_DEBUG_TEXTURES", "1", 1);
    else
      ::unsetenv("KLDX_ENABLE_DEBUG_TEXTURES");
    WithExperimentalFeatures<WindowAppTest>::SetUp();
  }
};

TEST_P(WindowUsdSwitchOverlayTest, TheDebugTexturesWindowShowsOverThePictureOnlyWithTheDeveloperSwitch) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    const QDeadlineTimer drawn(20000);
    while (!manyColours(window->viewport()->frame()) && !drawn.hasExpired()) runFor(50);
    ASSERT_TRUE(manyColours(window->viewport()->frame())) << "the viewport shows no picture";
    // The debug window stands at the top left, below its title bar, from its
    // second frame on; its rows of text and fields leave most of its body
    // dark. Without it every frame shows the sky there.
    const QRect body(12, 30, 140, 30);
    const QDeadlineTimer shown(GetParam().developerSwitch ? 10000 : 2000);
    double dark = 0;
    while (!shown.hasExpired() && dark <= 0.5) {
      runFor(50);
      dark = std::max(dark, darkShare(window->viewport()->frame(), body));
    }
    QDir().mkpath(PELLORN_SHOTS_DIR);
    window->viewport()->frame().save(QString(PELLORN_SHOTS_DIR) + "/window_usd_switch_overlay_" + GetParam().name +
                                     ".png");
    if (GetParam().developerSwitch)
      EXPECT_GT(dark, 0.5) << "no debug window over the picture";
    else
      EXPECT_LT(dark, 0.01) << "a debug window over the picture";
  }));
}

INSTANTIATE_TEST_SUITE_P(Switches, WindowUsdSwitchOverlayTest,
                         ::testing::Values(OverlayCase{"ExperimentalOnly", false},
                                           OverlayCase{"WithDeveloperSwitch", true}),
                         [](const ::testing::TestParamInfo<OverlayCase>& info) { return std::string(info.param.name); });

}  // namespace
