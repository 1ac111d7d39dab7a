// Edit > Preferences in the window on a private X display: dragging the
// Interaction page's "Color opacity" slider shows the value it is dragged
// to in a tool tip beside the pointer and applies it at once.
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>

#include <algorithm>

#include "gui/dialogs/prefs_dialog.h"
#include "window_app_fixture.h"

namespace {

class WindowSelectionOpacityTest : public WindowAppTest {};

TEST_F(WindowSelectionOpacityTest, DraggingColorOpacityShowsItsValueInATipAndAppliesIt) {
  trigger("Edit", "Preferences...");
  runFor(50);
  TirselPrefsDialog* prefs = nullptr;
  for (auto* found : window->findChildren<TirselPrefsDialog*>())
    if (found->isVisible()) prefs = found;
  ASSERT_TRUE(prefs);
  QTabBar* tabs = prefs->tabWidget->tabBar();
  int interaction = -1;
  for (int tab = 0; tab < tabs->count(); ++tab)
    if (tabs->tabText(tab).remove(QLatin1Char('&')).trimmed() == QLatin1String("Interaction")) interaction = tab;
  ASSERT_GE(interaction, 0);
  clickOn(*tabs, tabs->tabRect(interaction).center());
  runFor(50);
  TirselTooltipSlider& slider = *prefs->sliderSelOpacity;
  ASSERT_TRUE(slider.isVisible());
  const int before = app->appProps().selectionOpacity();

  // The handle taken and dragged a good way to the right.
  const QPoint grab = slider.handleCentre();
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, grab);
  const QPoint to(std::min(slider.width() - slider.handleRadius() - 1, grab.x() + slider.width() / 3), grab.y());
  QTest::mouseMove(&slider, grab + QPoint(4, 0));
  runFor(20);
  QTest::mouseMove(&slider, to);
  runFor(50);
  const double dragged = slider.value();
  EXPECT_GT(dragged, before);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QString::number(dragged, 'f', 3));
  EXPECT_EQ(app->appProps().selectionOpacity(), static_cast<int>(dragged));
  QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, to);
  runFor(20);
  EXPECT_EQ(app->appProps().selectionOpacity(), static_cast<int>(dragged));
}

}  // namespace
