// File > Scene Stats... in the window on a private X display over the
// bundled sample, opened from the menu bar as a user does: it counts the
// scene's own meshes (not the program's shapes of its lights) and lists the
// load's steps so that they add up to the total it shows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>

#include "gui/dialogs/scene_stats_dialog.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowSceneStatsTest : public WindowAppTest {
 protected:
  TirselSceneStatsDialog* openStats() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
    trigger("File", "Scene Stats...");
    runFor(100);
    for (auto* dialog : window->findChildren<TirselSceneStatsDialog*>())
      if (dialog->isVisible()) return dialog;
    return nullptr;
  }
};

// The sample holds a floor, a sphere, a torus and one box mesh placed three
// times; its rectangle light's body is no mesh of the scene.
TEST_F(WindowSceneStatsTest, CountsOnlyTheScenesOwnMeshes) {
  TirselSceneStatsDialog* stats = openStats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->geometryLabel->text(),
            "Unique meshes: 4\nInstanced meshes: 6\nUnique triangles: 4,132\nInstanced triangles: 4,156");
  EXPECT_FALSE(stats->meshWarningLabel->isVisible());
}

// Each listed step's seconds, the rest as "other steps", add up to the
// total (to the rounding of the lines shown), and the sum line is the total.
TEST_F(WindowSceneStatsTest, TheLoadStepsAddUpToTheTotal) {
  TirselSceneStatsDialog* stats = openStats();
  ASSERT_TRUE(stats);
  const QStringList lines = stats->loadInfoLabel->text().split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 4) << stats->loadInfoLabel->text().toStdString();
  const QRegularExpression total(QStringLiteral("^Total load time: (\\d+\\.\\d\\d) s\\.$"));
  const QRegularExpressionMatch totalShown = total.match(lines.front());
  ASSERT_TRUE(totalShown.hasMatch()) << lines.front().toStdString();
  const double seconds = totalShown.captured(1).toDouble();
  EXPECT_GT(seconds, 0.0);
  const QRegularExpression step(QStringLiteral("^(\\d+\\.\\d\\d) s\\. - (.+)$"));
  double sum = 0.0;
  int steps = 0;
  bool other = false;
  for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
    const QRegularExpressionMatch shown = step.match(lines[i]);
    ASSERT_TRUE(shown.hasMatch()) << lines[i].toStdString();
    sum += shown.captured(1).toDouble();
    ++steps;
    other = other || shown.captured(2) == QLatin1String("other steps of the load");
  }
  EXPECT_TRUE(other);
  EXPECT_GE(steps, 5);
  EXPECT_NEAR(sum, seconds, 0.005 * steps + 1e-9);
  EXPECT_EQ(lines.back(), QStringLiteral("%1 s. - sum of the above").arg(seconds, 0, 'f', 2));
}

}  // namespace
