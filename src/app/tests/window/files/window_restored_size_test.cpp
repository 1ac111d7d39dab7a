// A window size saved larger than the screens, as a window dragged across
// screens that are gone since may leave it, opens a window within the
// screen whose viewport renders the scene.
#include <gtest/gtest.h>

#include <QScreen>

#include "test_paths.h"
#include "window_own_size_fixture.h"

namespace {

class WindowRestoredSizeTest : public WindowOwnSizeTest {
 protected:
  QByteArray moreSettings() const override { return "[WindowState]\nSize=@Size(30000 20000)\n"; }
};

TEST_F(WindowRestoredSizeTest, AHugeSavedSizeOpensAWindowWithinTheScreenThatRenders) {
  const QSize screen = window->screen()->availableVirtualSize();
  EXPECT_LE(window->width(), screen.width());
  EXPECT_LE(window->height(), screen.height());
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  const QDeadlineTimer deadline(60000);
  while (!manyColours(window->viewport()->frame()) && !deadline.hasExpired()) runFor(50);
  EXPECT_TRUE(manyColours(window->viewport()->frame())) << "the viewport shows the scene";
  EXPECT_LE(app->interactiveResolution().width(), screen.width());
  EXPECT_LE(app->interactiveResolution().height(), screen.height());
}

}  // namespace
