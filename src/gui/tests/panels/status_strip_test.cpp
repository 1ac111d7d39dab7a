/*
 * Drives a status strip shown on its own, with no main window behind it. The fixture turns the
 * strip's three request signals into two tallies and a list of filters, so a test clicks a button
 * or triggers an action and then reads what the strip asked for. Other tests push counts, a host
 * or progress into the strip and read back which of its widgets are visible and what they say.
 */
#include "gui/panels/status/status_strip.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <tuple>
#include <vector>

#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/layout/progress_bar.h"
#include "gui/widgets/theme/separators.h"
#include "gui_test_app.h"

namespace {

using LogFilter = std::tuple<bool, bool, bool, bool>;

class StatusStripTest : public gui_test::GuiTest {
 protected:
  StatusStripTest() {
    QObject::connect(&strip, &StatusStrip::debugLogRequested, [this] { ++logOpenings; });
    QObject::connect(&strip, &StatusStrip::logFilterRequested,
                     [this](bool dev, bool inf, bool wrn, bool err) { filters.emplace_back(dev, inf, wrn, err); });
    QObject::connect(&strip, &StatusStrip::clearCountersRequested, [this] { ++clears; });
    strip.show();
  }

  // Declared before the strip, so they outlive every signal it sends.
  int logOpenings = 0;
  int clears = 0;
  std::vector<LogFilter> filters;
  StatusStrip strip{nullptr};
};

// Zero hides a counter, and each counter goes by its own number: with 1 and 0 the warnings show
// while the errors stay hidden.
TEST_F(StatusStripTest, CountersShowTheirNumberOnlyAboveZero) {
  strip.showCounts(0, 0);
  EXPECT_FALSE(strip.warningsButton()->isVisible());
  EXPECT_FALSE(strip.errorsButton()->isVisible());
  strip.showCounts(1, 0);
  EXPECT_TRUE(strip.warningsButton()->isVisible());
  EXPECT_EQ(strip.warningsButton()->text(), "1");
  EXPECT_FALSE(strip.errorsButton()->isVisible());
  strip.showCounts(12, 3);
  EXPECT_EQ(strip.errorsButton()->text(), "3");
  const QSize hint = strip.warningsButton()->sizeHint();
  // The width is measured with the button's own font, since the width of "12" differs between
  // fonts; the button must be 24 pixels wider than its digits.
  EXPECT_EQ(hint, QSize(24 + strip.warningsButton()->fontMetrics().horizontalAdvance("12"), 24));
}

// All three ways open the log, but only the two counters send a filter. Errors ask for the last
// level alone, and warnings for the last two, in click order.
TEST_F(StatusStripTest, ClickingACounterOpensTheLogFilteredToItsLevels) {
  strip.showCounts(2, 1);
  strip.errorsButton()->click();
  strip.warningsButton()->click();
  strip.debugLogAction()->trigger();
  EXPECT_EQ(logOpenings, 3);
  EXPECT_EQ(filters, (std::vector<LogFilter>{{false, false, false, true}, {false, false, true, true}}));
}

TEST_F(StatusStripTest, ClearInACountersMenuAsksToClearTheCounters) {
  strip.showCounts(2, 1);
  // The timer is queued before the menu opens because the menu holds up the emit below until it
  // closes; the callback runs while it is open.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Clear");
    menu->actions()[0]->trigger();
    // Triggering an action from code leaves the popup open, so it is closed here to let the emit
    // return.
    menu->close();
  });
  Q_EMIT strip.errorsButton()->customContextMenuRequested(QPoint(2, 2));
  EXPECT_EQ(clears, 1);
}

TEST_F(StatusStripTest, TheHostIndicatorShowsKnownHostsOnly) {
  struct HostCase {
    int kind;
    const char* description;
    bool shown;
    const char* toolTip;
  };
  // Kinds 2 and 10 get a fixed text from an empty description, while 9 shows the description
  // itself. The hidden kinds come last, so the label must also disappear after it was shown.
  for (const HostCase& host : {HostCase{2, "", true, "Live Link with Maya"},
                               HostCase{10, "", true, "Live Link with Unreal Engine"},
                               HostCase{9, "Blender 4.2 - scene.blend", true, "Blender 4.2 - scene.blend"},
                               HostCase{3, "", false, nullptr}, HostCase{0, "", false, nullptr},
                               HostCase{11, "", false, nullptr}}) {
    strip.showLiveLinkHost(host.kind, QString::fromUtf8(host.description));
    EXPECT_EQ(strip.liveLinkHostLabel()->isVisible(), host.shown) << host.kind;
    if (host.shown) {
      EXPECT_EQ(strip.liveLinkHostLabel()->toolTip(), host.toolTip) << host.kind;
    }
  }
}

// The kit's progress bar, framed in the palette's dark colour, after a
// separator line.
TEST_F(StatusStripTest, TheProgressBarIsTheKitsAfterASeparator) {
  auto* progress = qobject_cast<TirselProgressBar*>(strip.progressBar());
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->frameColor, makeDarkPalette().color(QPalette::Active, QPalette::Dark));
  QLayout* row = strip.layout();
  ASSERT_NE(row, nullptr);
  const int at = row->indexOf(progress);
  // Rules out both -1, for a bar outside the layout, and 0, which would leave no item before it.
  ASSERT_GT(at, 0);
  EXPECT_NE(qobject_cast<TirselVSeparator*>(row->itemAt(at - 1)->widget()), nullptr);
}

// The end of a message hides the bar only once progress is done: at 400 it stays, at 1000 it goes.
TEST_F(StatusStripTest, TheProgressBarHidesWhenAMessageEndsAfterTheProgressFinished) {
  QProgressBar* progress = strip.progressBar();
  progress->show();
  progress->setValue(400);
  strip.statusBar()->showMessage("Loading...");
  strip.statusBar()->clearMessage();
  EXPECT_TRUE(progress->isVisible());
  progress->setValue(1000);
  strip.statusBar()->showMessage("Scene ready.");
  strip.statusBar()->clearMessage();
  EXPECT_FALSE(progress->isVisible());
}

}  // namespace
