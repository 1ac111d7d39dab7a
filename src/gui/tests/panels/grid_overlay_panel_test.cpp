// The window's grid overlay button and panel over the application's grid
// record: the button switches the overlay, the panel's controls set the
// guide, its flips, the line width and colour.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

#include "gui/widgets/colour/color_button.h"
#include "main_window_fixture.h"

namespace {

using GridOverlayPanelTest = gui_test::MainWindowTest;

TEST_F(GridOverlayPanelTest, TheButtonAndPanelSetTheApplicationsGrid) {
  TirselMainWindow& w = makeWindow();
  const MainWindowPanelWidgets& panels = w.panelWidgets();
  const NavigationWidgets& grid = panels.navigation;
  ASSERT_NE(grid.gridOverlay, nullptr);
  ASSERT_NE(panels.gridColor, nullptr);
  EXPECT_EQ(grid.gridOverlay->text(), "Grid Overlay");
  // Built at three pixels and white.
  EXPECT_EQ(host.grid.lineWidth, 3);
  EXPECT_EQ(grid.gridLineWidth->value(), 3);
  EXPECT_EQ(host.grid.color, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
  EXPECT_FALSE(grid.flipHorizontal->isEnabled());

  grid.gridOverlay->trigger();
  EXPECT_TRUE(host.grid.enabled);
  EXPECT_FALSE(grid.gridPanel->isVisible());

  grid.gridType->setCurrentIndex(2);
  EXPECT_EQ(host.grid.type, 2);
  EXPECT_TRUE(grid.flipVertical->isEnabled());
  EXPECT_EQ(grid.flipVertical->toolTip(), "Flip overlay grid vertically");
  grid.flipHorizontal->click();
  EXPECT_TRUE(host.grid.flipHorizontal);
  EXPECT_FALSE(host.grid.flipVertical);

  grid.gridLineWidth->setValue(4);
  EXPECT_EQ(host.grid.lineWidth, 3);
  EXPECT_EQ(grid.gridLineWidth->value(), 3);
  panels.gridColor->setColor(QColor(255, 0, 51));
  EXPECT_EQ(host.grid.color, (std::array<float, 3>{1.0f, 0.0f, 0.2f}));

  // Switching the overlay off closes the open panel.
  grid.gridPanel->show();
  ASSERT_TRUE(grid.gridPanel->isVisible());
  grid.gridOverlay->trigger();
  EXPECT_FALSE(host.grid.enabled);
  EXPECT_FALSE(grid.gridPanel->isVisible());
}

}  // namespace
