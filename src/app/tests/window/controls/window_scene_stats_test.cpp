// File > Scene Stats... in the window on a private X display over the
// bundled sample, opened from the menu bar as a user does: it counts the
// scene's own meshes (not the program's shapes of its lights) and lists the
// load's steps so that they add up to the total it shows; while a scene
// loads, the window paints its progress at most every 30 ms.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

#include <cstdio>

#include "app/render/offline/app_offline_job.h"
#include "gui/dialogs/scene_stats_dialog.h"
#include "gui/panels/status/status_strip.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowSceneStatsTest : public WindowAppTest {
 protected:
  WindowSceneStatsTest() { keepsApplication = true; }
  TirselSceneStatsDialog* openStats() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
    return statsFromMenu();
  }
  // File > Scene Stats... chosen; the dialog shown, or null.
  TirselSceneStatsDialog* statsFromMenu() {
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
    other = other || shown.captured(2).startsWith(QLatin1String("other steps of the load: "));
  }
  EXPECT_TRUE(other);
  EXPECT_GE(steps, 5);
  EXPECT_NEAR(sum, seconds, 0.005 * steps + 1e-9);
  EXPECT_EQ(lines.back(), QStringLiteral("%1 s. - sum of the above").arg(seconds, 0, 'f', 2));
}

// Counts the paints of a widget while the program loads a scene.
class LoadPaints : public QObject {
 public:
  explicit LoadPaints(const TirselApp& app) : app_(app) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && app_.state() == StateLoadingScene) ++paints;
    return QObject::eventFilter(watched, event);
  }
  int paints = 0;

 private:
  const TirselApp& app_;
};

// The scatter sample opened from the File menu after the sample: the
// progress bar is painted at most once per 30 ms of the load (once for
// each of its reports before, most of a small scene's load time), and the
// Scene Stats opened from the menu name what its remainder holds.
TEST_F(WindowSceneStatsTest, ALoadPaintsItsProgressAtMostEvery30Milliseconds) {
  ASSERT_TRUE(openStats());
  QProgressBar* bar = window->statusStrip()->progressBar();
  ASSERT_NE(bar, nullptr);
  LoadPaints counted(*app);
  bar->installEventFilter(&counted);
  chooseFile(SCATTER_SAMPLE);
  trigger("File", "Open Scene...");
  runFor(300);
  bar->removeEventFilter(&counted);
  const double ms = 1000.0 * static_cast<double>(renderer->sceneFigures().loadSeconds);
  std::printf("[ load ] %.1f ms, the progress bar painted %d times meanwhile\n", ms, counted.paints);
  EXPECT_LE(counted.paints, 2 + static_cast<int>(ms / 30.0));
  TirselSceneStatsDialog* stats = statsFromMenu();
  ASSERT_TRUE(stats);
  EXPECT_TRUE(stats->loadInfoLabel->text().contains(QStringLiteral("s. - other steps of the load: clearing the scene "
                                                                   "before, lights, materials, render buffers, the "
                                                                   "window's progress\n")))
      << stats->loadInfoLabel->text().toStdString();
}

}  // namespace
